#include "addons/common/AddonLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace addon {
namespace {
std::atomic<KesLogCallback> g_callback{nullptr};
} // namespace

void SetLogCallback(KesLogCallback callback) {
    g_callback.store(callback);
}

bool HasLog() {
    return g_callback.load() != nullptr;
}

void Log(const char* format, ...) {
    const KesLogCallback callback = g_callback.load();
    if (callback == nullptr) {
        return;
    }
    // One bounded line; a longer one is cut, which only loses the end of a path or message.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    callback(line);
}

} // namespace addon
