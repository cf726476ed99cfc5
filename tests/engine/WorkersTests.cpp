// The worker pool driven with fake jobs: queueing, busy transitions, pause, stop with and without a saver.
#include "app/Config.h"
#include "engine/pool/Workers.h"
#include "engine/state/WorkersState.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A door that jobs wait at until the test opens it.
class Gate {
public:
    // Sets the flag under the lock but notifies after releasing it; the flag is never cleared, so
    // any Pass after opening returns at once.
    void Open() {
        {
            std::lock_guard hold(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Counts the caller before blocking and wakes Reached, so the test can tell that a job is
    // inside its handler and not merely queued.
    void Pass() {
        std::unique_lock hold(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
    }
    // Waits until `n` jobs stand at the door.
    bool Reached(int n) {
        // Returns false if fewer than `n` callers arrive within a minute, so a hung pool fails the
        // assertion instead of blocking the test forever.
        std::unique_lock hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::minutes(1), [&] { return m_waiting >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Builds distinct item paths, e.g. Name("f", 3) gives u"f3".
std::u16string Name(const char* prefix, int i) {
    return kes::AsciiToUtf16(prefix + std::to_string(i));
}

class WorkersTest : public ::testing::Test {
protected:
    // The portable config is rooted in the temporary folder, so the pool's log lands where ReadLog
    // looks, and busy and idle posts go to the fake poster, whose workerState counts them.
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), 0);
        m_pool.SetNotifyTarget(&m_poster, FakePoster::kTarget);
    }
    // The pool is stopped before the config is closed, so its threads are gone by then.
    void TearDown() override {
        m_pool.Stop(nullptr);
        CConfig::Close();
    }

    // A refused item stays in the temporary unique_ptr and is destroyed with it.
    bool Queue(std::unique_ptr<WorkItem> item) { return m_pool.QueueRequest(item); }
    // Pausing takes effect on a busy pool (turning busy resumes): one job holds at `gate`, then the pool
    // is paused, so later items wait.
    void PauseBusyPool(Gate& gate) {
        // Replaces any earlier handler; every job other than "blocker" returns at once.
        m_handlers.onJob = [&gate](const JobCall& call, IWorkSubmitter&) {
            if (call.path == u"blocker") {
                gate.Pass();
            }
            return S_OK;
        };
        ASSERT_TRUE(Queue(WorkItem::NetInfo(u"blocker")));
        // Waits until the blocker is inside its job, so the pool is busy when Pause is called and
        // the pause holds.
        ASSERT_TRUE(gate.Reached(1));
        m_pool.Pause();
    }
    // Opens `gate` once the pool is stopping.
    std::thread OpenWhenStopping(Gate& gate) {
        // Stop blocks the calling thread until the workers finish, and the blocker cannot finish
        // while the gate is shut, so the gate must be opened from another thread; the caller joins
        // it after Stop returns.
        return std::thread([this, &gate] {
            WaitFor([&] { return m_pool.IsStopping(); });
            gate.Open();
        });
    }
    size_t CallsBesideTheBlocker() {
        const std::vector<JobCall> calls = m_handlers.Calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [](const JobCall& c) { return c.path != u"blocker"; }));
    }
    bool WaitIdle() {
        return WaitFor([&] { return m_pool.GetBusyCount() == 0; });
    }
    std::string ReadLog() { return ReadLogs(m_dir); }

    TempFolder m_folder{"kes-workers"};
    std::string m_dir;
    FakeHandlers m_handlers;
    FakePoster m_poster;
    FakeSaver m_saver;
    CWorkers m_pool{m_handlers};
};

// With no threads the pool takes nothing: the item is handed back, nothing is counted busy and
// nothing is posted.
TEST_F(WorkersTest, RefusesWorkWithoutThreads) {
    auto item = WorkItem::CompareFile(u"/music/a.mp3", 1);
    EXPECT_FALSE(m_pool.QueueRequest(item));
    ASSERT_NE(item, nullptr) << "a refused item stays with the caller";
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
    EXPECT_EQ(m_handlers.queued.load(), 0);
    EXPECT_EQ(m_poster.workerState.load(), 0);

    std::unique_ptr<WorkItem> none;
    // An empty pointer is refused as well and the refusal is written to the log.
    EXPECT_FALSE(m_pool.QueueRequest(none));
    EXPECT_NE(ReadLog().find("CWorkers::QueueRequest:199"), std::string::npos);

    // After a stop the threads are gone, so the pool refuses again.
    ASSERT_EQ(m_pool.AddThreads(2), 0);
    m_pool.Stop(nullptr);
    EXPECT_EQ(m_pool.GetThreadCount(), 0);
    EXPECT_FALSE(m_pool.QueueRequest(item));
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
}

// Zero and negative counts are refused with E_INVALIDARG and leave the pool without threads; the
// logged number is that HRESULT printed as a signed decimal.
TEST_F(WorkersTest, AddThreadsRefusesCountsBelowOne) {
    for (const int32_t n : {0, -3}) {
        EXPECT_EQ(m_pool.AddThreads(n), E_INVALIDARG) << n;
    }
    EXPECT_EQ(m_pool.GetThreadCount(), 0);
    EXPECT_NE(ReadLog().find("CWorkers::AddThreads:48 failed [-2147024809]"), std::string::npos);
    ASSERT_EQ(m_pool.AddThreads(3), 0);
    EXPECT_EQ(m_pool.GetThreadCount(), 3);
    // The test thread is not one of the pool's threads, so removing it fails.
    EXPECT_EQ(m_pool.RemoveThread(std::this_thread::get_id()), E_FAIL);
}

// Each round: four threads take four of the twenty items and hold at the gate. The poster count
// goes 1 after round one turns busy, 2 after it turns idle, then 3 and 4 in round two, because the
// pool is restarted between rounds.
TEST_F(WorkersTest, PostsOncePerBusyTransition) {
    ASSERT_EQ(m_pool.AddThreads(4), 0);
    for (int round = 1; round <= 2; ++round) {
        Gate gate;
        m_handlers.onJob = [&](const JobCall&, IWorkSubmitter&) {
            gate.Pass();
            return S_OK;
        };
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(Queue(WorkItem::CompareFile(Name("f", i), 0)));
        }
        ASSERT_TRUE(gate.Reached(4));
        EXPECT_EQ(m_poster.workerState.load(), 2 * round - 1) << "turned busy once";
        gate.Open();
        ASSERT_TRUE(WaitIdle());
        // Idle is posted by the last release, after which no worker touches the poster for this round.
        EXPECT_TRUE(WaitFor([&] { return m_poster.workerState.load() == 2 * round; }));
        m_pool.Stop(nullptr);
        ASSERT_EQ(m_pool.AddThreads(4), 0);
    }
    EXPECT_EQ(m_poster.workerState.load(), 4);
    // Twenty CompareFile items per round, two rounds.
    EXPECT_EQ(m_handlers.queued.load(), 40);
}

// Three threads: the blocker's worker plus two others.
TEST_F(WorkersTest, PauseHoldsItemsUntilResumed) {
    ASSERT_EQ(m_pool.AddThreads(3), 0);
    Gate gate;
    PauseBusyPool(gate);
    EXPECT_TRUE(m_pool.IsPaused());
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(Queue(WorkItem::AnalyzeFile(Name("a", i))));
    }
    gate.Open();
    // Every worker, the blocker's included, stands at the pause with an item in hand.
    ASSERT_TRUE(WaitFor([&] { return m_pool.GetHeldCount() == 3; }));
    EXPECT_EQ(CallsBesideTheBlocker(), 0u) << "paused workers run nothing";
    EXPECT_EQ(m_pool.GetBusyCount(), 6);
    EXPECT_TRUE(m_pool.IsPaused());

