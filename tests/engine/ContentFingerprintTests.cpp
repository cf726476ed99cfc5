/*
 * Checks LoadSound, which reads a source block by block, cuts the sound at its onset and fails on
 * short or silent input. It also checks the FFT deflection and skeleton computed from the loaded
 * samples. VectorSource feeds a vector in blocks of a chosen size and counts both the samples it
 * delivered and any reads attempted after its end. That count shows where loading stopped.
 */
#include "engine/fingerprint/ContentFingerprint.h"
#include "tests/engine/TestAudio.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using kes::test::VectorSource;

// 661,500 samples is the threshold the test's name stands for: one sample fewer fails, as do 100
// samples.
TEST(LoadSoundTest, NeedsThirtySecondsOfSound) {
    struct Case {
        size_t samples;
        HResult expected;
    };
    for (const Case& c : {Case{661'499, E_FAIL}, Case{661'500, S_OK}, Case{100, E_FAIL}}) {
        // A steady square wave has its steepest rise at the very first half second, so nothing is cut.
        VectorSource source(kes::test::Square(c.samples, 0.5f));
        CAlignedVector samples;
        EXPECT_EQ(kes::LoadSound(source, samples), c.expected) << c.samples;
        if (c.expected == S_OK) {
            // On success nothing was cut or padded, so the output is exactly as long as the input.
            EXPECT_EQ(samples.size(), static_cast<int64_t>(c.samples));
        }
    }
}

// Both all-zero input and a very quiet steady wave must fail as silence.
TEST(LoadSoundTest, SilenceFails) {
    VectorSource silent(std::vector<float>(1'400'000, 0.0f));
    CAlignedVector samples;
    EXPECT_EQ(kes::LoadSound(silent, samples), E_FAIL);
    VectorSource whisper(kes::test::Square(1'400'000, 5e-7f));
    EXPECT_EQ(kes::LoadSound(whisper, samples), E_FAIL);
}

TEST(LoadSoundTest, CutsAtTheOnsetAndRefills) {
    // 5 s of digital silence, then 65 s at a steady level: the steepest rise ends half a second after the
    // loud start, and the half second before it is kept.
    std::vector<float> sound(110'250, 0.0f);
    // The loud part is sized so that the whole sound is 1,543,500 samples, well past the loaded
    // length.
    const auto loud = kes::test::Square(1'543'500 - 110'250, 0.5f);
    sound.insert(sound.end(), loud.begin(), loud.end());
    // 3000 divides the 1,323,000-sample mark. With the others the first fill drops the rest of the block
    // across the mark, so the refill goes on from the block after it.
    for (const int32_t block : {3000, 4096, 7919}) {
        SCOPED_TRACE(block);
        VectorSource source(sound, block);
        CAlignedVector samples;
        ASSERT_EQ(kes::LoadSound(source, samples), S_OK);
        ASSERT_EQ(samples.size(), kes::kMaxSamples);
        const auto mark = static_cast<size_t>(kes::kMaxSamples);
        // The first fill reads whole blocks until it reaches the mark, so it ends at the mark
        // rounded up to a block boundary. For a mark of 10 and blocks of 4, (10 + 3) / 4 * 4 = 12,
        // and the refill resumes there.
        const size_t firstFill = (mark + block - 1) / block * block;
        const size_t kept = mark - 110'250;
        // The kept part is the sound from the onset up to the mark. Everything after it is the
        // refill, taken from the end of the first fill on, so the samples between the mark and
        // that boundary are dropped.
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + kept, sound.begin() + 110'250));
        EXPECT_TRUE(std::equal(samples.begin() + kept, samples.end(), sound.begin() + firstFill));
        EXPECT_EQ(source.readsAfterEnd(), 0);
    }
}

// A sound loud from its first sample is not cut. The output is the first kMaxSamples samples, and
// delivered() proves that reading stopped with the block that crossed the mark.
TEST(LoadSoundTest, TheBlockAcrossTheMarkIsCutAndReadingStops) {
    const auto sound = kes::test::Square(1'500'000, 0.5f);
    for (const int32_t block : {4410, 4096, 7919}) {
        SCOPED_TRACE(block);
        VectorSource source(sound, block);
        CAlignedVector samples;
        ASSERT_EQ(kes::LoadSound(source, samples), S_OK);
        ASSERT_EQ(samples.size(), kes::kMaxSamples);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), sound.begin()));
        const auto blocks = (static_cast<size_t>(kes::kMaxSamples) + block - 1) / block;
        EXPECT_EQ(source.delivered(), blocks * block) << "read on after the block that reached the mark";
    }
}

