#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"

#include <cstdint>
#include <string>

class CDecoders;

// Where a spectrum build reads its audio: planar float blocks at the file's own rate. Used by one build
// thread at a time.
class ISpectrumSource {
public:
    virtual ~ISpectrumSource() = default;
    // 0, or a failure when nothing can open the audio (not logged: callers decide).
    virtual HResult Open() = 0;
    virtual HResult GetFormat(AudioFormat& format) = 0;
    // The next block: all `frames` values of channel 0, then those of channel 1 and so on. Any failure,
    // the end of the stream included, ends the build's reading.
    virtual HResult Read(const float*& samples, uint32_t& frames) = 0;
    virtual void Close() = 0;
};

// A file read through a decoder set.
class CDecoderSpectrumSource final : public ISpectrumSource {
public:
    CDecoderSpectrumSource(CDecoders& decoders, std::u16string path);

    HResult Open() override;
    HResult GetFormat(AudioFormat& format) override;
    HResult Read(const float*& samples, uint32_t& frames) override;
    void Close() override;

private:
    CDecoders& m_decoders;
    std::u16string m_path;
};
