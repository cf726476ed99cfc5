/*
 * Computes the precise score of two fingerprints by sliding a 300-value window of one over every
 * window of the other, band by band. Precalculate points a PreparedFingerprint at stored bands
 * without copying. Correlate and CalculatePrecise first call FirstStatistics, which keeps x's
 * window statistics, a byte copy of its bands and (for the byte kernel) its expanded bands in the
 * workspace for as long as x's values stay the same. CorrelateWith then runs BandDotProducts and
 * FinishCorrelations for each band into a shared accumulator, and CalculatePrecise does this in
 * both directions and combines the two. The dots, accumulator and scratch buffers are reused
 * across bands and directions, so one workspace serves one score at a time.
 */
#include "engine/fingerprint/PreciseScore.h"

#include "app/Logger.h"
#include "engine/dsp/VectorOps.h"
#include "engine/fingerprint/PreciseKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kes {

using namespace dsp;

namespace {

// For a positive unit: RoundUp(1300, 16) = 1312 and RoundUp(701, 16) = 704.
int64_t RoundUp(int64_t value, int64_t unit) {
    return (value + unit - 1) / unit * unit;
}

bool SizeZeroed(CAlignedVector& v, int64_t n) {
    if (!v.resize(n)) {
        return false;
    }
    std::fill(v.begin(), v.end(), 0.0f);
    return true;
}

// The portable flag forces the 16-bit path even where the processor has the byte instructions, so
// both paths can be run and compared on one machine.
bool UseByteKernel(const PreciseWorkspace& workspace) {
    return !workspace.portable && detail::HasByteKernel();
}

} // namespace

// Every band is checked against band 0's length; the bounds keep length - 299 windows positive and
// let the length fit the int32 field.
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared) {
    const int64_t length = bands[0].size();
    for (int b = 0; b < kBandCount; ++b) {
        if (bands[b].size() != length || length < kPreciseWindow || length > INT32_MAX) {
            LogFailure("CComparer::Precalculate", 1762, E_INVALIDARG);
            return E_INVALIDARG;
        }
        prepared.bands[b] = bands[b].data();
    }
    prepared.length = static_cast<int32_t>(length);
    return S_OK;
}

