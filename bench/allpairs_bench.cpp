// All-pairs precise scoring of a collection of N prepared fingerprints (L = 637, the longest), spread
// over every core: pairs scored per second, from which a collection's cost is read off as
// N (N - 1) / 2 / rate. Each thread scores whole rows (one file against partners spread over the whole
// table), as a compare job does, so the table's memory traffic is part of the figure.
#include "engine/compare/ComparerState.h"
#include "engine/fingerprint/PreciseScore.h"
#include "tests/engine/SyntheticBands.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kLength = 637;
constexpr int kPartnersPerRow = 64;

// Built once per size by whichever thread comes first; the others wait.
// The prepared forms read the bands, which are kept beside them.
const std::vector<std::unique_ptr<kes::PreparedFingerprint>>& Collection(int n) {
    static std::mutex mutex;
    static std::vector<kes::PreciseBands> bands;
    static std::vector<std::unique_ptr<kes::PreparedFingerprint>> prepared;
    std::lock_guard hold(mutex);
    if (static_cast<int>(prepared.size()) != n) {
        prepared.clear();
        bands.clear();
        bands.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            bands.push_back(MakeBands(static_cast<unsigned>(i + 1), kLength));
            auto p = std::make_unique<kes::PreparedFingerprint>();
            kes::Precalculate(bands.back(), *p);
            prepared.push_back(std::move(p));
        }
    }
    return prepared;
}

// The bands a prepared form reads and the form itself.
int64_t PreparedBytes(const kes::PreparedFingerprint& p) {
    return static_cast<int64_t>(p.length) * kes::kBandCount + static_cast<int64_t>(sizeof p);
}

void BM_AllPairsPrecise(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto& collection = Collection(n);
    kes::PreciseWorkspace workspace;
    const int stride = std::max(1, n / kPartnersPerRow);
    int row = state.thread_index();
    int64_t pairs = 0;
    for (auto _ : state) {
        const kes::PreparedFingerprint& x = *collection[row % n];
        for (int j = row % stride; j < n; j += stride) {
            benchmark::DoNotOptimize(kes::CalculatePrecise(x, *collection[j], workspace));
            ++pairs;
        }
        row += state.threads();
    }
    state.SetItemsProcessed(pairs);
    if (state.thread_index() == 0) {
        const double perFile = static_cast<double>(PreparedBytes(*collection[0]));
        state.counters["prepared_KiB_per_file"] = perFile / 1024.0;
        state.counters["all_pairs"] = static_cast<double>(n) * (n - 1) / 2.0;
    }
}

const int kThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_AllPairsPrecise)->Arg(1000)->Arg(5000)->Arg(20000)->Threads(kThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