TEST(LoadSoundTest, NonFiniteSamplesCountAsSilence) {
    auto sound = kes::test::Square(1'400'000, 0.5f);
    for (size_t i = 0; i < sound.size(); i += 997) {
        // Every 997th sample becomes NaN, +infinity or -infinity in turn, by its index modulo 3.
        sound[i] = i % 3 == 0 ? NAN : (i % 3 == 1 ? INFINITY : -INFINITY);
    }
    VectorSource source(sound, 4096);
    CAlignedVector samples;
    ASSERT_EQ(kes::LoadSound(source, samples), S_OK);
    // The loaded samples hold only finite values, and so do the spectrum, the deflection and the
    // skeleton computed from them.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); }));
    CAlignedVector spectrum, deflection, skeleton;
    ASSERT_EQ(kes::CalculateFFTDeflection(samples, spectrum, deflection), S_OK);
    ASSERT_EQ(kes::CalculateSkeleton(samples, skeleton), S_OK);
    for (const CAlignedVector* v : {&spectrum, &deflection, &skeleton}) {
        EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](float x) { return std::isfinite(x); }));
    }
}

TEST(LoadSoundTest, WithoutOnsetCutsAtTheFirstSampleAboveATenthOfTheMean) {
    // A slow fade-in from near silence never rises by a third of the mean level within half a second.
    const size_t n = 1'543'500;
    std::vector<float> sound = kes::test::Noise(n, 11, 1.0f);
    for (size_t i = 0; i < n; ++i) {
        // A linear ramp from zero to full scale over the whole sound.
        sound[i] *= static_cast<float>(i) / static_cast<float>(n);
    }
    // The reference level is a tenth of the mean absolute value over the first kMaxSamples input
    // samples, summed in double. first is the index of the first sample above that level.
    double absolute = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(kes::kMaxSamples); ++i) {
        absolute += std::fabs(sound[i]);
    }
    const float level = 0.1f * static_cast<float>(absolute / static_cast<double>(kes::kMaxSamples));
    const auto first = static_cast<size_t>(
        std::find_if(sound.begin(), sound.end(), [&](float x) { return x > level; }) - sound.begin());
    // A cut at index 0 would not tell the cut apart from no cut at all.
    ASSERT_GT(first, 0u);

    VectorSource source(sound);
    CAlignedVector samples;
    ASSERT_EQ(kes::LoadSound(source, samples), S_OK);
    ASSERT_EQ(samples.size(), kes::kMaxSamples);
    // The output is the contiguous stretch that starts at the first sample above the level.
    EXPECT_EQ(samples[0], sound[first]);
    EXPECT_EQ(samples[kes::kMaxSamples - 1], sound[first + kes::kMaxSamples - 1]);
}

