#include "addons/ffmpeg-decoder/FfmpegDecoder.h"

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/common/AddonText.h"
#include "addons/ffmpeg-decoder/FfmpegLog.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Audio containers only: a probe must never pick a playlist, image sequence or other demuxer that
// opens further files or URLs named inside the file.
constexpr char kDemuxers[] = "mp3,flac,ogg,mov,aac,asf,ape,wv,wav,w64,aiff,matroska,caf,au,tta,mpc,mpc8,"
                             "dsf,ac3,eac3,dts,amr,shn,voc,truehd,mlp";

// Broken packets in a row before a stream is given up; damaged files end instead of being read to the
// last byte one error at a time.
constexpr int kMaxErrorsInARow = 100;

// The host's limits; a rate outside them has no converter anyway.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 1000000;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* Tag(const AVDictionary* primary, const AVDictionary* secondary, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(primary, key, nullptr, 0);
    if (entry == nullptr || entry->value[0] == 0) {
        entry = av_dict_get(secondary, key, nullptr, 0);
    }
    return entry == nullptr ? "" : entry->value;
}

// Channels without a known layout (there is no standard one for some counts) have nothing to mix by, so
// they alternate between left and right, each side scaled so that its sum can't leave the range.
int SetPlainMix(SwrContext& resampler, int channels) {
    constexpr int kMaxChannels = 64; // the resampler's own limit
    if (channels > kMaxChannels) {
        return AVERROR(EINVAL);
    }
    std::array<double, 2 * kMaxChannels> matrix{};
    const int left = (channels + 1) / 2;
    const int right = channels / 2;
    for (int in = 0; in < channels; ++in) {
        const bool toLeft = in % 2 == 0;
        matrix[(toLeft ? 0 : channels) + in] = 1.0 / (toLeft ? left : right);
    }
    return swr_set_matrix(&resampler, matrix.data(), channels);
}

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

} // namespace

void CFfmpegDecoder::FormatCloser::operator()(AVFormatContext* context) const {
    avformat_close_input(&context);
}
void CFfmpegDecoder::CodecCloser::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void CFfmpegDecoder::PacketCloser::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}
void CFfmpegDecoder::FrameCloser::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
void CFfmpegDecoder::ResamplerCloser::operator()(SwrContext* context) const {
    swr_free(&context);
}

CFfmpegDecoder::CFfmpegDecoder() = default;

CFfmpegDecoder::~CFfmpegDecoder() {
    Close();
}

void CFfmpegDecoder::Close() {
    m_resampler.reset();
    m_codec.reset();
    m_format.reset();
    m_packet.reset();
    m_frame.reset();
    m_stream = -1;
    m_frameWaiting = false;
    m_inputDone = false;
    m_drained = false;
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
    m_inFormat = -1;
    m_inRate = 0;
    m_out = AudioFormat{};
    m_outFormat = AV_SAMPLE_FMT_NONE;
    m_sourceChannels = 0;
    m_info = StreamInfo{};
    m_path.clear();
    m_block.clear(); // keeps its capacity for the next file
}

