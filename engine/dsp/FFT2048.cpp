#include "engine/dsp/FFT2048.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr int kPoints = 2048;
constexpr int kBits = 11;

// cos and sin of j pi / 1024 for j < 1024, computed in long double and rounded to float. Every stage's
// twiddle j pi / h is entry j (1024 / h): scaling by a power of two is exact, so the values are the same
// as computing each stage's angle on its own.
struct Twiddles {
    std::array<float, kPoints / 2> cos{};
    std::array<float, kPoints / 2> sin{};
};

Twiddles MakeTwiddles() {
    Twiddles t;
    const long double step = std::numbers::pi_v<long double> / static_cast<long double>(kPoints / 2);
    for (int j = 0; j < kPoints / 2; ++j) {
        const long double angle = static_cast<long double>(j) * step;
        t.cos[j] = static_cast<float>(std::cos(angle));
        t.sin[j] = static_cast<float>(std::sin(angle));
    }
    return t;
}

const Twiddles& GetTwiddles() {
    static const Twiddles twiddles = MakeTwiddles();
    return twiddles;
}

int ReverseBits(int value) {
    int reversed = 0;
    for (int b = 0; b < kBits; ++b) {
        reversed = (reversed << 1) | ((value >> b) & 1);
    }
    return reversed;
}

} // namespace

void FFT2048(float* re, float* im) {
    for (int i = 0; i < kPoints; ++i) {
        const int r = ReverseBits(i);
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    const Twiddles& tw = GetTwiddles();
    for (int span = 2; span <= kPoints; span *= 2) {
        const int half = span / 2;
        const int stride = (kPoints / 2) / half;
        for (int j = 0; j < half; ++j) {
            const float wr = tw.cos[j * stride];
            const float wi = tw.sin[j * stride];
            for (int k = j; k < kPoints; k += span) {
                const float xr = re[k + half];
                const float xi = im[k + half];
                const float tr = xr * wr - xi * wi;
                const float ti = xr * wi + xi * wr;
                re[k + half] = re[k] - tr;
                im[k + half] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
            }
        }
    }
}
