/*
 * Manages the decoder plug-ins and the file currently open through one of them. Init copies the
 * enabled descriptors from CExternals and creates one instance each; Open tries the instances
 * whose extension list matches the file and keeps the first that opens, reports a format and gets
 * a converter set up. Reads then go through ReadResampled, which mixes to mono and converts the
 * rate to kTargetRate by decimation or linear interpolation, or through ReadFloat, which splits
 * frames into per-channel float planes; both fill m_buffer. Every plug-in call runs inside a
 * PluginCall, and the crash context is kept filled with the path and decoder.
 */
#include "plugins/Decoders.h"

#include "app/Logger.h"
#include "platform/Thread.h"
#include "plugins/Externals.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <type_traits>
#include <unistd.h>

namespace {

// A larger output buffer is freed at Close instead of being kept for the next file.
constexpr size_t kKeptBufferFloats = 65536;

// Stops at the first NUL or at capacity, so an unterminated field still yields a bounded view.
std::u16string_view TextOf(const char16_t* text, size_t capacity) {
    return {text, static_cast<size_t>(std::find(text, text + capacity, u'\0') - text)};
}

// Copies `text` into `out` (capacity units with the terminator); false when it had to be cut.
bool CopyText(char16_t* out, size_t capacity, std::u16string_view text) {
    // Needs capacity of at least 1; e.g. a 300-unit field given 400 units copies 299, terminates
    // and returns false.
    const size_t units = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), units, out);
    out[units] = 0;
    return units == text.size();
}

void LogDecoder(const char16_t* name, std::string_view closing) {
    CLogEntry log;
    log.Write("Decoder \"");
    log.WriteWide(TextOf(name, 100));
    log.Write("\"");
    log.Write(closing);
}

// Marks the owner's crash context as inside a plug-in call for as long as it lives, so a watchdog can see
// a call that never returns.
class PluginCall {
public:
    explicit PluginCall(CrashContext* context) : m_context(context) {
        if (m_context != nullptr) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            // The start time passed is at least 1, not 0.
            BeginPluginCall(*m_context, std::max<int64_t>(1, now.count()));
        }
    }
    ~PluginCall() {
        // EndPluginCall returning false means the call was given up on; the thread then does not
        // return to its caller.
        if (m_context != nullptr && !EndPluginCall(*m_context)) {
            LeaveAbandonedThread();
        }
    }
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

private:
    // A watchdog gave the thread's work to a replacement while the call hung: nothing that the thread
    // held may be touched again, so it ends through its recovery point as after a crash.
    [[noreturn]] static void LeaveAbandonedThread() {
        // With a recovery point the thread leaves as after a crash; without one it sleeps in pause
        // for good rather than return into work that is no longer its own.
        if (kes::CurrentThreadCrashState().armed != 0) {
            kes::JumpToRecoveryPoint();
        }
        for (;;) {
            ::pause();
        }
    }

    CrashContext* m_context;
};

bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\t' || c == u',' || c == u';';
}

template <typename Sample> Sample Load(const uint8_t* data, size_t index) {
    Sample value;
    std::memcpy(&value, data + index * sizeof(Sample), sizeof value); // blocks need not be aligned
    return value;
}

// The mono value of frame `k`.
template <typename Sample, int Channels> float Mono(const uint8_t* data, uint32_t k) {
    // int16 is scaled by 1/32768 into [-1, 1); stereo sums both channels and scales by 1/65536,
    // averaging them, e.g. 32767 and 32767 give 65534/65536.
    if constexpr (std::is_same_v<Sample, int16_t>) {
        if constexpr (Channels == 1) {
            return static_cast<float>(Load<int16_t>(data, k)) * (1.0f / 32768.0f);
        } else {
            const int left = Load<int16_t>(data, size_t{k} * 2);
            const int right = Load<int16_t>(data, size_t{k} * 2 + 1);
            return static_cast<float>(left + right) * (1.0f / 65536.0f);
        }
    } else {
        if constexpr (Channels == 1) {
            return Load<float>(data, k);
        } else {
            return (Load<float>(data, size_t{k} * 2) + Load<float>(data, size_t{k} * 2 + 1)) * 0.5f;
        }
    }
}

// Bytes per sample; 0 marks a sample type the converters cannot read.
uint32_t SampleSize(uint16_t type) {
    return type == kSampleInt16 ? 2 : type == kSampleFloat ? 4 : 0;
}

