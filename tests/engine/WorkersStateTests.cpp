// A compare scan interrupted, saved to the state file, and restored into a new pool after a simulated
// restart, through the real pool, comparer, state file and test decoder.
#include "engine/pool/EngineJobs.h"
#include "engine/pool/Workers.h"
#include "engine/state/StateComparer.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "engine/state/WorkersState.h"
#include "platform/Text.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/engine/WorkerFakes.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

// Readable failures.
static void PrintTo(const PairRecord& pair, std::ostream* out) {
    *out << kes::Utf16ToUtf8(pair.path1) << " (" << pair.group1 << ") ~ " << kes::Utf16ToUtf8(pair.path2)
         << " (" << pair.group2 << ") " << pair.tags << " methods " << pair.scan.methods;
    for (const FileStamp& file : {pair.scan.file1, pair.scan.file2}) {
        *out << " [" << file.device << ":" << file.inode << " " << file.size << " " << file.writeTime << "]";
    }
}

namespace {

// The results view as far as the comparer and the state jobs see it: every pair, found or restored.
class ResultsView final : public IResultsSink, public IStateResults {
public:
    // Runs on the worker thread for every file whose tags were read.
    std::function<void()> onFileInfo;

    void AddFileInfo(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view,
                     uint32_t, uint32_t, uint32_t) override {
        if (onFileInfo) {
            onFileInfo();
        }
    }
    void ClearResults() override {
        std::lock_guard hold(m_mutex);
        m_pairs.clear();
    }
    HResult SaveState(IStateRecordSink& saver) override {
        std::lock_guard hold(m_mutex);
        for (const PairRecord& pair : m_pairs) {
            if (saver.AddComparePair(pair) != S_OK) {
                break;
            }
        }
        return S_OK;
    }
    HResult AddPair(const PairRecord& pair) override {
        std::lock_guard hold(m_mutex);
        m_pairs.push_back(pair);
        return S_OK;
    }

