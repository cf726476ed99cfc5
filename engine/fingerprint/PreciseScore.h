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
    // Stored bytes + 128 (as unsigned bytes), band b from b x stride, each band followed by padding so
    // the dot products may read past its end. One byte a value: files of a scan keep this form.
    int32_t stride = 0;
    CAlignedVector8s values;
    // Mean and reciprocal deviation of values / 128 over each window start k = 0 .. L - 300.
    std::array<CAlignedVector, kBandCount> means;
    std::array<CAlignedVector, kBandCount> inverses;
};

// Scratch of the score and of preparing, reused across pairs and records; it grows to the longest
// fingerprint it has seen.
struct PreciseWorkspace {
    CAlignedVector32s dots;
    // A band widened to 16 bits, for processors without the byte instructions.
    CAlignedVector16s wide;
    CAlignedVector accumulator;
    // A band as floats, and its squares.
    CAlignedVector values;
    CAlignedVector squares;
    // Score with the 16-bit dot products and scalar finishing, as processors without the byte
    // instructions do; the results are the same, which is what this lets a check compare.
    bool portable = false;
};

// Prepares `bands` (all of one length, at least 300). E_INVALIDARG for shorter or uneven bands. With a
// workspace that is reused and a `prepared` that is reused, nothing is allocated once both have grown to
// the length; the form without one allocates its scratch on each call.
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared, PreciseWorkspace& workspace);
// Bytes from one band's values to the next in a prepared fingerprint of `length` values per band.
int64_t PreparedStride(int64_t length);
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared);

// Means and reciprocal population deviations of the n - 299 windows of 300 values of x, with running
// single-precision sums; a deviation below 1e-6 gives the reciprocal 1e-6. `squares` is scratch.
HResult CalculateMeanVar(const float* x, int64_t n, CAlignedVector& means, CAlignedVector& inverses,
                         CAlignedVector& squares);

// Correlates Y's middle window with every window of X, band by band: bests[b] is band b's best
// correlation (negative ones count as 0) and overall the best mean of the twelve at one common lag.
HResult Correlate(const PreparedFingerprint& x, const PreparedFingerprint& y, PreciseWorkspace& workspace,
                  std::array<float, kBandCount>& bests, float& overall);

// The precise score of two prepared fingerprints, searched in both directions; 0 when it cannot be
// computed. The caller clamps it to 0 .. 1.
float CalculatePrecise(const PreparedFingerprint& x, const PreparedFingerprint& y,
                       PreciseWorkspace& workspace);

} // namespace kes
