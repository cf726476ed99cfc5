#include "engine/fingerprint/PreciseKernels.h"

#include <immintrin.h>

namespace kes::detail {

namespace {
using DotFunction = void (*)(const int16_t*, const int16_t*, int32_t*, int32_t);
} // namespace

void DotProductsDefault(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags) {
    for (int32_t k = 0; k < lags; ++k) {
        int32_t sum = 0;
        for (int j = 0; j < kPaddedWindow; ++j) {
            sum += static_cast<int32_t>(x[k + j]) * y[j];
        }
        out[k] = sum;
    }
    for (int32_t k = lags; k % kLagBlock != 0; ++k) {
        out[k] = 0;
    }
}

__attribute__((target("sse4.2"))) void DotProductsSse(const int16_t* x, const int16_t* y, int32_t* out,
                                                      int32_t lags) {
    constexpr int kVectors = kPaddedWindow / 8;
    for (int32_t k = 0; k < lags; k += kLagBlock) {
        __m128i a0 = _mm_setzero_si128();
        __m128i a1 = _mm_setzero_si128();
        __m128i a2 = _mm_setzero_si128();
        __m128i a3 = _mm_setzero_si128();
        const int16_t* base = x + k;
        for (int v = 0; v < kVectors; ++v) {
            const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * v));
            const int16_t* xv = base + 8 * v;
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xv)), yv));
            a1 = _mm_add_epi32(a1,
                               _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xv + 1)), yv));
            a2 = _mm_add_epi32(a2,
                               _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xv + 2)), yv));
            a3 = _mm_add_epi32(a3,
                               _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xv + 3)), yv));
        }
        const __m128i s01 = _mm_hadd_epi32(a0, a1);
        const __m128i s23 = _mm_hadd_epi32(a2, a3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_hadd_epi32(s01, s23));
    }
}

__attribute__((target("avx2"))) void DotProductsAvx2(const int16_t* x, const int16_t* y, int32_t* out,
                                                     int32_t lags) {
    constexpr int kVectors = kPaddedWindow / 16;
    for (int32_t k = 0; k < lags; k += kLagBlock) {
        __m256i a0 = _mm256_setzero_si256();
        __m256i a1 = _mm256_setzero_si256();
        __m256i a2 = _mm256_setzero_si256();
        __m256i a3 = _mm256_setzero_si256();
        const int16_t* base = x + k;
        for (int v = 0; v < kVectors; ++v) {
            const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 16 * v));
            const int16_t* xv = base + 16 * v;
            a0 = _mm256_add_epi32(
                a0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xv)), yv));
            a1 = _mm256_add_epi32(
                a1, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xv + 1)), yv));
            a2 = _mm256_add_epi32(
                a2, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xv + 2)), yv));
            a3 = _mm256_add_epi32(
                a3, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(xv + 3)), yv));
        }
        // Lane sums of the four accumulators side by side, then the two 128-bit halves added.
        const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(a0, a1), _mm256_hadd_epi32(a2, a3));
        const __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), r);
    }
}

namespace {

struct Dispatch {
    DotFunction function;
    const char* isa;
};

Dispatch Choose() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return {DotProductsAvx2, "avx2"};
    }
    if (__builtin_cpu_supports("sse4.2")) {
        return {DotProductsSse, "sse4.2"};
    }
    return {DotProductsDefault, "default"};
}

const Dispatch& Chosen() {
    static const Dispatch dispatch = Choose();
    return dispatch;
}

} // namespace

void DotProducts(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags) {
    Chosen().function(x, y, out, lags);
}

const char* DotProductsIsa() {
    return Chosen().isa;
}

} // namespace kes::detail
