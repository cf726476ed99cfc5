#pragma once

#include <span>
#include <string_view>
#include <vector>

// The genre names every genre box offers. A chosen genre is handled as its name, never as a number.

// The 148 names in the order of their old numbers (0 "Blues" to 147 "Synthpop").
std::span<const std::u16string_view> GenreTable();

// The order of a word list: letter case ignored, hyphens and apostrophes ignored (so "Euro-House" sorts
// among the "Euro..." words), other punctuation and blanks before digits before letters.
bool GenreNameLess(std::u16string_view a, std::u16string_view b);

// The names in the order the boxes show them; sorted once.
const std::vector<std::u16string_view>& SortedGenres();
