#pragma once

#include "engine/dsp/AlignedVector.h"
#include "platform/CrashContext.h"
#include "platform/ResultCodes.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CDecoders;
class CFFT;
class ISpectrumSource;

// What a finished build hands over: the average and the maximum amplitude of every bin (N/2 + 1 values
// each) of the first one or two channels, and the file's sample rate. Channel 2's vectors are empty for a
// mono file; everything is empty before the first result.
struct SpectrumResult {
    CAlignedVector average[2];
    CAlignedVector maximum[2];
    uint32_t sampleRate = 0;

    int32_t Channels() const { return average[1].empty() ? 1 : 2; }
};

// One channel's running state during a build.
struct SpectrumChannel {
    CAlignedVector frame;  // up to N samples still waiting for their frame
    CAlignedVector sums;   // N/2 + 1 summed magnitudes
    CAlignedVector maxima; // N/2 + 1 largest magnitudes
    int64_t frames = 0;
};

// The average and maximum spectrum of one audio file, computed on a thread of its own for the spectrum
// window. Start, Stop and the destructor belong to the owner's thread (the interface thread); State,
// ProgressMs, Finished and ReadResult may run on any thread. A decoder that crashes the build thread is
// reported and the thread ends: the state stays "building" and the program goes on.
class CSpectrumComputation {
public:
    enum : int32_t { kNone = 0, kBuilding = 1, kReady = 2 };

    // `changed` runs on the build thread whenever the progress, the state or the result changed; it must
    // only hand the news on (post a repaint), never call back into this object's Start or Stop.
    explicit CSpectrumComputation(std::function<void()> changed = {});
    ~CSpectrumComputation();
    CSpectrumComputation(const CSpectrumComputation&) = delete;
    CSpectrumComputation& operator=(const CSpectrumComputation&) = delete;

    // Stops a running build and waits for it, then builds the spectrum of `path` with transform size
    // `size` and `overlap` percent. E_FAIL when the thread cannot start.
    HResult Start(std::u16string path, int32_t size, int32_t overlap);
    // Asks a running build to stop and waits for it; the previous result stays.
    void Stop();

    int32_t State() const { return m_state.load(std::memory_order_acquire); }
    // How far the running build has read, in milliseconds of audio.
    uint32_t ProgressMs() const { return m_progress.load(std::memory_order_relaxed); }
    // The last build's thread has ended by itself (with or without a result); false while one runs and
    // after a crash.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

    // Runs `visit(const SpectrumResult&)` under the result lock; keep it short.
    template <typename Visit> void ReadResult(Visit&& visit) const {
        std::lock_guard hold(m_resultLock);
        visit(m_result);
    }

    // One build on the calling thread from `source`: 0 when a result was delivered, 1 when stopped or
    // when the audio holds no whole frame, otherwise a failure code. The build thread runs it with the
    // decoder set; tests run it directly.
    HResult Build(ISpectrumSource& source, int32_t size, int32_t overlap);
    // Makes a running Build return at its next block.
    void RequestStop() { m_stop.store(true, std::memory_order_relaxed); }

    // Samples between frame starts: size - floor(size x overlap / 100). False, with `hop` untouched,
    // when that is below 1 or above `size`: an overlap of 100 % would never advance and a negative one
    // would step past the frame.
    static bool ComputeHop(int32_t size, int32_t overlap, int32_t& hop);
    // Feeds `count` samples of one channel: every whole frame of `size` samples is transformed and its
    // magnitudes summed and maxed into the channel; what is left waits in the channel's frame buffer.
    static void AddFrames(SpectrumChannel& channel, const float* samples, uint32_t count, int32_t size,
                          int32_t hop, CFFT& transform);
    // Turns the sums and maxima of `channel.frames` frames into amplitudes, in place.
    static void Normalize(int32_t size, SpectrumChannel& channel);

private:
    void Thread();
    void OnThreadCrash();
    void Changed();

    std::function<void()> m_changed;
    kes::CThread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int32_t> m_state{kNone};
    std::atomic<uint32_t> m_progress{0};
    std::atomic<bool> m_finished{false};

    // Read by the build thread; written by Start before it starts the thread.
    std::u16string m_path;
    int32_t m_size = 0;
    int32_t m_overlap = 0;
    CrashContext m_crash{};
    std::unique_ptr<CDecoders> m_decoders;

    mutable std::mutex m_resultLock;
    SpectrumResult m_result;
};