    m_pool.Resume();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CallsBesideTheBlocker(), 6u);
}

// 1000 files plus the blocker gives the busy count of 1001.
TEST_F(WorkersTest, UserStopDropsQueuedItemsWithoutRunningThem) {
    ASSERT_EQ(m_pool.AddThreads(4), 0);
    Gate gate;
    PauseBusyPool(gate);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(Queue(WorkItem::CompareFile(Name("f", i), 2)));
    }
    EXPECT_EQ(m_pool.GetBusyCount(), 1001);
    // The stop is requested while the blocker still holds the pool busy; opening the gate lets the
    // workers drop the queued items.
    m_pool.RequestStop();
    gate.Open();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(WaitFor([&] { return m_poster.workerState.load() == 2; }));

    EXPECT_EQ(CallsBesideTheBlocker(), 0u);
    // A user stop clears both pause and stop once the pool turns idle, and unlike Stop it keeps
    // the threads.
    EXPECT_FALSE(m_pool.IsPaused());
    EXPECT_FALSE(m_pool.IsStopping());
    EXPECT_EQ(m_poster.workerState.load(), 2) << "one post turning busy, one turning idle";
    EXPECT_EQ(m_pool.GetThreadCount(), 4);

    // The pool works again at once.
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"/after", 0)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CallsBesideTheBlocker(), 1u);
}

