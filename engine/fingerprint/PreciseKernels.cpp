#include "engine/fingerprint/PreciseKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
// GCC 12's AVX-512 headers start some results from _mm512_undefined_*, which its own warnings flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

int32_t ExpandedPositions(int32_t lags) {
    const int32_t blocks = (lags + kByteLagBlock - 1) / kByteLagBlock;
    // The last block's loads reach 4 x 74 positions past its start; whole vectors of 16 positions.
    return blocks * kByteLagBlock + 4 * (kWindowGroups - 1) + 8;
}

namespace {

// Bytes past the band's end read as 0: they reach only lags past the last.
uint32_t ExpandedWord(const int8_t* band, int32_t length, int32_t p) {
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i) {
        const int8_t value = p + i < length ? band[p + i] : int8_t{0};
        word = (word << 8) | (static_cast<uint8_t>(value) ^ 0x80u);
    }
    return word;
}

// The 16 bytes from `at`, of which only those before `end` are read; the others are 0.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) inline __m128i LoadUpTo(const int8_t* at,
                                                                                  const int8_t* end) {
    const std::ptrdiff_t left = end - at;
    if (left >= 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    const auto lanes = left <= 0 ? __mmask16{0} : static_cast<__mmask16>((1u << left) - 1u);
    return _mm_maskz_loadu_epi8(lanes, at);
}

} // namespace

void ExpandBandDefault(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded) {
    for (int32_t p = 0; p < positions; ++p) {
        expanded[p] = ExpandedWord(band, length, p);
    }
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void
ExpandBandAvx512(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded) {
    // In each 128-bit lane, word i takes bytes i .. i + 3 of the 16 loaded at that lane's first position.
    const __m512i order =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6));
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    const int8_t* end = band + length;
    for (int32_t p = 0; p < positions; p += 16) {
        const int8_t* at = band + p;
        __m512i v;
        if (p + 28 <= length) {
            v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)), 1);
            v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), 2);
            v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), 3);
        } else {
            v = _mm512_castsi128_si512(LoadUpTo(at, end));
            v = _mm512_inserti32x4(v, LoadUpTo(at + 4, end), 1);
            v = _mm512_inserti32x4(v, LoadUpTo(at + 8, end), 2);
            v = _mm512_inserti32x4(v, LoadUpTo(at + 12, end), 3);
        }
        v = _mm512_xor_si512(_mm512_shuffle_epi8(v, order), bias);
        const int32_t left = positions - p;
        const __mmask16 lanes = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1u);
        _mm512_mask_storeu_epi32(expanded + p, lanes, v);
    }
}

