// Test decoder plug-in. Reads PCM WAV files (16-bit integer and 32-bit float, mono or more channels) and
// synthesises audio from a small text descriptor, so tests need no large audio files. Files are told
// apart by their content, not their name, so any extension works.
//
// Descriptor format (UTF-8 text, any file name; *.syn by convention):
//   #syn                    required first line
//   key=value               one per line; blanks around key and value are ignored; lines starting
//                           with '#' are comments; unknown keys are ignored
// Keys (defaults in brackets):
//   rate=N                  sample rate in Hz [44100]
//   type=int16|float        sample type [int16]
//   channels=N              channel count [2]
//   frames=N                length in frames [rate, one second]; ms=N sets it in milliseconds instead
//   signal=sine|square|noise|ramp|silence   [sine]
//   freq=F                  sine and square frequency in Hz [440]
//   amplitude=A             peak as a fraction of full scale [0.5]
//   seed=N                  noise seed (xorshift32, one draw per sample, interleaved order) [1]
//   lowpass=F               pass the signal through a 127-tap windowed-sinc (Blackman) low-pass at F Hz,
//                           per channel, before lead, tail and clip apply [0 = off]
//   clip=C                  limit every value to +-C of full scale (amplitude above C clips) [1]
//   lead=N, tail=N          frames of silence at the start and the end, inside `frames` [0]
//   block=N                 frames per Read block [4096]
//   title=, artist=, album= reported by GetInfo [empty]
//   bitrate=N               reported by GetInfo [rate x channels x bits]
//   crash=N                 crash-handling tests only: Read writes through a null pointer (1), aborts
//                           (2), divides by zero (3), runs a trap instruction (4), overflows its stack (5)
//                           or throws a C++ exception through the plug-in interface (6); 7: Open writes
//                           through a null pointer once it has read the descriptor
//   hang=PATH               the first Read waits until the file PATH exists, then writes PATH.returned
//                           (a decoder that hangs, for the worker pool's watchdog)
//   claim_rate=N            "badrate" variant only: the rate that GetFormat reports [1]
// Signals, for frame k and channel c: sine = A*sin(2*pi*freq*k/rate + 0.5*c); square = +A for the first
// half of each period, -A for the second; noise = A*(2*u-1) with u uniform in [0,1); ramp: the int16
// value is (k + 1000*c) mod 32768, and the float value is that divided by 32768; silence = 0. Then, in
// this order: the low-pass, lead and tail silence, the clip level, and the limit of +-1. Other values
// become int16 as round(v*32767).
//
// Environment: KES_TEST_DECODER_CRASH_AT_START set makes every decoder instance crash as it is made (a
// plug-in that crashes while a worker sets up its decoders).
//
// Variants (KES_TEST_VARIANT): wav, counter (exports KesTestDecoderCounters), multi (four classes of
// merits 100..400 plus the class that is off by default), dup (the wav class id again), nolists (offers
// no list), six (claims six channels), badrate (claims the rate of claim_rate).

#include "platform/Text.h"
#include "plugins/PluginApi.h"
#include "tests/plugins/TestPluginIds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#define VARIANT_WAV 1
#define VARIANT_COUNTER 2
#define VARIANT_MULTI 3
#define VARIANT_DUP 4
#define VARIANT_NOLISTS 5
#define VARIANT_SIX 6
#define VARIANT_BADRATE 7