bool IsConvertible(const AudioFormat& format) {
    return SampleSize(format.sampleType) != 0 && (format.channels == 1 || format.channels == 2);
}

} // namespace

CDecoders::CDecoders(CrashContext* crashContext) : m_crashContext(crashContext) {
    Init();
}

CDecoders::~CDecoders() {
    // m_current points at an instance owned by an entry, so it is dropped before the entries are.
    m_current = nullptr;
    m_entries.clear(); // releases every instance; nothing is closed first
}

// Rebuilds the set from scratch: instances of the earlier set are released without Close, and Open
// calls Close before it calls Init.
void CDecoders::Init() {
    m_current = nullptr;
    m_entries.clear();
    std::vector<DecoderDescriptor> descriptors;
    // m_generation receives the generation of these descriptors; Open compares it with
    // CExternals::GetGeneration and rebuilds when the two differ.
    CExternals::CopyDecoders(descriptors, m_generation);
    m_entries.reserve(descriptors.size());
    for (const DecoderDescriptor& descriptor : descriptors) {
        if (descriptor.enabled == 0) {
            LogDecoder(descriptor.info.name, " skipped...");
            continue;
        }
        LogDecoder(descriptor.info.name, " init starting...");
        void* object = nullptr;
        // A plug-in that crashes while its decoder is made is named in the report, and by the pool.
        if (m_crashContext != nullptr) {
            m_crashContext->state = CrashContext::kDecoderOnly;
            CopyText(m_crashContext->decoder, CrashContext::kDecoderChars,
                     TextOf(descriptor.info.name, std::size(descriptor.info.name)));
        }
        // getInterface creates the decoder object; the crash context names this decoder only for
        // the length of the call.
        const HResult made = descriptor.module->getInterface(descriptor.info.classId, &object);
        if (m_crashContext != nullptr) {
            m_crashContext->state = CrashContext::kNothing;
            m_crashContext->decoder[0] = u'\0';
        }
        // A decoder that fails to be made is left out without the init complete line.
        if (Failed(made) || object == nullptr) {
            continue;
        }
        DecoderEntry& entry = m_entries.emplace_back();
        entry.instance.reset(static_cast<IDecoder*>(object));
        // name and extensions are copied as whole fixed arrays, so the entry does not depend on
        // descriptors, which goes away at return.
        std::memcpy(entry.name, descriptor.info.name, sizeof entry.name);
        std::memcpy(entry.extensions, descriptor.info.extensions, sizeof entry.extensions);
        LogDecoder(descriptor.info.name, " init complete");
    }
}

// Exact, case-sensitive token match: list "mp3, ogg" with "ogg" matches once the comma and space
// are skipped, but "og" or "OGG" does not; a list of exactly "*" matches anything, an empty
// extension included.
bool CDecoders::MatchExtension(std::u16string_view list, std::u16string_view extension) {
    if (list == u"*") {
        return true;
    }
    if (extension.empty() || list.empty()) {
        return false;
    }
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && IsSeparator(list[pos])) {
            ++pos;
        }
        size_t end = pos;
        while (end < list.size() && !IsSeparator(list[end])) {
            ++end;
        }
        if (end > pos && list.substr(pos, end - pos) == extension) {
            return true;
        }
        pos = end;
    }
    return false;
}

