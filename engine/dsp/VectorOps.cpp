/*
 * Implements the operations as scalar loops after a shared argument check. Every pointer must be
 * non-null (kDspNullPtrErr) and n positive (kDspSizeErr), with a null pointer reported before a
 * bad length. Reductions accumulate in double and round to float once at the end, while
 * element-wise operations work in float. Only SqrtInPlace returns a warning, and it still
 * processes every element.
 */
#include "engine/dsp/VectorOps.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace kes::dsp {

namespace {

DspStatus Check(const void* a, int64_t n) {
    if (a == nullptr) {
        return kDspNullPtrErr;
    }
    return n <= 0 ? kDspSizeErr : kDspOk;
}

DspStatus Check(const void* a, const void* b, int64_t n) {
    return b == nullptr ? kDspNullPtrErr : Check(a, n);
}

DspStatus Check(const void* a, const void* b, const void* c, int64_t n) {
    return c == nullptr ? kDspNullPtrErr : Check(a, b, n);
}

} // namespace

DspStatus Copy(const float* src, float* dst, int64_t n) {
    // A nonzero status is passed back as it stands; the same guard opens each operation below.
    if (DspStatus s = Check(src, dst, n)) {
        return s;
    }
    // memcpy needs disjoint ranges; overlapping ranges go through Move.
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
    return kDspOk;
}

DspStatus Copy(const int8_t* src, int8_t* dst, int64_t n) {
    if (DspStatus s = Check(src, dst, n)) {
        return s;
    }
    std::memcpy(dst, src, static_cast<size_t>(n));
    return kDspOk;
}

DspStatus Move(const float* src, float* dst, int64_t n) {
    if (DspStatus s = Check(src, dst, n)) {
        return s;
    }
    std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
    return kDspOk;
}