namespace {

struct ClassDef {
    KesGuid id;
    uint32_t merit;
    const char16_t* name;
    const char16_t* extensions;
};

#if KES_TEST_VARIANT == VARIANT_WAV
const ClassDef kClasses[] = {{testids::kWav, 100, u"Test WAV", u"wav syn"}};
#elif KES_TEST_VARIANT == VARIANT_COUNTER
const ClassDef kClasses[] = {{testids::kCounter, 100, u"Counting decoder", u"wav syn"}};
#elif KES_TEST_VARIANT == VARIANT_MULTI
const ClassDef kClasses[] = {
    {testids::kMerit200, 200, u"Merit 200", u""},           {testids::kMerit100, 100, u"Merit 100", u""},
    {testids::kOffByDefault, 1000, u"Off by default", u""}, {testids::kMerit400, 400, u"Merit 400", u""},
    {testids::kMerit300, 300, u"Merit 300", u""},
};
#elif KES_TEST_VARIANT == VARIANT_DUP
const ClassDef kClasses[] = {{testids::kWav, 999, u"Duplicate WAV", u"wav syn"}};
#elif KES_TEST_VARIANT == VARIANT_NOLISTS
const ClassDef kClasses[] = {{testids::kWav, 1, u"Unlisted", u""}};
#elif KES_TEST_VARIANT == VARIANT_SIX
const ClassDef kClasses[] = {{testids::kSix, 900, u"Six channels", u""}};
#elif KES_TEST_VARIANT == VARIANT_BADRATE
const ClassDef kClasses[] = {{testids::kBadRate, 900, u"Bad rate", u""}};
#else
#error "unknown KES_TEST_VARIANT"
#endif

KesLogCallback g_log = nullptr;

struct Counters {
    std::atomic<int32_t> instances{0}, releases{0}, opens{0}, closes{0}, reads{0}, readFailures{0},
        endReads{0}, unpaired{0};
} g_counters;

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);

