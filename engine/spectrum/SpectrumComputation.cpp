/*
 * Computes a file's average and peak magnitude spectrum on a thread of its own and hands the
 * result to readers under a lock. Start stops any earlier run, stores the path and settings, and
 * starts a thread that builds a decoder set and runs Build; Stop and the destructor join that
 * thread. Build cuts each channel's planar sample blocks into overlapping frames of `size`
 * samples, transforms each frame, and sums and maxes its magnitudes into the channel. It then
 * normalizes the channels and swaps their vectors into the shared result. The changed callback
 * fires for progress at most every 100 ms, again when a result is stored, and when the thread
 * ends.
 */
#include "engine/spectrum/SpectrumComputation.h"

#include "app/Logger.h"
#include "engine/dsp/FFT.h"
#include "engine/dsp/VectorOps.h"
#include "engine/spectrum/SpectrumSource.h"
#include "plugins/Decoders.h"

#include <algorithm>
#include <chrono>
#include <utility>

using namespace kes::dsp;

namespace {

// Progress reports, and the repaints they cause, at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// N floats of frame buffer and two zeroed vectors of N/2 + 1; the sites are those of the sums and the
// maxima, the frame buffer's one below.
bool PrepareChannel(SpectrumChannel& channel, int32_t size, int firstSite) {
    const int64_t bins = size / 2 + 1;
    if (!channel.frame.reserve(size)) {
        LogFailure("CSpectrumWnd::Thread", firstSite - 1, E_OUTOFMEMORY);
        return false;
    }
    // The frame buffer starts empty, and Append fills it up to N within the reserved capacity.
    channel.frame.clear();
    if (!channel.sums.resize(bins) || Set(0.0f, channel.sums.data(), bins) != kDspOk) {
        LogFailure("CSpectrumWnd::Thread", firstSite, E_OUTOFMEMORY);
        return false;
    }
    if (!channel.maxima.resize(bins) || Set(0.0f, channel.maxima.data(), bins) != kDspOk) {
        LogFailure("CSpectrumWnd::Thread", firstSite + 1, E_OUTOFMEMORY);
        return false;
    }
    channel.frames = 0;
    return true;
}

// Appends up to `count` samples; the capacity of N was reserved, so this never allocates.
uint32_t Append(CAlignedVector& frame, const float* samples, uint32_t count, int32_t size) {
    // Only the room left in the frame is taken: with size 8, 5 samples waiting and 10 offered,
    // take is 3.
    const auto take = static_cast<uint32_t>(std::min<int64_t>(count, size - frame.size()));
    if (take > 0) {
        frame.insert(frame.end(), samples, take);
    }
    return take;
}

} // namespace

CSpectrumComputation::CSpectrumComputation(std::function<void()> changed) : m_changed(std::move(changed)) {}

std::unique_ptr<ISpectrumComputation> CreateSpectrumComputation(std::function<void()> changed) {
    return std::make_unique<CSpectrumComputation>(std::move(changed));
}

CSpectrumComputation::~CSpectrumComputation() {
    // Joining here keeps the thread, whose lambdas capture this, from outliving the object.
    Stop();
}

