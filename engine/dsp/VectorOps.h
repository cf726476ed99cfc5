#pragma once

#include <cstdint>

// The vector and statistics operations the engine needs, with the semantics its callers rely on. Every
// operation returns a status: 0 success, negative an error (null pointer, bad length), positive a warning.
// Sums are accumulated in double and rounded once, so their result does not depend on the length.
namespace kes::dsp {

using DspStatus = int;
inline constexpr DspStatus kDspOk = 0;
inline constexpr DspStatus kDspSqrtNegArg = 3; // warning: a negative argument gave NaN
inline constexpr DspStatus kDspSizeErr = -6;
inline constexpr DspStatus kDspNullPtrErr = -8;

DspStatus Copy(const float* src, float* dst, int64_t n);
DspStatus Copy(const int8_t* src, int8_t* dst, int64_t n);
// Copy that allows overlap.
DspStatus Move(const float* src, float* dst, int64_t n);
DspStatus Set(float value, float* dst, int64_t n);
// Multiplies in place by the symmetric Hann window 0.5 (1 - cos(2 pi i / (n - 1))), zero at both ends; n
// >= 3.
DspStatus WinHann(float* srcdst, int64_t n);
// dst[i] = sqrt(re^2 + im^2) of n interleaved complex values.
DspStatus Magnitude(const float* complex, float* dst, int64_t n);
DspStatus Mul(const float* a, const float* b, float* dst, int64_t n);
DspStatus AddInPlace(const float* src, float* srcdst, int64_t n);
// dst = src2 - src1.
DspStatus Sub(const float* src1, const float* src2, float* dst, int64_t n);
DspStatus SubInPlace(const float* src, float* srcdst, int64_t n);
DspStatus DivCInPlace(float c, float* srcdst, int64_t n);
// A negative value becomes NaN and the result is kDspSqrtNegArg.
DspStatus SqrtInPlace(float* srcdst, int64_t n);
DspStatus MaxEvery(const float* src, float* srcdst, int64_t n);
DspStatus Max(const float* src, int64_t n, float* max);
DspStatus Sum(const float* src, int64_t n, float* sum);
DspStatus Mean(const float* src, int64_t n, float* mean);
// Standard deviation with divisor n - 1 (0 for n = 1).
DspStatus MeanStdDev(const float* src, int64_t n, float* mean, float* stdDev);
DspStatus NormL1(const float* src, int64_t n, float* norm);
// dst[k] = sum over i < na of a[i] b[i + k + lowLag], k < nd; b must hold na + nd - 1 + lowLag values.
DspStatus CrossCorr(const float* a, int64_t na, const float* b, float* dst, int64_t nd, int64_t lowLag);
// dst = src x 2^(-scale) rounded toward zero and saturated to -128 .. 127 (NaN gives 0).
DspStatus ConvertToInt8TowardZero(const float* src, int8_t* dst, int64_t n, int scale);

} // namespace kes::dsp
