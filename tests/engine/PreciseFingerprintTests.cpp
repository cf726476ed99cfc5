/*
 * Checks the precise fingerprint from sound to score. BuildFFT frames the samples, BuildBarks
 * turns the frames into band series, AnalyseSound yields the int8 bands, Precalculate prepares
 * them, and CalculatePrecise scores two prepared fingerprints using a PreciseWorkspace. The tests
 * fix frame counts, value counts and band edges. They compare the fast score with a scalar
 * reference and with the portable path, and require the SSE, AVX2, AVX-512 and VNNI kernels to
 * reproduce the default kernels exactly, each being skipped where the CPU lacks it. One test
 * checks that the window statistics a workspace keeps between calls are redone when the first
 * fingerprint's values change.
 */
#include "engine/dsp/VectorOps.h"
#include "engine/fingerprint/PreciseFingerprint.h"
#include "engine/fingerprint/PreciseKernels.h"
#include "engine/fingerprint/PreciseScore.h"
#include "tests/engine/PreciseReference.h"
#include "tests/engine/TestAudio.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Starts from kPreciseFftSize ones, and WinHann shapes them in place. Each call builds a fresh
// copy.
std::vector<float> HannWindow() {
    std::vector<float> w(kes::kPreciseFftSize, 1.0f);
    kes::dsp::WinHann(w.data(), kes::kPreciseFftSize);
    return w;
}

// Copies the samples into aligned storage before analysis. Any failure is reported through EXPECT,
// and the bands are still returned.
kes::PreciseBands Analyse(const std::vector<float>& sound) {
    CAlignedVector samples;
    EXPECT_TRUE(samples.assign(sound.data(), static_cast<int64_t>(sound.size())));
    kes::PreciseBands bands;
    EXPECT_EQ(kes::AnalyseSound(samples, HannWindow().data(), bands), S_OK);
    return bands;
}

kes::PreparedFingerprint Prepare(const kes::PreciseBands& bands) {
    kes::PreparedFingerprint prepared;
    EXPECT_EQ(kes::Precalculate(bands, prepared), S_OK);
    return prepared;
}

// Uses a fresh workspace on each call, so no statistics are carried from an earlier pair.
float Score(const kes::PreciseBands& a, const kes::PreciseBands& b) {
    kes::PreciseWorkspace workspace;
    return kes::CalculatePrecise(Prepare(a), Prepare(b), workspace);
}

// Uniform bytes, or a slow random walk like real band series.
kes::PreciseBands RandomBands(int length, unsigned seed, bool walk) {
    // The walk is value = 0.85·previous + N(0, 0.2), clamped to [-1, 1] and scaled by 127, so it
    // stays within -127..127. The uniform mode covers -128..127. Both modes draw the walk step, so
    // the random sequence is consumed the same way.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::normal_distribution<float> step(0.0f, 0.2f);
    kes::PreciseBands bands;
    for (auto& band : bands) {
        EXPECT_TRUE(band.resize(length));
        float value = 0.0f;
        for (int i = 0; i < length; ++i) {
            value = std::clamp(0.85f * value + step(random), -1.0f, 1.0f);
            band[i] = walk ? static_cast<int8_t>(value * 127.0f) : static_cast<int8_t>(byte(random));
        }
    }
    return bands;
}

