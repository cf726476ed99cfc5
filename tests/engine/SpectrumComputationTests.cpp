/*
 * Tests CSpectrumComputation in two ways: by calling Build directly on in-memory audio, and by
 * calling Start on files decoded through the installed wav plugin, then waiting on Finished.
 * Results are read only through ReadResult callbacks. CopyOf snapshots them into a Copy, so
 * results from separate builds can be compared for equality. The cases cover the hop derived from
 * size and overlap, bin levels of pure sines, independence from read block size, stop requests,
 * too-short audio, refused settings and undecodable files.
 */
#include "engine/spectrum/SpectrumComputation.h"
#include "platform/Text.h"
#include "tests/engine/SpectrumTestSupport.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/plugins/PluginTestSupport.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A copy of the vectors, to compare results of different builds.
struct Copy {
    std::vector<float> average[2];
    std::vector<float> maximum[2];
    uint32_t rate = 0;
    // The defaulted equality compares every float with ==, so two builds match only when they give
    // identical values, not merely close ones.
    bool operator==(const Copy&) const = default;
};

Copy CopyOf(const CSpectrumComputation& computation) {
    Copy copy;
    computation.ReadResult([&](const SpectrumResult& result) {
        for (int c = 0; c < 2; ++c) {
            copy.average[c].assign(result.average[c].begin(), result.average[c].end());
            copy.maximum[c].assign(result.maximum[c].begin(), result.maximum[c].end());
        }
        copy.rate = result.sampleRate;
    });
    return copy;
}

class SpectrumComputationTest : public PluginHostTest {};

TEST(SpectrumHop, FollowsTheOverlapAndRefusesHopsThatNeverAdvanceOrSkipPastTheFrame) {
    struct Case {
        int32_t size, overlap;
        bool accepted;
        int32_t hop;
    };
    // The accepted hops equal size × (100 − overlap) / 100 rounded up. For example, 4096 at 90 %
    // gives 409.6 → 410, and 32 at 90 % gives 3.2 → 4.
    const Case cases[] = {
        {4096, 50, true, 2048}, {4096, 0, true, 4096}, {4096, 90, true, 410},      {32, 90, true, 4},
        {4096, 95, true, 205},  {32, 99, true, 1},     // not in the list, still a usable hop
        {4096, 100, false, 0},                         // would never advance
        {32, 93, true, 3},      {4096, -10, false, 0}, // would drop more than the frame holds
        {4096, 250, false, 0},  {0, 50, false, 0},     {65536, INT_MAX, false, 0}, {65536, INT_MIN, false, 0},
    };
    for (const Case& c : cases) {
        // -7 is a sentinel: every refused case must leave hop untouched.
        int32_t hop = -7;
        EXPECT_EQ(CSpectrumComputation::ComputeHop(c.size, c.overlap, hop), c.accepted)
            << c.size << " at " << c.overlap << "%";
        EXPECT_EQ(hop, c.accepted ? c.hop : -7) << c.size << " at " << c.overlap << "%";
    }
}

TEST_F(SpectrumComputationTest, ASineOnABinCentreGivesHalfItsAmplitudeOnAverageAndAtMost) {
    const uint32_t rate = 44100;
    const int32_t size = 4096;
    const int bin = 100;
    // The tone sits exactly on bin 100, at 100 × 44100 / 4096 ≈ 1076.7 Hz, and lasts two seconds,
    // read in 4096-frame blocks.
    MemorySpectrumSource source({Sine(rate * 2, bin * double(rate) / size, rate, 1.0)}, rate, 4096);
    CSpectrumComputation computation;
    ASSERT_EQ(computation.Build(source, size, 50), S_OK);
    EXPECT_EQ(computation.State(), CSpectrumComputation::kReady);
    // A completed build closes its source exactly once.
    EXPECT_EQ(source.closes, 1);
    computation.ReadResult([&](const SpectrumResult& result) {
        ASSERT_EQ(result.Channels(), 1) << "a mono source leaves channel 2 empty";
        ASSERT_EQ(result.average[0].size(), size / 2 + 1);
        EXPECT_EQ(result.sampleRate, rate);
        // A unit-amplitude sine on a bin centre reads 0.5 in that bin. The average and the maximum
        // agree because every frame sees the same steady tone.
        EXPECT_NEAR(result.average[0][bin], 0.5f, 0.005f);
        EXPECT_NEAR(result.maximum[0][bin], 0.5f, 0.005f);
        EXPECT_NEAR(result.average[0][bin + 1], 0.25f, 0.005f) << "the Hann window's neighbour bin";
        EXPECT_LT(result.maximum[0][bin + 10], 1e-4f);
        // Bin 0 stays near zero because the sine has no constant part.
        EXPECT_LT(result.maximum[0][0], 1e-4f);
    });
}

