// A folder analysis through the real pool, folder scan, analyzer and test decoder, on WAV files the test
// writes itself.
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/plugins/PluginTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <random>

namespace {

// Writes four two-second stereo 16-bit WAV files under a temporary music folder: a clean sine, a
// clamped (overdriven) sine, low-passed noise and white noise. It also writes one text file there.
// The folder is then analyzed recursively through a three-thread pool. Each result reaches
// RecordingView, keyed by its UTF-8 path. The test checks the format fields of every record, then
// checks that clipping counts, peak level and highest frequency tell the four signals apart.
constexpr uint32_t kRate = 44100;
// 2 × 44100 = 88200 frames, which is why every record expects a duration of 2000 ms.
constexpr size_t kFrames = 2 * kRate;

// Pool threads may call AddResult concurrently, so every member is read or written under m_mutex.
// A second result for the same path would overwrite the map entry but still add to m_calls, so
// Calls() == 4 together with four map entries shows that no file was reported twice.
class RecordingView final : public IAnalysisSink {
public:
    HResult AddResult(const AnalysisResult& record) override {
        std::lock_guard hold(m_mutex);
        m_records[kes::Utf16ToUtf8(record.path)] = record.data;
        ++m_calls;
        return S_OK;
    }
    std::map<std::string, AnalysisData> Records() {
        std::lock_guard hold(m_mutex);
        return m_records;
    }
    int Calls() {
        std::lock_guard hold(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, AnalysisData> m_records;
    int m_calls = 0;
};

// Interleaved stereo 16-bit values from one generator per channel, in [-1, 1] before the clamp.
template <class Generate> std::vector<double> Stereo16(Generate&& generate) {
    // Samples are interleaved, so frame k of channel c sits at index k * 2 + c.
    std::vector<double> samples(kFrames * 2);
    for (size_t k = 0; k < kFrames; ++k) {
        for (int c = 0; c < 2; ++c) {
            const double v = std::clamp(generate(k, c), -1.0, 1.0);
            // These are integer sample counts stored as doubles, rounded to nearest. For example,
            // 0.5 × 32767 = 16383.5 gives 16384. The clamp flattens the peaks of the amplitude-2.0
            // sine at ±32767.
            samples[k * 2 + c] = std::lrint(v * 32767);
        }
    }
    return samples;
}

double Sine(size_t k, int c, double amplitude) {
    // This is a 1000 Hz tone, about 44.1 samples per period, and channel 1 is shifted by 0.5 rad.
    // The clean file's highest frequency is therefore expected between 900 and 1200 Hz.
    return amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(k) / kRate + 0.5 * c);
}

// White noise per channel, optionally through a 255-tap Blackman-windowed sinc low-pass.
std::vector<std::vector<double>> Noise(double amplitude, double cutoff) {
    // The fixed seed makes the noise identical on every run. Both channels draw from one generator
    // in turn, so they hold different noise.
    std::mt19937 random(17);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    std::vector<std::vector<double>> channels(2, std::vector<double>(kFrames));
    for (auto& channel : channels) {
        for (double& x : channel) {
            x = value(random);
        }
    }
    if (cutoff <= 0) {
        return channels;
    }
    constexpr int kTaps = 255;
    std::vector<double> taps(kTaps);
    // f is the cutoff as a fraction of the sample rate. For example, 4000 / 44100 ≈ 0.0907 cycles
    // per sample, and the centre tap (m == 0) is 2f ≈ 0.181.
    const double f = cutoff / kRate;
    for (int n = 0; n < kTaps; ++n) {
        const double m = n - (kTaps - 1) / 2.0;
        const double sinc = m == 0 ? 2 * f : std::sin(2 * std::numbers::pi * f * m) / (std::numbers::pi * m);
        const double x = 2 * std::numbers::pi * n / (kTaps - 1);
        // Each tap is the ideal low-pass response times a Blackman window (0.42, 0.5, 0.08). The
        // window shrinks the ripple that a plain truncated sinc would leave above the cutoff.
        taps[n] = sinc * (0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x));
    }
    for (auto& channel : channels) {
        std::vector<double> filtered(kFrames, 0.0);
        for (size_t k = 0; k < kFrames; ++k) {
            double sum = 0;
            // The filter is causal. Only past input samples are summed, so the first 254 outputs
            // use fewer taps and act as if the input were zero before the start. The output lags
            // the input by 127 samples.
            for (int j = 0; j < kTaps && static_cast<size_t>(j) <= k; ++j) {
                sum += taps[j] * channel[k - j];
            }
            filtered[k] = sum;
        }
        channel.swap(filtered);
    }
    return channels;
}

class WorkersAnalysisTest : public ComparerTest {
protected:
    void SetUp() override {
        m_setup.poster = &m_poster;
        m_setup.target = FakePoster::kTarget;
        m_owner.analysis = &m_view;
        ComparerTest::SetUp();
    }

