#pragma once

#include "platform/CrashContext.h"
#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "plugins/PluginPtr.h"

#include <cstdint>
#include <string_view>
#include <vector>

// One instance of every enabled decoder class, in the registry's order, for one thread. Opens a file
// with the first decoder that accepts it and delivers its samples either as 22050 Hz mono float
// (ReadResampled) or as planar float at the file's rate (ReadFloat). Confined to the thread that built
// it; the registry must outlive it.
//
// Calling order for one file: Open; GetFormat and GetInfo as needed; reads of one kind until a read fails
// (end of stream or error) or the caller has enough; Close.
class CDecoders {
public:
    static constexpr uint32_t kTargetRate = 22050;
    // Rates outside this range are refused at Open: interpolating from a rate of a few Hz would need
    // thousands of output samples per input frame.
    static constexpr uint32_t kMinSampleRate = 1000;
    static constexpr uint32_t kMaxSampleRate = 1000000;

    // `crashContext` (may be null) is kept filled with the file and decoder in use; it must outlive the set.
    explicit CDecoders(CrashContext* crashContext = nullptr);
    ~CDecoders();
    CDecoders(const CDecoders&) = delete;
    CDecoders& operator=(const CDecoders&) = delete;

    // Closes what is open and opens `path` (NUL-terminated) with the first decoder that accepts it and
    // reports a usable format. 0, or 0x80004005 when none does (nothing is logged; callers decide).
    HResult Open(const char16_t* path);
    // The decoder's Close result, or 0x80004005 when nothing was open.
    HResult Close();
    // The next block as 22050 Hz mono. `samples` stays valid until the next read, Close or destruction;
    // null when `count` is 0. A failing read (also the end of the stream) is returned unchanged.
    HResult ReadResampled(const float*& samples, uint32_t& count);
    // The next block as float at the file's rate: all samples of channel 0, then all of channel 1.
    // `frames` counts values per channel.
    HResult ReadFloat(const float*& samples, uint32_t& frames);
    HResult GetFormat(AudioFormat* format);
    // The caller zeroes `info` first.
    HResult GetInfo(StreamInfo* info);

    // True when `list` is exactly "*", or when `extension` (without the dot; empty for none) equals one of
    // the list's tokens unit for unit, so case matters.
    static bool MatchExtension(std::u16string_view list, std::u16string_view extension);

private:
    struct DecoderEntry {
        PluginPtr<IDecoder> instance;
        char16_t name[100];
        char16_t extensions[200];
    };
    enum class Converter { None, Decimate, Interpolate };

    void Init();
    HResult SetupConverter(uint32_t rate, uint16_t type, uint16_t channels);
    void ResetOutput();
    HResult Convert(const uint8_t* data, uint32_t frames);
    template <typename Sample, int Channels> void Decimate(const uint8_t* data, uint32_t frames);
    template <typename Sample, int Channels> void Interpolate(const uint8_t* data, uint32_t frames);
    float* Reserve(size_t count);

    CrashContext* m_crashContext;
    uint32_t m_generation = 0;
    std::vector<DecoderEntry> m_entries;
    IDecoder* m_current = nullptr;
    AudioFormat m_format{};

    // Reused from block to block and file to file; m_count values are valid.
    std::vector<float> m_buffer;
    uint32_t m_count = 0;

    Converter m_converter = Converter::None;
    uint32_t m_consumed = 0; // input frames so far
    uint32_t m_produced = 0; // output samples so far
    uint32_t m_ratio = 0;    // rate / 22050
    float m_step = 0;        // rate / 22050 in single precision: input frames per output sample
    bool m_pending = false;  // the last frame of the previous block still awaits its right neighbour
    float m_pendingValue = 0;
};
