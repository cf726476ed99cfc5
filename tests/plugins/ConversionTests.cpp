/*
 * Checks CDecoders::ReadResampled, which turns a decoded stream into mono at 22050 Hz. The fixture
 * installs and loads the "wav" test plug-in, which reads synthetic ".syn" files described by
 * key=value entries. Resampled drains a file through ReadResampled, Mono reads the whole file at
 * its own rate with one ReadFloat, and Reference builds the expected output from that. Results
 * must match Reference and must not change with the block size the plug-in decodes in.
 */
#include "plugins/Decoders.h"
#include "tests/plugins/PluginTestSupport.h"

#include <cmath>

namespace {

// 9001 frames exceed 2 × 4097 = 8194, so even the largest block size splits the file into three
// reads.
constexpr uint32_t kFrames = 9001; // more than two blocks of 4097

class ConversionTest : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        Install("wav");
        Load();
    }

    // Every block of the file through ReadResampled, joined.
    std::vector<float> Resampled(CDecoders& decoders, const std::string& path,
                                 std::vector<std::vector<float>>* blocks = nullptr) {
        std::vector<float> all;
        EXPECT_EQ(decoders.Open(Wide(path).c_str()), 0);
        const float* samples = nullptr;
        uint32_t count = 0;
        // Each successful call hands out one block; the first nonzero result ends the stream.
        while (decoders.ReadResampled(samples, count) == 0) {
            all.insert(all.end(), samples, samples + count);
            if (blocks != nullptr) {
                blocks->emplace_back(samples, samples + count);
            }
        }
        decoders.Close();
        return all;
    }

    // The file's mono values at its own rate, from one ReadFloat of the whole file.
    std::vector<float> Mono(CDecoders& decoders, const std::string& path, uint16_t channels) {
        EXPECT_EQ(decoders.Open(Wide(path).c_str()), 0);
        const float* samples = nullptr;
        uint32_t frames = 0;
        EXPECT_EQ(decoders.ReadFloat(samples, frames), 0);
        std::vector<float> mono(frames);
        for (uint32_t k = 0; k < frames; ++k) {
            // ReadFloat returns planar data, so the second channel starts frames values in, and
            // stereo is mixed by averaging. This needs the file to arrive in one block, which is
            // why it is only called on a file written with block equal to its frame count.
            mono[k] = channels == 1 ? samples[k] : (samples[k] + samples[frames + k]) * 0.5f;
        }
        decoders.Close();
        return mono;
    }
};

// Decimation for multiples of 22050, otherwise linear interpolation at single-precision positions n*step
// over the whole file.
std::vector<float> Reference(const std::vector<float>& mono, uint32_t rate) {
    std::vector<float> out;
    // Rates divisible by 22050 keep every (rate / 22050)-th frame: every frame at 22050, every
    // second at 44100, every fourth at 88200.
    if (rate % 22050 == 0) {
        for (size_t k = 0; k < mono.size(); k += rate / 22050) {
            out.push_back(mono[k]);
        }
        return out;
    }
    const float step = static_cast<float>(rate) * (1.0f / 22050.0f);
    for (uint32_t n = 0;; ++n) {
        // Each position is n times step rather than a running sum, so rounding does not build up.
        // At 48000 Hz step is about 2.177, and n = 1 takes frame 2 with weight about 0.177 on
        // frame 3. Output stops once no frame follows the whole part of the position.
        const float position = static_cast<float>(n) * step;
        const auto i = static_cast<uint32_t>(position);
        const float f = position - static_cast<float>(i);
        if (i + 1 >= mono.size()) {
            return out;
        }
        out.push_back(mono[i] * (1.0f - f) + mono[i + 1] * f);
    }
}