namespace {

// Blocks of 16 lags from `first` on: lane i of block r is lag first + 16 r + i, and for group g its four
// expanded bytes sit at position first + 4 (4 r + g). Each vector is therefore loaded once, at position
// first + 4 m, and serves every block r with a group g = m - 4 r of the window.
template <int Blocks>
__attribute__((target("avx2,avx512f,avx512bw,avx512vnni"))) inline void
ByteBlocks(const uint32_t* expanded, const int32_t* groups, __m512i bias, int32_t* out, int32_t first) {
    __m512i sums[Blocks];
#pragma GCC unroll 8
    for (int r = 0; r < Blocks; ++r) {
        sums[r] = _mm512_setzero_si512();
    }
    const uint32_t* base = expanded + first;
    constexpr int kSpan = 4 * (Blocks - 1);
    // Until every block has begun and after the first has ended, only some blocks take a load.
#pragma GCC unroll 4
    for (int m = 0; m < kSpan; ++m) {
        const __m512i v = _mm512_loadu_si512(base + 4 * m);
#pragma GCC unroll 8
        for (int r = 0; r < Blocks; ++r) {
            if (m - 4 * r >= 0) {
                sums[r] = _mm512_dpbusd_epi32(sums[r], v, _mm512_set1_epi32(groups[m - 4 * r]));
            }
        }
    }
#pragma GCC unroll 2
    for (int m = kSpan; m < kWindowGroups; ++m) {
        const __m512i v = _mm512_loadu_si512(base + 4 * m);
#pragma GCC unroll 8
        for (int r = 0; r < Blocks; ++r) {
            sums[r] = _mm512_dpbusd_epi32(sums[r], v, _mm512_set1_epi32(groups[m - 4 * r]));
        }
    }
#pragma GCC unroll 4
    for (int m = kWindowGroups; m < kWindowGroups + kSpan; ++m) {
        const __m512i v = _mm512_loadu_si512(base + 4 * m);
#pragma GCC unroll 8
        for (int r = 0; r < Blocks; ++r) {
            if (m - 4 * r < kWindowGroups) {
                sums[r] = _mm512_dpbusd_epi32(sums[r], v, _mm512_set1_epi32(groups[m - 4 * r]));
            }
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < Blocks; ++r) {
        _mm512_storeu_si512(out + first + 16 * r, _mm512_sub_epi32(sums[r], bias));
    }
}

// One block, its groups split over independent sums so that they do not wait on each other.
__attribute__((target("avx2,avx512f,avx512bw,avx512vnni"))) inline void
OneBlock(const uint32_t* expanded, const int32_t* groups, __m512i bias, int32_t* out, int32_t first) {
    static_assert(kWindowGroups % 3 == 0);
    __m512i s0 = _mm512_setzero_si512();
    __m512i s1 = _mm512_setzero_si512();
    __m512i s2 = _mm512_setzero_si512();
    const uint32_t* base = expanded + first;
#pragma GCC unroll 5
    for (int g = 0; g < kWindowGroups; g += 3) {
        s0 = _mm512_dpbusd_epi32(s0, _mm512_loadu_si512(base + 4 * g), _mm512_set1_epi32(groups[g]));
        s1 = _mm512_dpbusd_epi32(s1, _mm512_loadu_si512(base + 4 * g + 4), _mm512_set1_epi32(groups[g + 1]));
        s2 = _mm512_dpbusd_epi32(s2, _mm512_loadu_si512(base + 4 * g + 8), _mm512_set1_epi32(groups[g + 2]));
    }
    const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(s0, s1), s2);
    _mm512_storeu_si512(out + first, _mm512_sub_epi32(sum, bias));
}

} // namespace

__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni"))) void
DotProductsBytesVnni(const uint32_t* expanded, const int8_t* window, int32_t* out, int32_t lags) {
    alignas(64) int32_t groups[kWindowGroups];
    std::memcpy(groups, window, sizeof groups);
    // The window's sum: its bytes times ones, in the same instructions.
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i sums = _mm512_setzero_si512();
    for (int j = 0; j < 4 * kWindowGroups; j += 64) {
        const int left = 4 * kWindowGroups - j;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1u;
        sums = _mm512_dpbusd_epi32(sums, ones, _mm512_maskz_loadu_epi8(lanes, window + j));
    }
    const int32_t windowSum = _mm512_reduce_add_epi32(sums);
    // Each expanded byte is the value + 128, so every sum is too large by 128 x the window's sum.
    const __m512i bias = _mm512_set1_epi32(128 * windowSum);
    const int32_t blocks = (lags + kByteLagBlock - 1) / kByteLagBlock;
    int32_t block = 0;
    for (; block + 8 <= blocks; block += 8) {
        ByteBlocks<8>(expanded, groups, bias, out, block * kByteLagBlock);
    }
    if (block + 4 <= blocks) {
        ByteBlocks<4>(expanded, groups, bias, out, block * kByteLagBlock);
        block += 4;
    }
    if (block + 2 <= blocks) {
        ByteBlocks<2>(expanded, groups, bias, out, block * kByteLagBlock);
        block += 2;
    }
    if (block < blocks) {
        OneBlock(expanded, groups, bias, out, block * kByteLagBlock);
    }
}

