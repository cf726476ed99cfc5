#pragma once

#include "ui/core/spectrum/SpectrumGeometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A round number for an axis label between a and b (a <= result < b when one exists): the roundest of
// 10000, 5000, 2000, ... 5 steps near the middle, else the even number nearest below the middle.
int64_t NiceValue(int64_t a, int64_t b);

// One label of an axis with the grid line it marks: a horizontal line at `line` on the level axis, a
// vertical one on the frequency axis.
struct SpectrumAxisLabel {
    std::u16string text;
    PixelRect box;
    int32_t line = 0;
};

// The level axis in `box`: "0 dB" (or "1") at the top and "-150 dB" (or "0") at the bottom, then as
// many round levels between them as fit without crowding, right-aligned in 48 pixels at the left.
// `textHeight` is the label font's line height.
std::vector<SpectrumAxisLabel> LevelAxisLabels(const PixelRect& box, bool logarithmic, int32_t textHeight);

// The frequency axis in `box` for a file of `sampleRate` Hz: "0" at the left, half the rate at the right,
// and round frequencies between them, in a row 20 pixels high at the bottom. `textWidth` measures a label.
std::vector<SpectrumAxisLabel>
FrequencyAxisLabels(const PixelRect& box, uint32_t sampleRate,
                    const std::function<int32_t(std::u16string_view)>& textWidth);
