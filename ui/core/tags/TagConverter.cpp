#include "ui/core/tags/TagConverter.h"

#include "app/Logger.h"
#include "app/Strings.h"
#include "app/Translator.h"
#include "platform/FileMove.h"
#include "platform/Text.h"
#include "ui/core/tags/TagAccess.h"

#include <algorithm>
#include <cerrno>

namespace {

struct Placeholder {
    size_t open = 0;  // the '<'
    size_t close = 0; // the '>'
    TagFieldId field = 0;
};

// The next placeholder at or after `from`. A '<' whose text up to the next '>' names no field is ordinary
// text, and the search goes on right after it.
bool NextPlaceholder(std::u16string_view pattern, size_t from, Placeholder& found) {
    for (size_t open = pattern.find(u'<', from); open != std::u16string_view::npos;
         open = pattern.find(u'<', open + 1)) {
        const size_t close = pattern.find(u'>', open + 1);
        if (close == std::u16string_view::npos) {
            return false;
        }
        const TagFieldId field = PlaceholderField(pattern.substr(open + 1, close - open - 1));
        if (field != 0) {
            found = {open, close, field};
            return true;
        }
    }
    return false;
}

bool IsDroppedFromNames(char16_t c) {
    return c < 32 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

void AppendForName(std::u16string& name, std::u16string_view text) {
    for (const char16_t c : text) {
        if (!IsDroppedFromNames(c)) {
            name += c;
        }
    }
}

// Letters and digits of any script count; the Latin-1 and general punctuation and symbol blocks do not.
bool IsLetterOrDigit(char16_t c) {
    if (c < 0x80) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    const bool symbol = c <= 0xBF || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
                        (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
                        (c >= 0xFF00 && c <= 0xFF0F);
    return !symbol;
}

void Tell(ConvertMiss* miss, ConvertMiss why) {
    if (miss != nullptr) {
        *miss = why;
    }
}

size_t NameStart(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? 0 : slash + 1;
}

} // namespace

TagFieldId PlaceholderField(std::u16string_view name) {
    static constexpr std::u16string_view kNames[] = {u"title", u"artist",  u"album", u"year",
                                                     u"track", u"comment", u"genre"};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kes::EqualsIgnoreAsciiCase(name, kNames[i])) {
            return static_cast<TagFieldId>(i + 1);
        }
    }
    return 0;
}

std::vector<FieldText> SplitFileName(std::u16string_view pattern, std::u16string_view name) {
    std::vector<FieldText> fields;
    size_t position = 0;
    size_t literalStart = 0;
    TagFieldId pending = 0;
    const auto give = [&](size_t end) {
        const std::u16string_view piece = name.substr(position, end - position);
        if (pending != 0 && !IsBlankString(piece)) {
            fields.push_back({pending, std::u16string(piece)});
        }
    };
    Placeholder placeholder;
    while (NextPlaceholder(pattern, literalStart, placeholder)) {
        const std::u16string_view literal = pattern.substr(literalStart, placeholder.open - literalStart);
        if (!literal.empty()) {
            const size_t at =
                position < name.size() ? name.find(literal, position) : std::u16string_view::npos;
            if (at != std::u16string_view::npos) {
                give(at);
                position = at + literal.size();
            } else {
                position = name.size();
            }
        } else if (pending != 0) {
            // Two placeholders in a row: the first takes one word.
            const size_t blank =
                position < name.size() ? name.find_first_of(u" \t", position) : std::u16string_view::npos;
            if (blank != std::u16string_view::npos) {
                give(blank);
                position = blank + 1;
            } else {
                position = name.size();
            }
        }
        pending = placeholder.field;
        literalStart = placeholder.close + 1;
    }
    const std::u16string_view tail = pattern.substr(literalStart);
    if (tail.empty()) {
        give(name.size());
    } else if (position <= name.size()) {
        const size_t at = name.find(tail, position);
        if (at != std::u16string_view::npos) {
            give(at);
        }
    }
    return fields;
}

std::u16string BuildFileName(std::u16string_view pattern,
                             const std::function<std::u16string(TagFieldId)>& field, int& placeholders) {
    std::u16string name;
    placeholders = 0;
    size_t literalStart = 0;
    Placeholder placeholder;
    while (NextPlaceholder(pattern, literalStart, placeholder)) {
        AppendForName(name, pattern.substr(literalStart, placeholder.open - literalStart));
        AppendForName(name, field(placeholder.field));
        ++placeholders;
        literalStart = placeholder.close + 1;
    }
    AppendForName(name, pattern.substr(literalStart));
    return name;
}