namespace {

// The statistics of one window from its integer sums: the running float sums were exactly sum / 128 and
// squares / 16384, and these are the operations that followed them.
inline void StatsFromSums(int32_t sum, int32_t squares, float& mean, float& inverse) {
    const float m = static_cast<float>(sum) * 0.0078125f / 300.0f;
    const float e2 = static_cast<float>(squares) * (1.0f / 16384.0f) / 300.0f;
    const float product = m * m;
    const float variance = e2 - product;
    // A negative variance (rounding) or a deviation below 1e-6 counts as 1e6: the reciprocal is 1e-6.
    float deviation = variance < 0.0f ? 0.0f : std::sqrt(variance);
    if (deviation < 1e-6f) {
        deviation = 1e6f;
    }
    mean = m;
    inverse = 1.0f / deviation;
}

void WindowSums(const int8_t* x, int32_t start, int32_t& sum, int32_t& squares) {
    sum = 0;
    squares = 0;
    for (int j = 0; j < 300; ++j) {
        const int32_t v = x[start + j];
        sum += v;
        squares += v * v;
    }
}

} // namespace

void WindowStatsAt(const int8_t* x, int32_t start, float& mean, float& inverse) {
    int32_t sum = 0;
    int32_t squares = 0;
    WindowSums(x, start, sum, squares);
    StatsFromSums(sum, squares, mean, inverse);
}

void WindowStatsDefault(const int8_t* x, int32_t length, float* means, float* inverses) {
    int32_t sum = 0;
    int32_t squares = 0;
    WindowSums(x, 0, sum, squares);
    const int32_t windows = length - 299;
    for (int32_t k = 0;; ++k) {
        StatsFromSums(sum, squares, means[k], inverses[k]);
        if (k + 1 == windows) {
            break;
        }
        const int32_t in = x[k + 300];
        const int32_t out = x[k];
        sum += in - out;
        squares += in * in - out * out;
    }
}

namespace {

// Lane i + n of eight gets v's lane i, the first n lanes 0.
template <int N> __attribute__((target("avx2"))) inline __m256i ShiftLanesUp8(__m256i v) {
    const __m256i from = _mm256_setr_epi32(-N, 1 - N, 2 - N, 3 - N, 4 - N, 5 - N, 6 - N, 7 - N);
    const __m256i moved = _mm256_permutevar8x32_epi32(v, _mm256_max_epi32(from, _mm256_setzero_si256()));
    return _mm256_blend_epi32(moved, _mm256_setzero_si256(), (1 << N) - 1);
}

__attribute__((target("avx2"))) inline __m256i PrefixSums8(__m256i v) {
    v = _mm256_add_epi32(v, ShiftLanesUp8<1>(v));
    v = _mm256_add_epi32(v, ShiftLanesUp8<2>(v));
    return _mm256_add_epi32(v, ShiftLanesUp8<4>(v));
}

} // namespace

// As WindowStatsAvx512, eight windows at a time; this file is built without fused multiply-adds.
__attribute__((target("avx2"))) void WindowStatsAvx2(const int8_t* x, int32_t length, float* means,
                                                     float* inverses) {
    int32_t sum = 0;
    int32_t squares = 0;
    WindowSums(x, 0, sum, squares);
    StatsFromSums(sum, squares, means[0], inverses[0]);
    const int32_t windows = length - 299;
    const __m256 unscale1 = _mm256_set1_ps(0.0078125f);
    const __m256 unscale2 = _mm256_set1_ps(1.0f / 16384.0f);
    const __m256 window = _mm256_set1_ps(300.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 floor = _mm256_set1_ps(1e-6f);
    const __m256 flat = _mm256_set1_ps(1e6f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i lastLane = _mm256_set1_epi32(7);
    __m256i sums = _mm256_set1_epi32(sum);
    __m256i squareSums = _mm256_set1_epi32(squares);
    int32_t w = 1;
    for (; w + 8 <= windows; w += 8) {
        const __m256i in =
            _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + w + 299)));
        const __m256i out =
            _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + w - 1)));
        const __m256i change1 = _mm256_sub_epi32(in, out);
        const __m256i change2 = _mm256_mullo_epi32(change1, _mm256_add_epi32(in, out));
        sums = _mm256_add_epi32(PrefixSums8(change1), sums);
        squareSums = _mm256_add_epi32(PrefixSums8(change2), squareSums);

        const __m256 m = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), unscale1), window);
        const __m256 e2 = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(squareSums), unscale2), window);
        __m256 variance = _mm256_sub_ps(e2, _mm256_mul_ps(m, m));
        variance = _mm256_blendv_ps(variance, zero, _mm256_cmp_ps(variance, zero, _CMP_LT_OQ));
        __m256 deviation = _mm256_sqrt_ps(variance);
        deviation = _mm256_blendv_ps(deviation, flat, _mm256_cmp_ps(deviation, floor, _CMP_LT_OQ));
        _mm256_storeu_ps(means + w, m);
        _mm256_storeu_ps(inverses + w, _mm256_div_ps(one, deviation));

        sums = _mm256_permutevar8x32_epi32(sums, lastLane);
        squareSums = _mm256_permutevar8x32_epi32(squareSums, lastLane);
    }
    sum = _mm256_extract_epi32(sums, 7);
    squares = _mm256_extract_epi32(squareSums, 7);
    for (; w < windows; ++w) {
        const int32_t in = x[w + 299];
        const int32_t out = x[w - 1];
        sum += in - out;
        squares += in * in - out * out;
        StatsFromSums(sum, squares, means[w], inverses[w]);
    }
}

