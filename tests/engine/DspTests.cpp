/*
 * Checks the DSP layer. It covers the growth, assign, insert and swap rules of the aligned
 * vectors, the symmetric Hann window and the edge cases of the vector operations. It also covers
 * the size limits of CFFT and its windowed output, the in-place FFT2048 and Correlation.
 * RandomFloats and NaiveDft give the reproducible input and the double-precision reference that
 * the transforms are measured against.
 */
#include "engine/dsp/AlignedVector.h"
#include "engine/dsp/Correlation.h"
#include "engine/dsp/FFT.h"
#include "engine/dsp/FFT2048.h"
#include "engine/dsp/VectorOps.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Uniform values in [-1, 1), the same for the same seed.
std::vector<float> RandomFloats(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = value(random);
    }
    return v;
}

// Naive DFT with the negative exponent, in double.
std::vector<std::complex<double>> NaiveDft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double angle =
                -2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n);
            sum += x[i] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

// Growing past the capacity allocates n + n / 2, so 10 gives 15 and 21 gives 31. reserve allocates
// exactly and never shrinks.
TEST(AlignedVectorTest, GrowthRules) {
    CAlignedVector v;
    EXPECT_EQ(v.data(), nullptr);
    ASSERT_TRUE(v.resize(10));
    EXPECT_EQ(v.capacity(), 15); // n + n/2
    ASSERT_TRUE(v.reserve(20));
    EXPECT_EQ(v.capacity(), 20); // exact
    ASSERT_TRUE(v.reserve(5));
    EXPECT_EQ(v.capacity(), 20); // never shrinks
    ASSERT_TRUE(v.resize(21));
    EXPECT_EQ(v.capacity(), 31);
    EXPECT_EQ(v.size(), 21);

    CAlignedVector full;
    ASSERT_TRUE(full.reserve(10));
    // A resize within the reserved room keeps the capacity at exactly 10.
    ASSERT_TRUE(full.resize(10));
    EXPECT_EQ(full.capacity(), 10);
    for (int i = 0; i < 10; ++i) {
        full[i] = static_cast<float>(i);
    }
    const float tail[2] = {10.0f, 11.0f};
    // Appending 2 to a full vector of 10 grows it to 12 + 6 = 18 and keeps the old values in
    // order.
    ASSERT_TRUE(full.insert(full.end(), tail, 2));
    EXPECT_EQ(full.capacity(), 18);
    ASSERT_EQ(full.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(full[i], static_cast<float>(i));
    }
    const float* block = full.data();
    // Inserting nothing, even from a null pointer, succeeds and leaves the storage where it was.
    EXPECT_TRUE(full.insert(full.end(), nullptr, 0));
    EXPECT_EQ(full.size(), 12);
    EXPECT_EQ(full.data(), block);

    // Insert in the middle with room to spare: the tail moves up.
    const float middle[2] = {-1.0f, -2.0f};
    // With room to spare the tail moves up in place, and the unchanged data() shows that nothing
    // was reallocated.
    ASSERT_TRUE(full.insert(full.begin() + 1, middle, 2));
    const std::vector<float> expected{0, -1, -2, 1, 2, 3};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(full[static_cast<int64_t>(i)], expected[i]);
    }
    EXPECT_EQ(full.data(), block);

    // A position past the end, or a null source with a nonzero count, is refused, and the size
    // stays 14.
    EXPECT_FALSE(full.insert(full.end() + 1, middle, 1));
    EXPECT_FALSE(full.insert(full.begin(), nullptr, 1));
    EXPECT_EQ(full.size(), 14);
}

TEST(AlignedVectorTest, AssignAndSwap) {
    const float source[4] = {1, 2, 3, 4};
    CAlignedVector v;
    ASSERT_TRUE(v.assign(source, 4));
    EXPECT_EQ(v.size(), 4);
    // assign follows the same growth: 4 gives 4 + 2 = 6.
    EXPECT_EQ(v.capacity(), 6);
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_FALSE(v.assign(nullptr, 3));
    EXPECT_EQ(v.size(), 4); // refused before anything was released
    EXPECT_FALSE(v.assign(source, -1));
    // Assigning zero elements empties the vector and releases its storage, so data() becomes null.
    EXPECT_TRUE(v.assign(nullptr, 0));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.data(), nullptr);

    const int8_t bytes[3] = {-1, 0, 1};
    CAlignedVector8s b;
    ASSERT_TRUE(b.assign(bytes, 3));
    EXPECT_EQ(b.capacity(), 4);
    EXPECT_FALSE(b.assign(nullptr, 2));
    EXPECT_EQ(b.size(), 3);
    // Unlike the float vector, the byte vector takes a negative count as a request to empty it and
    // reports success.
    EXPECT_TRUE(b.assign(bytes, -1)); // a negative count just empties the byte vector
    EXPECT_TRUE(b.empty());

    CAlignedVector a;
    ASSERT_TRUE(a.assign(source, 2));
    CAlignedVector c;
    a.swap(c);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(c.size(), 2);
    EXPECT_EQ(c[1], 2.0f);
}

