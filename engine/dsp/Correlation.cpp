#include "engine/dsp/Correlation.h"

#include <cmath>

float Correlation(const float* a, int64_t n, const float* b) {
    float sumA = 0.0f;
    float sumB = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        sumA += a[i];
        sumB += b[i];
    }
    const float meanA = n > 0 ? sumA / static_cast<float>(n) : 0.0f;
    const float meanB = n > 0 ? sumB / static_cast<float>(n) : 0.0f;
    float products = 0.0f;
    float squaresA = 0.0f;
    float squaresB = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        const float da = a[i] - meanA;
        const float db = b[i] - meanB;
        products += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }
    const auto d =
        static_cast<float>(std::sqrt(static_cast<double>(squaresA) * static_cast<double>(squaresB)));
    if (d == 0.0f) {
        return 1.0f;
    }
    return products / d;
}
