/*
 * Converts between the program's UTF-16 text and UTF-8, with paths kept byte for byte, tag text
 * scrubbed of escaped bytes, and UTF-8 written back into bounded UTF-16 buffers.
 */
#include "addons/common/AddonText.h"

#include "platform/Text.h"

namespace addon {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string NativePath(const char16_t* path) {
    return kes::Utf16ToUtf8(path == nullptr ? std::u16string_view() : std::u16string_view(path));
}

std::string TextToUtf8(std::u16string_view text) {
    // Tags are text, not file names: an escaped byte must not reach a tag as a raw invalid byte.
    std::u16string cleaned(text);
    for (char16_t& c : cleaned) {
        if (c >= 0xDC80 && c <= 0xDCFF) {
            c = static_cast<char16_t>(kReplacement);
        }
    }
    return kes::Utf16ToUtf8(cleaned);
}

void CopyUtf8(std::string_view utf8, char16_t* out, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    size_t used = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        size_t len = kes::DecodeUtf8Sequence(utf8, i, cp);
        // A length of 0 marks a byte that doesn't decode; it becomes U+FFFD and is skipped alone,
        // so decoding resumes at the next byte.
        if (len == 0) {
            cp = kReplacement;
            len = 1;
        }
        const size_t units = cp >= 0x10000 ? 2 : 1;
        // capacity - 1 keeps room for the NUL, and a pair that doesn't fit ends the copy: with
        // capacity 3 and one unit used, a pair needs 3 > 2.
        if (used + units > capacity - 1) {
            break;
        }
        if (units == 2) {
            // U+1F600 gives 0xF600, then 0xD83D and 0xDE00.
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
