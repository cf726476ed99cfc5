/*
 * Tests the FFmpeg decoder add-on through the host's CDecoders by decoding files to the end and
 * checking the reported format, stream info, decoder description and the resampled 22050 Hz mono
 * samples. Decode drives Open, GetFormat, GetInfo, ReadResampled and Close in that order and
 * collects the samples. DominantFrequency runs a Goertzel scan over them, so the tone's pitch can
 * be compared with kToneHz. Other tests feed damaged, random, oddly named, FIFO and directory
 * inputs, and one looks up av_malloc in the loaded libavutil, which works only after a Decode has
 * brought the add-on in.
 */
#include "addons/ffmpeg-decoder/FfmpegDecoderId.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Decoders.h"
#include "tests/addons/AddonEnvironment.h"

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <link.h>
#include <random>
#include <sys/stat.h>

namespace {

using namespace addontest;

// The failure code the tests expect from Open for refused inputs, and the value Decoded.open keeps
// until Open has run.
constexpr HResult kFail = static_cast<HResult>(0x80004005u);
constexpr int kSeconds = 3;
// 3 s at 22050 Hz is 66150 mono samples; the length checks allow 3% of it, about ±1985 samples.
constexpr double kExpectedSamples = kSeconds * 22050.0;

// When Open fails, every field but open stays default, so mono is empty and callers that divide
// its size get a share of 0.
struct Decoded {
    HResult open = kFail;
    AudioFormat format{};
    StreamInfo info{};
    std::u16string decoderText;
    std::vector<float> mono; // 22050 Hz
};

// Opens `path` through the host and reads it to the end as 22050 Hz mono. A stream that does not end
// within ten times its expected length counts as a hang.
Decoded Decode(const std::string& path) {
    Decoded out;
    CrashContext context{};
    CDecoders decoders(&context);
    out.open = decoders.Open(kes::Utf8ToUtf16(path).c_str());
    if (out.open != 0) {
        return out;
    }
    // The description is read from the crash context only after a successful Open; the tests
    // compare it with the codec, rate and channel count.
    out.decoderText = context.decoder;
    EXPECT_EQ(decoders.GetFormat(&out.format), 0);
    EXPECT_EQ(decoders.GetInfo(&out.info), 0);
    const float* samples = nullptr;
    uint32_t count = 0;
    // Each call points samples at count floats, which are copied at once, before the next call.
    while (decoders.ReadResampled(samples, count) == 0) {
        out.mono.insert(out.mono.end(), samples, samples + count);
        // The bound is 10 × 66150 = 661500 samples; breaking there fails the test instead of
        // filling memory with a stream that never ends.
        if (out.mono.size() > 10 * kExpectedSamples) {
            ADD_FAILURE() << "the stream does not end";
            break;
        }
    }
    // Close is still checked after a hang break.
    EXPECT_EQ(decoders.Close(), 0);
    return out;
}

// The strongest frequency between 100 Hz and 5 kHz (10 Hz steps) in one second from 0.5 s on.
double DominantFrequency(const std::vector<float>& mono) {
    // The window covers samples 11025 to 33074, that is 0.5 s to 1.5 s; a shorter stream returns
    // 0, which fails any ±20 Hz check against kToneHz.
    constexpr size_t kStart = 11025;
    constexpr size_t kLength = 22050;
    if (mono.size() < kStart + kLength) {
        return 0;
    }
    double best = 0;
    double bestPower = -1;
    // 491 candidate frequencies, 100, 110, … 5000 Hz.
    for (double hz = 100; hz <= 5000; hz += 10) {
        // Goertzel recurrence for one bin: for 5000 Hz the coefficient is 2·cos(2π·5000/22050) ≈
        // 0.29.
        const double coefficient = 2 * std::cos(2 * M_PI * hz / 22050);
        double s1 = 0, s2 = 0;
        for (size_t i = kStart; i < kStart + kLength; ++i) {
            const double s0 = mono[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude of the bin, taken from the last two states of the recurrence.
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        // The strict comparison keeps the lower frequency on a tie; since bestPower starts at -1,
        // silence returns 100 Hz.
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

// Converts the decoder's UTF-16 strings to UTF-8, so gtest can compare them with std::string and
// print them.
std::string Narrow(const char16_t* text) {
    return kes::Utf16ToUtf8(text);
}

// rate and sampleType are what the decoder reports for the source, not for the resampled mono
// output.
struct FormatCase {
    MediaRecipe recipe;
    const char* codec; // as Describe names it
    uint32_t rate;
    uint16_t sampleType;
    bool tags; // the container keeps title, artist and album as ffmpeg writes them
};

// Other tests take the MP3 (index 0), FLAC (1) and M4A (4) by position, so reordering the table
// changes what they test.
const FormatCase kFormats[] = {
    {{"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}}, "mp3", 44100, kSampleFloat, true},
    {{"tone.flac", {"-c:a", "flac", "-sample_fmt", "s16"}}, "flac", 44100, kSampleInt16, true},
    {{"tone.ogg", {"-c:a", "libvorbis"}}, "vorbis", 44100, kSampleFloat, true},
    {{"tone.opus", {"-c:a", "libopus", "-b:a", "96k"}}, "opus", 48000, kSampleFloat, true},
    {{"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}}, "aac", 44100, kSampleFloat, true},
    {{"tone.wma", {"-c:a", "wmav2", "-b:a", "128k"}}, "wmav2", 44100, kSampleFloat, true},
    {{"tone.wv", {"-c:a", "wavpack", "-sample_fmt", "s16p"}}, "wavpack", 44100, kSampleInt16, true},
    {{"tone.wav", {"-c:a", "pcm_s16le"}}, "pcm_s16le", 44100, kSampleInt16, true},
    {{"tone.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}}, "pcm_s16be", 44100, kSampleInt16, true},
};

TEST(FfmpegDecoderTest, DecodesEveryFormatToTheToneAt22050Hz) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.recipe.name);
        const Decoded d = Decode(Media(c.recipe));
        // A failed ASSERT returns from the whole test, so the formats after it go unchecked.
        ASSERT_EQ(d.open, 0);
        // For example "FFmpeg audio decoder (mp3, 44100 Hz, 2 channels)".
        EXPECT_EQ(Narrow(d.decoderText.c_str()), std::string("FFmpeg audio decoder (") + c.codec + ", " +
                                                     std::to_string(c.rate) + " Hz, 2 channels)");
        EXPECT_EQ(d.format.sampleRate, c.rate);
        EXPECT_EQ(d.format.channels, 2);
        EXPECT_EQ(d.format.sampleType, c.sampleType);
        // Duration is in milliseconds: 3000 ± 150.
        EXPECT_NEAR(d.info.duration, kSeconds * 1000, 150);
        EXPECT_GT(d.info.bitrate, 0);
        if (c.tags) {
            EXPECT_EQ(Narrow(d.info.title), kTitle);
            EXPECT_EQ(Narrow(d.info.artist), kArtist);
            EXPECT_EQ(Narrow(d.info.album), kAlbum);
        }
        EXPECT_NEAR(static_cast<double>(d.mono.size()), kExpectedSamples, 0.03 * kExpectedSamples);
        EXPECT_NEAR(DominantFrequency(d.mono), kToneHz, 20);
    }
}

// The first case is the 128 kb/s MP3; the reported rate may be 8 kb/s off.
TEST(FfmpegDecoderTest, ReportsTheCodecsBitRate) {
    const Decoded d = Decode(Media(kFormats[0].recipe));
    ASSERT_EQ(d.open, 0);
    EXPECT_NEAR(d.info.bitrate, 128000, 8000);
}

TEST(FfmpegDecoderTest, MixesSixChannelsDownToStereo) {
    // The recipe's 6 makes a six-channel source, as the expected description shows.
    const MediaRecipe recipe{"six.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, 6};
    const Decoded d = Decode(Media(recipe));
    ASSERT_EQ(d.open, 0);
    EXPECT_EQ(Narrow(d.decoderText.c_str()), "FFmpeg audio decoder (flac, 44100 Hz, 6 channels)");
    EXPECT_EQ(d.format.channels, 2);
    EXPECT_EQ(d.format.sampleType, kSampleFloat); // a mix of 16-bit channels could clip
    EXPECT_NEAR(static_cast<double>(d.mono.size()), kExpectedSamples, 0.03 * kExpectedSamples);
    EXPECT_NEAR(DominantFrequency(d.mono), kToneHz, 20);
}

// A 16-bit PCM WAV with a plain format header (no channel mask): `channels` copies of a full-scale tone.
std::string FullScaleWav(int channels) {
    // 3 × 44100 = 132300 frames; with 6 channels the data is 132300 × 6 × 2 = 1587600 bytes.
    constexpr uint32_t kRate = 44100;
    const uint32_t frames = kSeconds * kRate;
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
    std::string wav;
    // Writes the low `bytes` bytes of value, least significant first, as RIFF requires.
    const auto put = [&wav](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            wav.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    wav += "RIFF";
    // The RIFF size counts everything after it: 4 for "WAVE", 24 for the fmt chunk, 8 for the data
    // header, and the samples.
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // plain PCM
    put(static_cast<uint32_t>(channels), 2);
    put(kRate, 4);
    // Byte rate, then block align (bytes per frame), then bits per sample.
    put(kRate * static_cast<uint32_t>(channels) * 2, 4);
    put(static_cast<uint32_t>(channels) * 2, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // Amplitude 32767, so every channel is at full scale and a plain sum of channels would
        // exceed it.
        const auto sample =
            static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * kToneHz * i / kRate)));
        for (int c = 0; c < channels; ++c) {
            put(static_cast<uint16_t>(sample), 2);
        }
    }
    return wav;
}

// More channels than stereo are mixed down, whether or not their layout is known, and a loud mix stays
// within full scale.
TEST(FfmpegDecoderTest, MixesManyChannelsDownWithinFullScale) {
    for (const int channels : {6, 10}) {
        SCOPED_TRACE(channels);
        const std::string path = TempPath("loud" + std::to_string(channels) + ".wav");
        ASSERT_EQ(kes::ReplaceFileAtomically(path, FullScaleWav(channels)), 0);
        const Decoded d = Decode(path);
        ASSERT_EQ(d.open, 0);
        EXPECT_EQ(d.format.channels, 2);
        EXPECT_NEAR(static_cast<double>(d.mono.size()), kExpectedSamples, 0.03 * kExpectedSamples);
        EXPECT_NEAR(DominantFrequency(d.mono), kToneHz, 20);
        float peak = 0;
        for (const float sample : d.mono) {
            peak = std::max(peak, std::abs(sample));
        }
        // Above 0.5 shows the mix kept the tone loud; at most 1.01 leaves room only for rounding.
        EXPECT_GT(peak, 0.5f);
        EXPECT_LE(peak, 1.01f);
    }
}

TEST(FfmpegDecoderTest, OpensANameThatIsNotValidUtf8) {
    const std::string path = TempPath("b\xE9te.mp3"); // Latin-1 bytes, as old collections have them
    // A valid MP3 under the Latin-1 name, so only the name can make Open fail.
    std::filesystem::copy_file(Media(kFormats[0].recipe), path,
                               std::filesystem::copy_options::overwrite_existing);
    const Decoded d = Decode(path);
    ASSERT_EQ(d.open, 0);
    EXPECT_NEAR(static_cast<double>(d.mono.size()), kExpectedSamples, 0.03 * kExpectedSamples);
}

// A read failure is recorded, and the test goes on with an empty string.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(kes::ReadWholeFile(path, bytes), 0);
    return bytes;
}

std::string RandomBytes(size_t size) {
    std::mt19937 random(12345);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

TEST(FfmpegDecoderTest, DamagedFilesFailOrEndWithoutACrash) {
    const std::string mp3 = FileBytes(Media(kFormats[0].recipe));
    const std::string flac = FileBytes(Media(kFormats[1].recipe));
    const std::string m4a = FileBytes(Media(kFormats[4].recipe));
    const struct {
        const char* name;
        std::string bytes;
        double minShare; // of the whole tone that a file which opens still yields
        double maxShare;
        bool opens;
    } cases[] = {
        {"half.mp3", mp3.substr(0, mp3.size() / 2), 0.4, 0.6, true},
        {"half.flac", flac.substr(0, flac.size() / 2), 0.3, 0.6, true},
        {"head.flac", flac.substr(0, 64), 0, 0, false},
        {"random.mp3", RandomBytes(65536), 0, 2, false},
        {"random.flac", RandomBytes(65536), 0, 0, false},
        {"random.m4a", RandomBytes(65536), 0, 0, false},
        {"empty.ogg", "", 0, 0, false},
        // A 64 KB hole of random bytes in the middle: decoding resynchronises or ends.
        {"holed.mp3", mp3.substr(0, mp3.size() / 4) + RandomBytes(65536) + mp3.substr(mp3.size() / 4), 0.2, 2,
         true},
        // The sample table of an MP4 lies at its end, so a cut one is no stream at all.
        {"half.m4a", m4a.substr(0, m4a.size() / 2), 0, 0.6, false},
    };
    // share is the part of 66150 samples decoded; half.mp3, for example, must give 0.4 to 0.6.
    // Cases that may not open check only the upper bound, and a failed open gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(c.name);
        ASSERT_EQ(kes::ReplaceFileAtomically(path, c.bytes), 0);
        const Decoded d = Decode(path);
        const double share = static_cast<double>(d.mono.size()) / kExpectedSamples;
        if (c.opens) {
            ASSERT_EQ(d.open, 0);
            EXPECT_GE(share, c.minShare);
        }
        EXPECT_LE(share, c.maxShare);
    }
}

TEST(FfmpegDecoderTest, NoiseIsRefusedAndLoggedWithItsName) {
    const std::string path = TempPath("noise.flac");
    ASSERT_EQ(kes::ReplaceFileAtomically(path, RandomBytes(4096)), 0);
    EXPECT_EQ(Decode(path).open, kFail);
    const std::string log = ReadLog();
    // The log must name the path in double quotes, with the "FFmpeg decoder: " prefix somewhere
    // before that name.
    const size_t named = log.find("\"" + path + "\"");
    ASSERT_NE(named, std::string::npos);
    EXPECT_NE(log.rfind("FFmpeg decoder: ", named), std::string::npos);
}

// The FFmpeg utility library that the add-on brought into the process, or null.
void* LoadedAvutil() {
    std::string path;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            // dlpi_name can be null (the main program), so it is read as empty.
            const std::string_view name(info->dlpi_name != nullptr ? info->dlpi_name : "");
            if (name.find("/libavutil.so") != std::string_view::npos) {
                *static_cast<std::string*>(found) = name;
                // Returning 1 stops the walk at the first match; the substring also matches
                // versioned file names.
                return 1;
            }
            return 0;
        },
        &path);
    // RTLD_NOLOAD returns a handle only for a library already loaded, so nothing new is loaded;
    // dlclose below releases the reference it adds.
    return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// A damaged header can make FFmpeg ask for gigabytes; with a worker per core that exhausts the machine.
TEST(FfmpegDecoderTest, FfmpegAllocationsAreCappedOnceTheAddOnIsLoaded) {
    // Decoding once loads the add-on and its FFmpeg libraries.
    Decode(Media(kFormats[0].recipe)); // the add-on is in use
    void* avutil = LoadedAvutil();
    ASSERT_NE(avutil, nullptr);
    using Malloc = void* (*)(size_t);
    using Free = void (*)(void*);
    const auto avMalloc = reinterpret_cast<Malloc>(::dlsym(avutil, "av_malloc"));
    const auto avFree = reinterpret_cast<Free>(::dlsym(avutil, "av_free"));
    ASSERT_NE(avMalloc, nullptr);
    ASSERT_NE(avFree, nullptr);
    const struct {
        size_t bytes;
        bool granted;
    } cases[] = {{16u << 20, true}, {(128u << 20) + 1, false}, {1'900'000'000u, false}};
    for (const auto& c : cases) {
        void* block = avMalloc(c.bytes);
        EXPECT_EQ(block != nullptr, c.granted) << c.bytes;
        avFree(block);
    }
    ::dlclose(avutil);
}

TEST(FfmpegDecoderTest, AFifoOrFolderIsRefusedWithoutBlocking) {
    const std::string fifo = TempPath("fifo.mp3");
    // Opening a FIFO for reading waits for a writer that never comes, so a decoder that blocked
    // would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Decode(fifo).open, kFail);
    const std::string folder = TempPath("folder.mp3");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Decode(folder).open, kFail);
}

} // namespace
