/*
 * Computes a similarity score for two sets of band byte vectors by brute force. PrepareBand turns
 * each band into floats and precomputes the mean and inverse deviation of every 300-sample window.
 * Correlate slides one record's middle window along every window of the other, in all bands at
 * once. PreciseScore prepares both records, runs Correlate in both directions and folds the peaks
 * into one score.
 */
#pragma once

// The precise score written as the plain scalar loops of its formula, recomputing every window's
// statistics for each pair. Kept only to check and to time the engine's fast path against.

#include "engine/fingerprint/PreciseFingerprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kes::reference {

struct ReferenceBand {
    std::vector<float> values;
    std::vector<float> means;
    std::vector<float> inverses;
};

inline ReferenceBand PrepareBand(const CAlignedVector8s& bytes) {
    constexpr int kWindow = 300;
    ReferenceBand band;
    const auto n = static_cast<int>(bytes.size());
    for (int i = 0; i < n; ++i) {
        band.values.push_back(static_cast<float>(bytes[i]) * 0.0078125f);
    }
    for (int k = 0; k + kWindow <= n; ++k) {
        float sum = 0.0f;
        float squares = 0.0f;
        for (int j = 0; j < kWindow; ++j) {
            sum += band.values[k + j];
            squares += band.values[k + j] * band.values[k + j];
        }
        const float mean = sum / 300.0f;
        const float variance = squares / 300.0f - mean * mean;
        float deviation = variance > 0.0f ? std::sqrt(variance) : 0.0f;
        // A flat window would divide by zero; a deviation of 1e6 makes its inverse 1e-6, so that
        // window's correlations come out near zero.
        if (deviation < 1e-6f) {
            deviation = 1e6f;
        }
        band.means.push_back(mean);
        band.inverses.push_back(1.0f / deviation);
    }
    return band;
}

// Correlates y's middle window with every window of x; fills the per-band bests, returns the overall.
inline float Correlate(const std::array<ReferenceBand, kBandCount>& x,
                       const std::array<ReferenceBand, kBandCount>& y, std::array<float, kBandCount>& bests) {
    constexpr int kWindow = 300;
    const auto lx = static_cast<int>(x[0].values.size());
    const auto ly = static_cast<int>(y[0].values.size());
    // With ly = 400, middle = 50, and only y's window 50 is used. Both lengths come from band 0,
    // so every band is taken to have that length.
    const int middle = (ly - kWindow) / 2;
    const int lags = lx - kWindow + 1;
    std::vector<float> accumulator(static_cast<size_t>(lags), 0.0f);
    for (int b = 0; b < kBandCount; ++b) {
        const float* window = y[b].values.data() + middle;
        float best = 0.0f;
        for (int k = 0; k < lags; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < kWindow; ++j) {
                sum += window[j] * x[b].values[k + j];
            }
            float r = sum / 300.0f;
            // The mean of products minus the product of means, times both inverse deviations, is
            // the Pearson correlation of the two windows. Negative values are then dropped to 0.
            r = r - x[b].means[k] * y[b].means[middle];
            r = r * x[b].inverses[k];
            r = r * y[b].inverses[middle];
            r = std::max(r, 0.0f);
            accumulator[k] += r;
            best = std::max(best, r);
        }
        bests[b] = best;
    }
    // 0.083333336f is 1/12 in float, the same factor as the 12.0f divisions in PreciseScore.
    return *std::max_element(accumulator.begin(), accumulator.end()) * 0.083333336f;
}

inline float PreciseScore(const PreciseBands& a, const PreciseBands& b) {
    std::array<ReferenceBand, kBandCount> x;
    std::array<ReferenceBand, kBandCount> y;
    for (int i = 0; i < kBandCount; ++i) {
        x[i] = PrepareBand(a[i]);
        y[i] = PrepareBand(b[i]);
    }
    std::array<float, kBandCount> bests1{};
    std::array<float, kBandCount> bests2{};
    const float o1 = Correlate(x, y, bests1);
    const float o2 = Correlate(y, x, bests2);
    float m1 = 0.0f;
    float m2 = 0.0f;
    for (int i = 0; i < kBandCount; ++i) {
        m1 += bests1[i];
        m2 += bests2[i];
    }
    m1 /= 12.0f;
    m2 /= 12.0f;
    const float e = m1 + m2;
    // At any lag the band sum cannot exceed the sum of the band bests, so o ≤ m and f lies in [0,
    // 1]. For example, o1 = o2 = 0.6 and m1 = m2 = 0.8 give f = 0.75 and a score of 0.45.
    const float f = e > 1e-6f ? (o1 + o2) / e : 0.0f;
    return (o1 + o2) * f * 0.5f;
}

} // namespace kes::reference