// Each band holds frames − 7 values: 321 frames give 314 values, 644 give 637, and further down 8
// frames give 1.
TEST(PreciseFingerprintTest, FrameAndValueCounts) {
    struct Case {
        size_t samples;
        int64_t frames;
        int64_t values;
    };
    const auto window = HannWindow();
    for (const Case& c : {Case{661'500, 321, 314}, Case{1'323'000, 644, 637}}) {
        const auto sound = kes::test::Music(c.samples, 1);
        CAlignedVector frames;
        ASSERT_EQ(kes::BuildFFT(frames, sound.data(), static_cast<int64_t>(sound.size()), window.data()),
                  S_OK);
        EXPECT_EQ(frames.size(), c.frames * kes::kFrameBins);
        const kes::PreciseBands bands = Analyse(sound);
        for (const auto& band : bands) {
            EXPECT_EQ(band.size(), c.values);
        }
    }
    CAlignedVector frames;
    // 4095 samples make no frame; the call succeeds and leaves the output empty. Null samples are
    // refused with E_INVALIDARG.
    const auto tiny = kes::test::Noise(4095, 1, 0.5f);
    EXPECT_EQ(kes::BuildFFT(frames, tiny.data(), 4095, window.data()), S_OK);
    EXPECT_EQ(frames.size(), 0);
    EXPECT_EQ(kes::BuildFFT(frames, nullptr, 4095, window.data()), E_INVALIDARG);

    // Fewer than 8 frames make no series; exactly 8 make one value.
    kes::BandSeries series;
    // Exactly eight frames are filled with noise. A length one value short of eight whole frames
    // is refused.
    ASSERT_TRUE(frames.resize(8 * kes::kFrameBins));
    const auto noise = kes::test::Noise(8 * kes::kFrameBins, 2, 1.0f);
    std::copy(noise.begin(), noise.end(), frames.begin());
    EXPECT_EQ(kes::BuildBarks(frames, 8 * kes::kFrameBins - 1, series), E_INVALIDARG);
    ASSERT_EQ(kes::BuildBarks(frames, 8 * kes::kFrameBins, series), S_OK);
    // Index 11 is the last of the 12 bands that the 13 edges bound.
    EXPECT_EQ(series[11].size(), 1);
}

TEST(PreciseFingerprintTest, BandEdges) {
    // 13 rising edges split bins 0 to 2048 into 12 bands.
    const std::array<int, 13> expected{0, 37, 74, 117, 170, 235, 319, 430, 585, 817, 1188, 1764, 2048};
    EXPECT_EQ(kes::BandEdges(), expected);
}

TEST(PreciseFingerprintTest, BlockCorrelationOfARepeatingSpectrumIsOne) {
    // Every frame the same shape: each block equals the one four frames later.
    CAlignedVector frames;
    // Ten frames give 10 − 7 = 3 values per band.
    ASSERT_TRUE(frames.resize(10 * kes::kFrameBins));
    const auto shape = kes::test::Noise(kes::kFrameBins, 9, 1.0f);
    for (int f = 0; f < 10; ++f) {
        for (int i = 0; i < kes::kFrameBins; ++i) {
            // Multiplying frame f by f+1 changes only the magnitude, which the correlation
            // ignores, so each value comes out at about 1.
            frames[f * kes::kFrameBins + i] = std::fabs(shape[i]) * static_cast<float>(f + 1);
        }
    }
    kes::BandSeries series;
    ASSERT_EQ(kes::BuildBarks(frames, frames.size(), series), S_OK);
    for (const auto& band : series) {
        ASSERT_EQ(band.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(band[i], 1.0f, 1e-4f);
        }
    }
}

// 300 values of 127 make exactly one window. The mean is 127/128 = 0.9921875, because 127 is the
// largest byte, so a stored 1 reads back just below one.
TEST(PreciseScoreTest, StoredOneReadsBackBelowOne) {
    kes::PreciseBands bands;
    for (auto& band : bands) {
        ASSERT_TRUE(band.resize(300));
        std::fill(band.begin(), band.end(), int8_t{127});
    }
    kes::WindowStatistics statistics;
    // Both the portable and the chosen statistics path must give these exact values.
    for (const bool portable : {false, true}) {
        ASSERT_EQ(kes::CalculateWindowStatistics(Prepare(bands), statistics, portable), S_OK);
        ASSERT_EQ(statistics.means[0].size(), 1);
        EXPECT_EQ(statistics.means[0][0], 0.9921875f);
        EXPECT_EQ(statistics.inverses[0][0], 1e-6f); // a constant window has no deviation
    }
}

TEST(PreciseScoreTest, ScoresOfSpecialPairs) {
    const auto a = RandomBands(637, 1, true);
    const auto b = RandomBands(314, 2, true);
    // Self-scores are about 1, swapping the arguments gives exactly the same float, and two
    // unrelated walks stay below 0.3.
    EXPECT_NEAR(Score(a, a), 1.0f, 1e-4f);
    EXPECT_NEAR(Score(b, b), 1.0f, 1e-4f);
    EXPECT_EQ(Score(a, b), Score(b, a));
    EXPECT_LT(Score(a, b), 0.3f);

    kes::PreciseBands flat;
    for (auto& band : flat) {
        ASSERT_TRUE(band.resize(400));
        std::fill(band.begin(), band.end(), int8_t{50});
    }
    // Flat bands have no deviation, so they score exactly 0, even against themselves.
    EXPECT_EQ(Score(flat, flat), 0.0f);
    EXPECT_EQ(Score(flat, a), 0.0f);

    // 299 values is one short of a window, so Precalculate refuses them.
    kes::PreciseBands shortBands = RandomBands(299, 3, true);
    kes::PreparedFingerprint prepared;
    EXPECT_EQ(kes::Precalculate(shortBands, prepared), E_INVALIDARG);
}

// The cases cover lengths equal, swapped, at the 300-value minimum and one apart, in both the walk
// and the uniform modes.
TEST(PreciseScoreTest, FastScoreMatchesScalarReference) {
    struct Case {
        int lengthA;
        int lengthB;
        bool walk;
    };
    unsigned seed = 100;
    // Reusing one workspace across different lengths would expose statistics left over from a
    // previous pair.
    kes::PreciseWorkspace workspace; // reused across pairs of different lengths
    for (const Case& c : {Case{637, 637, true}, Case{314, 637, true}, Case{637, 314, false},
                          Case{300, 300, false}, Case{300, 501, true}, Case{450, 451, false}}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            // The pre-increment gives every fingerprint its own seed.
            const auto a = RandomBands(c.lengthA, ++seed, c.walk);
            const auto b = RandomBands(c.lengthB, ++seed, c.walk);
            const float fast = kes::CalculatePrecise(Prepare(a), Prepare(b), workspace);
            EXPECT_NEAR(fast, kes::reference::PreciseScore(a, b), 1e-5f) << c.lengthA << " " << c.lengthB;
            EXPECT_NEAR(Score(a, a), kes::reference::PreciseScore(a, a), 1e-5f);
        }
    }
}

TEST(PreciseScoreTest, EveryInstructionSetGivesTheSameDotProducts) {
    // x holds kLags + 299 random values, zero-padded to kLags + 320. y holds 300 random values,
    // zero-padded to kPaddedWindow.
    constexpr int kLags = 338;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<int16_t> x(kLags + 320, 0);
    std::vector<int16_t> y(kes::detail::kPaddedWindow, 0);
    for (int i = 0; i < kLags + 299; ++i) {
        x[i] = static_cast<int16_t>(byte(random));
    }
    for (int j = 0; j < 300; ++j) {
        y[j] = static_cast<int16_t>(byte(random));
    }
    // The output has 4 spare entries, and only the first kLags are compared. The largest possible
    // sum, 300·128·128 = 4,915,200, fits in int32.
    std::vector<int32_t> expected(kLags + 4);
    kes::detail::DotProductsDefault(x.data(), y.data(), expected.data(), kLags);
    for (int k = 0; k < kLags; ++k) {
        int32_t sum = 0;
        for (int j = 0; j < 300; ++j) {
            sum += x[k + j] * y[j];
        }
        ASSERT_EQ(expected[k], sum) << k;
    }
    // The SSE4.2 and AVX2 kernels run only where the CPU reports them, and each must equal the
    // checked default exactly.
    __builtin_cpu_init();
    std::vector<int32_t> out(kLags + 4);
    if (__builtin_cpu_supports("sse4.2")) {
        kes::detail::DotProductsSse(x.data(), y.data(), out.data(), kLags);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + kLags, out.begin()));
    }
    if (__builtin_cpu_supports("avx2")) {
        kes::detail::DotProductsAvx2(x.data(), y.data(), out.data(), kLags);
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + kLags, out.begin()));
    }
}

