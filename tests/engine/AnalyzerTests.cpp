/*
 * Drives CAnalyzer::Process over files read through the installed wav plugin, most of them ".syn"
 * descriptors that stand for generated signals, and checks the AnalysisData each one produces.
 * Each result reaches RecordingSink through the owner, status refreshes go to RecordingStatus, and
 * done and queued counts go to CEngineCounters. The stereo test rebuilds its expected values from
 * ChannelStats run on each channel alone, which ties the rules for combining channels to that
 * class. Other tests cover the bit-rate choice, files that give no record, the stopping flag and
 * the ignore list kept in the data folder.
 */
#include "engine/analysis/Analyzer.h"
#include "engine/analysis/ChannelStats.h"
#include "engine/ports/EngineCounters.h"
#include "engine/ports/StatusNotifier.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "plugins/Decoders.h"
#include "tests/plugins/PluginTestSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The general failure code, returned here by every refused, ignored or undecodable file.
constexpr HResult kFail = static_cast<HResult>(0x80004005u);

class RecordingSink final : public IAnalysisSink {
public:
    HResult AddResult(const AnalysisResult& record) override {
        // Locked so that concurrent calls cannot interleave their pushes; the tests read records
        // only after Process has returned.
        std::lock_guard<std::mutex> hold(m_mutex);
        records.push_back(record);
        return 0;
    }
    std::vector<AnalysisResult> records;

private:
    std::mutex m_mutex;
};

// The frame's status refresh: counts the refreshes asked for.
class RecordingStatus final : public IStatusNotifier {
public:
    std::atomic<int32_t>& StatusPendingFlag() override { return pending; }
    void PostUpdateStatus() override { ++posts; }
    // The analyzer posts only while this flag is clear and raises it when it posts; a test sets it
    // back to 0 to act as the frame's finished refresh.
    std::atomic<int32_t> pending{0};
    int posts = 0;
};

class AnalyzerTest : public PluginHostTest {
protected:
    void SetUp() override {
        // The context keeps references to the owner, the stopping flag and the decoders, so it is
        // built only after all three are set up.
        PluginHostTest::SetUp();
        Install("wav");
        Load();
        m_owner.analysis = &m_sink;
        m_owner.status = &m_status;
        m_decoders = std::make_unique<CDecoders>();
        m_context = std::make_unique<AnalyzerContext>(m_owner, m_stopping, *m_decoders);
    }
    void TearDown() override {
        // Released before the decoders it refers to, and both are released before the plugin host
        // is torn down.
        m_context.reset();
        m_decoders.reset();
        PluginHostTest::TearDown();
    }

    HResult Analyse(const std::string& path) { return m_analyzer.Process(*m_context, Wide(path)); }

    // The one record the last analysis produced.
    const AnalysisData& Only() {
        // Expects exactly one record and returns the last one's data, so callers clear the sink
        // before each analysis.
        EXPECT_EQ(m_sink.records.size(), 1u);
        return m_sink.records.back().data;
    }

    RecordingSink m_sink;
    RecordingStatus m_status;
    std::atomic<bool> m_stopping{false};
    EngineOwner m_owner;
    CEngineCounters m_counters;
    // Declared after m_counters, so the counters already exist when the analyzer is built with
    // them.
    CAnalyzer m_analyzer{m_counters};
    std::unique_ptr<CDecoders> m_decoders;
    std::unique_ptr<AnalyzerContext> m_context;
};

