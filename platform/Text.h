#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 conversion, lossless for Linux file names: a byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC80..U+DCFF and turns back into the same byte. Any other lone surrogate
// (which no file name can produce) becomes U+FFFD on the way to UTF-8.
namespace kes {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appends the UTF-8 form of `utf16` to `out` without a temporary.
void AppendUtf8(std::string& out, std::u16string_view utf16);

// ASCII-only case folding, for switches, keys and value names.
char16_t AsciiLower(char16_t c);
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Literal helper: ASCII text into UTF-16.
std::u16string AsciiToUtf16(std::string_view ascii);

} // namespace kes