HResult CSpectrumComputation::Start(std::u16string path, int32_t size, int32_t overlap) {
    // Any earlier build is joined first, so its thread never reads m_path, m_size or m_overlap
    // while they are overwritten below.
    Stop();
    // The stop flag is cleared only after that join; cleared before it, the old thread could miss
    // its stop.
    m_stop.store(false, std::memory_order_relaxed);
    m_finished.store(false, std::memory_order_release);
    m_path = std::move(path);
    m_size = size;
    m_overlap = overlap;
    kes::ThreadOptions options;
    options.name = "kes-spectrum";
    options.recoverable = true;
    const HResult hr = m_thread.Start(
        options, [this] { Thread(); }, [this] { OnThreadCrash(); });
    if (Failed(hr)) {
        LogFailure("CSpectrumWnd::StartThread", 745, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

void CSpectrumComputation::Stop() {
    // The flag is set even when no thread runs; Start clears it again before starting its next
    // thread.
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.IsStarted()) {
        m_thread.Join();
    }
}

void CSpectrumComputation::Thread() {
    // A fresh crash context is made for each run and installed before the decoder set, which is
    // given its address.
    m_crash = CrashContext{};
    SetCurrentCrashContext(&m_crash);
    // A decoder set of this thread's own: the set is confined to the thread that builds it.
    m_decoders = std::make_unique<CDecoders>(&m_crash);
    CDecoderSpectrumSource source(*m_decoders, m_path);
    Build(source, m_size, m_overlap);
    // Finished is set only after the decoder set is gone and the crash context is removed, and
    // Changed follows so the callback sees it set.
    m_decoders.reset();
    SetCurrentCrashContext(nullptr);
    m_finished.store(true, std::memory_order_release);
    Changed();
}

void CSpectrumComputation::OnThreadCrash() {
    // The plug-in and the decoder set may be in any state after the crash: they are abandoned, never
    // called again. The state stays "building", so the window keeps its building text.
    SetCurrentCrashContext(nullptr);
    static_cast<void>(m_decoders.release());
}

void CSpectrumComputation::Changed() {
    // An empty callback is allowed, since the constructor's default is empty.
    if (m_changed) {
        m_changed();
    }
}

bool CSpectrumComputation::ComputeHop(int32_t size, int32_t overlap, int32_t& hop) {
    // 64-bit: the values come from the settings unchecked.
    const int64_t overlapped = int64_t{size} * overlap;
    // Floor, also for a negative overlap.
    const int64_t floorShare = overlapped >= 0 ? overlapped / 100 : -((-overlapped + 99) / 100);
    const int64_t result = int64_t{size} - floorShare;
    // For example, size 1024 with overlap 50 gives 1024 - 512 = 512. Overlap 100 gives 0 and
    // fails. Overlap -1 gives a share of -11 and a hop of 1035, above size, and fails.
    if (result < 1 || result > size) {
        return false;
    }
    hop = static_cast<int32_t>(result);
    return true;
}

void CSpectrumComputation::AddFrames(SpectrumChannel& channel, const float* samples, uint32_t count,
                                     int32_t size, int32_t hop, CFFT& transform) {
    const int64_t bins = size / 2 + 1;
    // Trace with size 8, hop 4, 10 new samples and an empty frame: 8 are taken and one frame is
    // transformed. The last 4 move to the front and 2 more are appended, leaving 6 waiting with
    // all 10 used.
    uint32_t used = Append(channel.frame, samples, count, size);
    while (channel.frame.size() == size) {
        transform.Forward(channel.frame.data(), size);
        const float* magnitudes = transform.Magnitude();
        AddInPlace(magnitudes, channel.sums.data(), bins);
        MaxEvery(magnitudes, channel.maxima.data(), bins);
        ++channel.frames;
        Move(channel.frame.data() + hop, channel.frame.data(), size - hop);
        channel.frame.resize(size - hop);
        // After the slide, the frame holds size - hop samples, so at most hop more fit; the min
        // also keeps the reads within the block.
        used += Append(channel.frame, samples + used,
                       std::min<uint32_t>(static_cast<uint32_t>(hop), count - used), size);
    }
}

void CSpectrumComputation::Normalize(int32_t size, SpectrumChannel& channel) {
    const int64_t bins = size / 2 + 1;
    // This runs only when frames is above 0, because Build checks both channels' counts before
    // calling it.
    const float perFrame = 1.0f / static_cast<float>(channel.frames);
    const float outer = 1.0f / static_cast<float>(size);
    // Transform sizes are powers of two, so the half is exact.
    const float inner = 1.0f / static_cast<float>(size / 2); // NOLINT(bugprone-integer-division)
    // With size 1024 there are 513 bins: bins 0 and 512 are scaled by 1/1024 and the others by
    // 1/512. Sums are also divided by the frame count; maxima are not, since each comes from a
    // single frame.
    for (int64_t i = 0; i < bins; ++i) {
        // The bins at 0 and at half the rate have no mirror image, so they carry the full sum.
        const float scale = i == 0 || i == bins - 1 ? outer : inner;
        channel.sums[i] = channel.sums[i] * perFrame * scale;
        channel.maxima[i] = channel.maxima[i] * scale;
    }
}

HResult CSpectrumComputation::Build(ISpectrumSource& source, int32_t size, int32_t overlap) {
    m_state.store(kBuilding, std::memory_order_release);
    m_progress.store(0, std::memory_order_relaxed);
    int32_t hop = 0;
    if (!ComputeHop(size, overlap, hop)) {
        LogFailure("CSpectrumWnd::Thread", 585, E_INVALIDARG);
        return E_INVALIDARG;
    }
    CFFT transform;
    HResult hr = transform.Init(size);
    if (Failed(hr)) {
        LogFailure("CSpectrumWnd::Thread", 588, hr);
        return hr;
    }
    // An open failure is not logged here, because the source leaves logging to its caller.
    if (Failed(source.Open())) {
        return E_FAIL;
    }
    AudioFormat format{};
    hr = source.GetFormat(format);
    if (Failed(hr)) {
        LogFailure("CSpectrumWnd::Thread", 593, hr);
        source.Close();
        return hr;
    }
    // A zero rate is refused, because the progress figure below divides by it.
    if (format.sampleRate == 0) {
        LogFailure("CSpectrumWnd::Thread", 594, E_FAIL);
        source.Close();
        return E_FAIL;
    }
    const uint32_t rate = format.sampleRate;
    // Only the first two channels are analyzed; in a block with more channels, the rest follow
    // them unread.
    const bool stereo = format.channels >= 2;
    SpectrumChannel channels[2];
    // Both channels are prepared even for mono input. Channel 1's frame count then stays 0, which
    // selects an empty second result below.
    if (!PrepareChannel(channels[0], size, 605) || !PrepareChannel(channels[1], size, 609)) {
        source.Close();
        return E_OUTOFMEMORY;
    }

    bool reachedEnd = false;
    uint64_t total = 0;
    auto lastReport = std::chrono::steady_clock::now();
    // Stop is checked once per block, so a stop waits at most for one Read and the frames it
    // delivers.
    while (!m_stop.load(std::memory_order_relaxed)) {
        const float* samples = nullptr;
        uint32_t frames = 0;
        // Any read failure, the end of the stream included, counts as reaching the end; only
        // leaving through the stop flag leaves reachedEnd false.
        if (Failed(source.Read(samples, frames))) {
            reachedEnd = true;
            break;
        }
        total += frames;
        AddFrames(channels[0], samples, frames, size, hop, transform);
        if (stereo) {
            // The layout is planar: channel 1's values start right after channel 0's `frames`
            // values.
            AddFrames(channels[1], samples + frames, frames, size, hop, transform);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport > kProgressInterval) {
            // total counts sample frames per channel, so 44100 of them at 44100 Hz report 1000 ms.
            m_progress.store(static_cast<uint32_t>(total * 1000 / rate), std::memory_order_relaxed);
            lastReport = now;
            Changed();
        }
    }
    source.Close();

    // A stop, or audio shorter than one frame, ends with state kNone and S_FALSE and leaves the
    // previous result's vectors untouched.
    if (!reachedEnd || channels[0].frames == 0) {
        m_state.store(kNone, std::memory_order_release);
        return S_FALSE;
    }
    Normalize(size, channels[0]);
    if (channels[1].frames > 0) {
        Normalize(size, channels[1]);
    }
    {
        // Swapping under the lock publishes the new vectors to ReadResult in one step; the old
        // ones end up in the local channels and are freed on return.
        std::lock_guard hold(m_resultLock);
        m_average[0].swap(channels[0].sums);
        m_maximum[0].swap(channels[0].maxima);
        if (channels[1].frames > 0) {
            m_average[1].swap(channels[1].sums);
            m_maximum[1].swap(channels[1].maxima);
        } else {
            // A mono result clears channel 1, so a reader never sees a second channel left over
            // from an earlier stereo build.
            m_average[1].clear();
            m_maximum[1].clear();
        }
        m_sampleRate = rate;
        m_state.store(kReady, std::memory_order_release);
    }
    Changed();
    return S_OK;
}