TEST(PreciseScoreTest, ByteKernelGivesThePlainDotProducts) {
    __builtin_cpu_init();
    const bool vector = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    // Lag counts around the 16 lags of a block and the four blocks the kernel takes at once; the extremes
    // of the byte range are where a saturating or mis-biased kernel would go wrong.
    for (const int lags : {1, 15, 16, 17, 63, 64, 65, 338}) {
        // lags + 299 values let the last lag's 300-value window end on the final value.
        const int length = lags + 299;
        std::mt19937 random(static_cast<unsigned>(lags));
        std::uniform_int_distribution<int> byte(-128, 127);
        std::vector<int8_t> x(static_cast<size_t>(length));
        std::vector<int8_t> window(300);
        for (auto& v : x) {
            v = static_cast<int8_t>(byte(random));
        }
        for (auto& v : window) {
            v = static_cast<int8_t>(byte(random));
        }
        // Lag 0 multiplies x[0] by window[0], giving (-128)(-128) = 16384. The last lag multiplies
        // the final x by window[299], giving 127·127.
        x[0] = -128;
        x[static_cast<size_t>(length) - 1] = 127;
        window[0] = -128;
        window[1] = -128;
        window[299] = 127;
        // The default expansion always runs. The AVX-512 expansion and the VNNI products are
        // checked only when AVX-512BW and VNNI are both present.
        const int32_t positions = kes::detail::ExpandedPositions(lags);
        std::vector<uint32_t> expanded(static_cast<size_t>(positions));
        std::vector<uint32_t> expandedVector(static_cast<size_t>(positions), 0);
        kes::detail::ExpandBandDefault(x.data(), length, positions, expanded.data());
        if (vector) {
            kes::detail::ExpandBandAvx512(x.data(), length, positions, expandedVector.data());
            EXPECT_EQ(expanded, expandedVector) << lags;
            // The output has 16 spare entries past the lags.
            std::vector<int32_t> out(static_cast<size_t>(lags + 16));
            kes::detail::DotProductsBytesVnni(expanded.data(), window.data(), out.data(), lags);
            for (int k = 0; k < lags; ++k) {
                int32_t sum = 0;
                for (int j = 0; j < 300; ++j) {
                    sum += x[static_cast<size_t>(k + j)] * window[static_cast<size_t>(j)];
                }
                ASSERT_EQ(out[static_cast<size_t>(k)], sum) << lags << " " << k;
            }
        }
    }
}