TEST_F(AnalyzerTest, SynthesisedFilesGivePlausibleRatingInputs) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        float minClips, maxClips;
        float minHighest, maxHighest;
    };
    // 5 s of stereo 44.1 kHz 16-bit in blocks of 1152 frames, as a typical lossy decoder hands them out.
    // Clean files count no clipping, also in their first block.
    const std::vector<std::string> common = {"rate=44100", "channels=2", "ms=5000", "block=1152"};
    // There are 5 s × 44100 × 2 = 441000 samples. At amplitude 2, |2 sin| is above 1 for two
    // thirds of them, about 294000, which lies inside 250000 to 300000. Clipped signals may reach
    // the 22050 Hz top of the band, so only their lower bound on the highest frequency is tight.
    const std::vector<Case> cases = {
        {"clean sine", {"signal=sine", "freq=1000", "amplitude=0.5"}, 0, 0, 1000, 1100},
        {"clipped sine", {"signal=sine", "freq=1000", "amplitude=2"}, 250000, 300000, 1000, 22050},
        {"clipped at 0.7",
         {"signal=sine", "freq=1000", "amplitude=1", "clip=0.7"},
         100000,
         300000,
         1000,
         22050},
        {"full-band noise", {"signal=noise", "amplitude=0.3"}, 0, 0, 20000, 22050},
        {"noise low-passed at 4 kHz", {"signal=noise", "amplitude=0.9", "lowpass=4000"}, 0, 0, 3500, 6000},
        {"noise low-passed at 11 kHz",
         {"signal=noise", "amplitude=0.6", "lowpass=11000"},
         0,
         0,
         10500,
         13000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys = common;
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        m_sink.records.clear();
        ASSERT_EQ(Analyse(WriteFile("file.syn", Descriptor(keys))), 0);
        const AnalysisData& d = Only();
        // Prints the measured values of each case; the checks below do not depend on the printed
        // values.
        std::printf("%-28s clipping %8.0f  highest %6.0f Hz  max %.4f  step %.3g  mean %.3g\n", c.name,
                    d.clipping, d.highestFrequency, d.maxLevel, d.smallestStep, d.meanLevel);
        EXPECT_GE(d.clipping, c.minClips);
        EXPECT_LE(d.clipping, c.maxClips);
        EXPECT_GE(d.highestFrequency, c.minHighest);
        EXPECT_LE(d.highestFrequency, c.maxHighest);
        EXPECT_EQ(d.durationMs, 5000u);
        EXPECT_EQ(d.sampleRate, 44100u);
        EXPECT_EQ(d.channels, 2);
        EXPECT_EQ(d.sampleType, 1);
        // Analysis alone gives no rating, so it stays at the AnalysisData default of -1.
        EXPECT_EQ(d.rating, -1.0f);
        EXPECT_EQ(d.silence, 0.0f);
    }
}