int32_t CFfmpegDecoder::Open(const char16_t* path) {
    Close();
    if (path == nullptr) {
        return addon::kPointer;
    }
    ffmpeglog::BeginFile();
    m_path = addon::NativePath(path);
    // A FIFO or device would block the opening thread, and a folder is no audio.
    struct stat status {};
    if (::stat(m_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        addon::Log("FFmpeg decoder: \"%s\" is not a readable file", m_path.c_str());
        Close();
        return addon::kFail;
    }
    const int32_t result = OpenStream(m_path);
    if (result < 0) {
        Close();
    }
    return result;
}

int32_t CFfmpegDecoder::OpenStream(const std::string& native) {
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        return addon::kOutOfMemory;
    }
    format->format_whitelist = av_strdup(kDemuxers);
    format->protocol_whitelist = av_strdup("file");
    if (format->format_whitelist == nullptr || format->protocol_whitelist == nullptr) {
        avformat_free_context(format);
        return addon::kOutOfMemory;
    }
    // "file:" keeps a name such as "concat:a|b" or "pipe:0" a plain file name.
    const std::string url = "file:" + native;
    int rc = avformat_open_input(&format, url.c_str(), nullptr, nullptr); // frees `format` on failure
    if (rc < 0) {
        addon::Log("FFmpeg decoder: can't open \"%s\": %s", native.c_str(), ErrorText(rc).c_str());
        return addon::kFail;
    }
    m_format.reset(format);
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
        addon::Log("FFmpeg decoder: no stream information in \"%s\": %s", native.c_str(),
                   ErrorText(rc).c_str());
        return addon::kFail;
    }
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream < 0 || codec == nullptr) {
        addon::Log("FFmpeg decoder: no audio stream that can be decoded in \"%s\"", native.c_str());
        return addon::kFail;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != m_stream) {
            format->streams[i]->discard = AVDISCARD_ALL; // cover art and video cost no reading then
        }
    }
    const AVStream* stream = format->streams[m_stream];
    m_codec.reset(avcodec_alloc_context3(codec));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_codec || !m_packet || !m_frame) {
        return addon::kOutOfMemory;
    }
    rc = avcodec_parameters_to_context(m_codec.get(), stream->codecpar);
    if (rc >= 0) {
        m_codec->pkt_timebase = stream->time_base;
        m_codec->thread_count = 1; // the program decodes one file per worker thread
        rc = avcodec_open2(m_codec.get(), codec, nullptr);
    }
    if (rc < 0) {
        addon::Log("FFmpeg decoder: can't start the %s decoder for \"%s\": %s", codec->name, native.c_str(),
                   ErrorText(rc).c_str());
        m_codec.reset();
        return addon::kFail;
    }

    // The first frame fixes the real rate and layout (HE-AAC reports its core rate until then).
    rc = DecodeFrame();
    if (rc < 0) {
        addon::Log("FFmpeg decoder: no audio decoded from \"%s\": %s", native.c_str(), ErrorText(rc).c_str());
        m_codec.reset();
        return addon::kFail;
    }
    m_frameWaiting = true;
    const AVFrame& first = *m_frame;
    m_sourceChannels = first.ch_layout.nb_channels;
    if (first.sample_rate < kMinRate || first.sample_rate > kMaxRate || m_sourceChannels <= 0) {
        addon::Log("FFmpeg decoder: \"%s\" has %d Hz and %d channels, which can't be used", native.c_str(),
                   first.sample_rate, m_sourceChannels);
        m_codec.reset();
        return addon::kFail;
    }
    const auto sourceFormat = static_cast<AVSampleFormat>(first.format);
    const bool integer16 = sourceFormat == AV_SAMPLE_FMT_S16 || sourceFormat == AV_SAMPLE_FMT_S16P;
    const int channels = m_sourceChannels == 1 ? 1 : 2;
    // A mix of more than two 16-bit channels could clip, so it is handed out as float.
    m_outFormat = integer16 && m_sourceChannels <= 2 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&m_outLayout, channels);
    m_out.sampleType = m_outFormat == AV_SAMPLE_FMT_S16 ? kSampleInt16 : kSampleFloat;
    m_out.channels = static_cast<uint16_t>(channels);
    m_out.sampleRate = static_cast<uint32_t>(first.sample_rate);
    // Set up now, so a stream whose channels can't be converted fails here and another decoder may try it.
    rc = SetupResampler(first);
    if (rc < 0) {
        addon::Log("FFmpeg decoder: can't convert the %d channels of \"%s\": %s", m_sourceChannels,
                   native.c_str(), ErrorText(rc).c_str());
        m_codec.reset();
        return addon::kFail;
    }
    FillInfo();
    return addon::kOk;
}

void CFfmpegDecoder::FillInfo() {
    const AVFormatContext& format = *m_format;
    const AVStream& stream = *format.streams[m_stream];
    int64_t ms = 0;
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        ms = av_rescale(format.duration, 1000, AV_TIME_BASE);
    } else if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        ms = av_rescale_q(stream.duration, stream.time_base, AVRational{1, 1000});
    }
    m_info.duration = ClampToInt32(ms);
    // The codec's own rate first: the container's also counts tags and cover art.
    m_info.bitrate =
        ClampToInt32(stream.codecpar->bit_rate > 0 ? stream.codecpar->bit_rate : format.bit_rate);
    addon::CopyUtf8(Tag(format.metadata, stream.metadata, "title"), m_info.title, std::size(m_info.title));
    addon::CopyUtf8(Tag(format.metadata, stream.metadata, "artist"), m_info.artist, std::size(m_info.artist));
    addon::CopyUtf8(Tag(format.metadata, stream.metadata, "album"), m_info.album, std::size(m_info.album));
}

void CFfmpegDecoder::Describe(char16_t* buffer, uint32_t capacity) const {
    char text[128];
    std::snprintf(text, sizeof text, "%s, %u Hz, %d channel%s", avcodec_get_name(m_codec->codec_id),
                  m_out.sampleRate, m_sourceChannels, m_sourceChannels == 1 ? "" : "s");
    addon::CopyUtf8(text, buffer, capacity);
}