TEST(PreciseScoreTest, WindowStatisticsAreTheRunningFloatSums) {
    __builtin_cpu_init();
    const bool vector = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    // The statistics as the running single-precision sums of values / 128 gave them.
    auto runningSums = [](const std::vector<int8_t>& x, std::vector<float>& means,
                          std::vector<float>& inverses) {
        std::vector<float> values(x.size());
        std::vector<float> squares(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            values[i] = static_cast<float>(x[i]) * 0.0078125f;
            squares[i] = values[i] * values[i];
        }
        float s1 = 0.0f;
        float s2 = 0.0f;
        for (int j = 0; j < 300; ++j) {
            s1 += values[static_cast<size_t>(j)];
            s2 += squares[static_cast<size_t>(j)];
        }
        for (size_t k = 0; k + 300 <= x.size(); ++k) {
            if (k > 0) {
                s1 = (s1 - values[k - 1]) + values[k + 299];
                s2 = (s2 - squares[k - 1]) + squares[k + 299];
            }
            const float mean = s1 / 300.0f;
            const float product = mean * mean;
            const float variance = s2 / 300.0f - product;
            float deviation = variance < 0.0f ? 0.0f : std::sqrt(variance);
            deviation = deviation < 1e-6f ? 1e6f : deviation;
            means.push_back(mean);
            inverses.push_back(1.0f / deviation);
        }
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(-128, 127);
    // Each length gives length − 299 windows, from 1 at length 300 to 701 at length 1000.
    for (const int length : {300, 301, 315, 316, 317, 637, 1000}) {
        for (const int kind : {0, 1, 2}) {
            // Uniform bytes; the extremes only, where the sums are largest; long flat runs with a step.
            std::vector<int8_t> x(static_cast<size_t>(length));
            for (size_t i = 0; i < x.size(); ++i) {
                const int v = byte(random);
                // In kind 2, lengths up to 400 are constant, so every window takes the 1e-6
                // inverse. At 637 and 1000, the windows that cross index 400 contain the step.
                x[i] = static_cast<int8_t>(kind == 0   ? v
                                           : kind == 1 ? (v < 0 ? -128 : 127)
                                                       : (i < 400 ? 77 : -3));
            }
            std::vector<float> means;
            std::vector<float> inverses;
            runningSums(x, means, inverses);
            const size_t windows = means.size();
            std::vector<float> plainMeans(windows);
            std::vector<float> plainInverses(windows);
            kes::detail::WindowStatsDefault(x.data(), length, plainMeans.data(), plainInverses.data());
            EXPECT_EQ(plainMeans, means) << length << " " << kind;
            EXPECT_EQ(plainInverses, inverses) << length << " " << kind;
            if (__builtin_cpu_supports("avx2")) {
                std::vector<float> wideMeans(windows);
                std::vector<float> wideInverses(windows);
                kes::detail::WindowStatsAvx2(x.data(), length, wideMeans.data(), wideInverses.data());
                EXPECT_EQ(wideMeans, means) << length << " " << kind;
                EXPECT_EQ(wideInverses, inverses) << length << " " << kind;
            }
            if (vector) {
                std::vector<float> vectorMeans(windows);
                std::vector<float> vectorInverses(windows);
                kes::detail::WindowStatsAvx512(x.data(), length, vectorMeans.data(), vectorInverses.data());
                EXPECT_EQ(vectorMeans, means) << length << " " << kind;
                EXPECT_EQ(vectorInverses, inverses) << length << " " << kind;
            }
            // A single window computed directly at the first, middle and last starts must match
            // the sliding sums bit for bit.
            for (const int32_t start : {0, (length - 300) / 2, length - 300}) {
                float mean = 0.0f;
                float inverse = 0.0f;
                kes::detail::WindowStatsAt(x.data(), start, mean, inverse);
                EXPECT_EQ(mean, means[static_cast<size_t>(start)]);
                EXPECT_EQ(inverse, inverses[static_cast<size_t>(start)]);
            }
        }
    }
}

TEST(PreciseScoreTest, VectorFinishingGivesTheScalarBits) {
    // The vector path divides by 300 as a product with the reciprocal and one fused correction; for every
    // dot product a window can have, that must be the rounded quotient.
    const float third = 1.0f / 300.0f;
    // Tries every dot from -300·128² to 300·128², about 9.8 million values. The inner fma gives
    // the exact remainder of product·300, and the outer fma adds its correction times the
    // reciprocal.
    for (int32_t dot = -300 * 128 * 128; dot <= 300 * 128 * 128; ++dot) {
        const auto value = static_cast<float>(dot);
        const float product = value * third;
        ASSERT_EQ(std::fma(std::fma(-product, 300.0f, value), third, product), value / 300.0f) << dot;
    }
    __builtin_cpu_init();
    // The loop above runs on any CPU; only the kernel comparison needs AVX-512.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) {
        GTEST_SKIP() << "no AVX-512";
    }
    // Lengths around the vector width, so both the vector body and the scalar tail are covered.
    for (const int lags : {1, 15, 16, 17, 338}) {
        std::mt19937 random(static_cast<unsigned>(lags));
        std::uniform_int_distribution<int32_t> dot(-300 * 128 * 128, 300 * 127 * 127);
        std::uniform_real_distribution<float> mean(-1.0f, 1.0f);
        std::uniform_real_distribution<float> inverse(1e-6f, 50.0f);
        std::vector<int32_t> dots(lags);
        std::vector<float> means(lags);
        std::vector<float> inverses(lags);
        std::vector<float> scalar(lags);
        for (int k = 0; k < lags; ++k) {
            // Every seventh lag takes a fixed extreme: even k takes -300·128², odd k takes
            // 300·127².
            dots[k] = k % 7 == 0 ? (k % 2 == 0 ? -300 * 128 * 128 : 300 * 127 * 127) : dot(random);
            means[k] = mean(random);
            inverses[k] = inverse(random);
            scalar[k] = mean(random);
        }
        // Both kernels start from identical copies, so comparing the arrays afterwards checks what
        // each one wrote, as well as the returned value.
        std::vector<float> vector = scalar;
        const float a = kes::detail::FinishCorrelationsDefault(dots.data(), means.data(), inverses.data(),
                                                               0.25f, 3.0f, scalar.data(), lags);
        const float b = kes::detail::FinishCorrelationsAvx512(dots.data(), means.data(), inverses.data(),
                                                              0.25f, 3.0f, vector.data(), lags);
        EXPECT_EQ(a, b) << lags;
        EXPECT_EQ(scalar, vector) << lags;
    }
}