TEST_F(AnalyzerTest, DigitalSilenceAndAFileShorterThanOneFrame) {
    ASSERT_EQ(Analyse(WriteFile("silence.syn", Descriptor({"channels=1", "signal=silence", "ms=3000"}))), 0);
    const AnalysisData silence = Only();
    EXPECT_EQ(silence.highestFrequency, 0.0f);
    EXPECT_EQ(silence.maxLevel, 0.0f);
    EXPECT_EQ(silence.channels, 1);
    // Silence is not clipping.
    EXPECT_EQ(silence.clipping, 0.0f);

    m_sink.records.clear();
    // With no rate key the duration shows 44100 Hz: 1000 frames last 1000 × 1000 / 44100 = 22 ms
    // in whole milliseconds. Being shorter than one frame, the file reports 22050 Hz, the top of
    // the band, and both pictures stay zero.
    ASSERT_EQ(Analyse(WriteFile("short.syn", Descriptor({"frames=1000", "freq=3000"}))), 0);
    const AnalysisData& brief = Only();
    EXPECT_EQ(brief.highestFrequency, 22050.0f);
    EXPECT_EQ(brief.durationMs, 1000u * 1000 / 44100);
    EXPECT_EQ(brief.averagePicture, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(brief.peakPicture, (std::array<uint8_t, 32>{}));
}

TEST_F(AnalyzerTest, StereoCombinesTheChannelsAndMonoUsesOnlyTheFirst) {
    // Left: 1 kHz at 0.9; right: 3 kHz at 0.5 with a small offset; float WAV, read in blocks of 1024.
    constexpr uint32_t kRate = 22050;
    constexpr size_t kFrames = kRate * 3;
    std::vector<float> left(kFrames), right(kFrames);
    std::vector<double> interleaved;
    for (size_t k = 0; k < kFrames; ++k) {
        left[k] = static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * 1000 * k / kRate));
        right[k] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 3000 * k / kRate) + 0.01);
        interleaved.push_back(left[k]);
        interleaved.push_back(right[k]);
    }
    ASSERT_EQ(Analyse(WriteFile("stereo.wav", WavBytes(kSampleFloat, 2, kRate, interleaved))), 0);
    const AnalysisData stereo = Only();

    CFFT transform;
    ASSERT_EQ(transform.Init(4096), 0);
    // Feeds each channel alone to ChannelStats in the same 1024-frame blocks the WAV is read in,
    // with a 4096-point transform, so the comparisons below can be exact.
    auto reference = [&](const std::vector<float>& channel, ChannelStats& stats) {
        ASSERT_EQ(stats.Init(), 0);
        for (size_t at = 0; at < channel.size(); at += 1024) {
            stats.Feed(channel.data() + at,
                       static_cast<uint32_t>(std::min<size_t>(1024, channel.size() - at)));
        }
        stats.Finish();
    };
    ChannelStats l(kRate, &transform), r(kRate, &transform);
    reference(left, l);
    reference(right, r);
    // Stereo keeps the lower peak, here the right channel's 0.5 + 0.01.
    EXPECT_EQ(stereo.maxLevel, std::min(l.Peak(), r.Peak()));
    EXPECT_NEAR(stereo.maxLevel, 0.51f, 1e-3);
    // The coarser smallest step and the larger absolute mean are kept; the right channel's 0.01
    // offset gives the mean.
    EXPECT_EQ(stereo.smallestStep, std::max(l.SmallestStep(), r.SmallestStep()));
    EXPECT_EQ(stereo.meanLevel, std::max(std::fabs(l.Mean()), std::fabs(r.Mean())));
    EXPECT_NEAR(stereo.meanLevel, 0.01f, 1e-3);
    // Here the highest frequency is the right channel's, at least its 3 kHz tone, and the clip
    // counts of both channels are added.
    EXPECT_EQ(stereo.highestFrequency, static_cast<float>(r.HighestFrequency()));
    EXPECT_GE(stereo.highestFrequency, 3000.0f);
    EXPECT_EQ(stereo.clipping, static_cast<float>(l.Clips() + r.Clips()));
    uint8_t la[32], lp[32], ra[32], rp[32];
    l.Pictures(la, lp);
    r.Pictures(ra, rp);
    for (int k = 0; k < 32; ++k) {
        // Each picture byte is the integer mean of the two channels' bytes.
        EXPECT_EQ(stereo.averagePicture[k], (la[k] + ra[k]) / 2) << k;
        EXPECT_EQ(stereo.peakPicture[k], (lp[k] + rp[k]) / 2) << k;
    }

    m_sink.records.clear();
    // The left signal alone; mono results match the left reference with nothing combined.
    std::vector<double> mono(left.begin(), left.end());
    ASSERT_EQ(Analyse(WriteFile("mono.wav", WavBytes(kSampleFloat, 1, kRate, mono))), 0);
    const AnalysisData& one = Only();
    EXPECT_EQ(one.channels, 1);
    EXPECT_EQ(one.maxLevel, l.Peak());
    EXPECT_EQ(one.highestFrequency, static_cast<float>(l.HighestFrequency()));
    EXPECT_EQ(one.clipping, static_cast<float>(l.Clips()));
}