TEST(DspTest, HannWindowIsSymmetricAndZeroAtBothEnds) {
    constexpr int n = 8;
    std::vector<float> w(n, 1.0f);
    // With ones as input, the result is the window itself.
    ASSERT_EQ(kes::dsp::WinHann(w.data(), n), kes::dsp::kDspOk);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(w[i], 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (n - 1))), 1e-7) << i;
        EXPECT_FLOAT_EQ(w[i], w[n - 1 - i]);
    }
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[n - 1], 0.0f);
}

TEST(DspTest, VectorOperationEdgeSemantics) {
    std::vector<float> v{4.0f, -1.0f, 0.0f};
    // A negative input gives NaN and an error status, yet the other entries are still processed.
    EXPECT_EQ(kes::dsp::SqrtInPlace(v.data(), 3), kes::dsp::kDspSqrtNegArg);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_TRUE(std::isnan(v[1]));

    // Toward zero after x 128, saturated: 1.0 is stored as 127.
    const std::vector<float> in{1.0f, -1.0f, 0.5f, 0.99f, -0.0079f, 0.0077f, -0.0077f, 2.0f, -2.0f, NAN};
    // Cases after ×128: 0.99 gives 126.72 and stores 126, -0.0079 gives -1.01 and stores -1, and
    // 0.0077 gives 0.99 and stores 0. 2.0 saturates to 127, and NaN stores 0.
    const std::vector<int8_t> out{127, -128, 64, 126, -1, 0, 0, 127, -128, 0};
    std::vector<int8_t> bytes(in.size());
    ASSERT_EQ(kes::dsp::ConvertToInt8TowardZero(in.data(), bytes.data(), static_cast<int64_t>(in.size()), -7),
              kes::dsp::kDspOk);
    EXPECT_EQ(bytes, out);

    const std::vector<float> x{1.0f, 2.0f, 3.0f, 4.0f};
    float mean = 0.0f;
    float sd = 0.0f;
    ASSERT_EQ(kes::dsp::MeanStdDev(x.data(), 4, &mean, &sd), kes::dsp::kDspOk);
    EXPECT_FLOAT_EQ(mean, 2.5f);
    // With mean 2.5, the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25 = 5, which is divided
    // by 3.
    EXPECT_FLOAT_EQ(sd, std::sqrt(5.0f / 3.0f)); // divisor n - 1

    std::vector<float> dst(2);
    // Each output k is the sum over i of x[i] * x[i + k], for lags starting at 0.
    ASSERT_EQ(kes::dsp::CrossCorr(x.data(), 2, x.data(), dst.data(), 2, 0), kes::dsp::kDspOk);
    EXPECT_EQ(dst[0], 1.0f * 1 + 2 * 2);
    EXPECT_EQ(dst[1], 1.0f * 2 + 2 * 3);
    EXPECT_EQ(kes::dsp::Sum(nullptr, 3, &mean), kes::dsp::kDspNullPtrErr);
    EXPECT_EQ(kes::dsp::Sum(x.data(), 0, &mean), kes::dsp::kDspSizeErr);
}

TEST(CFFTTest, SizeLimits) {
    struct Case {
        int32_t length;
        HResult expected;
    };
    // Only powers of two from 32 to 65536 are accepted. A refused length leaves Length() at 0.
    for (const Case& c : {Case{31, E_FAIL}, Case{33, E_FAIL}, Case{16, E_FAIL}, Case{131072, E_FAIL},
                          Case{0, E_FAIL}, Case{-32, E_FAIL}, Case{32, S_OK}, Case{65536, S_OK}}) {
        CFFT fft;
        EXPECT_EQ(fft.Init(c.length), c.expected) << c.length;
        EXPECT_EQ(fft.Length(), c.expected == S_OK ? c.length : 0);
    }
    CFFT fft;
    ASSERT_EQ(fft.Init(64), S_OK);
    // A second Init is refused and keeps the first length.
    EXPECT_EQ(fft.Init(64), E_FAIL);
    EXPECT_EQ(fft.Length(), 64);

    CFFT unused;
    std::vector<float> frame(64, 1.0f);
    // Forward needs an initialised transform and a frame of exactly its length.
    EXPECT_EQ(unused.Forward(frame.data(), 64), E_INVALIDARG);
    EXPECT_EQ(unused.Magnitude(), nullptr);
    EXPECT_EQ(fft.Forward(frame.data(), 32), E_INVALIDARG);
}

