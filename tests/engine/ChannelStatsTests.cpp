/*
 * These tests check ChannelStats, which takes a channel's float samples through Init, any number
 * of Feed calls and Finish, then reports clipping runs, silence gaps, peak, mean, smallest step,
 * frame count, highest frequency and two 32-byte band pictures. Each test builds its signal with
 * small generators (a sine, a 16-bit quantised sine, a square-like loud stretch, zeros) and feeds
 * it in blocks, so results that span block edges are checked too. The analyser borrows a CFFT
 * owned by the fixture, which is set up once per test at ChannelStats::kFrameLength.
 */
#include "engine/analysis/ChannelStats.h"
#include "engine/dsp/FFT.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

class ChannelStatsTest : public ::testing::Test {
protected:
    // The transform must be ready before any ChannelStats is built, because each one is given only
    // a pointer to it; Init returning 0 means success.
    void SetUp() override { ASSERT_EQ(m_transform.Init(ChannelStats::kFrameLength), 0); }

    // Feeds `signal` in blocks of `block` and finishes.
    void Run(ChannelStats& stats, const std::vector<float>& signal, size_t block = 4096) {
        ASSERT_EQ(stats.Init(), 0);
        // The last block may be shorter: 10000 samples in blocks of 4096 go in as 4096, 4096 and
        // 1808.
        for (size_t at = 0; at < signal.size(); at += block) {
            stats.Feed(signal.data() + at, static_cast<uint32_t>(std::min(block, signal.size() - at)));
        }
        stats.Finish();
    }

    CFFT m_transform;
};

std::vector<float> Sine(uint32_t rate, double freq, double amplitude, size_t n) {
    std::vector<float> v(n);
    for (size_t k = 0; k < n; ++k) {
        // At rate 44100 and 441 Hz one period is exactly 100 samples, which keeps the clipping
        // test's blocks predictable.
        v[k] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * k / rate));
    }
    return v;
}

// +-amplitude, changing sign every 7 samples: a steady level.
void AppendLoud(std::vector<float>& v, size_t n, float amplitude = 0.5f) {
    for (size_t k = 0; k < n; ++k) {
        // Samples 0..6 are positive and 7..13 negative, so one period spans 14 samples at a
        // constant magnitude.
        v.push_back((k / 7) % 2 == 0 ? amplitude : -amplitude);
    }
}

void AppendSilence(std::vector<float>& v, size_t n) {
    v.insert(v.end(), n, 0.0f);
}

