#include "engine/fingerprint/PreciseScore.h"

#include "app/Logger.h"
#include "engine/dsp/VectorOps.h"
#include "engine/fingerprint/PreciseKernels.h"

#include <algorithm>
#include <cmath>

namespace kes {

using namespace dsp;

namespace {

constexpr int kStridePadding = detail::kBiasedPadding;
constexpr uint8_t kBias = 0x80;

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

} // namespace

HResult CalculateMeanVar(const float* x, int64_t n, CAlignedVector& means, CAlignedVector& inverses,
                         CAlignedVector& squares) {
    if (x == nullptr || n <= 0 || n <= kPreciseWindow - 1) {
        LogFailure("CComparer::CalculateMeanVar", 1585, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const int64_t windows = n - (kPreciseWindow - 1);
    if (!squares.resize(n)) {
        LogFailure("CComparer::CalculateMeanVar", 1590, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!means.resize(windows)) {
        LogFailure("CComparer::CalculateMeanVar", 1591, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!inverses.resize(windows)) {
        LogFailure("CComparer::CalculateMeanVar", 1592, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (Sqr(x, squares.data(), n) != kDspOk) {
        LogFailure("CComparer::CalculateMeanVar", 1594, E_FAIL);
        return E_FAIL;
    }
    float s1 = 0.0f;
    float s2 = 0.0f;
    if (Sum(x, kPreciseWindow, &s1) != kDspOk) {
        LogFailure("CComparer::CalculateMeanVar", 1597, E_FAIL);
        return E_FAIL;
    }
    if (Sum(squares.data(), kPreciseWindow, &s2) != kDspOk) {
        LogFailure("CComparer::CalculateMeanVar", 1598, E_FAIL);
        return E_FAIL;
    }
    // means holds the window sums and inverses the sums of squares until they are turned into statistics.
    means[0] = s1;
    inverses[0] = s2;
    for (int64_t k = 1; k < windows; ++k) {
        s1 = (s1 - x[k - 1]) + x[k + kPreciseWindow - 1];
        s2 = (s2 - squares[k - 1]) + squares[k + kPreciseWindow - 1];
        means[k] = s1;
        inverses[k] = s2;
    }
    const auto window = static_cast<float>(kPreciseWindow);
    DivCInPlace(window, means.data(), windows);
    DivCInPlace(window, inverses.data(), windows);
    for (int64_t k = 0; k < windows; ++k) {
        inverses[k] = inverses[k] - means[k] * means[k];
    }
    const DspStatus root = SqrtInPlace(inverses.data(), windows);
    if (root == kDspSqrtNegArg) {
        // Rounding can leave a flat window's variance slightly negative: it counts as no deviation.
        for (int64_t k = 0; k < windows; ++k) {
            if (std::isnan(inverses[k])) {
                inverses[k] = 0.0f;
            }
        }
    } else if (root != kDspOk) {
        LogFailure("CComparer::CalculateMeanVar", 1625, E_FAIL);
        return E_FAIL;
    }
    ThresholdLTVal(inverses.data(), windows, 1e-6f, 1e6f);
    DivCRevInPlace(1.0f, inverses.data(), windows);
    return S_OK;
}

int64_t PreparedStride(int64_t length) {
    return RoundUp(length + kStridePadding, kStridePadding);
}

HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared) {
    PreciseWorkspace workspace;
    return Precalculate(bands, prepared, workspace);
}

HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared, PreciseWorkspace& workspace) {
    const int64_t length = bands[0].size();
    for (const auto& band : bands) {
        if (band.size() != length || length < kPreciseWindow) {
            LogFailure("CComparer::Precalculate", 1762, E_INVALIDARG);
            return E_INVALIDARG;
        }
    }
    const int64_t stride = PreparedStride(length);
    CAlignedVector& values = workspace.values;
    if (!values.resize(length) || !prepared.values.resize(stride * kBandCount)) {
        LogFailure("CComparer::Precalculate", 1757, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    std::fill(prepared.values.begin(), prepared.values.end(), int8_t{0});
    prepared.length = static_cast<int32_t>(length);
    prepared.stride = static_cast<int32_t>(stride);
    for (int b = 0; b < kBandCount; ++b) {
        const int8_t* bytes = bands[b].data();
        auto* biased = reinterpret_cast<uint8_t*>(prepared.values.data() + b * stride);
        for (int64_t i = 0; i < length; ++i) {
            biased[i] = static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) ^ kBias);
        }
        ConvertToFloat(bytes, values.data(), length);
        MulCInPlace(0.0078125f, values.data(), length);
        if (HResult hr = CalculateMeanVar(values.data(), length, prepared.means[b], prepared.inverses[b],
                                          workspace.squares);
            Failed(hr)) {
            LogFailure("CComparer::Precalculate", 1762, hr);
            prepared.length = 0;
            return hr;
        }
    }
    return S_OK;
}

namespace {

int8_t Unbiased(int8_t stored) {
    return static_cast<int8_t>(static_cast<uint8_t>(stored) ^ kBias);
}

// The dot products of y's window (kPaddedWindowBytes bytes, zero padded) with every window of x's band b.
bool BandDotProducts(const PreparedFingerprint& x, int b, const int8_t* window, int32_t lags,
                     PreciseWorkspace& workspace) {
    const int8_t* band = x.values.data() + static_cast<int64_t>(b) * x.stride;
    if (!workspace.portable && detail::HasBiasedKernel()) {
        detail::DotProductsBiased(reinterpret_cast<const uint8_t*>(band), window, workspace.dots.data(),
                                  lags);
        return true;
    }
    const int64_t wideLength = RoundUp(x.length + kPreciseWindow, 16);
    if (!workspace.wide.resize(wideLength)) {
        return false;
    }
    int16_t* wide = workspace.wide.data();
    for (int32_t i = 0; i < x.length; ++i) {
        wide[i] = Unbiased(band[i]);
    }
    std::fill(wide + x.length, wide + wideLength, int16_t{0});
    alignas(32) int16_t wideWindow[detail::kPaddedWindow] = {};
    std::copy(window, window + kPreciseWindow, wideWindow);
    detail::DotProducts(wide, wideWindow, workspace.dots.data(), lags);
    return true;
}

} // namespace

HResult Correlate(const PreparedFingerprint& x, const PreparedFingerprint& y, PreciseWorkspace& workspace,
                  std::array<float, kBandCount>& bests, float& overall) {
    if (x.length < kPreciseWindow || y.length < kPreciseWindow) {
        LogFailure("CComparer::Correlate", 1704, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const int64_t middle = (y.length - kPreciseWindow) / 2;
    const int64_t lags = x.length - (kPreciseWindow - 1);
    if (!SizeZeroed(workspace.accumulator, lags)) {
        LogFailure("CComparer::Correlate", 1704, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!workspace.dots.resize(RoundUp(lags, detail::kLagBlock))) {
        LogFailure("CComparer::Correlate", 1705, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    float* accumulator = workspace.accumulator.data();
    alignas(64) int8_t window[detail::kPaddedWindowBytes] = {};
    for (int b = 0; b < kBandCount; ++b) {
        const int8_t* yBand = y.values.data() + static_cast<int64_t>(b) * y.stride + middle;
        std::transform(yBand, yBand + kPreciseWindow, window, Unbiased);
        if (!BandDotProducts(x, b, window, static_cast<int32_t>(lags), workspace)) {
            LogFailure("CComparer::Correlate", 1705, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        const auto finish =
            workspace.portable ? detail::FinishCorrelationsDefault : detail::FinishCorrelations;
        bests[b] = finish(workspace.dots.data(), x.means[b].data(), x.inverses[b].data(), y.means[b][middle],
                          y.inverses[b][middle], accumulator, static_cast<int32_t>(lags));
    }
    float top = 0.0f;
    Max(accumulator, lags, &top);
    overall = top * 0.083333336f;
    return S_OK;
}

float CalculatePrecise(const PreparedFingerprint& x, const PreparedFingerprint& y,
                       PreciseWorkspace& workspace) {
    std::array<float, kBandCount> bests1{};
    std::array<float, kBandCount> bests2{};
    float overall1 = 0.0f;
    float overall2 = 0.0f;
    if (Failed(Correlate(x, y, workspace, bests1, overall1)) ||
        Failed(Correlate(y, x, workspace, bests2, overall2))) {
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
    const float f = e > 1e-6f ? (overall1 + overall2) / e : 0.0f;
    return (overall1 + overall2) * f * 0.5f;
}

} // namespace kes
