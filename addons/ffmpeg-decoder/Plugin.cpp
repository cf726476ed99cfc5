// The decoder plug-in's entry points and the glue from the C interface to CFfmpegDecoder.

#include "addons/common/AddonLog.h"
#include "addons/common/AddonPlugin.h"
#include "addons/ffmpeg-decoder/FfmpegDecoder.h"
#include "addons/ffmpeg-decoder/FfmpegDecoderId.h"
#include "addons/ffmpeg-decoder/FfmpegLog.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <new>

namespace {

using addon::Guarded;

// Lower and upper case of the common ones, since the program matches extensions case-sensitively.
constexpr char16_t kExtensions[] =
    u"mp3 mp2 flac ogg oga opus m4a m4b mp4 aac wma asf ape wv wav w64 aif aiff "
    u"aifc mka caf tta mpc ac3 dts amr au "
    u"MP3 FLAC OGG OPUS M4A AAC WMA APE WV WAV AIF AIFF";
static_assert(std::size(kExtensions) <= 200);
constexpr uint32_t kMerit = 500;

// FFmpeg's ceiling for a single allocation, process-wide. Decoding audio needs far less (packets, frames,
// embedded pictures); a damaged header that asks for gigabytes then fails cleanly instead of taking that
// much memory on every worker thread at once.
constexpr size_t kMaxFfmpegAllocation = 128u << 20;

struct Decoder : IDecoder {
    CFfmpegDecoder stream;
};

CFfmpegDecoder& Stream(IDecoder* self) {
    return static_cast<Decoder*>(self)->stream;
}

int32_t DecoderRelease(IDecoder* self) {
    delete static_cast<Decoder*>(self);
    return addon::kOk;
}

int32_t DecoderOpen(IDecoder* self, const char16_t* path) {
    return Guarded([&] { return Stream(self).Open(path); });
}

int32_t DecoderClose(IDecoder* self) {
    CFfmpegDecoder& stream = Stream(self);
    const bool wasOpen = stream.IsOpen();
    stream.Close();
    return wasOpen ? addon::kOk : addon::kFail;
}

int32_t DecoderRead(IDecoder* self, const void** data, uint32_t* bytes) {
    if (data == nullptr || bytes == nullptr) {
        return addon::kPointer;
    }
    return Guarded([&] { return Stream(self).Read(*data, *bytes); });
}

int32_t DecoderEndRead(IDecoder*) {
    return addon::kOk; // the block stays valid until the next Read; nothing to give back
}

int32_t DecoderGetInfo(IDecoder* self, StreamInfo* info) {
    if (info == nullptr) {
        return addon::kPointer;
    }
    if (!Stream(self).IsOpen()) {
        return addon::kFail;
    }
    *info = Stream(self).Info();
    return addon::kOk;
}

int32_t DecoderGetFormat(IDecoder* self, AudioFormat* format) {
    if (format == nullptr) {
        return addon::kPointer;
    }
    if (!Stream(self).IsOpen()) {
        return addon::kFail;
    }
    *format = Stream(self).Format();
    return addon::kOk;
}

int32_t DecoderDescribe(IDecoder* self, char16_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return addon::kPointer;
    }
    if (!Stream(self).IsOpen()) {
        return addon::kFail;
    }
    Stream(self).Describe(buffer, capacity);
    return addon::kOk;
}

const IDecoderVtbl kDecoderVtbl = {DecoderRelease, DecoderOpen,    DecoderClose,     DecoderRead,
                                   DecoderEndRead, DecoderGetInfo, DecoderGetFormat, DecoderDescribe};

} // namespace

KES_PLUGIN_EXPORT int32_t GetInterface(KesGuid id, void** object) {
    if (object == nullptr) {
        return addon::kPointer;
    }
    *object = nullptr;
    ffmpeglog::Install();
    av_max_alloc(kMaxFfmpegAllocation);
    if (addon::SameId(id, kDecoderListId)) {
        PluginInfo info{};
        addon::DescribeClass(info, kFfmpegDecoderId, kMerit, u"FFmpeg audio decoder", kExtensions);
        *object = addon::NewSingleClassList(info);
    } else if (addon::SameId(id, kFfmpegDecoderId)) {
        auto* decoder = new (std::nothrow) Decoder;
        if (decoder != nullptr) {
            decoder->vtbl = &kDecoderVtbl;
        }
        *object = static_cast<IDecoder*>(decoder);
    } else {
        return addon::kNoInterface;
    }
    return *object != nullptr ? addon::kOk : addon::kOutOfMemory;
}

KES_PLUGIN_EXPORT void SetLogger(KesLogCallback callback) {
    addon::SetLogCallback(callback);
    ffmpeglog::Install();
}
