#include "engine/fingerprint/PreciseKernels.h"

#include <algorithm>
// GCC 12's AVX-512 headers start some results from _mm512_undefined_*, which its own warnings flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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

void DotProductsBiasedDefault(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags) {
    for (int32_t k = 0; k < lags; ++k) {
        int32_t sum = 0;
        for (int j = 0; j < kPaddedWindowBytes; ++j) {
            sum += (static_cast<int32_t>(xBiased[k + j]) - 128) * y[j];
        }
        out[k] = sum;
    }
    for (int32_t k = lags; k % kLagBlock != 0; ++k) {
        out[k] = 0;
    }
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vnni"))) void
DotProductsBiasedVnni(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags) {
    constexpr int kVectors = kPaddedWindowBytes / 64;
    __m512i yv[kVectors];
    int32_t ySum = 0;
    for (int v = 0; v < kVectors; ++v) {
        yv[v] = _mm512_loadu_si512(y + 64 * v);
    }
    for (int j = 0; j < kPaddedWindowBytes; ++j) {
        ySum += y[j];
    }
    // Each unsigned byte is the value + 128, so every sum is too large by 128 x the window's sum.
    const __m128i bias = _mm_set1_epi32(128 * ySum);
    for (int32_t k = 0; k < lags; k += kLagBlock) {
        __m512i a0 = _mm512_setzero_si512();
        __m512i a1 = _mm512_setzero_si512();
        __m512i a2 = _mm512_setzero_si512();
        __m512i a3 = _mm512_setzero_si512();
        const uint8_t* base = xBiased + k;
        for (int v = 0; v < kVectors; ++v) {
            const uint8_t* xv = base + 64 * v;
            a0 = _mm512_dpbusd_epi32(a0, _mm512_loadu_si512(xv), yv[v]);
            a1 = _mm512_dpbusd_epi32(a1, _mm512_loadu_si512(xv + 1), yv[v]);
            a2 = _mm512_dpbusd_epi32(a2, _mm512_loadu_si512(xv + 2), yv[v]);
            a3 = _mm512_dpbusd_epi32(a3, _mm512_loadu_si512(xv + 3), yv[v]);
        }
        const __m256i b0 = _mm256_add_epi32(_mm512_castsi512_si256(a0), _mm512_extracti64x4_epi64(a0, 1));
        const __m256i b1 = _mm256_add_epi32(_mm512_castsi512_si256(a1), _mm512_extracti64x4_epi64(a1, 1));
        const __m256i b2 = _mm256_add_epi32(_mm512_castsi512_si256(a2), _mm512_extracti64x4_epi64(a2, 1));
        const __m256i b3 = _mm256_add_epi32(_mm512_castsi512_si256(a3), _mm512_extracti64x4_epi64(a3, 1));
        const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(b0, b1), _mm256_hadd_epi32(b2, b3));
        const __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi32(r, bias));
    }
}

namespace {

// One lag of FinishCorrelations: the dot product is the float sum x 2^14 exactly (bytes are value x 128).
inline float FinishOne(int32_t dot, float xMean, float xInverse, float yMean, float yInverse) {
    constexpr float kUnscale = 1.0f / 16384.0f;
    constexpr float kWindow = 300.0f;
    float r = static_cast<float>(dot) * kUnscale / kWindow;
    const float product = xMean * yMean;
    r = r - product;
    r = r * xInverse;
    r = r * yInverse;
    return r < 0.0f ? 0.0f : r;
}

} // namespace

float FinishCorrelationsDefault(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                                float yInverse, float* accumulator, int32_t lags) {
    float best = 0.0f;
    for (int32_t k = 0; k < lags; ++k) {
        const float r = FinishOne(dots[k], xMeans[k], xInverses[k], yMean, yInverse);
        accumulator[k] += r;
        best = std::max(best, r);
    }
    return best;
}

// The rounding-mode forms are used so that no multiply and add can be fused: results must match the
// scalar code bit for bit.
__attribute__((target("avx512f,avx512bw"))) float
FinishCorrelationsAvx512(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                         float yInverse, float* accumulator, int32_t lags) {
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512 unscale = _mm512_set1_ps(1.0f / 16384.0f);
    const __m512 window = _mm512_set1_ps(300.0f);
    const __m512 ym = _mm512_set1_ps(yMean);
    const __m512 yi = _mm512_set1_ps(yInverse);
    const __m512 zero = _mm512_setzero_ps();
    __m512 top = zero;
    // The last lags are done in the vector unit too (masked): scalar code in this function could be fused.
    for (int32_t k = 0; k < lags; k += 16) {
        const int32_t left = lags - k;
        const __mmask16 lanes = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1u);
        __m512 r = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(lanes, dots + k));
        r = _mm512_mul_round_ps(r, unscale, kRound);
        r = _mm512_div_round_ps(r, window, kRound);
        const __m512 product = _mm512_mul_round_ps(_mm512_maskz_loadu_ps(lanes, xMeans + k), ym, kRound);
        r = _mm512_sub_round_ps(r, product, kRound);
        r = _mm512_mul_round_ps(r, _mm512_maskz_loadu_ps(lanes, xInverses + k), kRound);
        r = _mm512_mul_round_ps(r, yi, kRound);
        // Lanes past the end hold 0 here, which neither the sums nor the maximum notice.
        r = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(r, zero, _CMP_LT_OQ), r, zero);
        const __m512 sum = _mm512_add_round_ps(_mm512_maskz_loadu_ps(lanes, accumulator + k), r, kRound);
        _mm512_mask_storeu_ps(accumulator + k, lanes, sum);
        top = _mm512_max_ps(r, top);
    }
    return _mm512_reduce_max_ps(top);
}

namespace {

using FinishFunction = float (*)(const int32_t*, const float*, const float*, float, float, float*, int32_t);

struct Dispatch {
    DotFunction function;
    const char* isa;
    bool biased = false;
    FinishFunction finish = FinishCorrelationsDefault;
};

Dispatch Choose() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx2")) {
        return {DotProductsAvx2, "avx512vnni", true, FinishCorrelationsAvx512};
    }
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

void DotProductsBiased(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags) {
    DotProductsBiasedVnni(xBiased, y, out, lags);
}

bool HasBiasedKernel() {
    return Chosen().biased;
}

float FinishCorrelations(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                         float yInverse, float* accumulator, int32_t lags) {
    return Chosen().finish(dots, xMeans, xInverses, yMean, yInverse, accumulator, lags);
}

const char* DotProductsIsa() {
    return Chosen().isa;
}

} // namespace kes::detail

#pragma GCC diagnostic pop
