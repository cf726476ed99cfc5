#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kes {

// The share of the substrings of x and y (every length up to the shorter text, every start, both
// directions) that occur anywhere in the other text; exact 16-bit units. 0 when either text is empty,
// 1 for equal non-empty texts, symmetric in its arguments.
float StringMatchScore(const char16_t* x, size_t nx, const char16_t* y, size_t ny);

// Lower-case copy for likeness: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
std::u16string LowerCase(std::u16string_view text);
char16_t LowerUnit(char16_t c);

// `text` up to its first NUL or `end`, without leading and trailing spaces and tabs.
void TrimTag(const char16_t* text, const char16_t* end, std::u16string& out);

} // namespace kes
