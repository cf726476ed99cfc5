#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/ports/Spectrum.h"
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

// One channel's running state during a build.
struct SpectrumChannel {
    CAlignedVector frame;  // up to N samples still waiting for their frame
    CAlignedVector sums;   // N/2 + 1 summed magnitudes
    CAlignedVector maxima; // N/2 + 1 largest magnitudes
    int64_t frames = 0;
};

// The spectrum window's computation. A decoder that crashes the build thread is reported and the thread
// ends: the state stays "building" and the program goes on.
class CSpectrumComputation final : public ISpectrumComputation {
public:
    explicit CSpectrumComputation(std::function<void()> changed = {});
    ~CSpectrumComputation() override;
    CSpectrumComputation(const CSpectrumComputation&) = delete;
    CSpectrumComputation& operator=(const CSpectrumComputation&) = delete;

    HResult Start(std::u16string path, int32_t size, int32_t overlap) override;
    void Stop() override;

    int32_t State() const override { return m_state.load(std::memory_order_acquire); }
    uint32_t ProgressMs() const override { return m_progress.load(std::memory_order_relaxed); }
    bool Finished() const override { return m_finished.load(std::memory_order_acquire); }
    void ReadResult(const std::function<void(const SpectrumResult&)>& visit) const override {
        std::lock_guard hold(m_resultLock);
        visit(SpectrumResult{{m_average[0], m_average[1]}, {m_maximum[0], m_maximum[1]}, m_sampleRate});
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

    // The last result, under the result lock.
    mutable std::mutex m_resultLock;
    CAlignedVector m_average[2];
    CAlignedVector m_maximum[2];
    uint32_t m_sampleRate = 0;
};
