/*
 * Lays out the spectrum plots in pixels and turns a channel's amplitudes into bars or one outline
 * polygon. LayoutSpectrumPlots places one or two plots, each with a 50-pixel level column to the
 * left and a 20-pixel frequency row below. SpectrumLevel maps an amplitude to a 0..1 level and
 * SpectrumHeight turns that into pixels; both builders use them. Both builders split the width
 * into 2n - 2 units, giving the edge values one unit and the inner values two, so bars and polygon
 * put each value at the same place.
 */
#include "ui/core/spectrum/SpectrumGeometry.h"

#include <algorithm>
#include <cmath>

std::vector<SpectrumPlotLayout> LayoutSpectrumPlots(const PixelRect& area, int32_t channels) {
    const int32_t left = area.left;
    const int32_t top = area.top;
    const int32_t right = area.right;
    const int32_t bottom = area.bottom;
    // 50 pixels are left for level labels and 5 for the right margin.
    const int32_t width = right - left - 55;
    std::vector<SpectrumPlotLayout> plots;
    if (channels < 2) {
        SpectrumPlotLayout plot;
        plot.width = width;
        plot.height = bottom - top - 25;
        plot.plot = {left + 50, top + 5, left + 50 + width, top + 5 + plot.height};
        plot.levelAxis = {left, top + 5, right - 5, bottom - 20};
        plot.frequencyAxis = {left + 50, top + 5, right - 5, bottom};
        plot.origin = {left + 50, top + 5};
        plots.push_back(plot);
        return plots;
    }
    // Each channel gets half of the area less 10 pixels, and 20 of those are kept for the
    // frequency row. Example: an area 410 high gives half 200 and plot height 180.
    const int32_t half = (bottom - top - 10) / 2;
    const int32_t height = half - 20;
    SpectrumPlotLayout first;
    first.width = width;
    first.height = height;
    first.plot = {left + 50, top + 5, left + 50 + width, top + 5 + height};
    first.levelAxis = {left, top + 5, right - 5, half + top - 15};
    first.frequencyAxis = {left + 50, top + 5, right - 5, half + top + 5};
    first.origin = {left + 50, top + 5};
    SpectrumPlotLayout second;
    second.width = width;
    second.height = height;
    second.plot = {left + 50, bottom - half, left + 50 + width, bottom - half + height};
    second.levelAxis = {left, bottom - half, right - 5, bottom - 20};
    second.frequencyAxis = {left + 50, bottom - half, right - 5, bottom};
    second.origin = {left + 50, bottom - half};
    plots.push_back(first);
    plots.push_back(second);
    return plots;
}

float SpectrumLevel(float amplitude, bool logarithmic) {
    if (!logarithmic) {
        return amplitude;
    }
    // -150 dB: below it everything, 0 included, sits on the bottom line.
    const float decibels = amplitude <= 3.1622776e-8f ? -150.0f : 20.0f * std::log10(amplitude);
    return decibels / 150.0f + 1.0f;
}

int32_t SpectrumHeight(float level, int32_t plotHeight) {
    // A float file may hold samples beyond full scale; their bars stay inside the plot.
    const float height = static_cast<float>(plotHeight) * level;
    // Written negated so that NaN, for which every comparison is false, also gives 0.
    if (!(height > 0.0f)) {
        return 0;
    }
    return height >= static_cast<float>(plotHeight) ? plotHeight : static_cast<int32_t>(height);
}

bool SpectrumUsesBars(int32_t values, int32_t plotWidth) {
    // 64-bit so that doubling a large count cannot overflow.
    return int64_t{2} * values < plotWidth;
}

std::vector<PixelRect> BuildSpectrumBars(const float* values, int32_t n, int32_t plotWidth,
                                         int32_t plotHeight, bool logarithmic) {
    std::vector<PixelRect> bars;
    if (n < 2 || plotWidth <= 0) {
        return bars;
    }
    bars.reserve(static_cast<size_t>(n));
    // The unit is W / e: the first and the last value one unit wide, the others two.
    const int64_t units = int64_t{2} * n - 2;
    int64_t unitsSoFar = 0;
    int32_t previousRight = 0;
    for (int32_t i = 0; i < n; ++i) {
        const bool edge = i == 0 || i == n - 1;
        unitsSoFar += edge ? 1 : 2;
        const auto right = static_cast<int32_t>(plotWidth * unitsSoFar / units);
        const int32_t height = SpectrumHeight(SpectrumLevel(values[i], logarithmic), plotHeight);
        // One pixel more except for the last bar, so neighbours share their outline column.
        bars.push_back({previousRight, plotHeight - height, i == n - 1 ? right : right + 1, plotHeight});
        previousRight = right;
    }
    return bars;
}

std::vector<SpectrumPoint> BuildSpectrumPolygon(const float* values, int32_t n, int32_t plotWidth,
                                                int32_t plotHeight, bool logarithmic) {
    std::vector<SpectrumPoint> points;
    if (n < 2 || plotWidth <= 0) {
        return points;
    }
    points.reserve(static_cast<size_t>(plotWidth) + 2);
    points.push_back({0, plotHeight});
    const int64_t units = int64_t{2} * n - 2;
    int64_t end = 0;
    for (int32_t x = 0; x < plotWidth; ++x) {
        // Units covered up to the column's right edge, turned into the number of values begun there.
        int64_t g = units * (x + 1) / plotWidth;
        if (g > 0 && g < units) {
            g = (g - 1) / 2 + 1;
        } else if (g >= units) {
            g = n;
        }
        if (g == end) {
            continue;
        }
        // The highest of the values begun in this column is used, so a short peak is not lost when
        // several values share a column.
        float highest = values[end];
        for (int64_t i = end + 1; i < g; ++i) {
            highest = std::max(highest, values[i]);
        }
        points.push_back({x, plotHeight - SpectrumHeight(SpectrumLevel(highest, logarithmic), plotHeight)});
        end = g;
    }
    points.push_back({plotWidth, plotHeight});
    return points;
}

SpectrumLegend LayoutSpectrumLegend(int32_t plotWidth, int32_t top) {
    // The swatch is 20 pixels wide and 5 from the right edge. The label box ends 2 pixels left of
    // the swatch.
    return {{plotWidth - 25, top, plotWidth - 5, top + 16}, {plotWidth - 125, top, plotWidth - 27, top + 16}};
}
