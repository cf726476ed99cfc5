#include "engine/dsp/FFT2048.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace {

constexpr int kPoints = 2048;
constexpr int kBits = 11;

// cos and sin of j pi / 1024 for j < 1024, computed in long double and rounded to float. Every stage's
// twiddle j pi / h is entry j (1024 / h): scaling by a power of two is exact, so the values are the same
// as computing each stage's angle on its own. Each stage's twiddles are also laid out one after another
// (stage h from index h - 1), so its butterflies read them in order.
struct Tables {
    std::array<float, kPoints - 1> cos{};
    std::array<float, kPoints - 1> sin{};
    std::array<uint16_t, kPoints> reversed{};
};

int ReverseBits(int value) {
    int reversed = 0;
    for (int b = 0; b < kBits; ++b) {
        reversed = (reversed << 1) | ((value >> b) & 1);
    }
    return reversed;
}

Tables MakeTables() {
    std::array<float, kPoints / 2> cos{};
    std::array<float, kPoints / 2> sin{};
    const long double step = std::numbers::pi_v<long double> / (static_cast<long double>(kPoints) / 2);
    for (int j = 0; j < kPoints / 2; ++j) {
        const long double angle = static_cast<long double>(j) * step;
        cos[j] = static_cast<float>(std::cos(angle));
        sin[j] = static_cast<float>(std::sin(angle));
    }
    Tables t;
    for (int half = 1; half < kPoints; half *= 2) {
        const int stride = (kPoints / 2) / half;
        for (int j = 0; j < half; ++j) {
            t.cos[half - 1 + j] = cos[j * stride];
            t.sin[half - 1 + j] = sin[j * stride];
        }
    }
    for (int i = 0; i < kPoints; ++i) {
        t.reversed[i] = static_cast<uint16_t>(ReverseBits(i));
    }
    return t;
}

const Tables& GetTables() {
    static const Tables tables = MakeTables();
    return tables;
}

} // namespace

// Each butterfly does exactly the operations of the textbook loop; only the order in which the independent
// butterflies of a stage run differs (block by block, so the inner loop walks memory in order and
// vectorises), which leaves every result bit for bit the same.
void FFT2048(float* __restrict re, float* __restrict im) {
    const Tables& t = GetTables();
    for (int i = 0; i < kPoints; ++i) {
        const int r = t.reversed[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    for (int span = 2; span <= kPoints; span *= 2) {
        const int half = span / 2;
        const float* __restrict wr = t.cos.data() + (half - 1);
        const float* __restrict wi = t.sin.data() + (half - 1);
        for (int k = 0; k < kPoints; k += span) {
            float* __restrict ar = re + k;
            float* __restrict ai = im + k;
            float* __restrict br = re + k + half;
            float* __restrict bi = im + k + half;
            for (int j = 0; j < half; ++j) {
                const float xr = br[j];
                const float xi = bi[j];
                const float tr = xr * wr[j] - xi * wi[j];
                const float ti = xr * wi[j] + xi * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}