// On an idle pool the request leaves no stop flag behind, so the next item runs.
TEST_F(WorkersTest, UserStopOnAnIdlePoolLeavesItWorking) {
    ASSERT_EQ(m_pool.AddThreads(2), 0);
    m_pool.RequestStop();
    EXPECT_FALSE(m_pool.IsStopping()) << "no busy transition would ever clear it";
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"/after", 0)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(CallsBesideTheBlocker(), 1u);
}

TEST_F(WorkersTest, StopHandsQueuedWorkToTheSaverInQueueOrder) {
    ASSERT_EQ(m_pool.AddThreads(3), 0);
    Gate gate;
    PauseBusyPool(gate);
    // One recursive folder, ten files, one peer search, one peer info, then one analyse folder and
    // one analyse file, all queued behind the pause.
    ASSERT_TRUE(Queue(WorkItem::ComparePath(u"/music", 3, true)));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Queue(WorkItem::CompareFile(Name("/music/f", i), 3)));
    }
    ASSERT_TRUE(Queue(WorkItem::NetFind(5, 6, std::vector<uint8_t>(3600, 1))));
    ASSERT_TRUE(Queue(WorkItem::NetInfo(u"/music/f0")));
    ASSERT_TRUE(Queue(WorkItem::AnalyzePath(u"/other", false)));
    ASSERT_TRUE(Queue(WorkItem::AnalyzeFile(u"/other/x")));

    std::thread opener = OpenWhenStopping(gate);
    m_pool.Stop(&m_saver);
    opener.join();

    // The fake saver writes an "r" only for recursive folders; the peer search and the peer info
    // have no record.
    std::vector<std::string> expected{"folder /music 3 r"};
    for (int i = 0; i < 10; ++i) {
        expected.push_back("file /music/f" + std::to_string(i) + " 3");
    }
    expected.push_back("analyse folder /other");
    expected.push_back("analyse file /other/x");
    std::vector<std::string> records = m_saver.Records();
    // Three workers drain concurrently, so only the set is fixed; peer searches are never saved.
    std::sort(records.begin(), records.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);
    EXPECT_EQ(CallsBesideTheBlocker(), 0u);
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
    // Stop with a saver also ends every thread, unlike RequestStop.
    EXPECT_EQ(m_pool.GetThreadCount(), 0);
    EXPECT_FALSE(m_pool.IsStopping());
}