int CFfmpegDecoder::DecodeFrame() {
    int errors = 0;
    for (;;) {
        int rc = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (rc == 0) {
            return 0;
        }
        if (rc == AVERROR_EOF) {
            return rc;
        }
        if (rc != AVERROR(EAGAIN)) {
            if (++errors > kMaxErrorsInARow) {
                return rc;
            }
            continue;
        }
        if (m_inputDone) {
            return AVERROR_EOF; // the decoder wants input after it was flushed: nothing more will come
        }
        rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            // The end of the file, or a demuxer that lost its way: both end the stream after the decoder
            // has given out what it holds.
            m_inputDone = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet.get());
            continue;
        }
        rc = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            if (++errors > kMaxErrorsInARow) {
                return rc;
            }
        } else {
            errors = 0;
        }
    }
}

int CFfmpegDecoder::SetupResampler(const AVFrame& frame) {
    if (m_resampler && frame.format == m_inFormat && frame.sample_rate == m_inRate &&
        av_channel_layout_compare(&frame.ch_layout, &m_inLayout) == 0) {
        return 0;
    }
    m_resampler.reset();
    av_channel_layout_uninit(&m_inLayout);
    int rc = 0;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&m_inLayout, frame.ch_layout.nb_channels);
    } else {
        rc = av_channel_layout_copy(&m_inLayout, &frame.ch_layout);
    }
    if (rc < 0 || m_inLayout.nb_channels <= 0 || frame.sample_rate < kMinRate ||
        frame.sample_rate > kMaxRate) {
        return rc < 0 ? rc : AVERROR_INVALIDDATA;
    }
    // The output keeps the format announced at Open; a rate change inside the stream is resampled to it.
    SwrContext* resampler = nullptr;
    rc = swr_alloc_set_opts2(&resampler, &m_outLayout, m_outFormat, static_cast<int>(m_out.sampleRate),
                             &m_inLayout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                             nullptr);
    m_resampler.reset(resampler);
    if (rc >= 0 && m_inLayout.nb_channels > 2) {
        // The plain mix-down adds channels at full weight, so a loud surround file would peak far above 1.
        rc = av_opt_set_double(resampler, "rematrix_maxval", 1.0, 0);
    }
    if (rc >= 0 && m_inLayout.order == AV_CHANNEL_ORDER_UNSPEC &&
        m_inLayout.nb_channels > m_outLayout.nb_channels) {
        rc = SetPlainMix(*resampler, m_inLayout.nb_channels);
    }
    if (rc >= 0) {
        rc = swr_init(resampler);
    }
    if (rc < 0) {
        m_resampler.reset();
        return rc;
    }
    m_inFormat = frame.format;
    m_inRate = frame.sample_rate;
    return 0;
}

int CFfmpegDecoder::Convert(const AVFrame* frame) {
    if (frame != nullptr) {
        const int rc = SetupResampler(*frame);
        if (rc < 0) {
            return rc;
        }
    } else if (!m_resampler) {
        return 0;
    }
    const int room = swr_get_out_samples(m_resampler.get(), frame != nullptr ? frame->nb_samples : 0);
    if (room <= 0) {
        return room;
    }
    const size_t frameBytes = size_t{m_out.channels} * (m_out.sampleType == kSampleFloat ? 4 : 2);
    m_block.resize(static_cast<size_t>(room) * frameBytes);
    uint8_t* out[1] = {m_block.data()};
    const int produced =
        swr_convert(m_resampler.get(), out, room,
                    frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                    frame != nullptr ? frame->nb_samples : 0);
    if (produced >= 0) {
        m_block.resize(static_cast<size_t>(produced) * frameBytes);
    }
    return produced;
}

int32_t CFfmpegDecoder::Read(const void*& data, uint32_t& bytes) {
    data = nullptr;
    bytes = 0;
    if (!IsOpen() || m_drained) {
        return addon::kFail;
    }
    for (;;) {
        if (!m_frameWaiting) {
            const int rc = DecodeFrame();
            if (rc < 0) {
                if (rc != AVERROR_EOF) {
                    addon::Log("FFmpeg decoder: \"%s\" ends early: %s", m_path.c_str(),
                               ErrorText(rc).c_str());
                }
                m_drained = true;
                if (Convert(nullptr) <= 0 || m_block.empty()) {
                    return addon::kFail;
                }
                break;
            }
        }
        m_frameWaiting = false;
        const int produced = Convert(m_frame.get());
        av_frame_unref(m_frame.get());
        if (produced < 0) {
            addon::Log("FFmpeg decoder: can't convert the samples of \"%s\": %s", m_path.c_str(),
                       ErrorText(produced).c_str());
            return addon::kFail;
        }
        if (produced > 0) {
            break;
        }
    }
    data = m_block.data();
    bytes = static_cast<uint32_t>(m_block.size());
    return addon::kOk;
}