TEST_F(SpectrumComputationTest, BlockSizesDoNotChangeTheResult) {
    const uint32_t rate = 22050;
    // Stereo, with a length that leaves a partial frame at the end.
    std::vector<float> left = Sine(30011, 1234.5, rate, 0.7);
    std::vector<float> right = Sine(30011, 440.0, rate, 0.3);
    for (size_t k = 0; k < right.size(); k += 97) {
        right[k] += 0.2f; // clicks, so the maxima differ from the averages
    }
    Copy first;
    // Block 1 feeds one frame per Read, 333 splits frames at odd boundaries, and 4096 delivers
    // more than one 1024-point frame per read. All three must give identical vectors.
    for (const uint32_t block : {1u, 333u, 4096u}) {
        MemorySpectrumSource source({left, right}, rate, block);
        CSpectrumComputation computation;
        ASSERT_EQ(computation.Build(source, 1024, 70), S_OK) << "block " << block;
        const Copy copy = CopyOf(computation);
        // 1024-point frames give 1024 / 2 + 1 = 513 bins per channel.
        ASSERT_EQ(copy.average[1].size(), 513u);
        if (block == 1) {
            first = copy;
        } else {
            EXPECT_TRUE(copy == first) << "block " << block;
        }
    }
}

TEST_F(SpectrumComputationTest, StoppingKeepsTheOldResultAndShowsNothingNew) {
    const uint32_t rate = 8000;
    CSpectrumComputation computation;
    MemorySpectrumSource full({Sine(rate, 1000, rate, 0.5), Sine(rate, 2000, rate, 0.5)}, rate, 512);
    ASSERT_EQ(computation.Build(full, 256, 50), S_OK);
    const Copy before = CopyOf(computation);

    MemorySpectrumSource stopped({Sine(rate * 4, 3000, rate, 0.9)}, rate, 512);
    // The stop is requested from inside the third Read, on the thread running Build, so the build
    // sees it mid-stream. The source holds 32000 frames, far more than three 512-frame blocks.
    stopped.AfterReads(3, [&] { computation.RequestStop(); });
    EXPECT_EQ(computation.Build(stopped, 256, 50), S_FALSE);
    EXPECT_EQ(computation.State(), CSpectrumComputation::kNone) << "the window shows its building text";
    EXPECT_EQ(stopped.closes, 1);
    EXPECT_TRUE(CopyOf(computation) == before) << "the previous vectors stay as they were";
}

TEST_F(SpectrumComputationTest, AudioShorterThanOneFrameGivesNoResult) {
    // 4095 samples are one short of the 4096-point frame, so no frame ever completes.
    MemorySpectrumSource source({Sine(4095, 440, 44100, 0.5)}, 44100, 1000);
    CSpectrumComputation computation;
    EXPECT_EQ(computation.Build(source, 4096, 50), S_FALSE);
    EXPECT_EQ(computation.State(), CSpectrumComputation::kNone);
    EXPECT_TRUE(CopyOf(computation).average[0].empty());
}

