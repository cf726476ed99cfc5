/*
 * Pearson correlation of float arrays. Correlation handles one pair. MomentsOf gives an array's
 * mean and sum of squared deviations, so CorrelationLanes can correlate one array with
 * kCorrelationLanes others in a single pass over the indices. The product sums run in an AVX2
 * routine when the CPU has it, otherwise in plain code; the choice is made once, on the first
 * call.
 */
#include "engine/dsp/Correlation.h"

#include <cmath>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The square root is taken in double so the product of the two sums cannot overflow or underflow a
// float. A zero denominator, from a constant or empty array on either side, is scored as a full
// correlation of 1.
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
    // Guards the division for an empty input, which then ends in Finish with zero sums and scores
    // 1.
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

// Uses the same two passes as Correlation: the mean first, then the squared deviations from it.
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

using SumProductsFunction = void (*)(const float* a, float meanA, const float* const* b, const float* meansB,
                                     int64_t n, float* products);

// Lanes `from` .. kCorrelationLanes - 1 of the product sums, continued from index `start` on: one
// sequential sum per lane, the lanes interleaved so that their additions overlap.
template <size_t... K>
void ContinueSums(const float* a, float meanA, const float* const* b, const float* meansB, int64_t start,
                  int64_t n, float* products, std::index_sequence<K...>) {
    // Seeded from `products`, so a call after the AVX2 blocks continues their partial sums instead
    // of restarting.
    float sums[sizeof...(K)] = {products[K]...};
    for (int64_t i = start; i < n; ++i) {
        const float da = a[i] - meanA;
        ((sums[K] += da * (b[K][i] - meansB[K])), ...);
    }
    ((products[K] = sums[K]), ...);
}

void SumProductsPlain(const float* a, float meanA, const float* const* b, const float* meansB, int64_t n,
                      float* products) {
    // The plain path starts every lane at zero and sums all indices in the continuation.
    for (int k = 0; k < kCorrelationLanes; ++k) {
        products[k] = 0.0f;
    }
    ContinueSums(a, meanA, b, meansB, 0, n, products, std::make_index_sequence<kCorrelationLanes>());
}

#if defined(__x86_64__)
// r[j] becomes lane j of every r[k]: eight floats of eight arrays turned into eight lanes each.
__attribute__((target("avx2"))) inline void Transpose8(__m256* r) {
    // Standard 8 by 8 transpose. The unpacks interleave pairs of rows, the shuffles form groups of
    // four, and the 128-bit permutes join low halves (0x20) and high halves (0x31).
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Groups of eight lanes, eight indices at a time: each lane still adds one product after another
// (separate multiply and add, as the plain sums do), only the lanes run side by side.
__attribute__((target("avx2"))) void SumProductsAvx2(const float* a, float meanA, const float* const* b,
                                                     const float* meansB, int64_t n, float* products) {
    constexpr int kGroups = kCorrelationLanes / 8;
    static_assert(kCorrelationLanes % 8 == 0);
    __m256 means[kGroups];
    __m256 sums[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        means[g] = _mm256_loadu_ps(meansB + 8 * g);
        sums[g] = _mm256_setzero_ps();
    }
    int64_t i = 0;
    // Eight indices per step. rows[g][k] holds indices i .. i+7 of array 8g+k; after the
    // transpose, rows[g][j] holds index i+j of all eight arrays in group g, so one vector add
    // advances eight lanes by one index.
    for (; i + 8 <= n; i += 8) {
        __m256 rows[kGroups][8];
        for (int g = 0; g < kGroups; ++g) {
            for (int k = 0; k < 8; ++k) {
                rows[g][k] = _mm256_loadu_ps(b[8 * g + k] + i);
            }
            Transpose8(rows[g]);
        }
        for (int j = 0; j < 8; ++j) {
            const __m256 da = _mm256_set1_ps(a[i + j] - meanA);
            for (int g = 0; g < kGroups; ++g) {
                sums[g] = _mm256_add_ps(sums[g], _mm256_mul_ps(da, _mm256_sub_ps(rows[g][j], means[g])));
            }
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        _mm256_storeu_ps(products + 8 * g, sums[g]);
    }
    // Fewer than eight indices remain; they are added to the stored vector sums lane by lane.
    ContinueSums(a, meanA, b, meansB, i, n, products, std::make_index_sequence<kCorrelationLanes>());
}
#endif

SumProductsFunction ChooseSumProducts() {
#if defined(__x86_64__)
    // Initialises the CPU feature data, so the check also works when it runs during static
    // initialisation.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return SumProductsAvx2;
    }
#endif
    return SumProductsPlain;
}

// The first array's mean and squares are shared by every lane; only the other arrays' moments
// differ per lane.
void Lanes(SumProductsFunction sumProducts, const float* a, CorrelationMoments momentsA,
           const float* const* b, const CorrelationMoments* momentsB, int64_t n, float* out) {
    float meansB[kCorrelationLanes];
    for (int k = 0; k < kCorrelationLanes; ++k) {
        meansB[k] = momentsB[k].mean;
    }
    float products[kCorrelationLanes];
    sumProducts(a, momentsA.mean, b, meansB, n, products);
    for (int k = 0; k < kCorrelationLanes; ++k) {
        out[k] = Finish(products[k], momentsA.squares, momentsB[k].squares);
    }
}

} // namespace

void CorrelationLanes(const float* a, CorrelationMoments momentsA, const float* const* b,
                      const CorrelationMoments* momentsB, int64_t n, float* out) {
    // A function-local static, so the routine is picked once, and thread-safely, on the first
    // call.
    static const SumProductsFunction chosen = ChooseSumProducts();
    Lanes(chosen, a, momentsA, b, momentsB, n, out);
}

// Always takes the plain sums, whatever the CPU supports.
void CorrelationLanesPlain(const float* a, CorrelationMoments momentsA, const float* const* b,
                           const CorrelationMoments* momentsB, int64_t n, float* out) {
    Lanes(SumProductsPlain, a, momentsA, b, momentsB, n, out);
}
