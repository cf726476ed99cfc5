#pragma once

#include "engine/ports/AnalysisResult.h"

#include <cstdint>

// The quality rating of a record's measures, between 0 and 1: sample rate, bit rate (0: unknown, no
// penalty) and highest frequency each give a factor from 0.5 to 1, mono halves, clipping, a low maximum
// level, a large offset and a coarse smallest step lower it.
float CalcQualityRating(const AnalysisData& data);

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The rating bar's colours: red for poor ratings, a pale red at 0.5, blue at 1.0 (`base`, the bar's top),
// and each component 70 lighter (`light`, its bottom).
struct RatingColours {
    Rgb base;
    Rgb light;
};
RatingColours RatingBarColours(float rating);
