// The precise score of one pair of full-length fingerprints (L = 637): the engine's path, with both
// sides prepared once as the comparer keeps them, against the plain scalar loops of the same formula.
#include "engine/fingerprint/PreciseKernels.h"
#include "engine/fingerprint/PreciseScore.h"
#include "tests/engine/PreciseReference.h"
#include "tests/engine/SyntheticBands.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kLength = 637;

// A different first fingerprint each time: both sides' statistics are made for every pair.
void BM_PreciseScore(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1, kLength);
    const kes::PreciseBands b = MakeBands(2, kLength);
    const kes::PreciseBands c = MakeBands(3, kLength);
    kes::PreparedFingerprint x1;
    kes::PreparedFingerprint x2;
    kes::PreparedFingerprint y;
    kes::Precalculate(a, x1);
    kes::Precalculate(b, x2);
    kes::Precalculate(c, y);
    kes::PreciseWorkspace workspace;
    bool odd = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kes::CalculatePrecise(odd ? x1 : x2, y, workspace));
        odd = !odd;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kes::detail::DotProductsIsa());
}
BENCHMARK(BM_PreciseScore);

// One file scored against many, as a compare job does: the first side's statistics are kept.
void BM_PreciseScoreSameFirst(benchmark::State& state) {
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
BENCHMARK(BM_PreciseScoreSameFirst);

// Rows of one file against 64 others on every core, as compare jobs score them: pairs per second of the
// whole machine. The bands are generated once and shared read-only.
void BM_Rows(benchmark::State& state) {
    static const std::vector<kes::PreciseBands> bands = [] {
        std::vector<kes::PreciseBands> made;
        for (unsigned i = 0; i < 256; ++i) {
            made.push_back(MakeBands(i + 1, kLength));
        }
        return made;
    }();
    std::vector<kes::PreparedFingerprint> prepared(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        kes::Precalculate(bands[i], prepared[i]);
    }
    kes::PreciseWorkspace workspace;
    size_t row = static_cast<size_t>(state.thread_index());
    int64_t pairs = 0;
    for (auto _ : state) {
        const kes::PreparedFingerprint& x = prepared[row % prepared.size()];
        for (size_t j = 1; j <= 64; ++j) {
            benchmark::DoNotOptimize(
                kes::CalculatePrecise(x, prepared[(row + j) % prepared.size()], workspace));
        }
        pairs += 64;
        row += static_cast<size_t>(state.threads());
    }
    state.SetItemsProcessed(pairs);
}
BENCHMARK(BM_Rows)->Threads(1)->Threads(8)->UseRealTime();

// The windows' statistics of one file, which a score makes for each side it has not kept: as the processor
// chooses (0), portable (1), eight at a time (2).
void BM_WindowStatistics(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1, kLength);
    kes::PreparedFingerprint x;
    kes::Precalculate(a, x);
    kes::WindowStatistics statistics;
    const int64_t variant = state.range(0);
    if (variant == 2) {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) {
            state.SkipWithError("no AVX2");
            return;
        }
        statistics.means[0].resize(kLength - 299);
        statistics.inverses[0].resize(kLength - 299);
    }
    for (auto _ : state) {
        if (variant == 2) {
            for (int b = 0; b < kes::kBandCount; ++b) {
                kes::detail::WindowStatsAvx2(x.bands[b], x.length, statistics.means[0].data(),
                                             statistics.inverses[0].data());
            }
        } else {
            benchmark::DoNotOptimize(kes::CalculateWindowStatistics(x, statistics, variant == 1));
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(variant == 0 ? kes::detail::DotProductsIsa() : variant == 1 ? "portable" : "avx2");
}
BENCHMARK(BM_WindowStatistics)->Arg(0)->Arg(1)->Arg(2);

// The dot products of one band with one window.
void BM_BandDotProducts(benchmark::State& state) {
    const kes::PreciseBands a = MakeBands(1, kLength);
    constexpr int32_t kLags = kLength - 299;
    std::vector<uint32_t> expanded(static_cast<size_t>(kes::detail::ExpandedPositions(kLags)));
    std::vector<int32_t> out(kLags + 16);
    for (auto _ : state) {
        kes::detail::ExpandBand(a[0].data(), kLength, kes::detail::ExpandedPositions(kLags), expanded.data());
        kes::detail::DotProductsBytes(expanded.data(), a[1].data() + 100, out.data(), kLags);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BandDotProducts);

// One band's dot products turned into correlations and added up.
void BM_FinishCorrelations(benchmark::State& state) {
    constexpr int32_t kLags = kLength - 299;
    std::vector<int32_t> dots(kLags, 1000);
    std::vector<float> means(kLags, 0.1f);
    std::vector<float> inverses(kLags, 2.0f);
    std::vector<float> accumulator(kLags, 0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kes::detail::FinishCorrelations(dots.data(), means.data(), inverses.data(),
                                                                 0.2f, 3.0f, accumulator.data(), kLags));
    }
}
BENCHMARK(BM_FinishCorrelations);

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
