/*
 * Supplies the spectrum tests with audio built in memory. MemorySpectrumSource serves its channels
 * as float blocks through ISpectrumSource and counts Close calls, and Sine generates the test
 * tones.
 */
#pragma once

#include "engine/spectrum/SpectrumComputation.h"
#include "engine/spectrum/SpectrumSource.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

// Audio made in the test, read in blocks of a chosen size; it can ask the build to stop after some reads.
class MemorySpectrumSource final : public ISpectrumSource {
public:
    MemorySpectrumSource(std::vector<std::vector<float>> channels, uint32_t rate, uint32_t block)
        : m_channels(std::move(channels)), m_rate(rate), m_block(block) {}

    // After `reads` blocks, `onRead` runs (to request a stop, say).
    void AfterReads(int reads, std::function<void()> onRead) {
        // m_reads counts from 1, so the default m_stopAfter of -1 never fires, while AfterReads(3,
        // …) fires inside the third Read.
        m_stopAfter = reads;
        m_onRead = std::move(onRead);
    }

    HResult Open() override { return S_OK; }
    HResult GetFormat(AudioFormat& format) override {
        format.sampleType = kSampleFloat;
        format.channels = static_cast<uint16_t>(m_channels.size());
        format.sampleRate = m_rate;
        return S_OK;
    }
    HResult Read(const float*& samples, uint32_t& frames) override {
        const size_t length = m_channels[0].size();
        if (m_position >= length) {
            // End of data is reported as a failure, on the Read after the last, possibly partial,
            // block.
            return E_FAIL;
        }
        frames = static_cast<uint32_t>(std::min<size_t>(m_block, length - m_position));
        m_planes.clear();
        for (const std::vector<float>& channel : m_channels) {
            // The layout is planar: all of channel 0's frames for this block, then channel 1's.
            // With 2 channels and 512 frames, channel 1 starts at samples[512].
            m_planes.insert(m_planes.end(), channel.begin() + static_cast<std::ptrdiff_t>(m_position),
                            channel.begin() + static_cast<std::ptrdiff_t>(m_position + frames));
        }
        m_position += frames;
        // The pointer stays valid only until the next Read, which clears and refills m_planes.
        samples = m_planes.data();
        if (++m_reads == m_stopAfter && m_onRead) {
            m_onRead();
        }
        return S_OK;
    }
    void Close() override { ++closes; }

    int closes = 0;

private:
    std::vector<std::vector<float>> m_channels;
    uint32_t m_rate;
    uint32_t m_block;
    size_t m_position = 0;
    std::vector<float> m_planes;
    int m_reads = 0;
    int m_stopAfter = -1;
    std::function<void()> m_onRead;
};

// `frames` samples of a sine of `amplitude` at `hertz`.
inline std::vector<float> Sine(size_t frames, double hertz, uint32_t rate, double amplitude) {
    std::vector<float> samples(frames);
    for (size_t k = 0; k < frames; ++k) {
        // Computed in double, then narrowed to float: sample k is amplitude × sin(2π · hertz · k /
        // rate).
        samples[k] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * k / rate));
    }
    return samples;
}