HResult CalculateWindowStatistics(const PreparedFingerprint& x, WindowStatistics& statistics, bool portable) {
    if (x.length < kPreciseWindow) {
        LogFailure("CComparer::CalculateMeanVar", 1585, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // For example, length 1000 gives 701 windows, with starts 0 to 700.
    const int64_t windows = x.length - (kPreciseWindow - 1);
    // The portable choice makes the statistics with the default variant, as a processor without
    // the faster instruction sets would.
    const auto stats = portable ? detail::WindowStatsDefault : detail::WindowStats;
    for (int b = 0; b < kBandCount; ++b) {
        if (!statistics.means[b].resize(windows) || !statistics.inverses[b].resize(windows)) {
            LogFailure("CComparer::CalculateMeanVar", 1591, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        stats(x.bands[b], x.length, statistics.means[b].data(), statistics.inverses[b].data());
    }
    return S_OK;
}

namespace {

// The dot products of `window` (300 values) with every window of x's band b, into workspace.dots. With the
// byte kernel, `expanded` holds x's bands expanded already, or is null.
bool BandDotProducts(const PreparedFingerprint& x, const uint32_t* expanded, int b, const int8_t* window,
                     int32_t lags, PreciseWorkspace& workspace) {
    const int8_t* band = x.bands[b];
    if (UseByteKernel(workspace)) {
        // Positions depend only on lags, so bands expanded once by FirstStatistics with lags =
        // length - 299 are found here at offset b * positions.
        const int32_t positions = detail::ExpandedPositions(lags);
        if (expanded != nullptr) {
            expanded += static_cast<int64_t>(b) * positions;
        } else {
            // Without a kept expansion, each band is expanded into the one scratch buffer,
            // overwriting the previous band's.
            if (!workspace.expanded.resize(positions)) {
                return false;
            }
            auto* scratch = reinterpret_cast<uint32_t*>(workspace.expanded.data());
            detail::ExpandBand(band, x.length, positions, scratch);
            expanded = scratch;
        }
        detail::DotProductsBytes(expanded, window, workspace.dots.data(), lags);
        return true;
    }
    // DotProducts reads x[k + j] for k below lags rounded up to 4 and j below 304, up to index
    // length + 6, so zero padding to RoundUp(length + 300, 16) covers every read; e.g. length 1000
    // gives 1312 values.
    const int64_t wideLength = RoundUp(x.length + kPreciseWindow, 16);
    if (!workspace.wide.resize(wideLength)) {
        return false;
    }
    int16_t* wide = workspace.wide.data();
    std::copy(band, band + x.length, wide);
    std::fill(wide + x.length, wide + wideLength, int16_t{0});
    // The window is padded with zeros to kPaddedWindow, so the four extra terms of each dot
    // product add nothing.
    alignas(32) int16_t wideWindow[detail::kPaddedWindow] = {};
    std::copy(window, window + kPreciseWindow, wideWindow);
    detail::DotProducts(wide, wideWindow, workspace.dots.data(), lags);
    return true;
}

// Correlate with x's statistics made already; y's middle window's are given per band.
HResult CorrelateWith(const PreparedFingerprint& x, const WindowStatistics& xStats, const uint32_t* xExpanded,
                      const PreparedFingerprint& y, const std::array<float, kBandCount>& yMeans,
                      const std::array<float, kBandCount>& yInverses, PreciseWorkspace& workspace,
                      std::array<float, kBandCount>& bests, float& overall) {
    // y's middle window: y.length 1000 gives start 350 (values 350 to 649); when length - 300 is
    // odd, the integer division picks the lower start.
    const int64_t middle = (y.length - kPreciseWindow) / 2;
    const int64_t lags = x.length - (kPreciseWindow - 1);
    // Zeroed because FinishCorrelations adds each band's correlations into it, so lag k's sum over
    // the bands builds up across the loop.
    if (!SizeZeroed(workspace.accumulator, lags)) {
        LogFailure("CComparer::Correlate", 1704, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // Rounded to 16, the byte kernel's block and a multiple of the 16-bit kernel's block of 4, so
    // the extra lags of either kernel land inside the buffer.
    if (!workspace.dots.resize(RoundUp(lags, detail::kByteLagBlock))) {
        LogFailure("CComparer::Correlate", 1705, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    float* accumulator = workspace.accumulator.data();
    const auto finish = workspace.portable ? detail::FinishCorrelationsDefault : detail::FinishCorrelations;
    for (int b = 0; b < kBandCount; ++b) {
        if (!BandDotProducts(x, xExpanded, b, y.bands[b] + middle, static_cast<int32_t>(lags), workspace)) {
            LogFailure("CComparer::Correlate", 1705, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        // bests[b] is this band's own best over all lags, while the accumulator keeps the per-lag
        // sums for the common-lag best below.
        bests[b] = finish(workspace.dots.data(), xStats.means[b].data(), xStats.inverses[b].data(), yMeans[b],
                          yInverses[b], accumulator, static_cast<int32_t>(lags));
    }
    float top = 0.0f;
    // The clamping of negative correlations keeps every sum at least 0, matching the 0 start of
    // top.
    Max(accumulator, lags, &top);
    // The float nearest 1/12 turns the best sum over the twelve bands into their mean.
    overall = top * 0.083333336f;
    return S_OK;
}

bool SameValues(const PreparedFingerprint& x, const PreciseWorkspace& workspace) {
    // The kept statistics and expanded bands depend on both the length and the portable choice,
    // and the length also sets the layout of firstValues.
    if (workspace.firstLength != x.length || workspace.firstPortable != workspace.portable) {
        return false;
    }
    const int8_t* kept = workspace.firstValues.data();
    for (int b = 0; b < kBandCount; ++b) {
        if (std::memcmp(kept + static_cast<int64_t>(b) * x.length, x.bands[b],
                        static_cast<size_t>(x.length)) != 0) {
            return false;
        }
    }
    return true;
}

// Makes workspace.first (and firstExpanded, for the byte kernel) x's, unless they are already.
HResult FirstStatistics(const PreparedFingerprint& x, PreciseWorkspace& workspace) {
    if (SameValues(x, workspace)) {
        return S_OK;
    }
    // Cleared first, so a failure below leaves no cache that SameValues could match against
    // half-made statistics.
    workspace.firstLength = 0;
    if (HResult hr = CalculateWindowStatistics(x, workspace.first, workspace.portable); Failed(hr)) {
        return hr;
    }
    const int64_t bytes = static_cast<int64_t>(x.length) * kBandCount;
    // These are the same positions that BandDotProducts computes when x is the first fingerprint,
    // so the b * positions offsets agree.
    const int32_t positions = detail::ExpandedPositions(x.length - (kPreciseWindow - 1));
    const bool expand = UseByteKernel(workspace);
    if (!workspace.firstValues.resize(bytes) ||
        (expand && !workspace.firstExpanded.resize(static_cast<int64_t>(positions) * kBandCount))) {
        LogFailure("CComparer::Precalculate", 1757, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    for (int b = 0; b < kBandCount; ++b) {
        std::memcpy(workspace.firstValues.data() + static_cast<int64_t>(b) * x.length, x.bands[b],
                    static_cast<size_t>(x.length));
        if (expand) {
            auto* expanded = reinterpret_cast<uint32_t*>(workspace.firstExpanded.data());
            detail::ExpandBand(x.bands[b], x.length, positions,
                               expanded + static_cast<int64_t>(b) * positions);
        }
    }
    // Set only once everything has succeeded; these two fields mark the cache as valid.
    workspace.firstLength = x.length;
    workspace.firstPortable = workspace.portable;
    return S_OK;
}

// Null sends BandDotProducts either to expand each band into scratch or, for the portable choice,
// to the 16-bit path.
const uint32_t* FirstExpanded(const PreciseWorkspace& workspace) {
    return UseByteKernel(workspace) ? reinterpret_cast<const uint32_t*>(workspace.firstExpanded.data())
                                    : nullptr;
}

void MiddleStatistics(const WindowStatistics& statistics, int32_t length,
                      std::array<float, kBandCount>& means, std::array<float, kBandCount>& inverses) {
    // The index stays in range because (length - 300) / 2 never exceeds length - 300, the last
    // window start.
    const int64_t middle = (length - kPreciseWindow) / 2;
    for (int b = 0; b < kBandCount; ++b) {
        means[b] = statistics.means[b][middle];
        inverses[b] = statistics.inverses[b][middle];
    }
}

} // namespace

HResult Correlate(const PreparedFingerprint& x, const PreparedFingerprint& y, PreciseWorkspace& workspace,
                  std::array<float, kBandCount>& bests, float& overall) {
    if (x.length < kPreciseWindow || y.length < kPreciseWindow) {
        LogFailure("CComparer::Correlate", 1704, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (HResult hr = FirstStatistics(x, workspace); Failed(hr)) {
        return hr;
    }
    std::array<float, kBandCount> yMeans{};
    std::array<float, kBandCount> yInverses{};
    // This direction needs only y's middle window, so its statistics are made for that one window
    // instead of all of them.
    const int32_t middle = (y.length - kPreciseWindow) / 2;
    for (int b = 0; b < kBandCount; ++b) {
        detail::WindowStatsAt(y.bands[b], middle, yMeans[b], yInverses[b]);
    }
    return CorrelateWith(x, workspace.first, FirstExpanded(workspace), y, yMeans, yInverses, workspace, bests,
                         overall);
}

float CalculatePrecise(const PreparedFingerprint& x, const PreparedFingerprint& y,
                       PreciseWorkspace& workspace) {
    if (x.length < kPreciseWindow || y.length < kPreciseWindow) {
        LogFailure("CComparer::Correlate", 1704, E_INVALIDARG);
        return 0.0f;
    }
    // x's statistics are kept across calls, while y's are made afresh into workspace.second on
    // every call.
    if (Failed(FirstStatistics(x, workspace)) ||
        Failed(CalculateWindowStatistics(y, workspace.second, workspace.portable))) {
        return 0.0f;
    }
    std::array<float, kBandCount> xMeans{};
    std::array<float, kBandCount> xInverses{};
    std::array<float, kBandCount> yMeans{};
    std::array<float, kBandCount> yInverses{};
    MiddleStatistics(workspace.first, x.length, xMeans, xInverses);
    MiddleStatistics(workspace.second, y.length, yMeans, yInverses);
    std::array<float, kBandCount> bests1{};
    std::array<float, kBandCount> bests2{};
    float overall1 = 0.0f;
    float overall2 = 0.0f;
    // The second call slides x's middle window over y; y has no kept expansion, so nullptr makes
    // each of its bands be expanded into scratch.
    if (Failed(CorrelateWith(x, workspace.first, FirstExpanded(workspace), y, yMeans, yInverses, workspace,
                             bests1, overall1)) ||
        Failed(
            CorrelateWith(y, workspace.second, nullptr, x, xMeans, xInverses, workspace, bests2, overall2))) {
        return 0.0f;
    }
    float mean1 = 0.0f;
    float mean2 = 0.0f;
    if (Mean(bests1.data(), kBandCount, &mean1) != kDspOk ||
        Mean(bests2.data(), kBandCount, &mean2) != kDspOk) {
        return 0.0f;
    }
    // f falls below 1 as far as the bands' own best lags beat the common one.
    const float e = mean1 + mean2;
    // For example, overalls of 0.6 and 0.5 with means of 0.8 and 0.7 give f = 1.1 / 1.5 ≈ 0.733
    // and a score of 1.1 × 0.733 × 0.5 ≈ 0.403; a near-zero e gives 0 rather than a division by
    // it.
    const float f = e > 1e-6f ? (overall1 + overall2) / e : 0.0f;
    return (overall1 + overall2) * f * 0.5f;
}

} // namespace kes