HResult TagsFromFileName(ITagAccess& tags, std::u16string_view pattern, std::u16string_view path,
                         ConvertMiss* miss) {
    Tell(miss, ConvertMiss::Other);
    if (path.empty() || pattern.empty()) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        return opened;
    }
    std::u16string_view name = path.substr(NameStart(path));
    name = name.substr(0, name.rfind(u'.'));
    const std::vector<FieldText> pieces = SplitFileName(pattern, name);
    int written = 0;
    for (const FieldText& value : pieces) {
        if (Succeeded(tags.SetField(value.field, value.text))) {
            ++written;
        }
    }
    tags.Close();
    if (pieces.empty()) {
        Tell(miss, ConvertMiss::NoFit);
    } else if (written > 0) {
        Tell(miss, ConvertMiss::None);
    }
    return written > 0 ? S_OK : E_FAIL;
}

std::u16string UsableFileName(std::u16string_view built) {
    const size_t start = built.find_first_not_of(u". ");
    if (start == std::u16string_view::npos) {
        return {};
    }
    const std::u16string_view name = built.substr(start);
    return std::any_of(name.begin(), name.end(), IsLetterOrDigit) ? std::u16string(name) : std::u16string();
}

HResult RenameFromTags(ITagAccess& tags, std::u16string_view path, std::u16string_view pattern,
                       std::u16string& renamed, ConvertMiss* miss) {
    Tell(miss, ConvertMiss::Other);
    if (path.empty() || pattern.empty()) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        return opened;
    }
    const size_t nameStart = NameStart(path);
    const std::u16string_view oldName = path.substr(nameStart);
    const size_t dot = oldName.rfind(u'.');
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : oldName.substr(dot);
    int placeholders = 0;
    const std::u16string built = BuildFileName(
        pattern,
        [&tags](TagFieldId field) {
            std::u16string text;
            tags.GetField(field, text);
            return text;
        },
        placeholders);
    tags.Close();
    if (placeholders == 0) {
        return E_FAIL;
    }
    const std::u16string stem = UsableFileName(built);
    if (stem.empty()) {
        Tell(miss, ConvertMiss::NoName);
        return E_FAIL;
    }
    std::u16string target(path.substr(0, nameStart));
    target += stem;
    target += extension;
    const int error = MoveFileNoReplace(kes::Utf16ToUtf8(path), kes::Utf16ToUtf8(target));
    if (error != 0) {
        if (error != EEXIST) {
            LogUnsignedFailure("CTagEditorPane::RenameFromTags", 617, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    renamed = std::move(target);
    Tell(miss, ConvertMiss::None);
    return S_OK;
}

ConvertReport ConvertFiles(ITagAccess& tags, bool toTags, std::u16string_view pattern,
                           const std::vector<std::u16string>& paths) {
    ConvertReport report;
    for (const std::u16string& path : paths) {
        ConvertMiss miss = ConvertMiss::None;
        std::u16string renamed;
        const HResult result = toTags ? TagsFromFileName(tags, pattern, path, &miss)
                                      : RenameFromTags(tags, path, pattern, renamed, &miss);
        if (Succeeded(result)) {
            ++report.converted;
        } else if (miss == ConvertMiss::NoFit) {
            report.noFit.push_back(path);
        } else if (miss == ConvertMiss::NoName) {
            report.noName.push_back(path);
        }
    }
    return report;
}

std::u16string ConvertMessage(const ConvertReport& report) {
    std::u16string text;
    const auto list = [&text](const char16_t* key, const std::vector<std::u16string>& paths) {
        if (paths.empty()) {
            return;
        }
        if (!text.empty()) {
            text += u"\n\n";
        }
        text += Translate(key);
        // A long selection would make a box taller than the screen.
        constexpr size_t kListed = 15;
        for (size_t i = 0; i < paths.size() && i < kListed; ++i) {
            text += u'\n';
            text += paths[i].substr(NameStart(paths[i]));
        }
        if (paths.size() > kListed) {
            text += u'\n';
            text += Translate(u"CONVERT_MORE");
            text += u' ';
            text += kes::AsciiToUtf16(std::to_string(paths.size() - kListed));
        }
    };
    list(u"CONVERT_NO_FIT", report.noFit);
    list(u"CONVERT_NO_NAME", report.noName);
    return text;
}
