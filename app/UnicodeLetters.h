#pragma once

#include <string_view>

// Whether a code point is a letter or a decimal digit by its Unicode category (L*, Nd), whatever the
// script: U+30FB KATAKANA MIDDLE DOT is punctuation, the katakana around it are letters.
bool IsLetterOrDigit(char32_t c);

// Whether the UTF-16 text holds a letter or a decimal digit.
bool HasLetterOrDigit(std::u16string_view text);
