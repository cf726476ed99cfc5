#pragma once

#include "plugins/PluginApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

// One audio stream decoded by FFmpeg and handed out as interleaved 16-bit or float samples, mono or
// stereo (more channels are mixed down to stereo) at the stream's own rate. Used by one thread at a time.
class CFfmpegDecoder {
public:
    CFfmpegDecoder();
    ~CFfmpegDecoder();
    CFfmpegDecoder(const CFfmpegDecoder&) = delete;
    CFfmpegDecoder& operator=(const CFfmpegDecoder&) = delete;

    // Closes what is open, then opens the first audio stream of `path` and decodes its first frame, which
    // fixes the output format. 0, or a failure code (logged) when the file holds no decodable audio.
    int32_t Open(const char16_t* path);
    void Close();
    bool IsOpen() const { return m_codec != nullptr; }

    // The next block; valid until the next Read or Close. Fails at the end of the stream and after too
    // many broken packets in a row.
    int32_t Read(const void*& data, uint32_t& bytes);

    const AudioFormat& Format() const { return m_out; }
    const StreamInfo& Info() const { return m_info; }
    // "codec, rate Hz, N channels" of the source stream.
    void Describe(char16_t* buffer, uint32_t capacity) const;

private:
    struct FormatCloser {
        void operator()(AVFormatContext* context) const;
    };
    struct CodecCloser {
        void operator()(AVCodecContext* context) const;
    };
    struct PacketCloser {
        void operator()(AVPacket* packet) const;
    };
    struct FrameCloser {
        void operator()(AVFrame* frame) const;
    };
    struct ResamplerCloser {
        void operator()(SwrContext* context) const;
    };

    int32_t OpenStream(const std::string& native);
    // 0 with a frame in m_frame, or a negative FFmpeg code at the end or after too many errors.
    int DecodeFrame();
    // Converts m_frame (null: drains the resampler) into m_block; the number of frames, or negative.
    int Convert(const AVFrame* frame);
    int SetupResampler(const AVFrame& frame);
    void FillInfo();

    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecCloser> m_codec;
    std::unique_ptr<AVPacket, PacketCloser> m_packet;
    std::unique_ptr<AVFrame, FrameCloser> m_frame;
    std::unique_ptr<SwrContext, ResamplerCloser> m_resampler;
    int m_stream = -1;
    bool m_frameWaiting = false; // m_frame holds a decoded frame not yet handed out
    bool m_inputDone = false;    // the demuxer is exhausted and the decoder was told so
    bool m_drained = false;      // the resampler's remainder was handed out

    // What the resampler was set up for; a change inside the stream sets it up again.
    AVChannelLayout m_inLayout{};
    int m_inFormat = -1;
    int m_inRate = 0;

    AudioFormat m_out{};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_outLayout{};
    int m_sourceChannels = 0;
    StreamInfo m_info{};
    std::string m_path; // native, for log lines
    std::vector<uint8_t> m_block;
};