HResult CDecoders::Open(const char16_t* path) {
    // Close ends any previous file first, so a failed Open leaves nothing open.
    Close();
    if (CExternals::GetGeneration() != m_generation) {
        Init();
    }
    if (path == nullptr) {
        return E_FAIL;
    }
    const std::u16string_view pathText = path;
    if (m_crashContext != nullptr) {
        // The record takes the path cut to its field; the skip list needs it whole.
        const bool whole = CopyText(m_crashContext->path, CrashContext::kPathChars, pathText);
        const bool wholeKept = m_crashContext->fullPath != nullptr &&
                               CopyText(m_crashContext->fullPath, m_crashContext->fullPathChars, pathText);
        // kFile is set when the path fits either buffer whole; a path too long for both leaves the
        // kNothing that Close set.
        if (whole || wholeKept) {
            m_crashContext->state = CrashContext::kFile;
        }
    }
    // No dot gives an empty extension, which only an empty list or a "*" list accepts.
    const size_t dot = pathText.rfind(u'.');
    const std::u16string_view extension = dot == std::u16string_view::npos ? u"" : pathText.substr(dot + 1);

    for (DecoderEntry& entry : m_entries) {
        const std::u16string_view list = TextOf(entry.extensions, std::size(entry.extensions));
        // An entry with an empty extension list is tried for every file; the order of m_entries
        // decides which decoder wins.
        if (!list.empty() && !MatchExtension(list, extension)) {
            continue;
        }
        IDecoder* decoder = entry.instance.get();
        const std::u16string_view name = TextOf(entry.name, std::size(entry.name));
        if (m_crashContext != nullptr) {
            // kFile stays when a path is recorded; otherwise the record names only the decoder
            // being tried.
            if (m_crashContext->state != CrashContext::kFile) {
                m_crashContext->state = CrashContext::kDecoderOnly;
            }
            CopyText(m_crashContext->decoder, CrashContext::kDecoderChars, name);
        }
        HResult opened;
        {
            PluginCall call(m_crashContext);
            opened = decoder->vtbl->Open(decoder, path);
        }
        if (Failed(opened)) {
            continue;
        }
        // The description only enriches the crash record, so it is not asked for without a
        // context.
        if (m_crashContext != nullptr) {
            char16_t description[kDescribeCapacity] = {};
            HResult described;
            {
                PluginCall call(m_crashContext);
                described = decoder->vtbl->Describe(decoder, description, kDescribeCapacity);
            }
            if (Succeeded(described)) {
                // Terminates the last unit in case the plug-in filled the buffer without a NUL.
                description[kDescribeCapacity - 1] = 0;
                std::u16string text(name);
                text += u" (";
                text += TextOf(description, kDescribeCapacity);
                text += u")";
                CopyText(m_crashContext->decoder, CrashContext::kDecoderChars, text);
            }
        }
        // Cleared first so a plug-in that fills only some fields leaves zeros in the rest.
        m_format = AudioFormat{};
        HResult formatted;
        {
            PluginCall call(m_crashContext);
            formatted = decoder->vtbl->GetFormat(decoder, &m_format);
        }
        // A format the converter refuses counts as a failed open: the decoder is closed and the
        // next candidate tried.
        if (Succeeded(formatted) &&
            Succeeded(SetupConverter(m_format.sampleRate, m_format.sampleType, m_format.channels))) {
            m_current = decoder;
            return S_OK;
        }
        {
            PluginCall call(m_crashContext);
            decoder->vtbl->Close(decoder);
        }
        // Returns the converter to None and trims a large buffer before the next candidate.
        ResetOutput();
    }
    if (m_crashContext != nullptr) {
        m_crashContext->state = CrashContext::kNothing;
    }
    return E_FAIL;
}

HResult CDecoders::SetupConverter(uint32_t rate, uint16_t type, uint16_t channels) {
    if (rate == 0 || rate < kMinSampleRate || rate > kMaxSampleRate) {
        return E_INVALIDARG;
    }
    // Resets the resampling position to the start of a file: m_consumed counts input frames and
    // m_produced output samples across all reads.
    m_consumed = 0;
    m_produced = 0;
    m_pending = false;
    m_pendingValue = 0;
    // m_step is input frames per output sample, e.g. a rate three times kTargetRate gives step 3.0
    // and m_ratio 3.
    m_step = static_cast<float>(rate) * (1.0f / static_cast<float>(kTargetRate));
    m_ratio = rate / kTargetRate;
    if (!IsConvertible(AudioFormat{type, channels, rate})) {
        return E_NOTIMPL;
    }
    // Decimation only for exact multiples: 3x takes every third frame and an equal rate keeps
    // every frame, while 1.5x or any rate below kTargetRate interpolates.
    m_converter = m_ratio >= 1 && rate % kTargetRate == 0 ? Converter::Decimate : Converter::Interpolate;
    return S_OK;
}

void CDecoders::ResetOutput() {
    // The swap with an empty vector releases the capacity, which clear would keep.
    if (m_buffer.size() > kKeptBufferFloats) {
        std::vector<float>().swap(m_buffer);
    }
    m_count = 0;
    m_converter = Converter::None;
}

HResult CDecoders::Close() {
    ResetOutput();
    // E_FAIL when nothing was open, else the plug-in's Close result.
    HResult hr = E_FAIL;
    if (m_current != nullptr) {
        PluginCall call(m_crashContext);
        hr = m_current->vtbl->Close(m_current);
        m_current = nullptr;
    }
    if (m_crashContext != nullptr) {
        m_crashContext->state = CrashContext::kNothing;
    }
    return hr;
}

