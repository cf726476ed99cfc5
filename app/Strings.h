#pragma once

#include <cstdint>
#include <string_view>

// White space here is TAB, LF, CR and space.
inline bool IsWhitespaceChar(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Trims [begin, end) in place: leading white space is moved out, trailing white space dropped.
// Returns the new end (begin for an all-blank range); null for a null begin or end before begin.
char16_t* TrimWhitespace(char16_t* begin, char16_t* end);

// True for no text or text of white space only.
bool IsBlankString(const char16_t* text);
bool IsBlankString(std::u16string_view text);

// A decimal number as the C library reads one: leading white space, an optional sign, then digits up to
// the first other character; no digits is 0. Saturates at the ends of the 32-bit range.
int32_t ParseDecimal(std::u16string_view text);