// Generated collections in which some files are cuts, re-encodings or noisy copies of others, so that
// scores spread from unrelated to duplicate.
std::vector<kes::PreciseBands> GeneratedCollection(int files) {
    std::vector<kes::PreciseBands> collection;
    std::mt19937 random(77);
    std::uniform_int_distribution<int> length(300, 637);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int i = 0; i < files; ++i) {
        // Every fourth file, from index 3 on, copies collection[i/2]: file 3 copies 1, and file 7
        // copies 3, which is itself a copy. Files with i % 5 == 0 are uniform rather than walks.
        if (i % 4 != 3 || i == 0) {
            collection.push_back(RandomBands(length(random), static_cast<unsigned>(1000 + i), i % 5 != 0));
            continue;
        }
        // A copy of an earlier file, cut at the start and with a little noise.
        const kes::PreciseBands& source = collection[static_cast<size_t>(i / 2)];
        // The cut is i % 40, limited so that the copy keeps at least 300 values.
        const int64_t cut = std::min<int64_t>(source[0].size() - 300, i % 40);
        kes::PreciseBands copy;
        for (int b = 0; b < kes::kBandCount; ++b) {
            copy[b].resize(source[b].size() - cut);
            for (int64_t v = 0; v < copy[b].size(); ++v) {
                // Noise of ±6 is added and clamped to the int8 range.
                copy[b][v] = static_cast<int8_t>(std::clamp(source[b][v + cut] + noise(random), -128, 127));
            }
        }
        collection.push_back(std::move(copy));
    }
    return collection;
}

