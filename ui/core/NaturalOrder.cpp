/*
 * Implements the order declared in NaturalOrder.h by walking both names with two cursors,
 * comparing whole digit runs by value and other characters after ASCII case folding.
 */
#include "ui/core/NaturalOrder.h"

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

} // namespace

int NaturalCompare(std::u16string_view a, std::u16string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // A digit run is only compared as a number when both names have a digit at their cursor; a
        // digit against a letter compares as characters, so '1' sorts before 'a'.
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs by value: without leading zeros, the longer run is the larger number.
            while (i < a.size() && a[i] == u'0') {
                ++i;
            }
            while (j < b.size() && b[j] == u'0') {
                ++j;
            }
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && IsDigit(b[endB])) {
                ++endB;
            }
            // A run of zeros only has length 0 after the skip. "Disc 2" against "Disc 10": lengths
            // 1 and 2, so -1; equal lengths compare digit by digit.
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) {
                return Sign(digits);
            }
            i = endA;
            j = endB;
            continue;
        }
        const char16_t ca = Fold(a[i]);
        const char16_t cb = Fold(b[j]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // The name that still has characters left sorts after the one that ended.
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    // Reached only when the names are equal by value and case, e.g. "007" and "7"; the exact
    // comparison then puts "007" first, since '0' is less than '7'.
    return Sign(a.compare(b));
}
