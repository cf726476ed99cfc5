#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text conversions for the add-ons, which link nothing of the program. Paths follow the program's rule
// for Linux file names: a lone surrogate U+DC80..U+DCFF stands for the byte 0x80..0xFF that was not valid
// UTF-8, so every file name survives the trip through UTF-16.
namespace addon {

// The native bytes of a NUL-terminated UTF-16 path.
std::string NativePath(const char16_t* path);

// UTF-16 to UTF-8 for text (tags): a lone surrogate becomes U+FFFD.
std::string TextToUtf8(std::u16string_view text);

// UTF-8 (bytes that are not valid UTF-8 become U+FFFD) into `out`, NUL-terminated and cut to
// `capacity` units without splitting a surrogate pair. Nothing is written when `capacity` is 0.
void CopyUtf8(std::string_view utf8, char16_t* out, size_t capacity);

} // namespace addon