TEST(CFFTTest, MatchesNaiveDftOfTheWindowedFrame) {
    for (int32_t n : {32, 256, 4096}) {
        CFFT fft;
        ASSERT_EQ(fft.Init(n), S_OK);
        const std::vector<float> frame = RandomFloats(static_cast<size_t>(n), static_cast<unsigned>(n));
        // Forward applies the symmetric Hann window before transforming. Spectrum() holds bins 0
        // to n/2 as interleaved real and imaginary pairs, and Magnitude() holds their absolute
        // values.
        ASSERT_EQ(fft.Forward(frame.data(), n), S_OK);
        std::vector<double> windowed(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            windowed[i] = frame[i] * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (n - 1)));
        }
        const auto dft = NaiveDft(windowed);
        const float* ccs = fft.Spectrum();
        // Rounding error grows with the length, so the tolerance scales with n.
        const double tolerance = 1e-5 * n;
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(ccs[2 * k], dft[k].real(), tolerance) << n << " bin " << k;
            EXPECT_NEAR(ccs[2 * k + 1], dft[k].imag(), tolerance) << n << " bin " << k;
        }
        const float* magnitude = fft.Magnitude();
        ASSERT_NE(magnitude, nullptr);
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(magnitude[k], std::abs(dft[k]), tolerance) << n << " bin " << k;
        }
    }
}

TEST(CFFTTest, ConstantFrameSumsTheSymmetricWindow) {
    // The symmetric window sums to (n - 1) / 2; the periodic one would give n / 2.
    CFFT fft;
    ASSERT_EQ(fft.Init(32), S_OK);
    const std::vector<float> ones(32, 1.0f);
    ASSERT_EQ(fft.Forward(ones.data(), 32), S_OK);
    // For 32 ones, bin 0 is the window's sum, (32 - 1) / 2 = 15.5.
    EXPECT_NEAR(fft.Magnitude()[0], 15.5f, 1e-5f);
}

TEST(FFT2048Test, ImpulseConstantAndNaiveDft) {
    std::vector<float> re(2048, 0.0f);
    std::vector<float> im(2048, 0.0f);
    re[0] = 1.0f;
    // FFT2048 transforms the separate real and imaginary arrays in place. An impulse must give
    // magnitude 1 in every bin.
    FFT2048(re.data(), im.data());
    for (int k = 0; k < 2048; ++k) {
        EXPECT_NEAR(std::hypot(re[k], im[k]), 1.0f, 1e-6f) << k;
    }

    std::fill(re.begin(), re.end(), 1.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    FFT2048(re.data(), im.data());
    // A constant input puts all of its sum, 2048, in bin 0 and leaves the other bins near zero.
    EXPECT_EQ(re[0], 2048.0f);
    for (int k = 1; k < 2048; ++k) {
        EXPECT_NEAR(std::hypot(re[k], im[k]), 0.0f, 1e-3f) << k;
    }

    const std::vector<float> x = RandomFloats(2048, 7);
    re = x;
    std::fill(im.begin(), im.end(), 0.0f);
    FFT2048(re.data(), im.data());
    const auto dft = NaiveDft(std::vector<double>(x.begin(), x.end()));
    for (int k = 0; k < 2048; ++k) {
        // Positive exponent: bin k is the conjugate of the usual bin k.
        EXPECT_NEAR(re[k], dft[k].real(), 2e-3) << k;
        EXPECT_NEAR(im[k], -dft[k].imag(), 2e-3) << k;
    }
}

// Correlation of a series with itself is 1 and with its negation -1. When either side is constant,
// the result is exactly 1. Two independent random series stay below 0.2 in absolute value.
TEST(CorrelationTest, SelfNegationAndConstants) {
    const std::vector<float> a = RandomFloats(1025, 3);
    std::vector<float> negated(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        negated[i] = -a[i];
    }
    const std::vector<float> constant(a.size(), 0.25f);
    const auto n = static_cast<int64_t>(a.size());
    EXPECT_NEAR(Correlation(a.data(), n, a.data()), 1.0f, 1e-5f);
    EXPECT_NEAR(Correlation(a.data(), n, negated.data()), -1.0f, 1e-5f);
    EXPECT_EQ(Correlation(constant.data(), n, a.data()), 1.0f);
    EXPECT_EQ(Correlation(a.data(), n, constant.data()), 1.0f);
    EXPECT_EQ(Correlation(constant.data(), n, constant.data()), 1.0f);

    const std::vector<float> b = RandomFloats(1025, 4);
    EXPECT_LT(std::fabs(Correlation(a.data(), n, b.data())), 0.2f);
}

} // namespace