    // Each pair with its earlier path first, sorted: the same files give the same list whichever of the
    // two was compared last.
    std::vector<PairRecord> Pairs() {
        std::lock_guard hold(m_mutex);
        std::vector<PairRecord> pairs = m_pairs;
        for (PairRecord& pair : pairs) {
            if (pair.path2 < pair.path1) {
                std::swap(pair.path1, pair.path2);
                std::swap(pair.group1, pair.group2);
                std::swap(pair.scan.file1, pair.scan.file2);
            }
        }
        std::sort(pairs.begin(), pairs.end(), [](const PairRecord& a, const PairRecord& b) {
            return std::tie(a.path1, a.path2, a.group1, a.group2) <
                   std::tie(b.path1, b.path2, b.group1, b.group2);
        });
        return pairs;
    }

private:
    std::mutex m_mutex;
    std::vector<PairRecord> m_pairs;
};

// The view as the loader sees it, counting the pairs restored (the scan adds found ones meanwhile).
class RecordingResults final : public IStateResults {
public:
    explicit RecordingResults(ResultsView& view) : m_view(view) {}
    HResult SaveState(IStateRecordSink& saver) override { return m_view.SaveState(saver); }
    HResult AddPair(const PairRecord& pair) override {
        ++restored;
        return m_view.AddPair(pair);
    }
    int restored = 0;

private:
    ResultsView& m_view;
};

// The loader's view of the pool and the file table, recording what was restored.
class RecordingWorkers final : public IStateWorkers {
public:
    explicit RecordingWorkers(CWorkers& pool) : m_pool(pool) {}
    void Stop(CStateSaver* saver) override { m_pool.Stop(saver); }
    void SaveUnfinished(CStateSaver& saver) override { m_pool.SaveUnfinished(saver); }
    bool QueueRequest(const StateWorkItem& item) override {
        items.push_back(item);
        return m_pool.QueueRequest(item);
    }
    int Count(StateWorkKind kind) const {
        return static_cast<int>(
            std::count_if(items.begin(), items.end(), [&](auto& i) { return i.kind == kind; }));
    }
    std::vector<StateWorkItem> items;

private:
    CWorkersState m_pool;
};

class RecordingComparer final : public IStateComparer {
public:
    explicit RecordingComparer(CComparer& comparer) : m_comparer(comparer) {}
    HResult SaveState(CStateSaver& saver, int32_t stampedUpTo) override {
        return m_comparer.SaveState(saver, stampedUpTo);
    }
    int32_t LastStamp() override { return m_comparer.LastStamp(); }
    HResult MarkFile(std::u16string_view path, int32_t group) override {
        const HResult hr = m_comparer.MarkFile(path, group);
        (hr == S_OK ? marked : missing)++;
        return hr;
    }
    int marked = 0;
    int missing = 0;

private:
    CStateComparer m_comparer;
};

// One run of the program: an engine (no cache file unless asked) with its own results view.
struct Scan {
    Scan(IStatusNotifier& status, bool loadCache) : engine(EngineSetup{}), pool(PartsOf(engine).workers) {
        engine.SetOwner(EngineOwner{&view, nullptr, &status, nullptr});
        EXPECT_EQ(engine.Init(), 0);
        ComparerSettings settings;
        settings.methods = kMethodTags;
        PartsOf(engine).comparer.SetSettings(settings);
        if (loadCache) {
            EXPECT_EQ(PartsOf(engine).comparer.LoadCache(), 0);
        }
    }
    ResultsView view;
    CEngine engine;
    CWorkers& pool;
};

enum class Interruption { PausedBetweenFiles, StoppedInsideAFile };

struct StopCase {
    const char* name;
    Interruption interruption;
    // With one worker the files and folders left over are known exactly; with several only the outcome.
    int32_t workers;
};

class WorkersStateTest : public ComparerTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // A file of its own (group 5), then four selected folders, one per group. Group by group, the single
    // worker of the interrupted scan meets the top-level files first; the nested ones come after every
    // top-level entry.
    void MakeCollection() {
        m_gate = Tagged("gate/z.syn", "Zulu Opening", "Gatekeeper");
        Tagged("g1/b.syn", "Bravo Evening Tune", "Second Group");
        Tagged("g1/e.syn", "Echo Of The Valley", "Third Trio");
        Tagged("g1/sub/a.syn", "Alpha Morning Song", "First Band");
        Tagged("g1/sub/deeper/b.syn", "Bravo Evening Tune", "Second Group");
        Tagged("g2/c.syn", "Charlie Piece", "Quartet");
        Tagged("g2/e.syn", "Echo Of The Valley", "Third Trio");
        Tagged("g2/deep/er/a.syn", "Alpha Morning Song", "First Band");
        Tagged("g3/a.syn", "Alpha Morning Song", "First Band");
        Tagged("g3/f.syn", "Foxtrot Lullaby", "Night Owls");
        Syn("g3/notes.txt", {"title=Alpha Morning Song", "artist=First Band"});
        Tagged("g4/d.syn", "Delta Number Nine", "Solo Artist");
        Tagged("g4/f.syn", "Foxtrot Lullaby", "Night Owls");
        Tagged("g4/x/y/z/b.syn", "Bravo Evening Tune", "Second Group");
    }

    // The gate file first: the worker that takes it can be held in it until the folders are all queued,
    // so they are listed in their order and not mixed with what the first listing queues.
    void QueueScan(CWorkers& pool, std::atomic<bool>& queued) {
        auto gate = WorkItem::CompareFile(m_gate, 5);
        ASSERT_TRUE(pool.QueueRequest(gate));
        for (int group = 1; group <= 4; ++group) {
            auto folder =
                WorkItem::ComparePath(kes::Utf8ToUtf16(m_dir + "/g" + std::to_string(group)), group, true);
            ASSERT_TRUE(pool.QueueRequest(folder));
        }
        queued = true;
    }

    std::u16string m_gate;
};

