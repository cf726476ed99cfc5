#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/SampleSource.h"
#include "platform/ResultCodes.h"

#include <cstdint>

namespace kes {

// 22050 Hz mono: at most 60 s are read, at least 30 s must remain after the onset cut.
inline constexpr int64_t kMaxSamples = 1'323'000;
inline constexpr int64_t kMinSamples = 661'500;
// The content fingerprint looks at the first 30 s only.
inline constexpr int64_t kContentSpan = 661'500;
inline constexpr int kContentSpectrumSize = 2048;
inline constexpr int kDeflectionSize = 10;
inline constexpr int kSkeletonSize = 100;

// Reads up to 60 s from `source` into `samples`, cut to begin at the first strong onset, and refills to
// 60 s. S_OK with 661,500 .. 1,323,000 samples; E_FAIL when too short or silent; E_OUTOFMEMORY.
HResult LoadSound(ISampleSource& source, CAlignedVector& samples);

// The 2048-value averaged, bin-weighted magnitude spectrum of the first 30 s and the 10 correlations of
// neighbouring stretch spectra. E_FAIL with fewer than 2048 samples.
HResult CalculateFFTDeflection(const CAlignedVector& samples, CAlignedVector& spectrum,
                               CAlignedVector& deflection);

// 100 standard deviations of 6615-sample segments of the first 30 s. E_FAIL with fewer than 2048 samples.
HResult CalculateSkeleton(const CAlignedVector& samples, CAlignedVector& skeleton);

} // namespace kes
