#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/PreciseFingerprint.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstdint>

namespace kes {

// Length of the sliding window of the precise score.
inline constexpr int kPreciseWindow = 300;

// A precise fingerprint as the score reads it: the stored bands themselves, which must outlive it. The
// windows' statistics are a pure function of the bytes and are made for each score in the workspace, so a
// file costs no memory beyond its one copy of the bands.
struct PreparedFingerprint {
    // Values per band (L >= 300).
    int32_t length = 0;
    std::array<const int8_t*, kBandCount> bands{};
};

// Mean and reciprocal deviation of values / 128 over each window start k = 0 .. L - 300, band by band.
struct WindowStatistics {
    std::array<CAlignedVector, kBandCount> means;
    std::array<CAlignedVector, kBandCount> inverses;
};

// Scratch of the score, reused across pairs; it grows to the longest fingerprint it has seen, after which
// scoring allocates nothing.
struct PreciseWorkspace {
    CAlignedVector32s dots;
    // A band expanded for the byte instructions.
    CAlignedVector32s expanded;
    // A band widened to 16 bits, for processors without the byte instructions.
    CAlignedVector16s wide;
    CAlignedVector accumulator;
    // The statistics of the second fingerprint of a score.
    WindowStatistics second;
    // The first fingerprint of the last score, by value: a compare job scores one file against many, and
    // as long as the first fingerprint holds the same values its statistics and expanded bands are kept.
    // Comparing the values is exact and costs a small part of making them again.
    CAlignedVector8s firstValues;
    int32_t firstLength = 0;
    bool firstPortable = false;
    WindowStatistics first;
    CAlignedVector32s firstExpanded;
    // Score with the 16-bit dot products and scalar finishing, as processors without the byte
    // instructions do; the results are the same, which is what this lets a check compare.
    bool portable = false;
};

// Makes `prepared` read `bands` (all of one length, at least 300). E_INVALIDARG for shorter or uneven
// bands. Nothing is copied or allocated.
HResult Precalculate(const PreciseBands& bands, PreparedFingerprint& prepared);

// The windows' statistics of `x`, as the score uses them. With the workspace's choice of instruction set,
// or the portable one.
HResult CalculateWindowStatistics(const PreparedFingerprint& x, WindowStatistics& statistics, bool portable);

// Correlates Y's middle window with every window of X, band by band: bests[b] is band b's best
// correlation (negative ones count as 0) and overall the best mean of the twelve at one common lag.
HResult Correlate(const PreparedFingerprint& x, const PreparedFingerprint& y, PreciseWorkspace& workspace,
                  std::array<float, kBandCount>& bests, float& overall);

// The precise score of two prepared fingerprints, searched in both directions; 0 when it cannot be
// computed. The caller clamps it to 0 .. 1.
float CalculatePrecise(const PreparedFingerprint& x, const PreparedFingerprint& y,
                       PreciseWorkspace& workspace);

} // namespace kes