[[maybe_unused]] bool SameId(const KesGuid& a, const KesGuid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CopyAscii(char16_t* out, size_t capacity, const std::string& text) {
    const std::u16string wide = kes::Utf8ToUtf16(text);
    const size_t units = std::min(wide.size(), capacity - 1);
    std::memcpy(out, wide.data(), units * sizeof(char16_t));
    out[units] = 0;
}

enum class Signal { Sine, Square, Noise, Ramp, Silence };

struct Stream {
    bool wav = false;
    std::FILE* file = nullptr;
    AudioFormat format{kSampleInt16, 2, 44100};
    uint64_t frames = 0;
    uint32_t blockFrames = 4096;
    Signal signal = Signal::Sine;
    double freq = 440;
    double amplitude = 0.5;
    double lowpass = 0;
    double clip = 1;
    uint32_t seed = 1;
    uint64_t lead = 0;
    uint64_t tail = 0;
    int32_t bitrate = -1;
    uint32_t claimRate = 1;
    int crash = 0;
    std::string hangUntil;
    std::string title, artist, album;
};

constexpr int kCrashInOpen = 7;

// Deeper than any thread's stack; the bound only keeps the compiler from calling the recursion endless.
int Recurse(long depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth < (1L << 40) ? Recurse(depth + 1) + frame[0] : frame[0];
}

// Namespace scope, so the compiler cannot know that it stays null.
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void WriteThroughNull() {
    *g_nowhere = 1;
}

[[gnu::noinline]] int DivideByZero() {
    // Both volatile: a constant dividend of 1 would be turned into comparisons.
    volatile int dividend = 1;
    volatile int zero = 0;
    return dividend / zero;
}

// The ways a faulty decoder ends its thread.
void Crash(int how) {
    if (how == 2) {
        std::abort();
    } else if (how == 3) {
        static_cast<void>(DivideByZero());
    } else if (how == 4) {
        __builtin_trap();
    } else if (how == 5) {
        static_cast<void>(Recurse(0));
    } else if (how == 6) {
        throw std::runtime_error("thrown through the plug-in interface");
    }
    WriteThroughNull();
}

uint32_t SampleBytes(const AudioFormat& f) {
    return f.sampleType == kSampleFloat ? 4 : 2;
}

uint32_t ReadLe32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool ParseWav(std::FILE* file, Stream& s) {
    uint8_t header[12];
    if (std::fread(header, 1, 12, file) != 12 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8) {
            return false;
        }
        const uint32_t size = ReadLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            if (size < 16 ||
                std::fread(fmt, 1, std::min<uint32_t>(size, 40), file) != std::min<uint32_t>(size, 40)) {
                return false;
            }
            uint16_t tag = ReadLe16(fmt);
            if (tag == 0xFFFE && size >= 26) {
                tag = ReadLe16(fmt + 24); // the sub-format's first two bytes
            }
            const uint16_t bits = ReadLe16(fmt + 14);
            if (tag == 1 && bits == 16) {
                s.format.sampleType = kSampleInt16;
            } else if (tag == 3 && bits == 32) {
                s.format.sampleType = kSampleFloat;
            } else {
                return false;
            }
            s.format.channels = ReadLe16(fmt + 2);
            s.format.sampleRate = ReadLe32(fmt + 4);
            haveFormat = s.format.channels != 0;
            if (size > 40 && std::fseek(file, static_cast<long>(size - 40 + (size & 1)), SEEK_CUR) != 0) {
                return false;
            }
            if (size <= 40 && (size & 1) != 0) {
                std::fseek(file, 1, SEEK_CUR);
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                return false;
            }
            s.frames = size / (s.format.channels * SampleBytes(s.format));
            s.blockFrames = 1024;
            return true;
        } else if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            return false;
        }
    }
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool ParseDescriptor(const std::string& text, Stream& s) {
    if (text.rfind("#syn", 0) != 0) {
        return false;
    }
    bool haveFrames = false;
    double ms = -1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "rate") {
            s.format.sampleRate = static_cast<uint32_t>(number);
        } else if (key == "type") {
            s.format.sampleType = value == "float" ? kSampleFloat : kSampleInt16;
        } else if (key == "channels") {
            s.format.channels = static_cast<uint16_t>(number);
        } else if (key == "frames") {
            s.frames = number;
            haveFrames = true;
        } else if (key == "ms") {
            ms = std::strtod(value.c_str(), nullptr);
        } else if (key == "signal") {
            s.signal = value == "square"    ? Signal::Square
                       : value == "noise"   ? Signal::Noise
                       : value == "ramp"    ? Signal::Ramp
                       : value == "silence" ? Signal::Silence
                                            : Signal::Sine;
        } else if (key == "freq") {
            s.freq = std::strtod(value.c_str(), nullptr);
        } else if (key == "amplitude") {
            s.amplitude = std::strtod(value.c_str(), nullptr);
        } else if (key == "lowpass") {
            s.lowpass = std::strtod(value.c_str(), nullptr);
        } else if (key == "clip") {
            s.clip = std::strtod(value.c_str(), nullptr);
        } else if (key == "seed") {
            s.seed = static_cast<uint32_t>(number);
        } else if (key == "lead") {
            s.lead = number;
        } else if (key == "tail") {
            s.tail = number;
        } else if (key == "block") {
            s.blockFrames = static_cast<uint32_t>(number);
        } else if (key == "bitrate") {
            s.bitrate = static_cast<int32_t>(number);
        } else if (key == "crash") {
            s.crash = static_cast<int>(number);
        } else if (key == "hang") {
            s.hangUntil = value;
        } else if (key == "claim_rate") {
            s.claimRate = static_cast<uint32_t>(number);
        } else if (key == "title") {
            s.title = value;
        } else if (key == "artist") {
            s.artist = value;
        } else if (key == "album") {
            s.album = value;
        }
    }
    if (!haveFrames) {
        s.frames = ms >= 0 ? static_cast<uint64_t>(ms * s.format.sampleRate / 1000.0) : s.format.sampleRate;
    }
    if (s.seed == 0) {
        s.seed = 1; // xorshift stays at zero otherwise
    }
    return s.format.channels != 0 && s.blockFrames != 0;
}

