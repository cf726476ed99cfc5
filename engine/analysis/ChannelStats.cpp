#include "engine/analysis/ChannelStats.h"

#include "engine/dsp/FFT.h"
#include "engine/dsp/VectorOps.h"

#include <algorithm>
#include <cassert>
#include <cmath>

using namespace kes::dsp;

namespace {

// The first evaluation compares ten seconds of fresh sound, later ones a sliding window.
constexpr float kFirstRatioLimit = 100.0f;
constexpr float kRatioLimit = 10.0f;
// A run counts as clipped from its third sample near the peak; the tolerance is this many smallest steps.
constexpr float kPeakTolerance = 5.0f;
constexpr uint32_t kClipRunLength = 2;
constexpr float kSilentBand = 3.1622776e-8f;
constexpr float kFloorDb = -150.0f;

} // namespace

ChannelStats::ChannelStats(uint32_t rate, CFFT* transform)
    : m_rate(rate), m_quiet(static_cast<float>(rate) * 0.05f), m_transform(transform), m_half(5 * rate) {}

HResult ChannelStats::Init() {
    const int64_t windowLength = int64_t{3} * m_half;
    // Reserved exactly first: growing by resize alone adds half again, 17 MB instead of 11.5 MB a
    // channel at 192 kHz.
    if (!m_window.reserve(windowLength) || !m_window.resize(windowLength) || !m_frame.resize(kFrameLength) ||
        !m_sums.resize(kBins) || !m_maxima.resize(kBins)) {
        return E_OUTOFMEMORY;
    }
    Set(0.0f, m_sums.data(), kBins);
    Set(0.0f, m_maxima.data(), kBins);
    return S_OK;
}

void ChannelStats::Feed(const float* samples, uint32_t count) {
    if (count == 0) {
        return;
    }
    // The tolerance stands for the whole block. Before any step has been seen, the block's own smallest
    // step stands in for it: the starting step of 1.0 would put every sample near the peak, and a clean
    // file whose loudest sample lies in its first block would report that whole block as clipped.
    const float tolerance = kPeakTolerance * (m_stepSeen ? m_step : BlockStep(samples, count));
    for (uint32_t i = 0; i < count; ++i) {
        const float v = samples[i];
        const float a = std::fabs(v);
        m_sum += v;
        ++m_count;
        if (m_havePrevious && v != m_previous) {
            m_step = std::min(m_step, std::fabs(v - m_previous));
            m_stepSeen = true;
        }
        m_previous = v;
        m_havePrevious = true;

        // Silence is not clipping: a zero sample never joins a run, so digital silence counts nothing.
        if (a > 0.0f && std::fabs(m_peak - a) <= tolerance) {
            m_peak = std::max(m_peak, a);
            if (++m_run > kClipRunLength) {
                ++m_clips;
            }
        } else if (a > m_peak) {
            // A clearly louder peak starts the count anew.
            m_peak = a;
            m_run = 1;
            m_clips = 0;
        } else {
            m_run = 0;
        }
        FeedLevel(a);
    }
    FeedSpectrum(samples, count);
}

float ChannelStats::BlockStep(const float* samples, uint32_t count) const {
    float step = 0.0f;
    float previous = m_havePrevious ? m_previous : samples[0];
    for (uint32_t i = 0; i < count; ++i) {
        if (samples[i] != previous) {
            const float difference = std::fabs(samples[i] - previous);
            step = step == 0.0f ? difference : std::min(step, difference);
        }
        previous = samples[i];
    }
    return step;
}