// Grows only; the pointer is valid until the next growth, which the push lambda in Interpolate
// handles by taking it again.
float* CDecoders::Reserve(size_t count) {
    if (m_buffer.size() < count) {
        m_buffer.resize(count);
    }
    return m_buffer.data();
}

HResult CDecoders::ReadResampled(const float*& samples, uint32_t& count) {
    samples = nullptr;
    count = 0;
    if (m_current == nullptr) {
        return E_FAIL;
    }
    const void* data = nullptr;
    uint32_t bytes = 0;
    HResult hr;
    {
        PluginCall call(m_crashContext);
        hr = m_current->vtbl->Read(m_current, &data, &bytes);
    }
    if (Failed(hr)) {
        return hr;
    }
    const uint32_t frameSize = m_format.channels * SampleSize(m_format.sampleType);
    // A null block yields no frames, and a trailing partial frame is dropped by the division;
    // frameSize is nonzero because SetupConverter accepted the format.
    const uint32_t frames = data != nullptr ? bytes / frameSize : 0;
    // The block is converted before EndRead, and EndRead runs even when conversion fails.
    const HResult converted = Convert(static_cast<const uint8_t*>(data), frames);
    {
        PluginCall call(m_crashContext);
        m_current->vtbl->EndRead(m_current);
    }
    if (Failed(converted)) {
        return converted;
    }
    // m_buffer may hold more from an earlier block; only the first m_count entries are fresh.
    samples = m_count != 0 ? m_buffer.data() : nullptr;
    count = m_count;
    return S_OK;
}