// A result names the file it was measured on, as it was before it was opened, so that a removal from the
// analysis tab can tell that file from another one put under its name later.
TEST_F(AnalyzerTest, AResultNamesTheFileItWasMeasuredOn) {
    const std::string path = WriteFile("stamped.syn", Descriptor({"channels=1", "signal=sine", "ms=1000"}));
    struct stat status {};
    // The file's status is taken before Process opens it, and the result's stamp must equal the
    // stamp built from that status, change time included.
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    ASSERT_EQ(Analyse(path), 0);
    ASSERT_EQ(m_sink.records.size(), 1u);
    const FileStamp expected = kes::StampOf(status);
    EXPECT_EQ(m_sink.records[0].file, expected);
    EXPECT_TRUE(m_sink.records[0].file.KnowsChangeTime());
}

TEST(ChooseBitRateTest, TheEstimateReplacesAReportThatIsOffByMoreThanATenth) {
    struct Case {
        const char* name;
        uint32_t reported, size, durationMs, expected;
    };
    // The estimate is size × 8 / whole seconds. 120000 bytes over 5 s give 192000, more than 12800
    // off 128000, so the estimate wins. 75000 bytes give 120000, within a tenth, so the report
    // stays. 71875 bytes give 115000, 13000 off, just past a tenth. Under one second there are no
    // whole seconds and the report stays. 2^30 × 8 bits in one second exceeds 32 bits and is held
    // at 0xFFFFFFFF.
    const Case cases[] = {
        {"estimate 192000 replaces 128000", 128000, 120000, 5000, 192000},
        {"estimate 120000 keeps 128000", 128000, 75000, 5000, 128000},
        {"estimate just over a tenth lower", 128000, 71875, 5000, 115000},
        {"report of 0 always replaced", 0, 75000, 5000, 120000},
        {"whole seconds only: 5.9 s counts as 5", 128000, 120000, 5999, 192000},
        {"under a second keeps the report", 0, 120000, 999, 0},
        {"a 1 GiB file in one second", 8000, 0x40000000, 1000, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CAnalyzer::ChooseBitRate(c.reported, c.size, c.durationMs), c.expected);
    }
}

TEST_F(AnalyzerTest, BitRateFromTheDecoderOrFromSizeAndDuration) {
    // A 16-bit stereo WAV reports its true rate; size and duration agree within a tenth.
    std::vector<double> samples(44100 * 2 * 2, 1000.0);
    // 2 s of 16-bit stereo at 44100 Hz is 44100 × 2 × 16 = 1411200 bits per second.
    ASSERT_EQ(Analyse(WriteFile("cd.wav", WavBytes(kSampleInt16, 2, 44100, samples))), 0);
    EXPECT_EQ(Only().bitRate, 1411200u);

    // A tiny descriptor standing for five seconds: its size gives the estimate.
    struct Case {
        const char* reported;
        uint32_t size;
        uint32_t expected;
    };
    for (const Case& c : {Case{"bitrate=128000", 120000, 192000}, Case{"bitrate=128000", 75000, 128000},
                          Case{"bitrate=0", 75000, 120000}}) {
        SCOPED_TRACE(c.reported);
        std::string text = Descriptor({"ms=5000", "block=8192", c.reported});
        // Adds a '#' line so the file is exactly c.size bytes: the '#', the filler and the newline
        // add c.size − text.size(). The three cases then repeat ones from ChooseBitRate.
        text += "#" + std::string(c.size - text.size() - 2, 'x') + "\n";
        m_sink.records.clear();
        ASSERT_EQ(Analyse(WriteFile("rate.syn", text)), 0);
        EXPECT_EQ(Only().fileSize, c.size);
        EXPECT_EQ(Only().bitRate, c.expected);
    }
}