void ChannelStats::FeedLevel(float magnitude) {
    const uint32_t w = m_half;
    float* window = m_window.data();
    if (m_stored < 2 * w) {
        window[m_stored++] = magnitude;
        if (m_stored == 2 * w) {
            Sum(window, w, &m_old);
            Sum(window + w, w, &m_new);
            Evaluate(kFirstRatioLimit);
        }
        return;
    }
    uint32_t n = m_stored;
    m_old -= window[n - 2 * w];
    m_new -= window[n - w];
    if (n == 3 * w) {
        // Shift by a third instead of summing ten seconds per sample.
        Move(window + w, window, int64_t{2} * w);
        n = 2 * w;
        Sum(window, w, &m_old);
        Sum(window + w, w, &m_new);
    }
    window[n] = magnitude;
    m_old += window[n - w];
    m_new += magnitude;
    m_stored = n + 1;
    Evaluate(kRatioLimit);
}

void ChannelStats::Evaluate(float ratioLimit) {
    const bool quiet = m_new < m_quiet || m_old / m_new > ratioLimit;
    if (quiet) {
        if (m_levelState == 1) {
            m_levelState = 2;
        }
    } else if (m_levelState == 2) {
        // Sound came back after a quiet stretch that followed sound: one gap.
        m_levelState = 1;
        ++m_gaps;
    } else if (m_levelState == 0) {
        m_levelState = 1;
    }
}

void ChannelStats::FeedSpectrum(const float* samples, uint32_t count) {
    float* frame = m_frame.data();
    uint32_t taken = std::min<uint32_t>(count, kFrameLength - m_fill);
    Copy(samples, frame + m_fill, taken);
    m_fill += taken;
    while (m_fill == kFrameLength) {
        TransformFrame();
        Move(frame + kBins, frame, kBins);
        const uint32_t more = std::min<uint32_t>(count - taken, kBins);
        if (more != 0) {
            Copy(samples + taken, frame + kBins, more);
        }
        m_fill = kBins + more;
        taken += more;
    }
}

void ChannelStats::TransformFrame() {
    if (Failed(m_transform->Forward(m_frame.data(), kFrameLength))) {
        return;
    }
    const float* magnitude = m_transform->Magnitude();
    if (magnitude == nullptr) {
        return;
    }
    // Bin 0 (the offset) is left out.
    AddInPlace(magnitude + 1, m_sums.data(), kBins);
    MaxEvery(magnitude + 1, m_maxima.data(), kBins);
    ++m_frames;
}

void ChannelStats::Finish() {
    if (m_frames == 0) {
        // Shorter than one frame: nothing to average, so the scan stops at the top bin.
        m_highest = m_rate / 2;
        return;
    }
    DivCInPlace(static_cast<float>(m_frames), m_sums.data(), kBins);
    float total = 0;
    Sum(m_sums.data(), kBins, &total);
    const float limit = total / static_cast<float>(kBins) / 3.0f;
    m_highest = 0;
    for (int32_t j = kBins - 1; j >= 0; --j) {
        if (m_maxima[j] > limit) {
            m_highest = static_cast<uint32_t>((uint64_t(j) + 1) * m_rate / kFrameLength);
            break;
        }
    }
}

float ChannelStats::Mean() const {
    return m_count == 0 ? 0.0f : m_sum / static_cast<float>(m_count);
}

void ChannelStats::Pictures(uint8_t* average, uint8_t* peak) const {
    if (m_frames == 0) {
        std::fill(average, average + kBands, uint8_t{0});
        std::fill(peak, peak + kBands, uint8_t{0});
        return;
    }
    for (int32_t band = 0; band < kBands; ++band) {
        float a = 0;
        float m = 0;
        for (int32_t i = band * kBinsPerBand; i < (band + 1) * kBinsPerBand; ++i) {
            a += m_sums[i] / static_cast<float>(kFrameLength);
            m += m_maxima[i] / static_cast<float>(kFrameLength);
        }
        average[band] = PictureByte(a);
        peak[band] = PictureByte(m);
    }
}

uint8_t PictureByte(float bandSum) {
    float level = bandSum > kSilentBand ? 20.0f * std::log10(bandSum / 64.0f) : kFloorDb;
    level = std::max(level, kFloorDb);
    const float scaled = std::min((level - kFloorDb) * 1.7f, 255.0f);
    return static_cast<uint8_t>(scaled);
}
