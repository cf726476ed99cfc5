#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/dsp/RealFftPlan.h"
#include "platform/ResultCodes.h"

#include <cstdint>

// A Hann-windowed, unscaled real FFT of one power-of-two length (32 .. 65536). One object per thread.
class CFFT {
public:
    CFFT() = default;
    CFFT(const CFFT&) = delete;
    CFFT& operator=(const CFFT&) = delete;

    // Once per object; a failed Init leaves the object uninitialised.
    HResult Init(int32_t length);
    // Windows `frame` (exactly `length` floats) and transforms it; E_INVALIDARG when n != length.
    HResult Forward(const float* frame, int32_t n);
    // length/2 + 1 magnitudes of the last Forward (bins 0 .. length/2), unscaled; valid until the next
    // call; null when not initialised.
    const float* Magnitude();

    int32_t Length() const { return length_; }
    // The last Forward's output: length/2 + 1 complex values, real then imaginary.
    const float* Spectrum() const { return spectrum_.data(); }

private:
    CRealFftPlan plan_;
    int32_t length_ = 0;
    CAlignedVector window_;
    CAlignedVector work_;
    CAlignedVector spectrum_;
};
