#pragma once

#include <string_view>

// The order a person expects for names: runs of digits compare by their value ("Disc 2" before
// "Disc 10"), letters without regard to ASCII case; names that are equal that way fall back to the
// exact order, so the order is total.
int NaturalCompare(std::u16string_view a, std::u16string_view b);

inline bool NaturalLess(std::u16string_view a, std::u16string_view b) {
    return NaturalCompare(a, b) < 0;
}