namespace {

// Lane i + n gets v's lane i, the first n lanes 0.
template <int N> __attribute__((target("avx2,avx512f"))) inline __m512i ShiftLanesUp(__m512i v) {
    return _mm512_alignr_epi32(v, _mm512_setzero_si512(), 16 - N);
}

__attribute__((target("avx2,avx512f"))) inline __m512i PrefixSums(__m512i v) {
    v = _mm512_add_epi32(v, ShiftLanesUp<1>(v));
    v = _mm512_add_epi32(v, ShiftLanesUp<2>(v));
    v = _mm512_add_epi32(v, ShiftLanesUp<4>(v));
    return _mm512_add_epi32(v, ShiftLanesUp<8>(v));
}

} // namespace

// The rounding-mode forms are used so that no multiply and add can be fused: results must match the
// scalar code bit for bit.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void
WindowStatsAvx512(const int8_t* x, int32_t length, float* means, float* inverses) {
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    // The first window's sums, 32 values at a time as 16-bit pairs.
    const __m512i ones = _mm512_set1_epi16(1);
    __m512i firstSums = _mm512_setzero_si512();
    __m512i firstSquareSums = _mm512_setzero_si512();
    for (int j = 0; j < 300; j += 32) {
        const int left = 300 - j;
        const __mmask32 lanes = left >= 32 ? ~__mmask32{0} : (__mmask32{1} << left) - 1u;
        const __m512i v = _mm512_cvtepi8_epi16(_mm256_maskz_loadu_epi8(lanes, x + j));
        firstSums = _mm512_add_epi32(firstSums, _mm512_madd_epi16(v, ones));
        firstSquareSums = _mm512_add_epi32(firstSquareSums, _mm512_madd_epi16(v, v));
    }
    const int32_t firstSum = _mm512_reduce_add_epi32(firstSums);
    const int32_t firstSquares = _mm512_reduce_add_epi32(firstSquareSums);
    StatsFromSums(firstSum, firstSquares, means[0], inverses[0]);
    const int32_t windows = length - 299;
    const __m512 unscale1 = _mm512_set1_ps(0.0078125f);
    const __m512 unscale2 = _mm512_set1_ps(1.0f / 16384.0f);
    const __m512 window = _mm512_set1_ps(300.0f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 floor = _mm512_set1_ps(1e-6f);
    const __m512 flat = _mm512_set1_ps(1e6f);
    const __m512 zero = _mm512_setzero_ps();
    const __m512i lastLane = _mm512_set1_epi32(15);
    // Window w's sums are the first window's plus the changes into windows 1 .. w: prefix sums of the
    // changes, carried from one vector to the next in the last lane.
    __m512i sums = _mm512_set1_epi32(firstSum);
    __m512i squares = _mm512_set1_epi32(firstSquares);
    for (int32_t w = 1; w < windows; w += 16) {
        const int32_t left = windows - w;
        const __mmask16 lanes = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1u);
        // Into window w: x[w + 299] comes in and x[w - 1] goes out. Lanes past the end change nothing.
        const __m512i in = _mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(lanes, x + w + 299));
        const __m512i out = _mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(lanes, x + w - 1));
        const __m512i change1 = _mm512_sub_epi32(in, out);
        const __m512i change2 = _mm512_mullo_epi32(change1, _mm512_add_epi32(in, out)); // in² - out²
        sums = _mm512_add_epi32(PrefixSums(change1), sums);
        squares = _mm512_add_epi32(PrefixSums(change2), squares);

        __m512 m = _mm512_mul_round_ps(_mm512_cvtepi32_ps(sums), unscale1, kRound);
        m = _mm512_div_round_ps(m, window, kRound);
        __m512 e2 = _mm512_mul_round_ps(_mm512_cvtepi32_ps(squares), unscale2, kRound);
        e2 = _mm512_div_round_ps(e2, window, kRound);
        __m512 variance = _mm512_sub_round_ps(e2, _mm512_mul_round_ps(m, m, kRound), kRound);
        variance = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(variance, zero, _CMP_LT_OQ), variance, zero);
        __m512 deviation = _mm512_sqrt_round_ps(variance, kRound);
        deviation = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(deviation, floor, _CMP_LT_OQ), deviation, flat);
        _mm512_mask_storeu_ps(means + w, lanes, m);
        _mm512_mask_storeu_ps(inverses + w, lanes, _mm512_div_round_ps(one, deviation, kRound));

        sums = _mm512_permutexvar_epi32(lastLane, sums);
        squares = _mm512_permutexvar_epi32(lastLane, squares);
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