TEST(PreciseScoreTest, AllPairsScoreTheSameOnEveryKernelPath) {
    const auto collection = GeneratedCollection(200);
    std::vector<kes::PreparedFingerprint> prepared(collection.size());
    for (size_t i = 0; i < collection.size(); ++i) {
        ASSERT_EQ(kes::Precalculate(collection[i], prepared[i]), S_OK);
    }
    kes::PreciseWorkspace chosen;
    kes::PreciseWorkspace portable;
    // portable forces the plain kernels, and chosen uses whatever the CPU offers. Equal floats
    // prove the two paths agree.
    portable.portable = true;
    int high = 0;
    for (size_t i = 0; i < prepared.size(); ++i) {
        // As a compare job scores one file against all earlier ones: its statistics are kept in between.
        for (size_t j = 0; j < i; ++j) {
            const float fast = kes::CalculatePrecise(prepared[i], prepared[j], chosen);
            const float plain = kes::CalculatePrecise(prepared[i], prepared[j], portable);
            ASSERT_EQ(fast, plain) << i << " " << j;
            // Counts pairs scoring 0.3 or more.
            high += fast >= 0.3f ? 1 : 0;
        }
    }
    // The collection must hold duplicates, or the check says little about reported pairs.
    EXPECT_GT(high, 20);
}

TEST(PreciseScoreTest, KeptStatisticsFollowTheFirstFingerprintsValues) {
    // A workspace keeps the first fingerprint's statistics while its values stay the same; bands changed in
    // place (same addresses, as when a record's memory is reused) must not be scored with the old ones.
    auto a = RandomBands(637, 41, true);
    const auto b = RandomBands(500, 42, true);
    const auto c = RandomBands(637, 43, true);
    for (const bool portable : {false, true}) {
        kes::PreciseWorkspace kept;
        kept.portable = portable;
        // x is prepared once from a. The overwrite below changes a's values but not their
        // addresses.
        const kes::PreparedFingerprint x = Prepare(a);
        const float before = kes::CalculatePrecise(x, Prepare(b), kept);
        EXPECT_EQ(kes::CalculatePrecise(x, Prepare(b), kept), before);
        for (int band = 0; band < kes::kBandCount; ++band) {
            std::copy(c[band].begin(), c[band].end(), a[band].begin());
        }
        kes::PreciseWorkspace fresh;
        fresh.portable = portable;
        // The kept workspace must now score as a fresh one would for c against b, and differently
        // from before the overwrite.
        const float after = kes::CalculatePrecise(x, Prepare(b), kept);
        EXPECT_EQ(after, kes::CalculatePrecise(Prepare(c), Prepare(b), fresh));
        EXPECT_NE(after, before);
        // The other order, and a pair of other lengths in between, leave the results as they are.
        EXPECT_EQ(kes::CalculatePrecise(Prepare(b), x, kept),
                  kes::CalculatePrecise(Prepare(b), Prepare(c), fresh));
        EXPECT_EQ(kes::CalculatePrecise(x, Prepare(b), kept), after);
        // Restores a, so the portable pass starts from the same data.
        a = RandomBands(637, 41, true);
    }
}

TEST(PreciseScoreTest, ShiftedAudioScoresHighAndOtherAudioLow) {
    const size_t span = 1'323'000;
    // piece carries 44,100 extra samples, so each shift up to 44,100 still leaves a whole span of
    // 1,323,000. The earlier counts show a span of that length makes 637 values.
    const auto piece = kes::test::Music(span + 2 * 22'050, 21);
    const auto other = kes::test::Music(span, 22);
    const auto original = Analyse(std::vector<float>(piece.begin(), piece.begin() + span));
    for (size_t shift : {size_t{22'050}, size_t{33'075}, size_t{44'100}}) {
        const auto later = Analyse(std::vector<float>(piece.begin() + shift, piece.begin() + shift + span));
        // A shifted copy must score above 0.6 and give the same float in both orders. Unrelated
        // music must stay below 0.3.
        const float score = Score(original, later);
        EXPECT_GT(score, 0.6f) << shift;
        EXPECT_EQ(score, Score(later, original));
    }
    EXPECT_LT(Score(original, Analyse(other)), 0.3f);
}

} // namespace