DspStatus Set(float value, float* dst, int64_t n) {
    if (DspStatus s = Check(dst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        dst[i] = value;
    }
    return kDspOk;
}

DspStatus WinHann(float* srcdst, int64_t n) {
    if (srcdst == nullptr) {
        return kDspNullPtrErr;
    }
    // n - 1 is the divisor below, so n = 1 would divide by zero and n = 2 would give a window of
    // zeros. For n = 5, step is pi/2 and w is 0, 0.5, 1, 0.5, 0.
    if (n < 3) {
        return kDspSizeErr;
    }
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
    for (int64_t i = 0; i < n; ++i) {
        const double w = 0.5 * (1.0 - std::cos(step * static_cast<double>(i)));
        srcdst[i] = static_cast<float>(srcdst[i] * w);
    }
    // Both ends are exactly zero, whatever cos(2 pi) rounds to.
    srcdst[0] = 0.0f * srcdst[0];
    // Multiplying by zero rather than storing 0 keeps a negative sample's sign on the zero
    // (-0.0f).
    srcdst[n - 1] = 0.0f * srcdst[n - 1];
    return kDspOk;
}

DspStatus Magnitude(const float* complex, float* dst, int64_t n) {
    if (DspStatus s = Check(complex, dst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        // Element i reads floats 2i and 2i + 1, so `complex` holds 2n floats.
        const float re = complex[2 * i];
        const float im = complex[2 * i + 1];
        dst[i] = std::sqrt(re * re + im * im);
    }
    return kDspOk;
}

DspStatus Mul(const float* a, const float* b, float* dst, int64_t n) {
    if (DspStatus s = Check(a, b, dst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        dst[i] = a[i] * b[i];
    }
    return kDspOk;
}

DspStatus AddInPlace(const float* src, float* srcdst, int64_t n) {
    if (DspStatus s = Check(src, srcdst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        srcdst[i] += src[i];
    }
    return kDspOk;
}

DspStatus Sub(const float* src1, const float* src2, float* dst, int64_t n) {
    if (DspStatus s = Check(src1, src2, dst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        // The operand order is reversed (dst = src2 - src1), so SubInPlace below leaves srcdst -
        // src.
        dst[i] = src2[i] - src1[i];
    }
    return kDspOk;
}

DspStatus SubInPlace(const float* src, float* srcdst, int64_t n) {
    return Sub(src, srcdst, srcdst, n);
}

DspStatus DivCInPlace(float c, float* srcdst, int64_t n) {
    if (DspStatus s = Check(srcdst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        // c is not checked. Dividing by 0 follows IEEE rules, giving infinities, or NaN for a zero
        // element.
        srcdst[i] /= c;
    }
    return kDspOk;
}

DspStatus SqrtInPlace(float* srcdst, int64_t n) {
    if (DspStatus s = Check(srcdst, n)) {
        return s;
    }
    DspStatus result = kDspOk;
    for (int64_t i = 0; i < n; ++i) {
        // -0.0f is not below 0.0f and NaN compares false, so both take the sqrt branch (giving
        // -0.0f and NaN) without a warning.
        if (srcdst[i] < 0.0f) {
            srcdst[i] = std::numeric_limits<float>::quiet_NaN();
            result = kDspSqrtNegArg;
        } else {
            srcdst[i] = std::sqrt(srcdst[i]);
        }
    }
    return result;
}

DspStatus MaxEvery(const float* src, float* srcdst, int64_t n) {
    if (DspStatus s = Check(src, srcdst, n)) {
        return s;
    }
    for (int64_t i = 0; i < n; ++i) {
        // A NaN in src never replaces the held value, and a held NaN is never replaced, since
        // every comparison with NaN is false.
        if (src[i] > srcdst[i]) {
            srcdst[i] = src[i];
        }
    }
    return kDspOk;
}

DspStatus Max(const float* src, int64_t n, float* max) {
    if (DspStatus s = Check(src, max, n)) {
        return s;
    }
    // Starts from the first element, so a leading NaN stays the result.
    float best = src[0];
    for (int64_t i = 1; i < n; ++i) {
        if (src[i] > best) {
            best = src[i];
        }
    }
    *max = best;
    return kDspOk;
}

DspStatus Sum(const float* src, int64_t n, float* sum) {
    if (DspStatus s = Check(src, sum, n)) {
        return s;
    }
    double total = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        total += src[i];
    }
    *sum = static_cast<float>(total);
    return kDspOk;
}

DspStatus Mean(const float* src, int64_t n, float* mean) {
    if (DspStatus s = Check(src, mean, n)) {
        return s;
    }
    double total = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        total += src[i];
    }
    *mean = static_cast<float>(total / static_cast<double>(n));
    return kDspOk;
}

DspStatus MeanStdDev(const float* src, int64_t n, float* mean, float* stdDev) {
    if (DspStatus s = Check(src, mean, stdDev, n)) {
        return s;
    }
    double total = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        total += src[i];
    }
    // Uses two passes: the mean first, then the squares of deviations from it, rather than the sum
    // of squares minus the squared sum. For {1, 2, 3}, m = 2, squares = 2, and the deviation is
    // sqrt(2 / 2) = 1.
    const double m = total / static_cast<double>(n);
    double squares = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double d = src[i] - m;
        squares += d * d;
    }
    *mean = static_cast<float>(m);
    *stdDev = n > 1 ? static_cast<float>(std::sqrt(squares / static_cast<double>(n - 1))) : 0.0f;
    return kDspOk;
}

DspStatus NormL1(const float* src, int64_t n, float* norm) {
    if (DspStatus s = Check(src, norm, n)) {
        return s;
    }
    double total = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        total += std::fabs(src[i]);
    }
    *norm = static_cast<float>(total);
    return kDspOk;
}

DspStatus CrossCorr(const float* a, int64_t na, const float* b, float* dst, int64_t nd, int64_t lowLag) {
    // Check covers a, b, dst and na only; nd and lowLag get their own test below.
    if (DspStatus s = Check(a, b, dst, na)) {
        return s;
    }
    if (nd <= 0 || lowLag < 0) {
        return kDspSizeErr;
    }
    for (int64_t k = 0; k < nd; ++k) {
        // Row k reads b[k + lowLag .. k + lowLag + na - 1], with products formed and summed in
        // double.
        const float* shifted = b + k + lowLag;
        double total = 0.0;
        for (int64_t i = 0; i < na; ++i) {
            total += static_cast<double>(a[i]) * shifted[i];
        }
        dst[k] = static_cast<float>(total);
    }
    return kDspOk;
}

DspStatus ConvertToInt8TowardZero(const float* src, int8_t* dst, int64_t n, int scale) {
    if (DspStatus s = Check(src, dst, n)) {
        return s;
    }
    // ldexp gives the exact power of two 2^(-scale); scale -7 gives 128.
    const float factor = std::ldexp(1.0f, -scale);
    for (int64_t i = 0; i < n; ++i) {
        const float v = src[i] * factor;
        // NaN fails both comparisons and reaches the isnan test, while infinities saturate. With
        // factor 128, 0.5 gives 64, -0.999 gives -127.87 truncated to -127, and 1.0 gives 128
        // saturated to 127.
        if (v >= 127.0f) {
            dst[i] = 127;
        } else if (v <= -128.0f) {
            dst[i] = -128;
        } else if (std::isnan(v)) {
            dst[i] = 0;
        } else {
            dst[i] = static_cast<int8_t>(std::trunc(v));
        }
    }
    return kDspOk;
}

} // namespace kes::dsp