struct TestDecoder : IDecoder {
    Stream stream;
    bool isOpen = false;
    bool blockOut = false;
    uint64_t position = 0; // frames delivered
    uint32_t noise = 1;
    std::vector<uint8_t> block;
    // The low-pass: taps, and per channel the last taps.size() raw values.
    std::vector<double> taps;
    std::vector<std::vector<double>> history;
    size_t historyAt = 0;

    void SetUpLowpass() {
        taps.clear();
        history.clear();
        historyAt = 0;
        if (stream.lowpass <= 0) {
            return;
        }
        constexpr int kTaps = 127;
        const double cutoff = stream.lowpass / stream.format.sampleRate;
        taps.resize(kTaps);
        for (int n = 0; n < kTaps; ++n) {
            const double m = n - (kTaps - 1) / 2.0;
            const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * m) / (M_PI * m);
            const double x = 2 * M_PI * n / (kTaps - 1);
            taps[n] = sinc * (0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x));
        }
        history.assign(stream.format.channels, std::vector<double>(2 * kTaps, 0.0));
    }

    double Filter(double raw, uint32_t c) {
        if (taps.empty()) {
            return raw;
        }
        // Each value is kept twice, n apart, so the last n values are always contiguous.
        const size_t n = taps.size();
        double* past = history[c].data();
        past[historyAt] = raw;
        past[historyAt + n] = raw;
        const double* newest = past + historyAt + n;
        double sum = 0;
        for (size_t j = 0; j < n; ++j) {
            sum += taps[j] * newest[-static_cast<ptrdiff_t>(j)];
        }
        if (c + 1 == stream.format.channels) {
            historyAt = (historyAt + 1) % n;
        }
        return sum;
    }

    void CloseStream() {
        if (stream.file != nullptr) {
            std::fclose(stream.file);
        }
        stream = Stream{};
        isOpen = false;
        blockOut = false;
        position = 0;
    }

    double Value(uint64_t k, uint32_t c) {
        double v = 0;
        switch (stream.signal) {
        case Signal::Sine:
            v = stream.amplitude *
                std::sin(2 * M_PI * stream.freq * static_cast<double>(k) / stream.format.sampleRate +
                         0.5 * c);
            break;
        case Signal::Square:
            v = std::fmod(static_cast<double>(k) * stream.freq / stream.format.sampleRate, 1.0) < 0.5
                    ? stream.amplitude
                    : -stream.amplitude;
            break;
        case Signal::Noise:
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            v = stream.amplitude * (2.0 * (noise / 4294967296.0) - 1.0);
            break;
        case Signal::Ramp:
        case Signal::Silence:
            break;
        }
        v = Filter(v, c);
        if (k < stream.lead || k + stream.tail >= stream.frames) {
            v = 0;
        }
        return std::max(-stream.clip, std::min(stream.clip, v));
    }

    void Synthesise(uint32_t frames) {
        const AudioFormat& f = stream.format;
        for (uint32_t i = 0; i < frames; ++i) {
            const uint64_t k = position + i;
            for (uint32_t c = 0; c < f.channels; ++c) {
                const size_t at = (size_t{i} * f.channels + c) * SampleBytes(f);
                const bool silent = k < stream.lead || k + stream.tail >= stream.frames;
                if (stream.signal == Signal::Ramp) {
                    const auto raw = static_cast<int16_t>(silent ? 0 : (k + 1000 * c) % 32768);
                    const float value = raw / 32768.0f;
                    f.sampleType == kSampleFloat ? std::memcpy(&block[at], &value, 4)
                                                 : std::memcpy(&block[at], &raw, 2);
                    continue;
                }
                const double v = std::max(-1.0, std::min(1.0, Value(k, c)));
                if (f.sampleType == kSampleFloat) {
                    const auto value = static_cast<float>(v);
                    std::memcpy(&block[at], &value, 4);
                } else {
                    const auto value = static_cast<int16_t>(std::lrint(v * 32767));
                    std::memcpy(&block[at], &value, 2);
                }
            }
        }
    }
};

TestDecoder* Self(IDecoder* self) {
    return static_cast<TestDecoder*>(self);
}

