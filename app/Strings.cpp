/*
 * Trims text in place, tests text for blankness and parses decimal numbers in UTF-16. Trimming and
 * blankness use the white-space set of IsWhitespaceChar, while ParseDecimal also skips VT and FF,
 * as the C library does.
 */
#include "app/Strings.h"

#include <algorithm>
#include <limits>

char16_t* TrimWhitespace(char16_t* begin, char16_t* end) {
    if (begin == nullptr || end < begin) {
        return nullptr;
    }
    char16_t* first = std::find_if_not(begin, end, IsWhitespaceChar);
    if (first == end) {
        return begin;
    }
    // This loop cannot run past begin, because first is a non-blank character before end and the
    // loop stops at it at the latest.
    while (IsWhitespaceChar(end[-1])) {
        --end;
    }
    if (first == begin) {
        return end;
    }
    // Example: for "  ab " first is at index 2 and end shrinks to index 4, so "ab" moves to the
    // front and begin + 2 is returned.
    std::move(first, end, begin);
    return begin + (end - first);
}

bool IsBlankString(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), IsWhitespaceChar);
}

bool IsBlankString(const char16_t* text) {
    return text == nullptr || IsBlankString(std::u16string_view(text));
}

int32_t ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Saturate instead of overflowing; the bound is one past INT32_MAX so INT32_MIN still parses.
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'),
                                  int64_t{std::numeric_limits<int32_t>::max()} + 1);
    }
    value = negative ? -value : value;
    // Only a positive value can exceed INT32_MAX here. "2147483648" saturates to INT32_MAX + 1 and
    // is clamped, while "-2147483648" gives INT32_MIN exactly.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}