TEST_F(AnalyzerTest, IgnoredUndecodableAndOversizedFilesGiveNoRecord) {
    const std::string ignored = WriteFile("ignored.syn", Descriptor({"ms=1500"}));
    ASSERT_EQ(m_analyzer.AddIgnore(Wide(ignored)), 0);
    // An ignored path fails and gives no record, and adding it again returns the distinct code for
    // a path already held.
    EXPECT_EQ(Analyse(ignored), kFail);
    EXPECT_EQ(m_analyzer.AddIgnore(Wide(ignored)), static_cast<HResult>(0x80040002u));

    EXPECT_EQ(Analyse(WriteFile("text.txt", "not audio")), kFail);
    EXPECT_EQ(Analyse(m_dir + "/missing.syn"), kFail);
    EXPECT_TRUE(m_sink.records.empty());
    // Ignored, non-audio and missing files leave nothing in the log under the analyzer's name.
    EXPECT_EQ(ReadLog().find("CAnalyzer"), std::string::npos) << ReadLog();

    // Sparse descriptors: 1 GiB is still analysed, one byte more is not.
    for (const auto& [size, analysed] : {std::pair<off_t, bool>{0x40000000, true}, {0x40000001, false}}) {
        const std::string big = WriteFile("big.syn", Descriptor({"ms=1500"}));
        // truncate extends the file sparsely to the size, so no gigabyte is actually written;
        // 0x40000000 bytes is the largest size that is analysed.
        ASSERT_EQ(::truncate(big.c_str(), size), 0);
        m_sink.records.clear();
        EXPECT_EQ(Analyse(big), analysed ? 0 : kFail);
        EXPECT_EQ(m_sink.records.size(), analysed ? 1u : 0u);
    }
    // The refusal of the oversized file is logged by the analyzer.
    EXPECT_NE(ReadLog().find("CAnalyzer::InnerProcess:292"), std::string::npos) << ReadLog();
}

TEST_F(AnalyzerTest, CountersAndStatusFlag) {
    const std::string good = WriteFile("good.syn", Descriptor({"ms=1200"}));
    const std::string bad = WriteFile("bad.txt", "no audio");
    // Ten jobs are queued: a success counts one as done, and a failure takes one off the queue
    // without counting it as done.
    m_counters.AddQueued(10);

    EXPECT_EQ(Analyse(good), 0);
    EXPECT_EQ(m_counters.Done(), 1);
    EXPECT_EQ(m_status.pending, 1);
    EXPECT_EQ(m_status.posts, 1);

    EXPECT_EQ(Analyse(bad), kFail);
    EXPECT_EQ(m_counters.Queued(), 9);
    EXPECT_EQ(m_status.posts, 1); // the frame has not refreshed yet

    m_status.pending = 0; // the frame refreshed
    EXPECT_EQ(Analyse(good), 0);
    EXPECT_EQ(m_counters.Done(), 2);
    EXPECT_EQ(m_status.posts, 2);

    // Once the pool is stopping, a finished job changes nothing.
    m_stopping = true;
    // While stopping, records still reach the sink (3 in all: two before and one now), but the
    // counters and the refreshes stay where they were.
    m_status.pending = 0;
    EXPECT_EQ(Analyse(good), 0);
    EXPECT_EQ(Analyse(bad), kFail);
    EXPECT_EQ(m_counters.Done(), 2);
    EXPECT_EQ(m_counters.Queued(), 9);
    EXPECT_EQ(m_status.posts, 2);
    EXPECT_EQ(m_sink.records.size(), 3u);
}

TEST_F(AnalyzerTest, IgnoreListLivesInTheDataFolder) {
    // Fails while no list exists in the data folder yet.
    EXPECT_EQ(m_analyzer.LoadIgnores(), kFail); // none yet
    ASSERT_EQ(m_analyzer.AddIgnore(u"/music/x.flac"), 0);
    ASSERT_EQ(m_analyzer.SaveIgnores(), 0);
    std::string bytes;
    ASSERT_EQ(kes::ReadWholeFile(m_dir + "/ignores2.list", bytes), 0);
    // 2 mark bytes, then "/music/x.flac" (13 units) with two quotes and CR LF, 17 units of 2 bytes
    // each.
    EXPECT_EQ(bytes.size(), 2u + 2 * (13 + 4));

    CAnalyzer next(m_counters); // the next run
    ASSERT_EQ(next.LoadIgnores(), 0);
    EXPECT_TRUE(next.Ignores().Contains(u"/music/x.flac"));
}

} // namespace