TEST(LoadSoundTest, ShortFileAfterTheCutFailsWithoutReadingPastTheEnd) {
    std::vector<float> sound(110'250, 0.0f);
    // After the five seconds of silence are cut, one sample short of the threshold remains.
    const auto loud = kes::test::Square(661'499, 0.5f);
    sound.insert(sound.end(), loud.begin(), loud.end());
    VectorSource source(sound);
    CAlignedVector samples;
    EXPECT_EQ(kes::LoadSound(source, samples), E_FAIL);
    // Exactly one read hit the end, and loading failed then without trying again.
    EXPECT_EQ(source.readsAfterEnd(), 1);
}

// Frames are 2048 samples long and do not overlap: 322 full frames take 659,456 samples, and the
// 323rd holds the remaining 2,044.
TEST(ContentFingerprintTest, FrameCountOfThirtySeconds) {
    // 661,500 ones: 323 frames, the last of 2044 samples and 4 zeros, so bin 0 averages 661,500 / 323 frames.
    CAlignedVector samples;
    ASSERT_TRUE(samples.resize(kes::kMaxSamples));
    std::fill(samples.begin(), samples.end(), 1.0f);
    CAlignedVector spectrum;
    CAlignedVector deflection;
    ASSERT_EQ(kes::CalculateFFTDeflection(samples, spectrum, deflection), S_OK);
    ASSERT_EQ(spectrum.size(), 2048);
    ASSERT_EQ(deflection.size(), 10);
    EXPECT_EQ(spectrum[0], 661'500.0f / (2048.0f * 323.0f));
    // Only the first nine of the ten deflection values are checked.
    for (int t = 0; t < 9; ++t) {
        EXPECT_NEAR(deflection[t], 1.0f, 1e-5f) << t; // identical stretches
    }
}

TEST(ContentFingerprintTest, DeflectionFollowsChangeBetweenStretches) {
    CAlignedVector samples;
    const auto music = kes::test::Music(661'500, 5);
    ASSERT_TRUE(samples.assign(music.data(), static_cast<int64_t>(music.size())));
    CAlignedVector spectrum;
    CAlignedVector deflection;
    ASSERT_EQ(kes::CalculateFFTDeflection(samples, spectrum, deflection), S_OK);
    // Changing music keeps every deflection strictly between -1 and just under 1.
    for (int t = 0; t < 10; ++t) {
        EXPECT_GT(deflection[t], -1.0f);
        EXPECT_LT(deflection[t], 0.9999f) << t;
    }

    // Up to 11 frames' worth: no stretches to compare.
    ASSERT_TRUE(samples.resize(22'528));
    ASSERT_EQ(kes::CalculateFFTDeflection(samples, spectrum, deflection), S_OK);
    EXPECT_TRUE(std::all_of(deflection.begin(), deflection.end(), [](float d) { return d == 0.0f; }));
    ASSERT_TRUE(samples.resize(2047));
    EXPECT_EQ(kes::CalculateFFTDeflection(samples, spectrum, deflection), E_FAIL);
    EXPECT_EQ(kes::CalculateSkeleton(samples, spectrum), E_FAIL);
}

// The skeleton has 100 segments of 6615 samples over at most the first 661,500 samples. Each
// segment holds the standard deviation of its samples, divided by their count, not by count minus
// one. With 330,000 samples, segment 49 covers 324,135 to 330,000 only, and segments 50 to 99 are
// zero.
TEST(ContentFingerprintTest, SkeletonSegments) {
    for (size_t n : {size_t{661'500}, size_t{1'000'000}, size_t{330'000}}) {
        const auto noise = kes::test::Noise(n, 3, 0.8f);
        CAlignedVector samples;
        ASSERT_TRUE(samples.assign(noise.data(), static_cast<int64_t>(n)));
        CAlignedVector skeleton;
        ASSERT_EQ(kes::CalculateSkeleton(samples, skeleton), S_OK);
        ASSERT_EQ(skeleton.size(), 100);
        const size_t e = std::min<size_t>(n, 661'500);
        for (size_t s = 0; s < 100; ++s) {
            const size_t first = s * 6615;
            if (first >= e) {
                EXPECT_EQ(skeleton[static_cast<int64_t>(s)], 0.0f) << n << " segment " << s;
                continue;
            }
            const size_t last = std::min(first + 6615, e);
            double sum = 0.0;
            double squares = 0.0;
            for (size_t i = first; i < last; ++i) {
                sum += noise[i];
                squares += static_cast<double>(noise[i]) * noise[i];
            }
            const double count = static_cast<double>(last - first);
            // The variance is the mean of squares minus the squared mean, computed in double.
            const double expected = std::sqrt(squares / count - (sum / count) * (sum / count));
            EXPECT_NEAR(skeleton[static_cast<int64_t>(s)], expected, 1e-4) << n << " segment " << s;
        }
    }
}

} // namespace