TEST_F(ConversionTest, OutputDoesNotDependOnBlockSize) {
    const uint32_t rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};
    const char* types[] = {"int16", "float"};
    const uint16_t channelCounts[] = {1, 2};
    const uint32_t blocks[] = {1, 3, 4097};
    CDecoders decoders;
    for (uint32_t rate : rates) {
        for (const char* type : types) {
            for (uint16_t channels : channelCounts) {
                SCOPED_TRACE(testing::Message() << rate << " Hz " << type << " " << channels << " ch");
                const std::vector<std::string> keys = {"rate=" + std::to_string(rate),
                                                       std::string("type=") + type,
                                                       "channels=" + std::to_string(channels),
                                                       "frames=" + std::to_string(kFrames),
                                                       "signal=noise",
                                                       "seed=" + std::to_string(rate + channels),
                                                       "amplitude=0.9"};
                std::vector<std::string> wholeKeys = keys;
                wholeKeys.push_back("block=" + std::to_string(kFrames));
                const std::string wholePath = WriteFile("whole.syn", Descriptor(wholeKeys));
                const std::vector<float> whole = Resampled(decoders, wholePath);

                const std::vector<float> expected = Reference(Mono(decoders, wholePath, channels), rate);
                ASSERT_EQ(whole.size(), expected.size());
                for (size_t k = 0; k < whole.size(); ++k) {
                    ASSERT_NEAR(whole[k], expected[k], 1e-6f) << "sample " << k;
                }
                const double ideal = static_cast<double>(kFrames) * 22050 / rate;
                // For 48000 Hz, 9001 × 22050 / 48000 ≈ 4134.8 outputs are expected, give or take
                // 3.
                EXPECT_NEAR(static_cast<double>(whole.size()), ideal, 3.0);

                for (uint32_t block : blocks) {
                    std::vector<std::string> blockKeys = keys;
                    blockKeys.push_back("block=" + std::to_string(block));
                    const std::string path = WriteFile("blocks.syn", Descriptor(blockKeys));
                    // Blocks of 1, 3 and 4097 frames must give exactly the same samples as the
                    // single whole-file read.
                    EXPECT_EQ(Resampled(decoders, path), whole) << "blocks of " << block;
                }
            }
        }
    }
}

TEST_F(ConversionTest, DecimationCountsFramesOverTheWholeFile) {
    // Ramp: frame k of a mono 16-bit file holds the value k.
    const std::string path = WriteFile(
        "ramp.syn", Descriptor({"rate=44100", "channels=1", "signal=ramp", "frames=12", "block=3"}));
    CDecoders decoders;
    std::vector<std::vector<float>> blocks;
    // At 44100 Hz every second frame is kept, counted from the start of the file rather than each
    // block. Blocks of 3 give frames 0 and 2, then 4, then 6 and 8, then 10, so the odd-numbered
    // blocks yield one sample each.
    Resampled(decoders, path, &blocks);
    const auto frame = [](int k) { return static_cast<float>(k) / 32768.0f; };
    const std::vector<std::vector<float>> expected = {
        {frame(0), frame(2)}, {frame(4)}, {frame(6), frame(8)}, {frame(10)}};
    EXPECT_EQ(blocks, expected);
}

TEST_F(ConversionTest, LowRateYieldsTwoOutputsPerFrameAcrossBlocks) {
    const std::string path =
        WriteFile("ramp.syn", Descriptor({"rate=11025", "channels=2", "signal=ramp", "frames=5", "block=2"}));
    CDecoders decoders;
    // At 11025 Hz step is 0.5, so each frame gives itself and its midpoint with the next. With
    // blocks of 2, the midpoint of frames 1 and 2 spans a block boundary. Frame 4 has no
    // successor, so 8 values come out of 5 frames.
    const std::vector<float> out = Resampled(decoders, path);
    // Stereo ramp: left k, right k + 1000, mixed to k + 500.
    std::vector<float> expected;
    for (int k = 0; k < 4; ++k) {
        expected.push_back(static_cast<float>(2 * k + 1000) / 65536.0f);
        expected.push_back(static_cast<float>(2 * k + 1 + 1000) / 65536.0f);
    }
    EXPECT_EQ(out, expected);
}

} // namespace
