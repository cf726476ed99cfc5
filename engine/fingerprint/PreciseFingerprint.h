#pragma once

#include "engine/dsp/AlignedVector.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstdint>

namespace kes {

inline constexpr int kBandCount = 12;
// Frames of the precise fingerprint: magnitudes of bins 1 .. 2048 of a 4096-point FFT, 2048 samples apart.
inline constexpr int kPreciseFftSize = 4096;
inline constexpr int kFrameBins = 2048;

// Twelve signed-byte series, one per frequency band, all of one length L (value x 128, toward zero).
using PreciseBands = std::array<CAlignedVector8s, kBandCount>;
using BandSeries = std::array<CAlignedVector, kBandCount>;

// First frame index of each band, and one past the last of band 11.
const std::array<int, kBandCount + 1>& BandEdges();

// The precise fingerprint of the decoded samples; `hannWindow` is the shared 4096-point window.
HResult AnalyseSound(const CAlignedVector& samples, const float* hannWindow, PreciseBands& bands);

// Appends one frame of 2048 magnitudes per 2048 samples, for every whole 4096-sample span.
HResult BuildFFT(CAlignedVector& frames, const float* samples, int64_t count, const float* hannWindow);

// Twelve float series of F - 7 values from `total` floats of frames: each value the correlation of a
// band's shape in the block of frames n .. n+3 with the block four frames later. E_INVALIDARG with
// fewer than 8 frames.
HResult BuildBarks(const CAlignedVector& frames, int64_t total, BandSeries& series);

} // namespace kes
