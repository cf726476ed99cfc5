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

// Length of the valid UTF-8 sequence at utf8[i], with its code point in `cp`; 0 when the bytes there are
// not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF are not).
size_t DecodeUtf8Sequence(std::string_view utf8, size_t i, char32_t& cp);

// ASCII-only case folding, for switches, keys and value names.
char16_t AsciiLower(char16_t c);
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Literal helper: ASCII text into UTF-16.
std::u16string AsciiToUtf16(std::string_view ascii);

// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char16_t c);

} // namespace kes
