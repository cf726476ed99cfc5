#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>

// Where the fingerprints read decoded sound from: blocks of 22050 Hz mono float samples, as the decoder
// set's converted reads deliver them. The comparer adapts its thread's decoder set to this; tests pass
// synthesised sound. Used by one thread at a time.
class ISampleSource {
public:
    virtual ~ISampleSource() = default;

    // The next block: on success (>= 0) *samples points to *count floats owned by the source, valid until
    // the next call (a block may be empty). A negative result is the end of the stream or an error; the
    // caller reads no further after it.
    virtual HResult ReadResampled(const float** samples, int32_t* count) = 0;
};
