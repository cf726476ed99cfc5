#pragma once

#include <cstdint>

// The record of the file and decoder a thread is working on, read by that thread's crash handler. Plain
// fixed-size data: the handler copies it without calling anything. The owning thread zeroes it when it
// starts; the decoder set keeps it filled.
struct DecoderCrashContext {
    enum : int32_t {
        kNothing = 0,   // nothing known
        kFileKnown = 1, // a file is being opened or decoded; decoderText names the decoder when one was tried
        kDecoderKnown = 2 // a decoder is being tried and no path is known
    };
    static constexpr uint32_t kPathUnits = 260;
    static constexpr uint32_t kDecoderUnits = 300;

    int32_t state;
    char16_t path[kPathUnits];           // NUL-terminated
    char16_t decoderText[kDecoderUnits]; // name, and " (description)" when the decoder gave one
};