// The rounding-mode forms are used so that no multiply and add is fused by accident: results must match
// the scalar code bit for bit.
__attribute__((target("avx512f,avx512bw"))) float
FinishCorrelationsAvx512(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                         float yInverse, float* accumulator, int32_t lags) {
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512 unscale = _mm512_set1_ps(1.0f / 16384.0f);
    const __m512 window = _mm512_set1_ps(300.0f);
    const __m512 third = _mm512_set1_ps(1.0f / 300.0f);
    const __m512 ym = _mm512_set1_ps(yMean);
    const __m512 yi = _mm512_set1_ps(yInverse);
    const __m512 zero = _mm512_setzero_ps();
    __m512 top = zero;
    // The last lags are done in the vector unit too (masked): scalar code in this function could be fused.
    for (int32_t k = 0; k < lags; k += 16) {
        const int32_t left = lags - k;
        const __mmask16 lanes = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1u);
        // dots / 300 as a product with the reciprocal and one correction: rounds to the quotient for every
        // dot product a window of bytes can have (|dot| <= 300 x 128 x 128), and costs far less than a
        // division. Scaling by 2^-14 before or after the division gives the same float.
        const __m512 dot = _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(lanes, dots + k));
        __m512 r = _mm512_mul_round_ps(dot, third, kRound);
        r = _mm512_fmadd_round_ps(_mm512_fnmadd_round_ps(r, window, dot, kRound), third, r, kRound);
        r = _mm512_mul_round_ps(r, unscale, kRound);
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

using ExpandFunction = void (*)(const int8_t*, int32_t, int32_t, uint32_t*);
using StatsFunction = void (*)(const int8_t*, int32_t, float*, float*);

struct Dispatch {
    DotFunction function;
    const char* isa;
    bool bytes = false;
    FinishFunction finish = FinishCorrelationsDefault;
    ExpandFunction expand = ExpandBandDefault;
    StatsFunction stats = WindowStatsDefault;
};

Dispatch Choose() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx2")) {
        return {DotProductsAvx2,          "avx512vnni",     true,
                FinishCorrelationsAvx512, ExpandBandAvx512, WindowStatsAvx512};
    }
    if (__builtin_cpu_supports("avx2")) {
        return {DotProductsAvx2,   "avx2",         false, FinishCorrelationsDefault,
                ExpandBandDefault, WindowStatsAvx2};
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

void ExpandBand(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded) {
    Chosen().expand(band, length, positions, expanded);
}

void DotProductsBytes(const uint32_t* expanded, const int8_t* window, int32_t* out, int32_t lags) {
    DotProductsBytesVnni(expanded, window, out, lags);
}

bool HasByteKernel() {
    return Chosen().bytes;
}

void WindowStats(const int8_t* x, int32_t length, float* means, float* inverses) {
    Chosen().stats(x, length, means, inverses);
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
