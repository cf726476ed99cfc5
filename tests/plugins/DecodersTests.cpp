/*
 * Checks CDecoders, which opens a file with a suitable decoder class that CExternals loaded from
 * the test plug-ins. Most tests install plug-ins, may store a decoders value with
 * CConfig::SetData, and call Load. Each then opens a synthetic file and checks which decoder took
 * it, its format and samples, the plug-in calls it made, or the CrashContext it filled.
 * CExternals::Shutdown between cases frees the libraries, so the next Load starts from the new
 * settings.
 */
#include "app/Config.h"
#include "platform/Files.h"
#include "plugins/Decoders.h"
#include "plugins/Externals.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"

#include <dlfcn.h>
#include <filesystem>

namespace {

using namespace testids;

// The code most failing CDecoders calls are expected to return in these tests.
constexpr HResult kFail = static_cast<HResult>(0x80004005u);

std::u16string DecoderName(const CrashContext& context) {
    // Once a file is open, the record holds the decoder's name followed by " (" and details, as in
    // "Test WAV (syn 32000 Hz 1 ch float)". Cutting at " (" keeps "Test WAV", and a name without "
    // (" is kept whole.
    const std::u16string text = context.decoder;
    return text.substr(0, text.find(u" ("));
}

TEST(MatchExtensionTest, TokensAreComparedExactly) {
    const struct {
        std::u16string_view list;
        std::u16string_view extension;
        bool accepted;
    } cases[] = {
        {u"*", u"mp3", true},        {u"*", u"", true},       // also a path without extension
        {u"mp3", u"mp3", true},      {u"mp3", u"MP3", false}, // case-sensitive
        {u"MP3", u"mp3", false},     {u"mp3", u"mp", false},  // whole tokens only
        {u"mp", u"mp3", false},      {u"wav mp3", u"mp3", true},
        {u"wav,mp3", u"mp3", true},  {u"wav;mp3", u"mp3", true},
        {u"wav\tmp3", u"mp3", true}, {u" ,; wav ;;, mp3 ", u"mp3", true}, // runs of separators
        {u"wav *", u"mp3", false},                         // "*" inside a list is an ordinary token
        {u"wav *", u"*", true},      {u"wav", u"", false}, // no extension
        {u"", u"wav", false},                              // an empty list only rejects when asked directly
        {u" ", u"wav", false},
    };
    // Lists split on blanks, tabs, commas and semicolons and match whole tokens with case counted.
    // Only a list that is just "*" accepts any extension, the empty one included.
    for (const auto& c : cases) {
        EXPECT_EQ(CDecoders::MatchExtension(c.list, c.extension), c.accepted)
            << std::string(c.list.begin(), c.list.end()) << " / "
            << std::string(c.extension.begin(), c.extension.end());
    }
}

using DecodersTest = PluginHostTest;

TEST_F(DecodersTest, OffersFilesByTheConfiguredExtensionLists) {
    const std::string descriptor = Descriptor({"rate=22050", "frames=100"});
    const struct {
        const char* what;
        bool merit200Enabled;
        const char* file;
        const char16_t* decoder;
    } cases[] = {
        {"small letters", true, "a.syn", u"Merit 400"},
        {"capitals skip a small-letter list", true, "b.SYN", u"Merit 300"},
        {"mixed case only for \"*\"", true, "c.Syn", u"Merit 200"},
        {"no dot", true, "noext", u"Merit 200"},
        {"second token", true, "d.wav", u"Merit 300"},
        {"empty list admits every file", false, "c.Syn", u"Merit 100"},
        {"empty list, no dot", false, "noext", u"Merit 100"},
    };
    Install("multi");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> value;
        // Each file goes to the first enabled class whose list takes its extension. "b.SYN" passes
        // over the "syn" list and is taken by "wav, SYN". "c.Syn" and "noext" reach only "*", and
        // with that class disabled, the stored empty list admits them, unlike a direct
        // MatchExtension call.
        AppendDecoderRecord(value, kOffByDefault, u"", 0);
        AppendDecoderRecord(value, kMerit400, u"syn", 1);
        AppendDecoderRecord(value, kMerit300, u"wav, SYN", 1);
        AppendDecoderRecord(value, kMerit200, u"*", c.merit200Enabled ? 1 : 0);
        AppendDecoderRecord(value, kMerit100, u"", 1);
        ASSERT_EQ(CConfig::SetData(value.data(), value.size()), 0);
        Load();
        const std::string path = WriteFile(c.file, descriptor);
        {
            CrashContext context{};
            CDecoders decoders(&context); // destroyed before the libraries are freed
            ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
            EXPECT_EQ(DecoderName(context), c.decoder);
            EXPECT_EQ(decoders.Close(), 0);
        }
        // Frees the libraries, so the next Load reads the next case's value afresh.
        CExternals::Shutdown();
    }
}