int32_t DecoderRelease(IDecoder* self) {
    ++g_counters.releases;
    Self(self)->CloseStream();
    delete Self(self);
    return 0;
}

int32_t DecoderOpen(IDecoder* self, const char16_t* path) {
    TestDecoder* d = Self(self);
    ++g_counters.opens;
    d->CloseStream();
    std::FILE* file = std::fopen(kes::Utf16ToUtf8(path).c_str(), "rb");
    if (file == nullptr) {
        return kFail;
    }
    char magic[4] = {};
    const size_t got = std::fread(magic, 1, 4, file);
    std::rewind(file);
    if (got == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
        d->stream.wav = true;
        d->stream.file = file;
        if (!ParseWav(file, d->stream)) {
            d->CloseStream();
            return kFail;
        }
    } else {
        std::string text(65536, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
        if (!ParseDescriptor(text, d->stream)) {
            d->stream = Stream{};
            return kFail;
        }
    }
    if (d->stream.crash == kCrashInOpen) {
        Crash(1);
    }
    d->noise = d->stream.seed;
    d->SetUpLowpass();
    d->isOpen = true;
    return kOk;
}

int32_t DecoderClose(IDecoder* self) {
    ++g_counters.closes;
    const bool wasOpen = Self(self)->isOpen;
    Self(self)->CloseStream();
    return wasOpen ? kOk : kFail;
}

int32_t DecoderRead(IDecoder* self, const void** data, uint32_t* bytes) {
    TestDecoder* d = Self(self);
    if (d->blockOut) {
        ++g_counters.unpaired;
    }
    if (d->stream.crash != 0 && d->stream.crash != kCrashInOpen) {
        Crash(d->stream.crash);
    }
    if (!d->stream.hangUntil.empty()) {
        const std::string release = d->stream.hangUntil;
        d->stream.hangUntil.clear();
        while (::access(release.c_str(), F_OK) != 0) {
            ::usleep(5000);
        }
        if (FILE* marker = std::fopen((release + ".returned").c_str(), "w")) {
            std::fclose(marker);
        }
    }
    if (!d->isOpen || d->position >= d->stream.frames) {
        ++g_counters.readFailures;
        return kFail;
    }
    const AudioFormat& f = d->stream.format;
    const auto frames =
        static_cast<uint32_t>(std::min<uint64_t>(d->stream.blockFrames, d->stream.frames - d->position));
    const size_t size = size_t{frames} * f.channels * SampleBytes(f);
    d->block.resize(size);
    if (d->stream.wav) {
        if (std::fread(d->block.data(), 1, size, d->stream.file) != size) {
            ++g_counters.readFailures;
            return kFail;
        }
    } else {
        d->Synthesise(frames);
    }
    d->position += frames;
    d->blockOut = true;
    ++g_counters.reads;
    *data = d->block.data();
    *bytes = static_cast<uint32_t>(size);
    return kOk;
}

int32_t DecoderEndRead(IDecoder* self) {
    TestDecoder* d = Self(self);
    if (!d->blockOut) {
        ++g_counters.unpaired;
    }
    d->blockOut = false;
    ++g_counters.endReads;
    return kOk;
}

int32_t DecoderGetInfo(IDecoder* self, StreamInfo* info) {
    const Stream& s = Self(self)->stream;
    if (!Self(self)->isOpen) {
        return kFail;
    }
    info->duration = static_cast<int32_t>(s.frames * 1000 / s.format.sampleRate);
    info->bitrate =
        s.bitrate >= 0
            ? s.bitrate
            : static_cast<int32_t>(s.format.sampleRate * s.format.channels * SampleBytes(s.format) * 8);
    CopyAscii(info->title, 256, s.title);
    CopyAscii(info->artist, 256, s.artist);
    CopyAscii(info->album, 256, s.album);
    return kOk;
}

int32_t DecoderGetFormat(IDecoder* self, AudioFormat* format) {
    if (!Self(self)->isOpen) {
        return kFail;
    }
    *format = Self(self)->stream.format;
#if KES_TEST_VARIANT == VARIANT_SIX
    format->channels = 6;
#elif KES_TEST_VARIANT == VARIANT_BADRATE
    format->sampleRate = Self(self)->stream.claimRate;
#endif
    return kOk;
}

int32_t DecoderDescribe(IDecoder* self, char16_t* buffer, uint32_t capacity) {
    const Stream& s = Self(self)->stream;
    if (!Self(self)->isOpen) {
        return kFail;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s %u Hz %u ch %s", s.wav ? "wav" : "syn", s.format.sampleRate,
                  s.format.channels, s.format.sampleType == kSampleFloat ? "float" : "int16");
    CopyAscii(buffer, capacity, text);
    return kOk;
}

// Unused by the variant that offers no lists.
[[maybe_unused]] const IDecoderVtbl kDecoderVtbl = {DecoderRelease,   DecoderOpen,    DecoderClose,
                                                    DecoderRead,      DecoderEndRead, DecoderGetInfo,
                                                    DecoderGetFormat, DecoderDescribe};

struct List : IPluginList {};

int32_t ListRelease(IPluginList* self) {
    delete static_cast<List*>(self);
    return 0;
}
int32_t ListGetCount(IPluginList*) {
    return static_cast<int32_t>(std::size(kClasses));
}
int32_t ListGetInfo(IPluginList*, uint32_t index, PluginInfo* info) {
    if (index >= std::size(kClasses)) {
        return kFail;
    }
    const ClassDef& c = kClasses[index];
    info->classId = c.id;
    info->merit = c.merit;
    std::u16string_view name = c.name, extensions = c.extensions;
    std::memcpy(info->name, name.data(), name.size() * sizeof(char16_t));
    std::memcpy(info->extensions, extensions.data(), extensions.size() * sizeof(char16_t));
    return kOk;
}
[[maybe_unused]] const IPluginListVtbl kListVtbl = {ListRelease, ListGetCount, ListGetInfo};

} // namespace

