#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// What a decoding thread is working on, for the crash report. Plain fixed-size data: the crash signal
// handler copies it as it stands. Written only by its own thread (the decoder set fills it while a file
// is opened), so the handler on that thread always sees a consistent copy.
struct CrashContext {
    static constexpr int32_t kNothing = 0;
    // A file is opened or decoded: path known, decoder text when a decoder was tried.
    static constexpr int32_t kFile = 1;
    // A decoder is tried and no path is known.
    static constexpr int32_t kDecoderOnly = 2;

    static constexpr int kPathChars = 260;
    static constexpr int kDecoderChars = 300;

    // `callStartedMs` once a watchdog has given up on the call: the thread must not go on.
    static constexpr int64_t kCallAbandoned = -1;

    int32_t state = kNothing;
    char16_t path[kPathChars] = {};       // NUL-terminated; cut to fit, for the crash record
    char16_t decoder[kDecoderChars] = {}; // name, and " (description)" when the decoder gave one
    // Set by the owner when a crash of this thread appends `path` to the skip list (worker threads); the
    // crash window promises that only then.
    bool addsToSkipList = false;
    // Room the owner reserved for the whole path (`fullPathChars` units, terminator included), so a file
    // whose path does not fit `path` can still be skipped after a crash. Null: only `path` is kept.
    char16_t* fullPath = nullptr;
    size_t fullPathChars = 0;
    // Monotonic milliseconds at which the thread entered the plug-in call it is in, 0 outside one. Read by
    // another thread (the pool's watchdog): access it only through the functions below.
    alignas(std::atomic_ref<int64_t>::required_alignment) int64_t callStartedMs = 0;

    // The path of the open file for the skip list: the whole one when there was room for it.
    const char16_t* SkipPath() const { return fullPath != nullptr && fullPath[0] != u'\0' ? fullPath : path; }
};

// The thread enters (`now` > 0) or leaves a plug-in call. Leaving returns false when a watchdog gave up
// on the call meanwhile: the thread's work was handed to a replacement and it must not touch it again.
inline void BeginPluginCall(CrashContext& context, int64_t now) {
    std::atomic_ref<int64_t>(context.callStartedMs).store(now, std::memory_order_release);
}
inline bool EndPluginCall(CrashContext& context) {
    std::atomic_ref<int64_t> started(context.callStartedMs);
    int64_t expected = started.load(std::memory_order_relaxed);
    return expected != CrashContext::kCallAbandoned &&
           started.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}
// Watchdog side: gives up on a call that started at or before `startedBefore`. True when it did; the
// context is then no longer written by its thread and may be read.
inline bool AbandonPluginCall(CrashContext& context, int64_t startedBefore) {
    std::atomic_ref<int64_t> started(context.callStartedMs);
    int64_t expected = started.load(std::memory_order_acquire);
    return expected > 0 && expected <= startedBefore &&
           started.compare_exchange_strong(expected, CrashContext::kCallAbandoned, std::memory_order_acq_rel);
}
inline bool IsPluginCallAbandoned(CrashContext& context) {
    return std::atomic_ref<int64_t>(context.callStartedMs).load(std::memory_order_acquire) ==
           CrashContext::kCallAbandoned;
}

// The context that crashes of the calling thread report; null (the default) reports none. The context
// must outlive the registration: clear it before the context goes away.
void SetCurrentCrashContext(CrashContext* context);
