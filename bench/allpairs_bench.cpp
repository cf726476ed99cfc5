// All-pairs comparison of a collection of N files, spread over every core.
//
// BM_AllPairsPrecise: the precise score alone (L = 637, the longest) over prepared fingerprints; each
// thread scores whole rows (one file against partners spread over the whole table), as a compare job
// does, so the table's memory traffic is part of the figure.
//
// BM_CompareLoop: the real pair loop of a compare job (every earlier file of a row, with filters, tags,
// content and precise scores and reporting) over generated records, with the default settings and with
// precise off. Pairs per second counts the pairs a row visits in the plain loop (all earlier files), so
// pruning shows as a higher rate; a collection's cost is N (N - 1) / 2 / rate. The generated durations
// spread from 1 to 7 minutes, so the duration filter passes only some pairs; BM_CompareLoopEveryPair gives
// every file one length, so every pair is scored as in a collection of songs of alike lengths. The heap
// memory per file is counted from before the table is built to after every precise fingerprint is
// prepared (when precise is on), as after a scan; resident memory would keep the pages of the table freed
// before and could not be differenced.
#include "engine/compare/ComparerState.h"
#include "engine/compare/PairLoop.h"
#include "engine/fingerprint/PreciseScore.h"
#include "engine/ports/ResultsSink.h"
#include "tests/engine/SyntheticBands.h"
#include "tests/engine/SyntheticRecords.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>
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

// Bytes handed out by malloc and not yet freed, over every arena.
int64_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class CountingSink final : public IResultsSink {
public:
    HResult AddPair(const PairRecord&) override {
        reported.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    void AddFileInfo(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view,
                     uint32_t, uint32_t, uint32_t) override {}
    void ClearResults() override {}
    std::atomic<int64_t> reported{0};
};

struct Table {
    kes::comparer::State state;
    std::vector<const FileRecord*> bySequence;
    int64_t heapBefore = 0;
};

// One generated table per size and kind, kept while they run.
Table& Records(int n, bool oneDuration) {
    static std::mutex mutex;
    static std::unique_ptr<Table> table;
    static int size = 0;
    static bool tableOneDuration = false;
    std::lock_guard hold(mutex);
    if (size != n || tableOneDuration != oneDuration) {
        table.reset();
        // After the previous table is freed, before anything of this one is allocated.
        const int64_t before = HeapBytes();
        table = std::make_unique<Table>();
        table->heapBefore = before;
        SyntheticTableOptions options{n, kLength, 0, 7};
        options.oneDuration = oneDuration;
        FillSyntheticTable(table->state, options);
        table->bySequence.resize(n);
        for (const FileRecord* r = table->state.table.Next(nullptr); r != nullptr;
             r = table->state.table.Next(r)) {
            table->bySequence[r->sequence.load() - 1] = r;
        }
        size = n;
        tableOneDuration = oneDuration;
    }
    return *table;
}

// A scan prepares each file's precise fingerprint on first use and keeps it; the rows start from there.
void PrepareAll(Table& table) {
    static std::mutex mutex;
    std::lock_guard hold(mutex);
    for (const FileRecord* record : table.bySequence) {
        HResult hr = S_OK;
        if (record->BandLength() >= kes::kPreciseWindow) {
            kes::comparer::GetPrepared(*record, hr);
        }
    }
}

void CompareLoop(benchmark::State& state, int32_t methods, bool oneDuration = false) {
    const int n = static_cast<int>(state.range(0));
    Table& table = Records(n, oneDuration);
    if ((methods & kMethodPrecise) != 0) {
        PrepareAll(table);
    }
    CountingSink sink;
    kes::PreciseWorkspace workspace;
    PairRecord pair;
    kes::comparer::PairOutput output{workspace, pair, &sink};
    ComparerSettings settings;
    settings.methods = methods;
    // Rows spread evenly over the table whatever the number of iterations (a golden-ratio sequence);
    // row r visits the r files stamped before it.
    uint64_t step = static_cast<uint64_t>(state.thread_index()) + 1;
    int64_t pairs = 0;
    const int64_t cpuBefore = ThreadCpuNanoseconds();
    for (auto _ : state) {
        const auto index = static_cast<int>(static_cast<double>(n) *
                                            std::fmod(0.6180339887 * static_cast<double>(step), 1.0));
        step += static_cast<uint64_t>(state.threads());
        if (Failed(
                kes::comparer::CompareWithEarlier(table.state, *table.bySequence[index], settings, output))) {
            state.SkipWithError("compare failed");
            break;
        }
        pairs += index;
    }
    // The machine is shared: core time per visited pair is the figure that load does not move much.
    // Summed over the threads; their quotient is the core time per pair.
    state.counters["core_ms"] = static_cast<double>(ThreadCpuNanoseconds() - cpuBefore) / 1e6;
    state.counters["visited_pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(pairs);
    if (state.thread_index() == 0) {
        state.counters["heap_KiB_per_file"] =
            static_cast<double>(HeapBytes() - table.heapBefore) / 1024.0 / n;
        state.counters["all_pairs"] = static_cast<double>(n) * (n - 1) / 2.0;
    }
}

void BM_CompareLoop(benchmark::State& state) {
    CompareLoop(state, kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration);
}
void BM_CompareLoopWithoutPrecise(benchmark::State& state) {
    CompareLoop(state, kMethodTags | kMethodContent | kMethodDuration);
}
void BM_CompareLoopWithoutDurationFilter(benchmark::State& state) {
    CompareLoop(state, kMethodTags | kMethodContent | kMethodPrecise);
}
void BM_CompareLoopEveryPair(benchmark::State& state) {
    CompareLoop(state, kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration, true);
}

const int kThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_AllPairsPrecise)->Arg(1000)->Arg(5000)->Arg(20000)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CompareLoopWithoutPrecise)->Arg(1000)->Arg(5000)->Arg(20000)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CompareLoop)->Arg(1000)->Arg(5000)->Arg(20000)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_CompareLoopWithoutDurationFilter)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Threads(kThreads)
    ->UseRealTime();
BENCHMARK(BM_CompareLoopEveryPair)->Arg(1000)->Arg(5000)->Arg(20000)->Threads(kThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