// A look at the unfinished work of a busy pool copies it and lets go of the queue before the saver
// writes: meanwhile work is queued (a folder scan, a peer search) and workers take items, so a save every
// half minute of a long scan never stalls the pool.
TEST_F(WorkersTest, TheUnfinishedWorkIsWrittenWhileThePoolGoesOn) {
    ASSERT_EQ(m_pool.AddThreads(2), 0);
    Gate gate;
    PauseBusyPool(gate);
    ASSERT_TRUE(Queue(WorkItem::ComparePath(u"/music", 3, true)));
    ASSERT_TRUE(Queue(WorkItem::NetFind(5, 6, std::vector<uint8_t>(3600, 1))));
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"/music/f", 3)));
    ASSERT_TRUE(Queue(WorkItem::AnalyzeFile(u"/other/x")));

    // Queues one more item from another thread while the saver writes its first record.
    class QueueingSaver final : public IPendingWorkSink {
    public:
        explicit QueueingSaver(CWorkers& pool) : m_pool(pool) {}
        // The queuing thread must be joined before the std::thread member is destroyed.
        ~QueueingSaver() override {
            if (m_queuer.joinable()) {
                m_queuer.join();
            }
        }
        HResult AddComparePath(std::u16string_view path, int32_t group, bool recurse) override {
            QueueOnce();
            return m_records.AddComparePath(path, group, recurse);
        }
        HResult AddCompareFile(std::u16string_view path, int32_t group) override {
            QueueOnce();
            return m_records.AddCompareFile(path, group);
        }
        HResult AddAnalyzePath(std::u16string_view path, bool recurse) override {
            QueueOnce();
            return m_records.AddAnalyzePath(path, recurse);
        }
        HResult AddAnalyzeFile(std::u16string_view path) override {
            QueueOnce();
            return m_records.AddAnalyzeFile(path);
        }
        std::vector<std::string> Records() { return m_records.Records(); }
        bool queuedMeanwhile = false;

    private:
        void QueueOnce() {
            // A started thread stays joinable until the destructor, so only the first record
            // queues an item.
            if (m_queuer.joinable()) {
                return;
            }
            std::promise<bool> queued;
            std::future<bool> done = queued.get_future();
            m_queuer = std::thread([this, queued = std::move(queued)]() mutable {
                auto item = WorkItem::CompareFile(u"/music/later", 3);
                queued.set_value(m_pool.QueueRequest(item));
            });
            queuedMeanwhile =
                done.wait_for(std::chrono::seconds(5)) == std::future_status::ready && done.get();
        }
        CWorkers& m_pool;
        FakeSaver m_records;
        std::thread m_queuer;
    };
    QueueingSaver saver(m_pool);
    m_pool.SaveUnfinished(saver);
    EXPECT_TRUE(saver.queuedMeanwhile) << "the queue stayed locked while the saver wrote";
    // The second worker may hold the first item at the pause: only the set is fixed.
    std::vector<std::string> records = saver.Records();
    std::sort(records.begin(), records.end());
    // The peer search is left out, as in a full stop.
    EXPECT_EQ(records,
              (std::vector<std::string>{"analyse file /other/x", "file /music/f 3", "folder /music 3 r"}));

    // Once everything has run, also what was queued meanwhile, nothing is left to write.
    gate.Open();
    m_pool.Resume();
    ASSERT_TRUE(WaitIdle());
    // "/music/later" ran too, so a fresh saver receives no record.
    FakeSaver none;
    m_pool.SaveUnfinished(none);
    EXPECT_TRUE(none.Records().empty());
}

// One thread: the first item holds at the gate while fifty more are queued, so the order of the
// calls after it is the queue order.
TEST_F(WorkersTest, OneWorkerDrainsInQueueOrder) {
    ASSERT_EQ(m_pool.AddThreads(1), 0);
    Gate gate;
    m_handlers.onJob = [&](const JobCall& call, IWorkSubmitter&) {
        if (call.path == u"first") {
            gate.Pass();
        }
        return S_OK;
    };
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"first", 0)));
    ASSERT_TRUE(gate.Reached(1));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(Queue(WorkItem::CompareFile(Name("f", i), 0)));
    }
    gate.Open();
    ASSERT_TRUE(WaitIdle());
    const std::vector<JobCall> calls = m_handlers.Calls();
    ASSERT_EQ(calls.size(), 51u);
    for (int i = 0; i < 50; ++i) {
        // Index shifted by one for the "first" call.
        EXPECT_EQ(calls[static_cast<size_t>(i) + 1].path, Name("f", i));
    }

    // Stopping with one worker hands the queue over in the same order.
    Gate blocker;
    // PauseBusyPool replaces the handler; "first" no longer waits, and the new gate holds only the
    // blocker.
    PauseBusyPool(blocker);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Queue(WorkItem::CompareFile(Name("s", i), 0)));
    }
    std::thread opener = OpenWhenStopping(blocker);
    m_pool.Stop(&m_saver);
    opener.join();
    // With a single worker the saved order is exact, so no sort is needed here.
    EXPECT_EQ(m_saver.Records(),
              (std::vector<std::string>{"file s0 0", "file s1 0", "file s2 0", "file s3 0", "file s4 0"}));
}