TEST_F(ChannelStatsTest, ClippingRunsCountFromTheThirdSampleNearTheLatestClearPeak) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> laterRuns; // each run is fed after a quiet stretch
        uint32_t clips;
    };
    const std::vector<Case> cases = {
        {"one run of five at a new peak", {{0.9f, 0.9f, 0.9f, 0.9f, 0.9f}}, 3},
        {"a run of two never clips", {{0.9f, 0.9f}}, 0},
        {"two runs at the same level add up", {{0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0.9f, 0.9f}}, 5},
        {"a clearly louder run starts anew",
         {{0.8f, 0.8f, 0.8f, 0.8f, 0.8f}, {0.95f, 0.95f, 0.95f, 0.95f}},
         2},
        {"values within the tolerance join the run", {{0.90001f, 0.9f, 0.9f, 0.89999f, 0.9f}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first block settles the smallest step (0.5 peak); later blocks use five such steps.
        ChannelStats stats(44100, &m_transform);
        ASSERT_EQ(stats.Init(), 0);
        const std::vector<float> first = Sine(44100, 441, 0.5, 4096);
        stats.Feed(first.data(), 4096);
        for (const auto& run : c.laterRuns) {
            // The 0.3 sines around each run stay below the run and below the first block's 0.5
            // peak, so they never extend a run.
            std::vector<float> block = Sine(44100, 441, 0.3, 100);
            block.insert(block.end(), run.begin(), run.end());
            const std::vector<float> after = Sine(44100, 441, 0.3, 100);
            block.insert(block.end(), after.begin(), after.end());
            stats.Feed(block.data(), static_cast<uint32_t>(block.size()));
        }
        stats.Finish();
        EXPECT_EQ(stats.Clips(), c.clips);
        // The peak is the first value of the last run; in the tolerance case that is 0.90001, the
        // largest sample.
        EXPECT_FLOAT_EQ(stats.Peak(), c.laterRuns.back().front());
    }
}

// A 16-bit sine, as a decoder hands it over.
std::vector<float> QuantisedSine(uint32_t rate, double freq, double amplitude, size_t n,
                                 double clipAt = 1.0) {
    std::vector<float> v = Sine(rate, freq, amplitude, n);
    for (float& x : v) {
        // A sample is clamped, scaled by 32767 and divided by 32768, so full scale becomes
        // 32767/32768. With amplitude 2 and clipAt 1, every sample where the sine exceeds half its
        // amplitude lands on that flat top.
        x = static_cast<float>(std::round(std::clamp<double>(x, -clipAt, clipAt) * 32767.0) / 32768.0);
    }
    return v;
}

TEST_F(ChannelStatsTest, TheFirstBlockCountsOnlyRealClipping) {
    // Before any step is known the block's own smallest step sets the tolerance, so the opening block of
    // a clean file is not counted whole, while flat tops are still found there.
    struct Case {
        const char* name;
        std::vector<float> signal;
        size_t block;
        uint32_t minClips;
        uint32_t maxClips;
    };
    // For amplitude 2, |sin| > 0.5 for two thirds of each period, so about 667 of 1000 samples sit
    // on flat tops, inside the 400..1000 bounds.
    const std::vector<Case> cases = {
        {"a clean sine in one block", QuantisedSine(44100, 1000, 0.5, 1000), 1000, 0, 0},
        {"a clean sine whose loudest sample is in the first block", QuantisedSine(44100, 1000, 0.9, 44100),
         1024, 0, 0},
        {"an overdriven sine in one block", QuantisedSine(44100, 1000, 2.0, 1000, 1.0), 1000, 400, 1000},
        {"an overdriven sine over many blocks", QuantisedSine(44100, 1000, 2.0, 44100, 1.0), 1024, 20000,
         44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelStats stats(44100, &m_transform);
        Run(stats, c.signal, c.block);
        EXPECT_GE(stats.Clips(), c.minClips);
        EXPECT_LE(stats.Clips(), c.maxClips);
    }
}

TEST_F(ChannelStatsTest, SilenceGapsCountOnlyWhenSoundReturnsAfterLoudThenQuiet) {
    constexpr uint32_t kRate = 1000; // five-second halves of 5000 values
    struct Case {
        const char* name;
        std::vector<std::pair<bool, double>> parts; // loud?, seconds
        uint32_t gaps;
    };
    const std::vector<Case> cases = {
        {"loud, silent, loud, silent", {{true, 12}, {false, 8}, {true, 12}, {false, 8}}, 1},
        {"loud only", {{true, 30}}, 0},
        {"silence at the start and the end", {{false, 8}, {true, 15}, {false, 8}}, 0},
        {"two gaps", {{true, 12}, {false, 8}, {true, 12}, {false, 8}, {true, 12}}, 2},
        {"a one-second dip is no gap", {{true, 12}, {false, 1}, {true, 12}}, 0},
        {"shorter than the ten-second window", {{true, 3}, {false, 3}, {true, 3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal;
        for (const auto& [loud, seconds] : c.parts) {
            // At 1000 samples a second, 12 seconds become 12000 samples.
            const auto n = static_cast<size_t>(seconds * kRate);
            loud ? AppendLoud(signal, n) : AppendSilence(signal, n);
        }
        ChannelStats stats(kRate, &m_transform);
        // Blocks of 1000 feed one second per call.
        Run(stats, signal, 1000);
        EXPECT_EQ(stats.Gaps(), c.gaps);
    }
}

TEST_F(ChannelStatsTest, StepAndMeanAcrossBlocks) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> blocks;
        float step;
        float mean;
    };
    // In "the step between blocks counts", the steps are 0.25, then 0.05 across the block edge
    // (0.25 to 0.2), then 0.4, giving 0.05; the mean is 1.55 / 4 = 0.3875. With no values or one
    // value the step stays at 1.
    const std::vector<Case> cases = {
        {"nothing fed", {}, 1.0f, 0.0f},
        {"repeats are no step", {{0.5f, 0.5f, 0.25f, -0.25f, 0.125f}}, 0.25f, 0.225f},
        {"the step between blocks counts", {{0.5f, 0.25f}, {0.2f, 0.6f}}, 0.05f, 0.3875f},
        {"a negative offset", {{-0.5f, -0.75f, -0.5f, -0.75f}}, 0.25f, -0.625f},
        {"one value has no step", {{0.3f}}, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelStats stats(8000, &m_transform);
        ASSERT_EQ(stats.Init(), 0);
        for (const auto& block : c.blocks) {
            stats.Feed(block.data(), static_cast<uint32_t>(block.size()));
        }
        stats.Finish();
        EXPECT_NEAR(stats.SmallestStep(), c.step, 1e-6);
        EXPECT_NEAR(stats.Mean(), c.mean, 1e-6);
    }
}

TEST_F(ChannelStatsTest, ShorterThanOneFrameReportsHalfTheRateAndEmptyPictures) {
    ChannelStats stats(44100, &m_transform);
    // 4095 samples are one short of the 4096-sample frame these tests assume, so no frame forms
    // and the highest frequency falls back to 44100 / 2.
    Run(stats, Sine(44100, 1000, 0.5, 4095));
    EXPECT_EQ(stats.Frames(), 0u);
    EXPECT_EQ(stats.HighestFrequency(), 22050u);
    uint8_t average[32], peak[32];
    stats.Pictures(average, peak);
    EXPECT_EQ(std::count(average, average + 32, 0), 32);
    EXPECT_EQ(std::count(peak, peak + 32, 0), 32);
}

TEST_F(ChannelStatsTest, DigitalSilence) {
    ChannelStats stats(8000, &m_transform);
    // Twelve seconds of zeros give no peak, no step (so the default of 1 stays) and nothing the
    // gap rule can count.
    Run(stats, std::vector<float>(8000 * 12, 0.0f));
    EXPECT_EQ(stats.HighestFrequency(), 0u);
    EXPECT_EQ(stats.Gaps(), 0u);
    EXPECT_EQ(stats.Peak(), 0.0f);
    EXPECT_EQ(stats.Mean(), 0.0f);
    EXPECT_EQ(stats.SmallestStep(), 1.0f);
    // Silence is not clipping.
    EXPECT_EQ(stats.Clips(), 0u);
    uint8_t average[32], peak[32];
    stats.Pictures(average, peak);
    EXPECT_EQ(std::count(average, average + 32, 0), 32);
    EXPECT_EQ(std::count(peak, peak + 32, 0), 32);
}

TEST_F(ChannelStatsTest, SineHighestFrequencyIsJustAboveItsTone) {
    for (double freq : {1000.0, 5000.0, 15000.0}) {
        SCOPED_TRACE(freq);
        ChannelStats stats(44100, &m_transform);
        // Two seconds give (88200 - 4096) / 2048 + 1 = 42 whole frames, which is more than 40; the
        // 150 Hz margin is about 14 bins of 44100 / 4096 Hz.
        Run(stats, Sine(44100, freq, 0.5, 44100 * 2), 1152);
        EXPECT_GT(stats.Frames(), 40u);
        EXPECT_GE(stats.HighestFrequency(), freq);
        EXPECT_LE(stats.HighestFrequency(), freq + 150);
    }
}

TEST_F(ChannelStatsTest, FramesOverlapByHalf) {
    ChannelStats stats(8000, &m_transform);
    // 10340 samples hold frames starting at 0, 2048, 4096 and 6144; a fifth, starting at 8192,
    // would need 12288 samples. Blocks of 333 make frames span Feed calls.
    Run(stats, Sine(8000, 500, 0.5, 4096 + 2048 * 3 + 100), 333);
    EXPECT_EQ(stats.Frames(), 4u);
}

TEST(PictureByteTest, FloorAndClampKeepBandsFromWrapping) {
    struct Case {
        const char* name;
        float sum;
        uint8_t byte;
    };
    // Here 64 × 10^(dB/20) stands for a level: -150 dB maps to 0, -75 dB to 127 and 0 dB to 255.
    // Louder sums clamp at 255, and tiny or zero sums floor at 0 instead of wrapping.
    const Case cases[] = {
        {"empty band", 0.0f, 0},
        {"below the silence threshold", 1e-9f, 0},
        {"just above it, below -150 dB", 1e-7f, 0},
        {"-150 dB", 64.0f * 3.1622776e-8f, 0},
        {"-75 dB", 64.0f * 1.7782794e-4f, 127},
        {"0 dB", 64.0f, 255},
        {"+40 dB", 6400.0f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureByte(c.sum), c.byte);
    }
}

TEST_F(ChannelStatsTest, NearlySilentBandsAreDrawnEmpty) {
    ChannelStats stats(44100, &m_transform);
    Run(stats, Sine(44100, 1000, 0.5, 44100));
    uint8_t average[32], peak[32];
    stats.Pictures(average, peak);
    // The tone's band (bins 64..127 hold 689..1378 Hz) is the loudest; the top band is only leakage.
    EXPECT_EQ(std::max_element(peak, peak + 32) - peak, 1);
    // The tone's band must stand well above the leakage limit that the top band stays under.
    EXPECT_GT(peak[1], 150);
    EXPECT_LT(peak[31], 60);
    EXPECT_LT(average[31], 60);
}

} // namespace
