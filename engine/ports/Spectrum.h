#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// What a finished build hands over: the average and the maximum amplitude of every bin (N/2 + 1 values
// each) of the first one or two channels, and the file's sample rate. Channel 2's vectors are empty for a
// mono file; everything is empty before the first result. The values belong to the computation and are
// seen only during ReadResult's visit.
struct SpectrumResult {
    std::span<const float> average[2];
    std::span<const float> maximum[2];
    uint32_t sampleRate = 0;

    int32_t Channels() const { return average[1].empty() ? 1 : 2; }
};

// The average and maximum spectrum of one audio file, computed on a thread of its own for the spectrum
// window. Start, Stop and the destructor belong to the owner's thread (the interface thread); State,
// ProgressMs, Finished and ReadResult may run on any thread.
class ISpectrumComputation {
public:
    enum : int32_t { kNone = 0, kBuilding = 1, kReady = 2 };

    virtual ~ISpectrumComputation() = default;

    // Stops a running build and waits for it, then builds the spectrum of `path` with transform size
    // `size` and `overlap` percent. E_FAIL when the thread cannot start.
    virtual HResult Start(std::u16string path, int32_t size, int32_t overlap) = 0;
    // Asks a running build to stop and waits for it; the previous result stays.
    virtual void Stop() = 0;

    virtual int32_t State() const = 0;
    // How far the running build has read, in milliseconds of audio.
    virtual uint32_t ProgressMs() const = 0;
    // The last build's thread has ended by itself (with or without a result); false while one runs and
    // after a crash.
    virtual bool Finished() const = 0;
    // Runs `visit` under the result lock; keep it short.
    virtual void ReadResult(const std::function<void(const SpectrumResult&)>& visit) const = 0;
};

// `changed` runs on the build thread whenever the progress, the state or the result changed; it must only
// hand the news on (post a repaint), never call back into Start or Stop.
std::unique_ptr<ISpectrumComputation> CreateSpectrumComputation(std::function<void()> changed);
