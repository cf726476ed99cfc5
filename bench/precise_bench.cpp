// The precise score of one pair of full-length fingerprints (L = 637): the engine's path, with both
// sides prepared once as the comparer keeps them, against the plain scalar loops of the same formula.
#include "engine/fingerprint/PreciseKernels.h"
#include "engine/fingerprint/PreciseScore.h"
#include "tests/engine/PreciseReference.h"
#include "tests/engine/SyntheticBands.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLength = 637;

void BM_PreciseScore(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1, kLength);
    const kes::PreciseBands b = MakeBands(2, kLength);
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
    const kes::PreciseBands a = MakeBands(1, kLength);
    const kes::PreciseBands b = MakeBands(2, kLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kes::reference::PreciseScore(a, b));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreciseScoreScalarReference);

} // namespace

BENCHMARK_MAIN();
