#include "engine/compare/TextLikeness.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

namespace {

// For every start i of x, the longest prefix of x[i..] that occurs in y; and the same for y in x. Walks
// each diagonal of the match matrix once, so the cost is nx x ny whatever the lengths.
void LongestOccurrences(const char16_t* x, size_t nx, const char16_t* y, size_t ny, uint32_t* bestX,
                        uint32_t* bestY) {
    std::fill(bestX, bestX + nx, 0u);
    std::fill(bestY, bestY + ny, 0u);
    // Diagonal d pairs x[i] with y[i + d - (nx - 1)].
    for (size_t d = 0; d + 1 < nx + ny; ++d) {
        const size_t startX = d < nx ? nx - 1 - d : 0;
        const size_t startY = d < nx ? 0 : d - (nx - 1);
        const size_t steps = std::min(nx - startX, ny - startY);
        // From the end backwards, so each cell knows the run that starts there.
        uint32_t run = 0;
        for (size_t s = steps; s-- > 0;) {
            const size_t i = startX + s;
            const size_t j = startY + s;
            run = x[i] == y[j] ? run + 1 : 0;
            bestX[i] = std::max(bestX[i], run);
            bestY[j] = std::max(bestY[j], run);
        }
    }
}

// rows[j]: bit i set where x[i] == y[j]; both texts at most 64 units.
void MatchRows(const char16_t* x, size_t nx, const char16_t* y, size_t ny, uint64_t* rows) {
#if defined(__SSE2__)
    // Sixteen units of x per step, zero beyond its end; bits past the end are masked off.
    alignas(16) char16_t padded[64] = {};
    std::copy(x, x + nx, padded);
    const size_t blocks = (nx + 15) / 16;
    const uint64_t valid = nx == 64 ? ~uint64_t{0} : (uint64_t{1} << nx) - 1;
    for (size_t j = 0; j < ny; ++j) {
        const __m128i unit = _mm_set1_epi16(static_cast<int16_t>(y[j]));
        uint64_t row = 0;
        for (size_t b = 0; b < blocks; ++b) {
            const __m128i low =
                _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(padded + 16 * b)), unit);
            const __m128i high =
                _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(padded + 16 * b + 8)), unit);
            const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            row |= static_cast<uint64_t>(bits) << (16 * b);
        }
        rows[j] = row & valid;
    }
#else
    for (size_t j = 0; j < ny; ++j) {
        uint64_t row = 0;
        for (size_t i = 0; i < nx; ++i) {
            row |= static_cast<uint64_t>(x[i] == y[j]) << i;
        }
        rows[j] = row;
    }
#endif
}

// The same two sums for texts of at most 64 units, a bit per start of x: row j marks the starts i with
// x[i] == y[j], and the starts whose occurrence at j runs k units long are row j, shifted row j + 1, ...
// ANDed together. Costs the match runs instead of every cell. Returns sum(bestX) + sum(bestY).
uint64_t OccurrenceSumShort(const char16_t* x, size_t nx, const char16_t* y, size_t ny) {
    uint64_t rows[64];
    MatchRows(x, nx, y, ny, rows);
    const size_t m = std::min(nx, ny);
    // reached[k - 1]: the starts of x whose longest occurrence in y is at least k units long; k <= m.
    uint64_t reached[64];
    std::fill(reached, reached + m, 0u);
    uint64_t sumY = 0;
    for (size_t j = 0; j < ny; ++j) {
        uint64_t run = rows[j];
        for (size_t k = 1; run != 0; ++k) {
            reached[k - 1] |= run;
            ++sumY;
            if (j + k == ny) {
                break;
            }
            run &= rows[j + k] >> k;
        }
    }
    uint64_t sumX = 0;
    for (size_t k = 0; k < m && reached[k] != 0; ++k) {
        sumX += static_cast<uint64_t>(std::popcount(reached[k]));
    }
    return sumX + sumY;
}

} // namespace

float StringMatchScore(const char16_t* x, size_t nx, const char16_t* y, size_t ny) {
    if (x == nullptr || y == nullptr || nx == 0 || ny == 0) {
        return 0.0f;
    }
    // Every substring of a text occurs in the same text: count equals total.
    if (nx == ny && std::equal(x, x + nx, y)) {
        return 1.0f;
    }
    const size_t m = std::min(nx, ny);
    // Neither side's longest occurrence can be longer than the shorter text, so the sums need no cap.
    uint64_t count = 0;
    if (nx <= 64 && ny <= 64) {
        count = OccurrenceSumShort(x, nx, y, ny);
    } else {
        constexpr size_t kStackUnits = 600;
        uint32_t stackBuffer[2 * kStackUnits];
        std::vector<uint32_t> heapBuffer;
        uint32_t* bestX = stackBuffer;
        uint32_t* bestY = stackBuffer + kStackUnits;
        if (nx > kStackUnits || ny > kStackUnits) {
            heapBuffer.resize(nx + ny);
            bestX = heapBuffer.data();
            bestY = heapBuffer.data() + nx;
        }
        LongestOccurrences(x, nx, y, ny, bestX, bestY);
        // x[i .. i+k-1] occurs in y exactly when the longest occurrence from i reaches k.
        for (size_t i = 0; i < nx; ++i) {
            count += bestX[i];
        }
        for (size_t j = 0; j < ny; ++j) {
            count += bestY[j];
        }
    }
    // The starts of every length k = 1 .. m on both sides: the sum of (nx - k + 1) + (ny - k + 1).
    const uint64_t total = static_cast<uint64_t>(m) * (nx + ny + 1 - m);
    return static_cast<float>(count) / static_cast<float>(total);
}

char16_t LowerUnit(char16_t c) {
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    }
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals and small letters; the run 0x139 .. 0x148 and 0x179 .. 0x17E
        // start on odd units.
        if (c == 0x130) {
            return u'i';
        }
        if (c == 0x178) {
            return 0xFF;
        }
        const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        if (oddRun ? (c % 2 == 1) : (c % 2 == 0)) {
            return static_cast<char16_t>(c + 1);
        }
    }
    return c;
}

std::u16string LowerCase(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower) {
        c = LowerUnit(c);
    }
    return lower;
}

void TrimTag(const char16_t* text, const char16_t* end, std::u16string& out) {
    out.clear();
    if (text == nullptr || end == nullptr || end < text) {
        return;
    }
    const char16_t* stop = text;
    while (stop < end && *stop != 0) {
        ++stop;
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (stop > text && blank(stop[-1])) {
        --stop;
    }
    while (text < stop && blank(*text)) {
        ++text;
    }
    out.assign(text, stop);
}

} // namespace kes