HResult CDecoders::Convert(const uint8_t* data, uint32_t frames) {
    const bool stereo = m_format.channels == 2;
    const bool isFloat = m_format.sampleType == kSampleFloat;
    switch (m_converter) {
    case Converter::None:
        return E_FAIL;
    case Converter::Decimate:
        if (isFloat) {
            stereo ? Decimate<float, 2>(data, frames) : Decimate<float, 1>(data, frames);
        } else {
            stereo ? Decimate<int16_t, 2>(data, frames) : Decimate<int16_t, 1>(data, frames);
        }
        return S_OK;
    case Converter::Interpolate:
        if (isFloat) {
            stereo ? Interpolate<float, 2>(data, frames) : Interpolate<float, 1>(data, frames);
        } else {
            stereo ? Interpolate<int16_t, 2>(data, frames) : Interpolate<int16_t, 1>(data, frames);
        }
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Keeps every r-th frame counted over the whole file, without filtering.
template <typename Sample, int Channels> void CDecoders::Decimate(const uint8_t* data, uint32_t frames) {
    const uint32_t ratio = m_ratio;
    float* out = Reserve(frames / ratio + 10);
    uint32_t count = 0;
    // The start index keeps the stride across blocks: ratio 3 with 10 frames consumed starts at (3
    // - 1) % 3 = 2, overall frame 12, the next multiple of 3.
    for (uint32_t k = (ratio - m_consumed % ratio) % ratio; k < frames; k += ratio) {
        out[count++] = Mono<Sample, Channels>(data, k);
    }
    m_count = count;
    m_consumed += frames;
}

// Output sample n lies at input position n * step; it is interpolated linearly between the two frames
// around it. A position between this block's last frame and the next block's first is finished when the
// next block arrives.
template <typename Sample, int Channels> void CDecoders::Interpolate(const uint8_t* data, uint32_t frames) {
    // An empty block leaves the pending frame and the counters for the next one.
    if (frames < 1) {
        m_count = 0;
        return;
    }
    // Each input frame yields at most 1/step + 1 outputs; the margin covers the pending ones.
    float* out = Reserve(static_cast<size_t>(static_cast<float>(frames) / m_step) + 10);
    size_t capacity = m_buffer.size();
    uint32_t count = 0;
    const auto push = [&](float value) {
        if (count == capacity) {
            out = Reserve(capacity * 2); // single-precision positions can bunch up late in long files
            capacity = m_buffer.size();
        }
        out[count++] = value;
        ++m_produced;
    };

    // Positions are recomputed from m_produced each time instead of accumulated, so rounding does
    // not build up between samples.
    float position = static_cast<float>(m_produced) * m_step;
    auto index = static_cast<uint32_t>(position);
    float fraction = position - static_cast<float>(index);
    const auto advance = [&] {
        position = static_cast<float>(m_produced) * m_step;
        index = static_cast<uint32_t>(position);
        fraction = position - static_cast<float>(index);
    };

    // Finishes outputs lying between the previous block's last frame and this block's frame 0;
    // with step 0.5, pending frame 9 and 19 produced, position 9.5 is pushed, then position 10
    // ends the loop.
    while (m_pending) {
        const uint32_t pendingIndex = index;
        push(m_pendingValue * (1.0f - fraction) + Mono<Sample, Channels>(data, 0) * fraction);
        advance();
        if (index != pendingIndex) {
            m_pending = false;
        }
    }
    assert(index >= m_consumed);
    // Frame of the position relative to this block: with 10 frames consumed and position 12.4, j
    // is 2 and fraction 0.4.
    uint64_t j = uint64_t{index} - m_consumed;
    // Both frames k and k + 1 must lie in this block; a position whose right neighbour is still to
    // come stops the loop.
    while (j + 1 < frames) {
        const auto k = static_cast<uint32_t>(j);
        push(Mono<Sample, Channels>(data, k) * (1.0f - fraction) +
             Mono<Sample, Channels>(data, k + 1) * fraction);
        advance();
        j = uint64_t{index} - m_consumed;
    }
    // j equal to frames - 1 keeps that frame for the next block; j at or past frames means the
    // next output lies wholly in later blocks.
    if (j < frames) {
        m_pendingValue = Mono<Sample, Channels>(data, static_cast<uint32_t>(j));
        m_pending = true;
    }
    m_consumed += frames;
    m_count = count;
}

// Ignores m_converter and returns the block at its own rate as planar floats: all of channel 0,
// then all of channel 1.
HResult CDecoders::ReadFloat(const float*& samples, uint32_t& frames) {
    samples = nullptr;
    frames = 0;
    if (m_current == nullptr) {
        return E_FAIL;
    }
    const void* data = nullptr;
    uint32_t bytes = 0;
    HResult hr;
    {
        PluginCall call(m_crashContext);
        hr = m_current->vtbl->Read(m_current, &data, &bytes);
    }
    if (Failed(hr)) {
        return hr;
    }
    uint32_t count = 0;
    // A format that cannot be read still gets EndRead before the error returns.
    if (!IsConvertible(m_format)) {
        hr = E_UNEXPECTED;
    } else if (data != nullptr) {
        const auto* bytesIn = static_cast<const uint8_t*>(data);
        const uint32_t channels = m_format.channels;
        count = bytes / (channels * SampleSize(m_format.sampleType));
        float* out = Reserve(size_t{count} * channels);
        for (uint32_t c = 0; c < channels; ++c) {
            // Frame k of channel c sits at k * channels + c in the interleaved input, e.g. stereo
            // frame 3 right is sample 7.
            float* plane = out + size_t{c} * count;
            if (m_format.sampleType == kSampleInt16) {
                for (uint32_t k = 0; k < count; ++k) {
                    plane[k] = static_cast<float>(Load<int16_t>(bytesIn, size_t{k} * channels + c)) *
                               (1.0f / 32768.0f);
                }
            } else {
                for (uint32_t k = 0; k < count; ++k) {
                    plane[k] = Load<float>(bytesIn, size_t{k} * channels + c);
                }
            }
        }
    }
    {
        PluginCall call(m_crashContext);
        m_current->vtbl->EndRead(m_current);
    }
    if (Failed(hr)) {
        return hr;
    }
    // m_count counts samples in all planes, while frames counts one plane.
    m_count = count * m_format.channels;
    samples = count != 0 ? m_buffer.data() : nullptr;
    frames = count;
    return S_OK;
}

HResult CDecoders::GetFormat(AudioFormat* format) {
    if (format == nullptr) {
        LogFailure("CDecoders::GetFormat", 261, E_POINTER);
        return E_POINTER;
    }
    if (m_current == nullptr) {
        return E_FAIL;
    }
    *format = m_format;
    return S_OK;
}

HResult CDecoders::GetInfo(StreamInfo* info) {
    if (m_current == nullptr) {
        return E_FAIL;
    }
    // The guard lives until return, so it covers the plug-in's GetInfo call.
    PluginCall call(m_crashContext);
    return m_current->vtbl->GetInfo(m_current, info);
}
