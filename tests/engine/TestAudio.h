#pragma once

#include "engine/fingerprint/SampleSource.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace kes::test {

constexpr double kRate = 22050.0;

// Hands out a prepared sound in blocks of a fixed size, then fails; counts reads made after the end.
class VectorSource final : public ISampleSource {
public:
    explicit VectorSource(std::vector<float> sound, int32_t block = 4410)
        : sound_(std::move(sound)), block_(block) {}

    HResult ReadResampled(const float** samples, int32_t* count) override {
        if (position_ >= sound_.size()) {
            ++readsAfterEnd_;
            return E_FAIL;
        }
        const size_t n = std::min(sound_.size() - position_, static_cast<size_t>(block_));
        *samples = sound_.data() + position_;
        *count = static_cast<int32_t>(n);
        position_ += n;
        return S_OK;
    }

    int readsAfterEnd() const { return readsAfterEnd_; }
    size_t delivered() const { return position_; }

private:
    std::vector<float> sound_;
    int32_t block_;
    size_t position_ = 0;
    int readsAfterEnd_ = 0;
};

// +-amplitude, changing sign every 50 samples: a steady level with a constant absolute value.
inline std::vector<float> Square(size_t n, float amplitude) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = (i / 50) % 2 == 0 ? amplitude : -amplitude;
    }
    return v;
}

inline std::vector<float> Noise(size_t n, unsigned seed, float amplitude) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) {
        x = value(random);
    }
    return v;
}

// A melody of random notes with harmonics, a chirp under it and a little noise: a sound whose spectrum
// keeps changing, as music does. The same seed gives the same sound.
inline std::vector<float> Music(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pitch(110.0, 1760.0);
    std::uniform_int_distribution<int> length(3000, 12000);
    std::uniform_real_distribution<float> hiss(-0.02f, 0.02f);
    std::vector<float> v(n);
    size_t i = 0;
    double phase = 0.0;
    while (i < n) {
        const double f = pitch(random);
        const size_t end = std::min(n, i + static_cast<size_t>(length(random)));
        const size_t start = i;
        for (; i < end; ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            const double envelope = std::exp(-3.0 * t);
            phase += 2.0 * std::numbers::pi * f / kRate;
            double s = 0.0;
            for (int h = 1; h <= 4; ++h) {
                s += std::sin(phase * h) / h;
            }
            const double sweep = 200.0 + 3000.0 * std::fmod(static_cast<double>(i) / kRate, 7.0) / 7.0;
            s = 0.3 * envelope * s +
                0.05 * std::sin(2.0 * std::numbers::pi * sweep * static_cast<double>(i) / kRate);
            v[i] = static_cast<float>(s) + hiss(random);
        }
    }
    return v;
}

} // namespace kes::test
