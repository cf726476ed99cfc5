#include "addons/ffmpeg-decoder/FfmpegLog.h"

#include "addons/common/AddonLog.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace ffmpeglog {
namespace {

// FFmpeg messages per opened file; a broken MP3 can report every one of its frames.
constexpr int kMessagesPerFile = 8;

// Decoding runs with one codec thread, so FFmpeg logs on the thread that called into it. Initial-exec: the
// leak checker of the sanitizer builds misreads the range of a loaded library's dynamic TLS block and
// crashes at exit; the 8 bytes fit the static TLS that the loader keeps for loaded libraries.
__attribute__((tls_model("initial-exec"))) thread_local int t_allowance = kMessagesPerFile;
__attribute__((tls_model("initial-exec"))) thread_local int t_prefix = 1;

void Callback(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || t_allowance <= 0 || !addon::HasLog()) {
        return;
    }
    char line[512];
    av_log_format_line2(context, level, format, args, line, sizeof line, &t_prefix);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
        line[--length] = 0;
    }
    if (length == 0) {
        return;
    }
    --t_allowance;
    addon::Log("FFmpeg: %s%s", line, t_allowance == 0 ? " (further messages for this file left out)" : "");
}

std::once_flag g_installed;

struct Uninstaller {
    ~Uninstaller() {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(AV_LOG_QUIET);
    }
} g_uninstaller;

} // namespace

void Install() {
    std::call_once(g_installed, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(&Callback);
    });
}

void BeginFile() {
    t_allowance = kMessagesPerFile;
    t_prefix = 1;
}

} // namespace ffmpeglog
