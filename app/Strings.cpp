#include "app/Strings.h"

#include <algorithm>

char16_t* TrimWhitespace(char16_t* begin, char16_t* end) {
    if (begin == nullptr || end < begin) {
        return nullptr;
    }
    char16_t* first = std::find_if_not(begin, end, IsWhitespaceChar);
    if (first == end) {
        return begin;
    }
    while (IsWhitespaceChar(end[-1])) {
        --end;
    }
    if (first == begin) {
        return end;
    }
    std::move(first, end, begin);
    return begin + (end - first);
}

bool IsBlankString(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), IsWhitespaceChar);
}

bool IsBlankString(const char16_t* text) {
    return text == nullptr || IsBlankString(std::u16string_view(text));
}