KES_PLUGIN_EXPORT int32_t GetInterface(KesGuid id, void** object) {
    *object = nullptr;
#if KES_TEST_VARIANT == VARIANT_NOLISTS
    (void)id;
    return kNoInterface;
#else
    if (SameId(id, kDecoderListId)) {
        auto* list = new (std::nothrow) List;
        if (list == nullptr) {
            return kFail;
        }
        list->vtbl = &kListVtbl;
        *object = static_cast<IPluginList*>(list);
        return kOk;
    }
    for (const ClassDef& c : kClasses) {
        if (SameId(id, c.id)) {
            if (std::getenv("KES_TEST_DECODER_CRASH_AT_START") != nullptr) {
                WriteThroughNull();
            }
            auto* decoder = new (std::nothrow) TestDecoder;
            if (decoder == nullptr) {
                return kFail;
            }
            decoder->vtbl = &kDecoderVtbl;
            ++g_counters.instances;
            *object = static_cast<IDecoder*>(decoder);
            return kOk;
        }
    }
    return kNoInterface;
#endif
}

KES_PLUGIN_EXPORT void SetLogger(KesLogCallback callback) {
    g_log = callback;
    if (g_log != nullptr) {
        g_log("Test decoder\tready\r\n");
    }
}

#if KES_TEST_VARIANT == VARIANT_COUNTER
KES_PLUGIN_EXPORT void KesTestDecoderCounters(TestDecoderCounters* out) {
    out->instances = g_counters.instances;
    out->releases = g_counters.releases;
    out->opens = g_counters.opens;
    out->closes = g_counters.closes;
    out->reads = g_counters.reads;
    out->readFailures = g_counters.readFailures;
    out->endReads = g_counters.endReads;
    out->unpaired = g_counters.unpaired;
}
#endif