TEST_F(DecodersTest, UnusableFormatFallsThroughToTheNextDecoder) {
    const struct {
        const char* what;
        const char* variant;
        std::string claimRate;
        const char16_t* decoder;
        uint32_t rate;
        uint16_t channels;
    } cases[] = {
        {"six channels", "six", "", u"Test WAV", 44100, 2},
        {"rate of 1 Hz", "badrate", "1", u"Test WAV", 44100, 2},
        {"rate below audio", "badrate", "999", u"Test WAV", 44100, 2},
        {"rate far above audio", "badrate", "1000001", u"Test WAV", 44100, 2},
        {"rate near the 32-bit limit", "badrate", "4000000000", u"Test WAV", 44100, 2},
        {"lowest accepted rate", "badrate", "1000", u"Bad rate", 1000, 2},
        {"telephone rate", "badrate", "8000", u"Bad rate", 8000, 2},
        {"highest accepted rate", "badrate", "1000000", u"Bad rate", 1000000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied so that only the variant and the WAV plug-in are loaded.
        std::filesystem::remove_all(m_plugins);
        std::filesystem::create_directory(m_plugins);
        Install(c.variant);
        Install("wav");
        Load();
        // The variant's decoder reports six channels or the claimed rate, and CDecoders refuses it
        // and moves on to Test WAV, which reports 44100 Hz stereo. The cases show that rates from
        // 1000 to 1000000 Hz inclusive are accepted.
        const std::string path =
            WriteFile("tone.syn", Descriptor({"frames=5000", "claim_rate=" + c.claimRate}));
        {
            CrashContext context{};
            CDecoders decoders(&context);
            ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
            EXPECT_EQ(DecoderName(context), c.decoder);
            AudioFormat format{};
            ASSERT_EQ(decoders.GetFormat(&format), 0);
            EXPECT_EQ(format.sampleRate, c.rate);
            EXPECT_EQ(format.channels, c.channels);
            const float* samples = nullptr;
            uint32_t count = 0;
            // Reading succeeds from whichever decoder kept the file.
            EXPECT_EQ(decoders.ReadResampled(samples, count), 0);
            EXPECT_GT(count, 0u);
        }
        CExternals::Shutdown();
    }
}

TEST_F(DecodersTest, ReadFloatDeliversPlanarBlocks) {
    const struct {
        const char* what;
        uint16_t type;
        uint16_t channels;
        std::vector<double> interleaved;
        std::vector<float> planar;
    } cases[] = {
        {"16-bit stereo, 8 bytes",
         kSampleInt16,
         2,
         {1000, -2000, 3000, -32768},
         {1000 / 32768.0f, 3000 / 32768.0f, -2000 / 32768.0f, -1.0f}},
        {"float stereo", kSampleFloat, 2, {0.25, -0.5, 0.75, 1.0}, {0.25f, 0.75f, -0.5f, 1.0f}},
        {"16-bit mono", kSampleInt16, 1, {16384, -16384, 1}, {0.5f, -0.5f, 1 / 32768.0f}},
        {"float mono", kSampleFloat, 1, {-0.125, 0.0}, {-0.125f, 0.0f}},
    };
    Install("wav");
    Load();
    CDecoders decoders;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 16-bit values are scaled by 1/32768, so -32768 gives exactly -1.0. The output holds all
        // of channel 0 before channel 1: interleaved 1000, -2000, 3000, -32768 come out as 1000,
        // 3000, -2000, -32768, each scaled.
        const std::string path = WriteFile("block.wav", WavBytes(c.type, c.channels, 44100, c.interleaved));
        ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
        const float* samples = nullptr;
        uint32_t frames = 0;
        ASSERT_EQ(decoders.ReadFloat(samples, frames), 0);
        ASSERT_EQ(frames, c.interleaved.size() / c.channels);
        EXPECT_EQ(std::vector<float>(samples, samples + c.planar.size()), c.planar);
        // At the end of the stream ReadFloat also clears the pointer and the frame count.
        EXPECT_EQ(decoders.ReadFloat(samples, frames), kFail) << "end of the stream";
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(frames, 0u);
        EXPECT_EQ(decoders.Close(), 0);
    }
}