TEST_F(WorkersTest, DispatchesEveryKindToItsJob) {
    ASSERT_EQ(m_pool.AddThreads(1), 0);
    ASSERT_TRUE(Queue(WorkItem::ComparePath(u"/c", 2, true)));
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"/c/f", 4)));
    // The fake writes a peer search path as its two numbers and the payload size, here
    // u"11/12/3600".
    ASSERT_TRUE(Queue(WorkItem::NetFind(11, 12, std::vector<uint8_t>(3600))));
    ASSERT_TRUE(Queue(WorkItem::NetInfo(u"/n")));
    ASSERT_TRUE(Queue(WorkItem::AnalyzePath(u"/a", true)));
    ASSERT_TRUE(Queue(WorkItem::AnalyzeFile(u"/a/f")));
    ASSERT_TRUE(WaitIdle());
    const std::vector<JobCall> calls = m_handlers.Calls();
    ASSERT_EQ(calls.size(), 6u);
    struct Expected {
        WorkKind kind;
        const char16_t* path;
        int32_t group;
        bool recurse;
        ScanMode mode;
    };
    const Expected expected[] = {
        {WorkKind::ComparePath, u"/c", 2, true, ScanMode::Compare},
        {WorkKind::CompareFile, u"/c/f", 4, false, ScanMode::Compare},
        {WorkKind::NetFind, u"11/12/3600", 0, false, ScanMode::Compare},
        {WorkKind::NetInfo, u"/n", 0, false, ScanMode::Compare},
        {WorkKind::AnalyzePath, u"/a", 0, true, ScanMode::Analyze},
        {WorkKind::AnalyzeFile, u"/a/f", 0, false, ScanMode::Analyze},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_EQ(calls[i].path, expected[i].path);
        EXPECT_EQ(calls[i].group, expected[i].group);
        EXPECT_EQ(calls[i].recurse, expected[i].recurse);
        EXPECT_EQ(calls[i].mode, expected[i].mode);
    }
    EXPECT_EQ(m_handlers.queued.load(), 2) << "only file jobs count as queued files";
}

// Jobs that see the stop request return 0x8004000A; the pool saves those of the kinds it keeps.
TEST_F(WorkersTest, JobsStoppedWhileRunningAreSaved) {
    // Six threads, one per item, so all six jobs can stand at the gate together.
    ASSERT_EQ(m_pool.AddThreads(6), 0);
    Gate gate;
    m_handlers.onJob = [&](const JobCall&, IWorkSubmitter& pool) {
        gate.Pass();
        EXPECT_TRUE(pool.IsStopping());
        return E_KES_STOPPED;
    };
    ASSERT_TRUE(Queue(WorkItem::ComparePath(u"/c", 1, false)));
    ASSERT_TRUE(Queue(WorkItem::CompareFile(u"/c/f", 1)));
    ASSERT_TRUE(Queue(WorkItem::NetFind(1, 2, {})));
    ASSERT_TRUE(Queue(WorkItem::NetInfo(u"/n")));
    ASSERT_TRUE(Queue(WorkItem::AnalyzePath(u"/a", true)));
    ASSERT_TRUE(Queue(WorkItem::AnalyzeFile(u"/a/f")));
    // Every job is running before Stop, so each one sees IsStopping and returns the stopped code.
    ASSERT_TRUE(gate.Reached(6));
    std::thread opener = OpenWhenStopping(gate);
    m_pool.Stop(&m_saver);
    opener.join();

    std::vector<std::string> records = m_saver.Records();
    std::sort(records.begin(), records.end());
    // Only the four compare and analyse kinds are saved; the recurse flag survives ("/c" was
    // queued without it).
    EXPECT_EQ(records, (std::vector<std::string>{"analyse file /a/f", "analyse folder /a r", "file /c/f 1",
                                                 "folder /c 1"}));
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
}

