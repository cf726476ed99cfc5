#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/PreciseFingerprint.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstdint>

namespace kes {

// Length of the sliding window of the precise score.
inline constexpr int kPreciseWindow = 300;

// A precise fingerprint ready for scoring. Made once per file from its stored bands and kept with them,
// so each pair costs only the correlations.
struct PreparedFingerprint {
    // Values per band (L >= 300).
    int32_t length = 0;
    // Stored bytes widened to 16 bits, band b from b x stride, each band followed by zeros so the dot
    // products may read past its end.
    int32_t stride = 0;
    CAlignedVector16s values;
    // Mean and reciprocal deviation of values / 128 over each window start k = 0 .. L - 300.
    std::array<CAlignedVector, kBandCount> means;
    std::array<CAlignedVector, kBandCount> inverses;
};

// Scratch of the score and of preparing, reused across pairs and records; it grows to the longest
// fingerprint it has seen.
struct PreciseWorkspace {
    CAlignedVector32s dots;
    CAlignedVector correlations;
    CAlignedVector accumulator;
    // A band as floats, and its squares.
    CAlignedVector values;
    CAlignedVector squares;
};

// Prepares `bands` (all of one length, at least 300). E_INVALIDARG for shorter or uneven bands. With a
// workspace that is reused and a `prepared` that is reused, nothing is allocated once both have grown to
// the length; the form without one allocates its scratch on each call.
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared, PreciseWorkspace& workspace);
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared);

// Means and reciprocal population deviations of the n - 299 windows of 300 values of x, with running
// single-precision sums; a deviation below 1e-6 gives the reciprocal 1e-6. `squares` is scratch.
HResult CalculateMeanVar(const float* x, int64_t n, CAlignedVector& means, CAlignedVector& inverses,
                         CAlignedVector& squares);

// out[k] = Pearson correlation of the 300 values y (zero padded to detail::kPaddedWindow) with x[k ..
// k + 299], k < n - 299, from the windows' statistics. `dots` holds the integer dot products.
HResult CrossCorrelation(const int16_t* x, const int16_t* y, const float* xMeans, const float* xInverses,
                         float yMean, float yInverse, float* out, int64_t n, int32_t* dots);

// Correlates Y's middle window with every window of X, band by band: bests[b] is band b's best
// correlation (negative ones count as 0) and overall the best mean of the twelve at one common lag.
HResult Correlate(const PreparedFingerprint& x, const PreparedFingerprint& y, PreciseWorkspace& workspace,
                  std::array<float, kBandCount>& bests, float& overall);

// The precise score of two prepared fingerprints, searched in both directions; 0 when it cannot be
// computed. The caller clamps it to 0 .. 1.
float CalculatePrecise(const PreparedFingerprint& x, const PreparedFingerprint& y,
                       PreciseWorkspace& workspace);

} // namespace kes
