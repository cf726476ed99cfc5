// The precise score of one pair of full-length fingerprints (L = 637): the engine's path, with both
// sides prepared once as the comparer keeps them, against the plain scalar loops of the same formula.
#include "engine/fingerprint/PreciseKernels.h"
#include "engine/fingerprint/PreciseScore.h"
#include "tests/engine/PreciseReference.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kLength = 637;

// Band values as correlations give them: a slow random walk in -1 .. 1, stored as bytes.
kes::PreciseBands MakeBands(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.15f);
    kes::PreciseBands bands;
    for (auto& band : bands) {
        band.resize(kLength);
        float value = 0.3f;
        for (int i = 0; i < kLength; ++i) {
            value = std::clamp(value * 0.9f + step(random), -1.0f, 1.0f);
            band[i] = static_cast<int8_t>(std::clamp(static_cast<int>(value * 128.0f), -128, 127));
        }
    }
    return bands;
}

void BM_PreciseScore(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1);
    const kes::PreciseBands b = MakeBands(2);
    kes::PreparedFingerprint x;
    kes::PreparedFingerprint y;
    kes::Precalculate(a, x);
    kes::Precalculate(b, y);
    kes::PreciseWorkspace workspace;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kes::CalculatePrecise(x, y, workspace));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kes::detail::DotProductsIsa());
}
BENCHMARK(BM_PreciseScore);

void BM_PreciseScoreScalarReference(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1);
    const kes::PreciseBands b = MakeBands(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kes::reference::PreciseScore(a, b));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreciseScoreScalarReference);

} // namespace

BENCHMARK_MAIN();
