#pragma once

#include "engine/fingerprint/PreciseFingerprint.h"

#include <algorithm>
#include <random>

// Precise-fingerprint bands as correlations give them: exactly `length` values per band, each band a
// different slow random walk in -1 .. 1 stored as bytes. A fingerprint that scores itself 1.
inline kes::PreciseBands MakeBands(unsigned seed, int length) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.15f);
    kes::PreciseBands bands;
    for (auto& band : bands) {
        band.reserve(length);
        band.resize(length);
        float value = 0.3f;
        for (int i = 0; i < length; ++i) {
            value = std::clamp(value * 0.9f + step(random), -1.0f, 1.0f);
            band[i] = static_cast<int8_t>(std::clamp(static_cast<int>(value * 128.0f), -128, 127));
        }
    }
    return bands;
}
