#include "engine/dsp/Correlation.h"

#include <cmath>
#include <utility>

namespace {

float Finish(float products, float squaresA, float squaresB) {
    const auto d =
        static_cast<float>(std::sqrt(static_cast<double>(squaresA) * static_cast<double>(squaresB)));
    if (d == 0.0f) {
        return 1.0f;
    }
    return products / d;
}

} // namespace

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
    return Finish(products, squaresA, squaresB);
}

CorrelationMoments MomentsOf(const float* a, int64_t n) {
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        sum += a[i];
    }
    CorrelationMoments moments;
    moments.mean = n > 0 ? sum / static_cast<float>(n) : 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        const float d = a[i] - moments.mean;
        moments.squares += d * d;
    }
    return moments;
}

namespace {

// One sequential sum per lane, the lanes interleaved so that their additions overlap.
template <size_t... K>
void SumProducts(const float* a, float meanA, const float* const* b, const float* meansB, int64_t n,
                 float* products, std::index_sequence<K...>) {
    float sums[sizeof...(K)] = {};
    for (int64_t i = 0; i < n; ++i) {
        const float da = a[i] - meanA;
        ((sums[K] += da * (b[K][i] - meansB[K])), ...);
    }
    ((products[K] = sums[K]), ...);
}

} // namespace

void CorrelationLanes(const float* a, CorrelationMoments momentsA, const float* const* b,
                      const CorrelationMoments* momentsB, int64_t n, float* out) {
    float meansB[kCorrelationLanes];
    for (int k = 0; k < kCorrelationLanes; ++k) {
        meansB[k] = momentsB[k].mean;
    }
    float products[kCorrelationLanes];
    SumProducts(a, momentsA.mean, b, meansB, n, products, std::make_index_sequence<kCorrelationLanes>());
    for (int k = 0; k < kCorrelationLanes; ++k) {
        out[k] = Finish(products[k], momentsA.squares, momentsB[k].squares);
    }
}
