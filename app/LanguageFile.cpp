/*
 * Turns language files into look-up tables. PrepareLanguageText brings the raw bytes to one
 * NUL-terminated UTF-16 buffer. LanguageTable::Parse takes that buffer over, cuts it in place into
 * keys and texts ended by NULs it writes, and sorts the entries by TranslatorKeyLess so that Find
 * can search them by halves. FindLanguageName reads a name from a file's header, and
 * LanguageNamesEqual compares such names with a small case folding of its own.
 */
#include "app/LanguageFile.h"

#include "app/Logger.h"
#include "app/Strings.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 to UTF-16 as the system converter does it for language files: anything malformed becomes U+FFFD.
void DecodeUtf8(std::string_view in, std::vector<char16_t>& out) {
    out.reserve(in.size() + 1);
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // Lead bytes C0, C1 and F5 to FF, and continuation bytes standing alone, fall to the last
        // branch: one U+FFFD per byte.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte that is not a continuation, which then starts the next round. So
        // E2 82 followed by 'A' gives one U+FFFD and then 'A'.
        while (taken < length && i + taken < in.size()) {
            const auto b = static_cast<unsigned char>(in[i + taken]);
            if ((b & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++taken;
        }
        i += taken;
        // Overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past 0x10FFFF (F4
        // 90 80 80) become U+FFFD. E2 82 AC gives 0x20AC.
        if (taken < length || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            // F0 9F 98 80 gives 0x1F600; less 0x10000 that is 0xF600, which splits into 0xD800 +
            // 0x3D and 0xDC00 + 0x200.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

char16_t FoldCase(char16_t c) {
    // Only capitals change. ASCII, Latin-1 from 0xC0 to 0xDE without 0xD7, Greek from 0x391 to
    // 0x3AB without 0x3A2, and Cyrillic from 0x410 to 0x42F move up by 0x20; Cyrillic from 0x400
    // to 0x40F moves by 0x50, so 0x401 becomes 0x451.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    return c;
}

inline bool IsBlank(char16_t c) {
    return IsWhitespaceChar(c);
}

} // namespace

bool TranslatorKeyLess(std::u16string_view a, std::u16string_view b) {
    // Parse sorts with this order and Find searches with it, so any change affects both alike.
    // "ZZ" sorts before "AAA".
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b; // char16_t compares as unsigned
}

HResult PrepareLanguageText(std::string_view bytes, std::vector<char16_t>& text) {
    text.clear();
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        DecodeUtf8(bytes.substr(3), text);
        // Only the UTF-8 form has a minimum. The count is of UTF-16 units before the terminator,
        // and a failure leaves `text` empty.
        if (text.size() <= 9) {
            text.clear();
            LogFailure("CTranslator::PrepareBuf", 144, E_FAIL);
            return E_FAIL;
        }
        text.push_back(0);
        return S_OK;
    }
    size_t start = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        start = 2;
    }
    // An odd last byte becomes a character of its own, so the terminator is always a whole character.
    const size_t count = (bytes.size() - start + 1) / 2;
    text.resize(count + 1);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = start + 2 * i;
        const auto low = static_cast<unsigned char>(bytes[at]);
        const auto high = at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0u;
        text[i] = static_cast<char16_t>(low | (high << 8));
    }
    text[count] = 0;
    return S_OK;
}

std::optional<std::u16string> FindLanguageName(std::u16string_view text) {
    text = text.substr(0, std::min(text.size(), text.find(u'\0')));
    size_t from = 0;
    while (from < text.size()) {
        const size_t open = text.find(u'[', from);
        if (open == std::u16string_view::npos) {
            return std::nullopt;
        }
        const size_t close = text.find(u']', open + 1);
        if (close == std::u16string_view::npos) {
            return std::nullopt;
        }
        std::u16string_view name = text.substr(open + 1, close - open - 1);
        while (!name.empty() && IsBlank(name.front())) {
            name.remove_prefix(1);
        }
        while (!name.empty() && IsBlank(name.back())) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            return std::u16string(name.substr(0, kLanguageNameMax));
        }
        // A blank name such as "[ ]" is passed over, and the search resumes past its ']'.
        from = close + 2;
    }
    return std::nullopt;
}

