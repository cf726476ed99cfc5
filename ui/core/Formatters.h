#pragma once

#include <cstdint>
#include <string>

// The texts lists show for a size, a duration, a plain count and a bit rate. Digits are plain ASCII with
// a full stop as decimal separator whatever the locale; units come from the current language.

// Below 100 Kb in Kb, else in Mb, with two decimals: "0.98 Kb", "4.77 Mb".
std::u16string FormatSize(uint32_t bytes);
// Minutes (no hours field) and two-digit seconds; milliseconds are dropped: "62:03".
std::u16string FormatDuration(uint32_t milliseconds);
// Groups of three digits separated by blanks: "1 234 567". 0 gives an empty text.
std::u16string FormatNumber(uint32_t value);
// "n/a" for 0, a plain number below 1000, then Kbit below 2 Mbit, else Mbit, with two decimals.
std::u16string FormatBitrate(uint32_t bitsPerSecond);