TEST_F(DecodersTest, EveryBlockReadIsEndedOnce) {
    Install("counter");
    Load();
    const auto counters = reinterpret_cast<KesTestGetDecoderCountersFn>(
        ::dlsym(LoadedHandle("kes_test_counter.so"), "KesTestDecoderCounters"));
    ASSERT_NE(counters, nullptr);
    // 10000 frames in blocks of 999 take 11 reads, the last one of 10 frames.
    const std::string path = WriteFile("tone.syn", Descriptor({"frames=10000", "block=999", "rate=48000"}));
    {
        CDecoders decoders;
        const float* samples = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
        while (decoders.ReadResampled(samples, count) == 0) {
        }
        ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0); // closes the first stream
        while (decoders.ReadFloat(samples, count) == 0) {
        }
        EXPECT_EQ(decoders.Close(), 0);
        EXPECT_EQ(decoders.Close(), kFail) << "nothing open";
        EXPECT_EQ(decoders.ReadResampled(samples, count), kFail);
        EXPECT_EQ(decoders.ReadFloat(samples, count), kFail);
    }
    TestDecoderCounters n{};
    counters(&n);
    // Two streams of 11 reads each, and each stream ends with one failed read that gets no
    // matching end. One decoder instance served both opens and was released once, when CDecoders
    // went out of scope.
    EXPECT_EQ(n.reads, 2 * 11);
    EXPECT_EQ(n.endReads, n.reads);
    EXPECT_EQ(n.readFailures, 2) << "a failed read is not ended";
    EXPECT_EQ(n.unpaired, 0);
    EXPECT_EQ(n.opens, 2);
    EXPECT_EQ(n.closes, 2);
    EXPECT_EQ(n.instances, 1);
    EXPECT_EQ(n.releases, 1);
}