TEST_F(SpectrumComputationTest, UnusableSettingsAreRefusedWithAnEntry) {
    struct Case {
        int32_t size, overlap;
        const char* entry;
    };
    // An overlap of 100 % used to loop for ever and a negative one to overrun the frame buffer.
    const Case cases[] = {{4096, 100, "CSpectrumWnd::Thread:585 failed [-2147024809]"},
                          {4096, -10, "CSpectrumWnd::Thread:585 failed [-2147024809]"},
                          {3000, 50, "CSpectrumWnd::Thread:588 failed [-2147467259]"}};
    for (const Case& c : cases) {
        MemorySpectrumSource source({Sine(44100, 440, 44100, 0.5)}, 44100, 4096);
        CSpectrumComputation computation;
        // Each refused case returns a failure, leaves the state at kBuilding and writes a log
        // entry for the step that failed.
        EXPECT_LT(computation.Build(source, c.size, c.overlap), 0);
        EXPECT_EQ(computation.State(), CSpectrumComputation::kBuilding);
        EXPECT_NE(ReadLog().find(c.entry), std::string::npos) << c.entry;
    }
}

TEST_F(SpectrumComputationTest, TheThreadDecodesFilesAtTheirOwnRateAndChannels) {
    Install("wav");
    Load();
    const std::string stereo = WriteFile(
        "stereo.syn", Descriptor({"rate=48000", "channels=2", "ms=500", "freq=3000", "amplitude=1"}));
    const std::string mono = WriteFile("mono.syn", Descriptor({"rate=11025", "channels=1", "ms=500"}));
    CSpectrumComputation computation;
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(stereo), 1024, 50), S_OK);
    ASSERT_TRUE(WaitFor([&] { return computation.Finished(); }));
    ASSERT_EQ(computation.State(), CSpectrumComputation::kReady);
    computation.ReadResult([&](const SpectrumResult& result) {
        EXPECT_EQ(result.Channels(), 2);
        EXPECT_EQ(result.sampleRate, 48000u);
        // 3000 Hz is bin 64 of 1024 points at 48 kHz; int16 samples of full scale.
        EXPECT_NEAR(result.maximum[0][64], 0.5f, 0.01f);
        EXPECT_NEAR(result.maximum[1][64], 0.5f, 0.01f);
    });

    // The same object is started again. The mono file's 256-point frames give 256 / 2 + 1 = 129
    // bins, and the stereo result is replaced.
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(mono), 256, 0), S_OK);
    ASSERT_TRUE(WaitFor([&] { return computation.Finished(); }));
    ASSERT_EQ(computation.State(), CSpectrumComputation::kReady);
    computation.ReadResult([&](const SpectrumResult& result) {
        EXPECT_EQ(result.Channels(), 1) << "a mono file empties channel 2";
        EXPECT_EQ(result.average[0].size(), 129);
        EXPECT_EQ(result.sampleRate, 11025u);
    });

    // A file that no decoder opens fails without an entry and keeps the building state.
    const std::string logBefore = ReadLog();
    // Start returns S_OK even for a file that no decoder opens; the failure shows only in the
    // state once Finished is true.
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(WriteFile("notes.txt", "no audio here")), 256, 0), S_OK);
    ASSERT_TRUE(WaitFor([&] { return computation.Finished(); }));
    EXPECT_EQ(computation.State(), CSpectrumComputation::kBuilding);
    EXPECT_EQ(ReadLog().find("failed", logBefore.size()), std::string::npos);
    // 11025 is the mono build's rate, so the failed build changed neither the vectors nor the
    // rate.
    EXPECT_EQ(CopyOf(computation).rate, 11025u) << "the last result stays";
}

TEST_F(SpectrumComputationTest, StopEndsALongBuildAtOnce) {
    Install("wav");
    Load();
    // An hour of audio in small blocks: only a stop ends this build in time.
    const std::string path =
        WriteFile("long.syn", Descriptor({"rate=44100", "channels=2", "frames=158760000", "block=64"}));
    CSpectrumComputation computation;
    ASSERT_EQ(computation.Start(kes::Utf8ToUtf16(path), 4096, 50), S_OK);
    // Waiting for progress ensures the thread is reading before Stop is called.
    ASSERT_TRUE(WaitFor([&] { return computation.ProgressMs() > 0; }))
        << "progress is reported while reading";
    computation.Stop();
    // Stop returns with the computation already finished and the state back at kNone, without the
    // rest of the hour being read.
    EXPECT_TRUE(computation.Finished());
    EXPECT_EQ(computation.State(), CSpectrumComputation::kNone);
}

} // namespace
