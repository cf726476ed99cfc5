#pragma once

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

    int32_t state = kNothing;
    char16_t path[kPathChars] = {};       // NUL-terminated
    char16_t decoder[kDecoderChars] = {}; // name, and " (description)" when the decoder gave one
    // Set by the owner when a crash of this thread appends `path` to the skip list (worker threads); the
    // crash window promises that only then.
    bool addsToSkipList = false;
};

// The context that crashes of the calling thread report; null (the default) reports none. The context
// must outlive the registration: clear it before the context goes away.
void SetCurrentCrashContext(CrashContext* context);
CrashContext* GetCurrentCrashContext();
