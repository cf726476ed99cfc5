#pragma once

#include "ui/core/PixelRect.h"

#include <cstdint>
#include <vector>

struct SpectrumPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SpectrumPoint&) const = default;
};

// Where one channel is drawn in the spectrum window's drawing area.
struct SpectrumPlotLayout {
    PixelRect plot;          // the white rectangle
    PixelRect levelAxis;     // labels at the left, lines across the plot
    PixelRect frequencyAxis; // lines down the plot, labels below it
    SpectrumPoint origin;    // top left corner of the series' coordinates
    int32_t width = 0;       // the series' W
    int32_t height = 0;      // the series' H
};

// One plot filling `area` for one channel; two of equal height, channel 1 above, for two.
std::vector<SpectrumPlotLayout> LayoutSpectrumPlots(const PixelRect& area, int32_t channels);

// The drawn level of an amplitude: logarithmic, -150 dB is 0 and 0 dB is 1; linear, the amplitude.
float SpectrumLevel(float amplitude, bool logarithmic);
// The height in pixels of a level in a plot `plotHeight` high, truncated and kept inside the plot.
int32_t SpectrumHeight(float level, int32_t plotHeight);

// Bars when the plot has more than two pixels per value (2n < W), else one polygon.
bool SpectrumUsesBars(int32_t values, int32_t plotWidth);
// One bar per value, in the series' coordinates: the first and the last value half as wide as the
// others, each bar sharing its left edge column with the previous bar's right one.
std::vector<PixelRect> BuildSpectrumBars(const float* values, int32_t n, int32_t plotWidth,
                                         int32_t plotHeight, bool logarithmic);
// One outline over the plot: from (0, H) through one point per pixel column that takes new values (the
// highest of them) to (W, H).
std::vector<SpectrumPoint> BuildSpectrumPolygon(const float* values, int32_t n, int32_t plotWidth,
                                                int32_t plotHeight, bool logarithmic);

// A series' legend in the series' coordinates: the colour swatch and the box its label is right-aligned
// in, at legend top `top`.
struct SpectrumLegend {
    PixelRect swatch;
    PixelRect label;
};
SpectrumLegend LayoutSpectrumLegend(int32_t plotWidth, int32_t top);
