/*
 * Turns a record's measures into a quality rating, and a rating into the two colours of its bar.
 * CalcQualityRating multiplies three factors, each from 0.5 to 1, then scales the product by a
 * series of penalties. RatingBarColours clamps the rating and maps it onto a red-to-blue ramp, and
 * Lighter derives the paler twin of each colour.
 */
#include "ui/core/analysis/AnalysisRating.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures are compared as stored, in single precision, so a stored 0.00004 is 0.00004.
constexpr float kMaxLevelLimit = 0.75f;
constexpr float kMeanLevelLimit = 0.05f;
constexpr float kStepLimit = 0.00004f;

uint8_t Lighter(uint8_t component) {
    // The sum is computed as int, so it stops at 255 instead of wrapping: 200 gives 255.
    return static_cast<uint8_t>(std::min(component + 70, 255));
}

} // namespace

// Example: 44100 Hz, 128000 bit/s, a highest frequency of 16000 Hz, stereo, no clipping, a maximum
// level of 0.75 or more, a mean level below 0.05 and a fine step give 1.0 × 1.0 × (4000/13000 +
// 0.5), about 0.81.
float CalcQualityRating(const AnalysisData& data) {
    const double fs =
        (std::clamp(static_cast<double>(data.sampleRate), 22050.0, 44100.0) - 22050.0) * (1.0 / 44100.0) +
        0.5;
    const double fb = data.bitRate == 0
                          ? 1.0
                          : (std::clamp(static_cast<double>(data.bitRate), 64000.0, 128000.0) - 64000.0) *
                                    (1.0 / 128000.0) +
                                0.5;
    const double ff = (std::clamp(static_cast<double>(data.highestFrequency), 12000.0, 18500.0) - 12000.0) *
                          (1.0 / 13000.0) +
                      0.5;
    double r = fs * fb * ff;
    if (data.channels == 1) {
        r *= 0.5;
    }
    // No clipping leaves the rating as it is; a clipping of 100 multiplies it by 0.85, and the
    // factor nears 0.7 as clipping grows.
    r *= 0.3 / (1.0 + 0.01 * data.clipping) + 0.7;
    if (data.maxLevel < kMaxLevelLimit) {
        // A maximum level of 0.25 or less gives 0.7, rising to 1.0 at 0.75.
        r *= (std::max(static_cast<double>(data.maxLevel), 0.25) - 0.25) * 0.6 + 0.7;
    }
    if (data.meanLevel >= kMeanLevelLimit) {
        // A mean level of 0.05 gives 1.0, and 0.1 or more gives 0.7.
        r *= (0.1 - std::min(static_cast<double>(data.meanLevel), 0.1)) * 6.0 + 0.7;
    }
    if (data.smallestStep >= kStepLimit) {
        r *= 0.5;
    }
    return static_cast<float>(r);
}

RatingColours RatingBarColours(float rating) {
    // A rating outside 0..1 (a damaged saved record) is drawn at the nearest end.
    const double v = std::isnan(rating) ? 0.0 : std::clamp(static_cast<double>(rating), 0.0, 1.0);
    RatingColours colours;
    if (v <= 0.5) {
        // Ratings 0, 0.25 and 0.5 give (255,0,0), (255,85,85) and (255,170,170). Above 0.5, red
        // falls and blue rises until 1 gives (85,170,255).
        const auto x = static_cast<uint8_t>(static_cast<int>(v * 2.0 * 170.0));
        colours.base = {255, x, x};
    } else {
        const double t = (v - 0.5) * 2.0;
        colours.base = {static_cast<uint8_t>(255 - static_cast<int>(170.0 * t)), 170,
                        static_cast<uint8_t>(170 + static_cast<int>(85.0 * t))};
    }
    colours.light = {Lighter(colours.base.r), Lighter(colours.base.g), Lighter(colours.base.b)};
    return colours;
}
