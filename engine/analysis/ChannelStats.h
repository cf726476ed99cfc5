#pragma once

#include "engine/dsp/AlignedVector.h"
#include "platform/ResultCodes.h"

#include <cstdint>

class CFFT;

// The quality measures of one channel, fed block by block at the file's own rate in single precision:
// clipping runs, gaps of silence, mean, smallest step, peak, highest frequency and the two band pictures.
// Lives for one file on the analysing thread; its memory is bounded by the level window (15 s of values)
// however long the file is.
class ChannelStats {
public:
    static constexpr int32_t kFrameLength = 4096;
    static constexpr int32_t kBins = kFrameLength / 2;
    static constexpr int32_t kBands = 32;
    static constexpr int32_t kBinsPerBand = kBins / kBands;

    // `transform` is the thread's 4096-point transform; it must stay initialised while this object feeds.
    ChannelStats(uint32_t rate, CFFT* transform);
    ChannelStats(const ChannelStats&) = delete;
    ChannelStats& operator=(const ChannelStats&) = delete;

    // Allocates the buffers; 0 or 0x8007000E. Call once before Feed.
    HResult Init();
    // One block of `count` samples in file order.
    void Feed(const float* samples, uint32_t count);
    // After the last block: per-bin averages and the highest frequency.
    void Finish();

    // sum / count, 0 when nothing was fed.
    float Mean() const;
    // One level byte per band of 64 bins; all 0 when not one frame was transformed. Valid after Finish.
    void Pictures(uint8_t* average, uint8_t* peak) const;

    uint32_t Clips() const { return m_clips; }
    uint32_t Gaps() const { return m_gaps; }
    float SmallestStep() const { return m_step; }
    float Peak() const { return m_peak; }
    // Hz; valid after Finish.
    uint32_t HighestFrequency() const { return m_highest; }
    uint32_t Frames() const { return m_frames; }

private:
    // The smallest step within a block (from the previous block's last sample on); 0 when it has none.
    float BlockStep(const float* samples, uint32_t count) const;
    void FeedLevel(float magnitude);
    void Evaluate(float ratioLimit);
    void FeedSpectrum(const float* samples, uint32_t count);
    void TransformFrame();

    uint32_t m_rate;
    float m_quiet; // level-window sum below which five seconds count as quiet
    CFFT* m_transform;

    float m_sum = 0;
    uint32_t m_count = 0;
    float m_previous = 0;
    bool m_havePrevious = false;
    float m_step = 1.0f;
    bool m_stepSeen = false;

    float m_peak = 0;
    uint32_t m_run = 0;
    uint32_t m_clips = 0;

    // Level window: 3W magnitudes, W = five seconds; running sums of the older and the newer half.
    uint32_t m_half;
    CAlignedVector m_window;
    uint32_t m_stored = 0;
    float m_old = 0;
    float m_new = 0;
    int m_levelState = 0; // 0 not yet loud, 1 loud, 2 quiet after loud
    uint32_t m_gaps = 0;

    CAlignedVector m_frame; // up to 4096 samples; frames overlap by half
    uint32_t m_fill = 0;
    CAlignedVector m_sums;   // per-bin sums of bins 1..2048, then averages after Finish
    CAlignedVector m_maxima; // per-bin maxima of bins 1..2048
    uint32_t m_frames = 0;
    uint32_t m_highest = 0;
};

// A band sum's picture byte: 20 log10(sum / 64) dB, floored at -150 dB, scaled so -150 dB gives 0 and 0 dB
// gives 255, clamped to 0..255 so a band never wraps from empty to full.
uint8_t PictureByte(float bandSum);