    std::string Write(const std::string& name, const std::vector<double>& samples) {
        const std::string path = m_dir + "/music/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_EQ(kes::ReplaceFileAtomically(path, WavBytes(kSampleInt16, 2, kRate, samples)), 0);
        return path;
    }

    RecordingView m_view;
    FakePoster m_poster;
};

TEST_F(WorkersAnalysisTest, AFolderOfRecordingsGivesPlausibleRatingInputs) {
    const std::string clean = Write("clean.wav", Stereo16([](size_t k, int c) { return Sine(k, c, 0.5); }));
    const std::string clipped =
        Write("clipped.wav", Stereo16([](size_t k, int c) { return Sine(k, c, 2.0); }));
    const auto band = Noise(0.9, 4000);
    const std::string lowpassed =
        Write("sub/lowpassed.wav", Stereo16([&](size_t k, int c) { return band[c][k]; }));
    const auto white = Noise(0.3, 0);
    const std::string noise =
        Write("sub/deeper/noise.wav", Stereo16([&](size_t k, int c) { return white[c][k]; }));
    // Listed and queued like every file; no decoder opens it, so it gives no record.
    ASSERT_EQ(kes::ReplaceFileAtomically(m_dir + "/music/sub/notes.txt", std::string("not audio\n")), 0);

    // With several threads, the folder scan and the per-file analyses can run at the same time, so
    // the sink is exercised from more than one thread.
    ASSERT_EQ(Pool().AddThreads(3), 0);
    auto folder = WorkItem::AnalyzePath(kes::Utf8ToUtf16(m_dir + "/music"), true);
    ASSERT_TRUE(Pool().QueueRequest(folder));
    // A busy count of zero is the sign that the folder item and every file item it queued have
    // finished.
    ASSERT_TRUE(WaitFor([&] { return Pool().GetBusyCount() == 0; }));

    EXPECT_EQ(m_view.Calls(), 4) << "one record per decodable file";
    const auto records = m_view.Records();
    ASSERT_EQ(records.size(), 4u);
    for (const auto& [path, data] : records) {
        std::printf("%-24s clips %8.0f  highest %7.1f Hz  max %.4f  bit rate %u  %u ms\n",
                    std::filesystem::path(path).filename().c_str(), data.clipping, data.highestFrequency,
                    data.maxLevel, data.bitRate, data.durationMs);
        EXPECT_EQ(data.channels, 2) << path;
        EXPECT_EQ(data.sampleRate, kRate) << path;
        EXPECT_EQ(data.durationMs, 2000u) << path;
        // This is uncompressed PCM, so the rate is 44100 samples × 2 channels × 16 bits =
        // 1,411,200 bits per second.
        EXPECT_EQ(data.bitRate, kRate * 2 * 16) << path;
    }
    const AnalysisData& c = records.at(clean);
    const AnalysisData& x = records.at(clipped);
    const AnalysisData& l = records.at(lowpassed);
    const AnalysisData& n = records.at(noise);

    // Two thirds of every period of the overdriven sine sit at full scale, in runs of about 15 samples.
    const float samples = 2.0f * kFrames;
    EXPECT_GT(x.clipping, 0.5f * samples);
    EXPECT_LT(x.clipping, 0.7f * samples);
    EXPECT_GT(x.maxLevel, 0.99f);
    // The test decoder hands WAV files out in blocks of 1024 frames, and in a file's first block every
    // sample counts as near the peak; a clean sine adds nothing after it.
    constexpr float kFirstBlocks = 2 * (1024 - 2);
    EXPECT_LE(c.clipping, kFirstBlocks);
    EXPECT_NEAR(c.maxLevel, 0.5f, 0.01f);

    EXPECT_GT(c.highestFrequency, 900.0f);
    EXPECT_LT(c.highestFrequency, 1200.0f);
    EXPECT_GT(l.highestFrequency, 3500.0f);
    EXPECT_LT(l.highestFrequency, 6000.0f) << "the low-pass shows as a low highest frequency";
    EXPECT_GT(n.highestFrequency, 15000.0f);
    EXPECT_LE(n.clipping, kFirstBlocks);
    EXPECT_LE(l.clipping, kFirstBlocks);
    EXPECT_LT(l.maxLevel, 0.99f) << "the test's own filter must not clip";
    EXPECT_EQ(Counters().Done(), 4);
}

} // namespace