// A folder scan that goes on queueing while the pool stops: whatever was accepted is saved, whatever was
// refused stays with the scan, and nothing is left counted as busy.
TEST_F(WorkersTest, WorkQueuedDuringStopIsNeitherLostNorLeftBusy) {
    ASSERT_EQ(m_pool.AddThreads(2), 0);
    Gate gate;
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    // Only the folder scan blocks; it starts queueing after the gate opens, which happens once the
    // stop is under way.
    m_handlers.onJob = [&](const JobCall& call, IWorkSubmitter& pool) {
        if (call.kind != WorkKind::ComparePath) {
            return S_OK;
        }
        gate.Pass();
        for (int i = 0; i < 2000; ++i) {
            auto item = WorkItem::CompareFile(Name("/scan/f", i), 0);
            if (pool.QueueRequest(item)) {
                ++accepted;
            } else {
                // A refused item must come back to the scan, not vanish.
                EXPECT_NE(item, nullptr);
                ++refused;
            }
        }
        return E_KES_STOPPED;
    };
    ASSERT_TRUE(Queue(WorkItem::ComparePath(u"/scan", 0, false)));
    ASSERT_TRUE(gate.Reached(1));
    std::thread opener = OpenWhenStopping(gate);
    m_pool.Stop(&m_saver);
    opener.join();

    const std::vector<std::string> records = m_saver.Records();
    const auto files = std::count_if(records.begin(), records.end(),
                                     [](const std::string& r) { return r.rfind("file ", 0) == 0; });
    EXPECT_EQ(files, accepted.load());
    EXPECT_EQ(accepted.load() + refused.load(), 2000);
    EXPECT_GT(refused.load(), 0) << "a stop under way refuses new items";
    // The interrupted scan is saved once, from its stopped return value.
    EXPECT_EQ(std::count(records.begin(), records.end(), "folder /scan 0"), 1);
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
    // Accepted files were saved, never run.
    EXPECT_EQ(m_handlers.Calls().size(), 1u) << "only the scan itself ran";

    // After Stop no threads remain, so the pool refuses and counts nothing.
    auto late = WorkItem::CompareFile(u"/late", 0);
    EXPECT_FALSE(m_pool.QueueRequest(late));
    EXPECT_EQ(m_pool.GetBusyCount(), 0);
}

TEST_F(WorkersTest, AThreadWithoutJobsLeavesThePool) {
    // The fake makes each thread's job setup fail, so each new thread exits at once.
    m_handlers.failThreadJobs = true;
    ASSERT_EQ(m_pool.AddThreads(2), 0);
    ASSERT_TRUE(WaitFor([&] { return m_pool.GetThreadCount() == 0; }));
    EXPECT_NE(ReadLog().find("CWorkers::Thread:168 failed [-1]"), std::string::npos);
    auto item = WorkItem::CompareFile(u"/x", 0);
    EXPECT_FALSE(m_pool.QueueRequest(item));
}

TEST_F(WorkersTest, RestoredRequestsBecomeWorkItems) {
    CWorkersState state(m_pool);
    // The wrapper refuses like the pool itself when there are no threads.
    EXPECT_FALSE(state.QueueRequest({StateWorkKind::CompareFile, u"/early", 1, false})) << "no threads yet";
    ASSERT_EQ(m_pool.AddThreads(1), 0);
    const StateWorkItem restored[] = {
        {StateWorkKind::ComparePath, u"/c", 2, true},
        {StateWorkKind::CompareFile, u"/c/f", 3, false},
        {StateWorkKind::AnalyzePath, u"/a", 0, false},
        {StateWorkKind::AnalyzeFile, u"/a/f", 0, false},
    };
    for (const StateWorkItem& item : restored) {
        EXPECT_TRUE(state.QueueRequest(item));
    }
    ASSERT_TRUE(WaitIdle());
    const std::vector<JobCall> calls = m_handlers.Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Compared as numbers, because StateWorkKind and WorkKind are separate enums whose values
        // must match for these four kinds.
        EXPECT_EQ(static_cast<uint32_t>(calls[i].kind), static_cast<uint32_t>(restored[i].kind));
        EXPECT_EQ(calls[i].path, restored[i].path);
        EXPECT_EQ(calls[i].group, restored[i].group);
        EXPECT_EQ(calls[i].recurse, restored[i].recurse);
    }
}

} // namespace