TEST_F(DecodersTest, CrashContextFollowsTheOpenFile) {
    Install("wav");
    Load();
    const std::string descriptor = Descriptor({"rate=32000", "channels=1", "type=float", "frames=100"});
    // A 250-character folder name makes the path longer than the context's path field.
    const std::string longFolder = m_dir + "/" + std::string(250, 'd');
    std::filesystem::create_directory(longFolder);
    const std::string longPath = longFolder + "/long.syn";
    const struct {
        const char* what;
        std::string path;
        bool exists;
        HResult opened;
        int32_t state;
        std::u16string decoder;
    } cases[] = {
        {"opened", m_dir + "/a.syn", true, 0, CrashContext::kFile, u"Test WAV (syn 32000 Hz 1 ch float)"},
        {"path too long for the record", longPath, true, 0, CrashContext::kDecoderOnly,
         u"Test WAV (syn 32000 Hz 1 ch float)"},
        {"no decoder opens it", m_dir + "/missing.syn", false, kFail, CrashContext::kNothing, u"Test WAV"},
        {"no decoder is offered it", m_dir + "/a.mp3", true, kFail, CrashContext::kNothing, u""},
    };
    // When opening fails, the state is kNothing, yet the name of the last decoder tried remains; a
    // file no decoder is offered leaves the name empty. A path too long for the record keeps only
    // the decoder, marked kDecoderOnly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exists) {
            ASSERT_EQ(kes::ReplaceFileAtomically(c.path, descriptor), 0);
        }
        CrashContext context{};
        CDecoders decoders(&context);
        EXPECT_EQ(decoders.Open(Wide(c.path).c_str()), c.opened);
        EXPECT_EQ(context.state, c.state);
        EXPECT_EQ(std::u16string(context.decoder), c.decoder);
        const std::u16string widePath = Wide(c.path);
        // The path copy is cut to kPathChars - 1 units in every case, even when nothing opened,
        // and Close resets the state to kNothing each time.
        EXPECT_EQ(std::u16string(context.path), widePath.substr(0, CrashContext::kPathChars - 1));
        decoders.Close();
        EXPECT_EQ(context.state, CrashContext::kNothing);
    }
}

TEST_F(DecodersTest, FormatAndInfoNeedAnOpenFile) {
    Install("wav");
    Load();
    CDecoders decoders;
    AudioFormat format{};
    StreamInfo info{};
    EXPECT_EQ(decoders.GetFormat(&format), kFail);
    EXPECT_EQ(decoders.GetInfo(&info), kFail);
    // A null pointer gives a different code from having no file open, and the failure is written
    // to the log.
    EXPECT_EQ(decoders.GetFormat(nullptr), static_cast<HResult>(0x80004003u));
    EXPECT_NE(ReadLog().find("\tCDecoders::GetFormat:261 failed [-2147467261]\r\n"), std::string::npos);

    const std::string path = WriteFile(
        "t.syn", Descriptor({"rate=48000", "channels=1", "frames=24000", "title=Song", "artist=Band"}));
    ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
    ASSERT_EQ(decoders.GetFormat(&format), 0);
    EXPECT_EQ(format.sampleRate, 48000u);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.sampleType, kSampleInt16);
    ASSERT_EQ(decoders.GetInfo(&info), 0);
    // 24000 frames at 48000 Hz make half a second, reported as 500.
    EXPECT_EQ(info.duration, 500);
    EXPECT_EQ(std::u16string(info.title), u"Song");
    EXPECT_EQ(std::u16string(info.artist), u"Band");
}

TEST_F(DecodersTest, NewSettingsGenerationRebuildsAtTheNextOpen) {
    Install("wav");
    Load();
    const std::string path = WriteFile("t.syn", Descriptor({"frames=100"}));
    CDecoders decoders;
    ASSERT_EQ(decoders.Open(Wide(path).c_str()), 0);
    EXPECT_NE(ReadLog().find("Decoder \"Test WAV\" init starting...\r\n"), std::string::npos);
    EXPECT_NE(ReadLog().find("Decoder \"Test WAV\" init complete\r\n"), std::string::npos);

    std::vector<uint8_t> value;
    AppendDecoderRecord(value, kWav, u"syn", 0);
    ASSERT_EQ(CConfig::SetData(value.data(), value.size()), 0);
    // Storing a value that disables Test WAV and calling Reapply raises the settings generation.
    // The same CDecoders rebuilds at its next Open, logs the class as skipped and finds no
    // decoder.
    ASSERT_EQ(CExternals::Reapply(), 0);
    EXPECT_EQ(decoders.Open(Wide(path).c_str()), kFail);
    EXPECT_NE(ReadLog().find("Decoder \"Test WAV\" skipped...\r\n"), std::string::npos);
}

} // namespace
