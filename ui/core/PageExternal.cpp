/*
 * Turns the "external:" links of the program's pages into calls, acts on them, and fills values
 * into pages. ParseExternalLink splits the name from its '&'-separated arguments, each decoded by
 * PercentDecode. DispatchExternal then maps the call to a page outcome, checking go targets with
 * IsOpenableAddress. ExternalGoLink builds the links that ParseExternalLink reads back, and
 * FillPageFields escapes each value with HtmlEntity.
 */
#include "ui/core/PageExternal.h"

#include "platform/Text.h"

#include <algorithm>

namespace {

constexpr std::u16string_view kScheme = u"external:";

// Percent escapes are UTF-8 bytes; other characters are taken as they stand.
std::optional<std::u16string> PercentDecode(std::u16string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            // An escape needs two more characters: for "%4" at the end, i + 2 equals the size and
            // the text is refused.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = kes::HexDigitValue(text[i + 1]);
            const int low = kes::HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // Two hex digits make one byte, e.g. "%4a" adds 0x4A; bytes of one character are
            // gathered and converted together at the end.
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            kes::AppendUtf8(bytes, text.substr(i, 1));
        }
    }
    return kes::Utf8ToUtf16(bytes);
}

// The entity for a character that would end an attribute or begin markup; null for any other.
const char16_t* HtmlEntity(char16_t c) {
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#39;";
    default:
        return nullptr;
    }
}

} // namespace

int32_t ExternalIdOfName(std::u16string_view name) {
    if (name == u"onok") {
        return kExternalOnOk;
    }
    if (name == u"oncancel") {
        return kExternalOnCancel;
    }
    if (name == u"go") {
        return kExternalGo;
    }
    return kExternalUnknown;
}

std::optional<ExternalCall> ParseExternalLink(std::u16string_view link) {
    // The scheme is compared exactly, so "External:" is not a link of this object.
    if (link.substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    link.remove_prefix(kScheme.size());
    const size_t query = link.find(u'?');
    ExternalCall call;
    call.id = ExternalIdOfName(link.substr(0, query));
    if (query == std::u16string_view::npos) {
        return call;
    }
    std::u16string_view rest = link.substr(query + 1);
    // Arguments are split at '&' before decoding, so an encoded "%26" stays inside its argument as
    // '&'; one badly encoded argument refuses the whole link.
    for (;;) {
        const size_t amp = rest.find(u'&');
        std::optional<std::u16string> argument = PercentDecode(rest.substr(0, amp));
        if (!argument) {
            return std::nullopt;
        }
        call.arguments.push_back(std::move(*argument));
        if (amp == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return call;
}

PageOutcome DispatchExternal(const ExternalCall& call) {
    switch (call.id) {
    case kExternalOnOk:
        return {PageAction::Ok, {}};
    case kExternalOnCancel:
        return {PageAction::Cancel, {}};
    case kExternalGo:
        // A page may name any address; only web and mail addresses reach the desktop.
        if (call.arguments.size() == 1 && IsOpenableAddress(call.arguments[0])) {
            return {PageAction::Open, call.arguments[0]};
        }
        return {};
    default:
        return {};
    }
}

std::u16string ExternalGoLink(std::u16string_view address) {
    // Only letters, digits, '-', '.', '_' and '~' pass; every other UTF-8 byte becomes %XX in
    // upper-case hex, so "a b" gives "external:go?a%20b" and ':' and '/' are escaped too.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string link(kScheme);
    link += u"go?";
    std::string bytes;
    kes::AppendUtf8(bytes, address);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            link.push_back(static_cast<char16_t>(c));
        } else {
            link.push_back(u'%');
            link.push_back(static_cast<char16_t>(kHex[c >> 4]));
            link.push_back(static_cast<char16_t>(kHex[c & 0xF]));
        }
    }
    return link;
}

std::u16string FillPageFields(std::u16string_view page, const std::vector<PageField>& fields) {
    std::u16string filled;
    filled.reserve(page.size());
    size_t at = 0;
    while (at < page.size()) {
        // A "{{" with no "}}" after it ends the scan, and the rest of the page is copied as it
        // stands.
        const size_t open = page.find(u"{{", at);
        if (open == std::u16string_view::npos) {
            break;
        }
        const size_t close = page.find(u"}}", open + 2);
        if (close == std::u16string_view::npos) {
            break;
        }
        const std::u16string_view name = page.substr(open + 2, close - open - 2);
        const PageField* field = nullptr;
        for (const PageField& candidate : fields) {
            // The loop does not stop at a match, so of several fields with the same name the last
            // one is used.
            field = candidate.name == name ? &candidate : field;
        }
        filled += page.substr(at, open - at);
        if (field == nullptr) {
            // For an unknown name only "{{" is copied and the scan goes on right after it, so the
            // name and its "}}" are copied as text on a later round.
            filled += page.substr(open, 2);
            at = open + 2;
            continue;
        }
        for (const char16_t c : field->value) {
            const char16_t* entity = HtmlEntity(c);
            if (entity != nullptr) {
                filled += entity;
            } else {
                filled.push_back(c);
            }
        }
        at = close + 2;
    }
    // Copies the text after the last place the scan reached.
    filled += page.substr(std::min(at, page.size()));
    return filled;
}

bool IsOpenableAddress(std::u16string_view address) {
    for (const char16_t c : address) {
        // Every character up to the blank, and DEL, is refused, so spaces, tabs or line breaks
        // anywhere make the address unusable.
        if (c <= u' ' || c == 0x7F) {
            return false;
        }
    }
    const size_t colon = address.find(u':');
    if (colon == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view scheme = address.substr(0, colon);
    const std::u16string_view rest = address.substr(colon + 1);
    if (kes::EqualsIgnoreAsciiCase(scheme, u"mailto")) {
        return !rest.empty();
    }
    // A web address names a host.
    return (kes::EqualsIgnoreAsciiCase(scheme, u"http") || kes::EqualsIgnoreAsciiCase(scheme, u"https")) &&
           rest.size() > 2 && rest.substr(0, 2) == u"//";
}