bool LanguageNamesEqual(std::u16string_view a, std::u16string_view b) {
    // Lengths in UTF-16 units must match first; then each pair of units must match after folding,
    // so "DEUTSCH" equals "deutsch".
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

HResult LanguageTable::Parse(std::vector<char16_t> text) {
    // Checked before m_text and m_entries are touched, so a failed call leaves the table as it
    // was.
    if (text.empty()) {
        LogFailure("CTranslator::Parse", 205, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (text.back() != 0) {
        text.push_back(0);
    }
    m_text = std::move(text);
    m_entries.clear();

    char16_t* const buf = m_text.data();
    // The scan ends at the first NUL, and end is taken only once. Every NUL written below lands
    // behind the scan position, so none of them can shorten the scan.
    const size_t end = std::char_traits<char16_t>::length(buf);
    auto skipBlanks = [&](size_t i) {
        while (i < end && IsBlank(buf[i])) {
            ++i;
        }
        return i;
    };
    auto skipLine = [&](size_t i) {
        while (i < end && buf[i] != u'\r' && buf[i] != u'\n') {
            ++i;
        }
        return i;
    };

    size_t p = 0;
    for (;;) {
        p = skipBlanks(p);
        if (p >= end) {
            break;
        }
        if (!IsTranslationKeyChar(buf[p])) {
            // Header, comment, or a line that does not start with a key.
            p = skipLine(p);
            continue;
        }
        const size_t keyStart = p;
        while (p < end && IsTranslationKeyChar(buf[p])) {
            ++p;
        }
        const size_t keyEnd = p;
        p = skipBlanks(p);
        // A key must be followed, past blanks, by '=' and then '"'. In "ABC_def = ..." the key
        // stops at 'd' and the line is dropped.
        if (p >= end || buf[p] != u'=') {
            p = skipLine(p);
            continue;
        }
        p = skipBlanks(p + 1);
        if (p >= end || buf[p] != u'"') {
            p = skipLine(p);
            continue;
        }

        // Join the quoted strings in place: each one moves left onto the end of the text so far.
        const size_t textStart = p + 1;
        size_t write = textStart;
        for (;;) {
            const size_t from = p + 1;
            size_t quote = from;
            while (quote < end && buf[quote] != u'"') {
                ++quote;
            }
            // Parsing ends here; pieces joined before the open quote still form the entry.
            if (quote >= end) {
                p = end; // unclosed string: dropped
                break;
            }
            // write never passes from, so each piece moves left or stays. KEY = "Hello, " "world"
            // becomes "Hello, world".
            std::memmove(buf + write, buf + from, (quote - from) * sizeof(char16_t));
            write += quote - from;
            p = quote + 1;
            const size_t next = skipBlanks(p);
            if (next < end && buf[next] == u'"') {
                p = next;
                continue;
            }
            p = skipLine(p);
            break;
        }

        // Escapes over the joined text, so "\" at the end of one string and "n" at the start of the next
        // make a line feed.
        size_t out = textStart;
        for (size_t in = textStart; in < write; ++in) {
            // Only \n and \r are escapes; "\t" stays as written, and so does a lone backslash at
            // the end.
            if (buf[in] == u'\\' && in + 1 < write && (buf[in + 1] == u'n' || buf[in + 1] == u'r')) {
                buf[out++] = buf[in + 1] == u'n' ? u'\n' : u'\r';
                ++in;
            } else {
                buf[out++] = buf[in];
            }
        }
        // An empty text, as in KEY = "", makes no entry, so Find gives null for it.
        if (out == textStart) {
            continue;
        }
        // The key's NUL lands on the blank or '=' after it, and the text's NUL at most on the last
        // closing quote; both positions are already scanned.
        buf[keyEnd] = 0;
        buf[out] = 0;
        m_entries.push_back(TranslatorEntry{buf + keyStart, buf + textStart,
                                            static_cast<uint32_t>(keyEnd - keyStart),
                                            static_cast<uint32_t>(out - textStart)});
    }

    // A stable sort keeps file order among equal keys, so the search in Find meets a key's first
    // definition.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TranslatorEntry& a, const TranslatorEntry& b) {
                         return TranslatorKeyLess(a.Key(), b.Key());
                     });
    return S_OK;
}

const char16_t* LanguageTable::Find(std::u16string_view key) const {
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                     [](const TranslatorEntry& entry, std::u16string_view k) {
                                         return TranslatorKeyLess(entry.Key(), k);
                                     });
    if (it == m_entries.end() || it->Key() != key) {
        return nullptr;
    }
    return it->text;
}