TEST_P(WorkersStateTest, ARestoredScanReportsThePairsOfAnUninterruptedOne) {
    // The gate and five more.
    constexpr int kFilesBeforeStop = 6;
    const StopCase& test = GetParam();
    const bool paused = test.interruption == Interruption::PausedBetweenFiles;
    const bool exact = test.workers == 1;
    SetMethods(kMethodTags);
    MakeCollection();

    // The uninterrupted scan, without a cache file, so the interrupted one decodes every file again.
    std::vector<PairRecord> expected;
    int32_t expectedDone = 0;
    {
        Scan whole(m_status, false);
        ASSERT_EQ(whole.engine.ResetCompare(), 0);
        ASSERT_EQ(whole.pool.AddThreads(3), 0);
        std::atomic<bool> queued{false};
        QueueScan(whole.pool, queued);
        ASSERT_TRUE(WaitFor([&] { return whole.pool.GetBusyCount() == 0; }));
        expected = whole.view.Pairs();
        expectedDone = whole.engine.Counters().Done();
    }
    ASSERT_EQ(expected.size(), 7u) << "Alpha three times, Bravo across two groups, Echo and Foxtrot";
    ASSERT_EQ(expectedDone, 13);

    // The interrupted scan, stopped by the saver at the sixth file.
    {
        Scan first(m_status, true);
        std::atomic<int> files{0};
        std::atomic<bool> reached{false};
        std::atomic<bool> queued{false};
        first.view.onFileInfo = [&] {
            const int file = ++files;
            if (file == 1) {
                EXPECT_TRUE(WaitFor([&] { return queued.load(); }));
            }
            if (file != kFilesBeforeStop) {
                return;
            }
            if (paused) {
                // This file is finished; the workers then wait before their next items.
                first.pool.Pause();
                reached = true;
            } else {
                // The stop arrives while this file is being prepared.
                reached = true;
                EXPECT_TRUE(WaitFor([&] { return first.pool.IsStopping(); }));
            }
        };
        ASSERT_EQ(first.engine.ResetCompare(), 0);
        ASSERT_EQ(first.pool.AddThreads(test.workers), 0);
        QueueScan(first.pool, queued);
        ASSERT_TRUE(WaitFor([&] { return reached.load(); }));
        if (paused) {
            ASSERT_TRUE(WaitFor([&] { return first.engine.Counters().Done() >= kFilesBeforeStop; }));
        }

        CStateSaver saver(PartsOf(first.engine).stateFile, first.engine.Participants(&first.view, nullptr),
                          nullptr);
        ASSERT_EQ(saver.Start(), 0);
        saver.Wait();
        EXPECT_EQ(saver.GetResult(), 0);
        if (exact) {
            EXPECT_EQ(files.load(), kFilesBeforeStop) << "no file was started after the stop";
            EXPECT_EQ(first.view.Pairs().size(), 1u) << "Echo was compared before the stop";
        }
    }

    // The restored scan, in the next run.
    Scan restored(m_status, true);
    ASSERT_EQ(restored.pool.AddThreads(3), 0);
    RecordingWorkers workers(restored.pool);
    RecordingComparer comparer(PartsOf(restored.engine).comparer);
    RecordingResults results(restored.view);
    {
        CStateLoader loader(PartsOf(restored.engine).stateFile,
                            StateParticipants{&workers, &comparer, &results, nullptr}, nullptr);
        ASSERT_EQ(loader.Start(), 0);
        loader.Wait();
        EXPECT_EQ(loader.GetResult(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return restored.pool.GetBusyCount() == 0; }));

    std::printf("restored: %d folder jobs, %d file jobs, %d compared files, %d pairs\n",
                workers.Count(StateWorkKind::ComparePath), workers.Count(StateWorkKind::CompareFile),
                comparer.marked, results.restored);
    EXPECT_EQ(comparer.missing, 0) << "every compared file is in the cache";
    for (const StateWorkItem& item : workers.items) {
        EXPECT_NE(item.group, 0) << kes::Utf16ToUtf8(item.path);
        EXPECT_TRUE(item.kind != StateWorkKind::ComparePath || item.recurse);
    }
    if (exact) {
        EXPECT_EQ(comparer.marked, paused ? kFilesBeforeStop : kFilesBeforeStop - 1);
        EXPECT_EQ(results.restored, 1);
        // g1/sub/deeper, g2/deep/er and g4/x were not listed yet; g4's files not compared yet.
        EXPECT_EQ(workers.Count(StateWorkKind::ComparePath), 3);
        EXPECT_GE(workers.Count(StateWorkKind::CompareFile), 4);
    }

    const std::vector<PairRecord> pairs = restored.view.Pairs();
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(restored.engine.Counters().Done(), expectedDone) << "no file compared twice or left out";
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, WorkersStateTest,
    ::testing::Values(StopCase{"PausedBetweenFiles", Interruption::PausedBetweenFiles, 1},
                      StopCase{"StoppedInsideAFile", Interruption::StoppedInsideAFile, 1},
                      StopCase{"PausedWithThreeWorkers", Interruption::PausedBetweenFiles, 3},
                      StopCase{"StoppedInsideWithThreeWorkers", Interruption::StoppedInsideAFile, 3}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
