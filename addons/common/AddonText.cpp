#include "addons/common/AddonText.h"

namespace addon {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at s[i], or 0; overlong forms, surrogates and values past
// U+10FFFF are not valid, so the program and the add-ons agree on what an escaped byte is.
size_t SequenceLength(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

void AppendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string ToUtf8(std::u16string_view text, bool escapedBytes) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendCodePoint(out,
                            0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (escapedBytes && c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendCodePoint(out, kReplacement);
        } else {
            AppendCodePoint(out, c);
        }
    }
    return out;
}

} // namespace

std::string NativePath(const char16_t* path) {
    return ToUtf8(path == nullptr ? std::u16string_view() : std::u16string_view(path), true);
}

std::string TextToUtf8(std::u16string_view text) {
    return ToUtf8(text, false);
}

void CopyUtf8(std::string_view utf8, char16_t* out, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    size_t used = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        size_t len = SequenceLength(utf8, i, cp);
        if (len == 0) {
            cp = kReplacement;
            len = 1;
        }
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (used + units > capacity - 1) {
            break;
        }
        if (units == 2) {
            cp -= 0x10000;
            out[used++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[used++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[used++] = static_cast<char16_t>(cp);
        }
        i += len;
    }
    out[used] = 0;
}

} // namespace addon
