// The save made every half minute while a long scan keeps the pool busy: the real saver writes the
// unfinished work of a pool holding N queued files, while another thread keeps queueing work, as a
// folder scan or a peer search does. "queue_wait_max_ms" is the longest one of those queueings waited: the
// time the save kept the queue's lock (and with it every worker and the pool's main lock). The target
// is at most 30 ms at 200k queued items.
#include "app/Config.h"
#include "engine/pool/Workers.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "engine/state/WorkersState.h"
#include "platform/Text.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Every job waits until the gate opens: the workers hold an item each and the rest stay queued.
class Gate {
public:
    void Pass() {
        std::unique_lock hold(m_mutex);
        m_changed.wait(hold, [this] { return m_open; });
    }
    void Open() {
        {
            std::lock_guard hold(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class HeldJobs final : public IThreadJobs {
public:
    explicit HeldJobs(Gate& gate) : m_gate(gate) {}
    HResult ScanPath(const std::u16string&, int32_t, bool, ScanMode) override { return Held(); }
    HResult ProcessFile(const std::u16string&, int32_t) override { return Held(); }
    HResult NetFind(int32_t, int32_t, const std::vector<uint8_t>&) override { return Held(); }
    HResult NetInfo(const std::u16string&) override { return Held(); }
    HResult AnalyzeFile(const std::u16string&) override { return Held(); }

private:
    HResult Held() {
        m_gate.Pass();
        return S_OK;
    }
    Gate& m_gate;
};

class HeldHandlers final : public IWorkHandlers {
public:
    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders&, IWorkSubmitter&) override {
        return std::make_unique<HeldJobs>(gate);
    }
    void AddQueued(int32_t) override {}
    void ReleaseCrashedHolds() override {}
    void SkipFile(const char16_t*) override {}

    Gate gate;
};

// A data folder of its own for the state file, removed at the end.
class DataFolder {
public:
    DataFolder() {
        std::string pattern = "/tmp/kes-busy-save-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            CConfig::InitPortableAt(kes::Utf8ToUtf16(m_path));
        }
    }
    ~DataFolder() {
        CConfig::Close();
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

private:
    std::string m_path;
};

void BM_BusySave(benchmark::State& state) {
    const auto queued = static_cast<size_t>(state.range(0));
    DataFolder data;
    HeldHandlers handlers;
    CWorkers workers(handlers);
    CWorkersState poolState(workers);
    CStateFile file;
    workers.AddThreads(8);
    for (size_t i = 0; i < queued; ++i) {
        auto item = WorkItem::CompareFile(u"/home/someone/Music/Some Artist/Some Album (2001)/" +
                                              kes::Utf8ToUtf16(std::to_string(i)) + u" - A Song Title.flac",
                                          1);
        workers.QueueRequest(item);
    }

    if (workers.GetBusyCount() < static_cast<int32_t>(queued)) {
        state.SkipWithError("the pool did not take the items");
        return;
    }
    double waitMax = 0;
    double saveTotal = 0;
    for (auto _ : state) {
        std::atomic<bool> saving{true};
        std::atomic<int64_t> longestNs{0};
        std::thread prober([&] {
            while (saving.load(std::memory_order_acquire)) {
                auto item = WorkItem::NetInfo(u"/probe.flac");
                const auto begin = std::chrono::steady_clock::now();
                workers.QueueRequest(item);
                const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - begin)
                                       .count();
                if (ns > longestNs.load(std::memory_order_relaxed)) {
                    longestNs.store(ns, std::memory_order_relaxed);
                }
                // A few thousand probes a second: enough to meet every hold, few enough not to grow the
                // queue much.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto begin = std::chrono::steady_clock::now();
        {
            CStateSaver saver(file, StateParticipants{&poolState, nullptr, nullptr, nullptr}, nullptr);
            saver.WhilePoolRuns();
            benchmark::DoNotOptimize(saver.Run());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        saving.store(false, std::memory_order_release);
        prober.join();
        state.SetIterationTime(seconds);
        saveTotal += seconds;
        waitMax = std::max(waitMax, static_cast<double>(longestNs.load()) / 1e6);
    }
    state.counters["queue_wait_max_ms"] = waitMax;
    state.counters["save_ms"] = saveTotal * 1000 / static_cast<double>(state.iterations());
    handlers.gate.Open();
    workers.Stop(nullptr);
}
BENCHMARK(BM_BusySave)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
