// Workers that crash inside a job, with the crash handlers installed and a fake reporter. Runs unsanitised
// (a sanitizer owns the fatal signals).
#include "app/Logger.h"
#include "engine/pool/Workers.h"
#include "engine/store/ListFormats.h"
#include "platform/CrashCapture.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Externals.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/engine/CrashEnvironment.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ScopedEnv.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CrashEnvironment);

class WorkersCrashTest : public ComparerTest {
protected:
    // A pool of one thread, with the stop grace `grace`, scanning a folder whose one file hangs in its
    // decoder until the file `release` exists. Returns that file once its call hangs.
    std::u16string StartHungScan(const std::string& release, std::chrono::milliseconds grace) {
        SetMethods(kMethodTags | kMethodContent);
        const std::u16string stuck = Syn("music/stuck.syn", {"hang=" + release});
        EXPECT_EQ(Engine().ResetCompare(), 0);
        m_pool = std::make_unique<CWorkers>(PartsOf(Engine()).jobs, std::chrono::hours(1), grace);
        EXPECT_EQ(m_pool->AddThreads(1), 0);
        auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(m_dir + "/music"), 0, true);
        EXPECT_TRUE(m_pool->QueueRequest(item));
        EXPECT_TRUE(WaitFor([&] { return DecoderOpens() == 1; }));
        return stuck;
    }
    // The pool's Stop on a thread of its own: true when it returned while the hung calls still hung. They
    // are released afterwards.
    bool StopsInTime(const std::string& release) {
        std::atomic<bool> stopped{false};
        std::thread closer([&] {
            m_pool->Stop(nullptr);
            stopped = true;
        });
        const bool stoppedInTime = WaitFor([&] { return stopped.load(); });
        std::ofstream(release) << "go";
        closer.join();
        return stoppedInTime;
    }

    void SetUp() override {
        ComparerTest::SetUp();
        m_startsBefore = CrashEnvironment::Starts();
    }
    void TearDown() override {
        m_pool.reset();
        ComparerTest::TearDown();
    }
    // Handlers that the pool's threads call must outlive the pool, replacements started by the crash path
    // included: the fixture owns them and stops the pool first.
    template <class Handlers, class... Args> Handlers& MakeHandlers(Args... args) {
        auto handlers = std::make_unique<Handlers>(args...);
        Handlers& result = *handlers;
        m_ownedHandlers = std::move(handlers);
        return result;
    }
    void StartPool(IWorkHandlers& handlers, int32_t threads) {
        m_pool = std::make_unique<CWorkers>(handlers);
        ASSERT_EQ(m_pool->AddThreads(threads), 0);
    }
    void ScanAndWait(const std::string& folder) {
        auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(folder), 0, true);
        ASSERT_TRUE(m_pool->QueueRequest(item));
        ASSERT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0; }));
    }
    int Reports() const { return CrashEnvironment::Starts() - m_startsBefore; }

    std::unique_ptr<IWorkHandlers> m_ownedHandlers;
    std::unique_ptr<CWorkers> m_pool;
    int m_startsBefore = 0;
};

TEST_F(WorkersCrashTest, ADecoderCrashSkipsTheFileNowAndAtTheNextStart) {
    SetMethods(kMethodTags | kMethodContent);
    const std::u16string bad = Syn("music/bad \u00e4.syn", {"crash=1", "title=Bad"});
    ASSERT_EQ(Engine().ResetCompare(), 0);
    StartPool(PartsOf(Engine()).jobs, 2);

    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(m_pool->GetThreadCount(), 2) << "the crashed worker was replaced";
    EXPECT_EQ(DecoderOpens(), 1);
    EXPECT_TRUE(Comparer().IsSkipped(bad));

    std::string list;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), list), 0);
    std::u16string line = bad + u"\r\n";
    const std::string expected(reinterpret_cast<const char*>(line.data()), line.size() * 2);
    EXPECT_EQ(list, expected) << "UTF-16LE, CR LF, no byte-order mark";

    // The same run: the file is refused before any decoder sees it.
    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(DecoderOpens(), 1);
    EXPECT_EQ(Reports(), 1);

    // The next start reads the list back.
    m_pool.reset();
    FreshEngine();
    ASSERT_EQ(Comparer().LoadSkips(), 0);
    ASSERT_EQ(Engine().ResetCompare(), 0);
    StartPool(PartsOf(Engine()).jobs, 2);
    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(DecoderOpens(), 1);
    EXPECT_EQ(Reports(), 1);
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), list), 0);
    EXPECT_EQ(list, expected) << "nothing more appended";
    EXPECT_EQ(m_pool->GetThreadCount(), 2);
}

TEST_F(WorkersCrashTest, EveryWayADecoderCrashesSkipsItsFileOnce) {
    SetMethods(kMethodTags | kMethodContent);
    std::vector<std::u16string> bad;
    for (int how = 1; how <= 7; ++how) {
        bad.push_back(Syn("music/bad" + std::to_string(how) + ".syn", {"crash=" + std::to_string(how)}));
    }
    const std::u16string good = Tagged("music/good.syn", "Fine", "Artist", "", 31000);
    ASSERT_EQ(Engine().ResetCompare(), 0);
    StartPool(PartsOf(Engine()).jobs, 3);

    ScanAndWait(m_dir + "/music");
    EXPECT_GE(Reports(), 1) << "crashes at the same time give one report";
    EXPECT_EQ(m_pool->GetThreadCount(), 3);
    std::string list;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), list), 0);
    std::vector<std::u16string> listed;
    kes::ParseSkipList(kes::UnitsFromBytes(list),
                       [&](std::u16string_view path) { listed.emplace_back(path); });
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, bad);
    EXPECT_FALSE(Comparer().IsSkipped(good));
    EXPECT_TRUE(Comparer().VisitRecord(good, [](const FileRecord& r) { EXPECT_EQ(r.title, u"Fine"); }));

    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(DecoderOpens(), 8)
        << "every file opened once: the crashing ones are skipped, the good one cached";
}

// Crashes outside a decoder, through fake jobs that still give back holds of the real table lock.
class TableLockHandlers : public FakeHandlers {
public:
    void ReleaseCrashedHolds() override {
        FakeHandlers::ReleaseCrashedHolds();
        lock->ReleaseThreadHolds();
    }
    CTableLock* lock = nullptr;
};

TEST_F(WorkersCrashTest, ACrashUnderASharedTableHoldGivesItBackAndSkipsNothing) {
    TableLockHandlers& handlers = MakeHandlers<TableLockHandlers>();
    CTableLock& lock = Comparer().TableLock();
    handlers.lock = &lock;
    handlers.onJob = [&lock](const JobCall& call, IWorkSubmitter&) {
        if (call.path == u"crash") {
            lock.LockShared();
            std::raise(SIGSEGV);
        }
        return S_OK;
    };
    StartPool(handlers, 3);
    for (const char16_t* path : {u"a", u"crash", u"b", u"c"}) {
        auto item = WorkItem::CompareFile(path, 0);
        ASSERT_TRUE(m_pool->QueueRequest(item));
    }
    ASSERT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0; }));
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(m_pool->GetThreadCount(), 3);
    EXPECT_EQ(handlers.releasedHolds.load(), 1);
    EXPECT_TRUE(handlers.skipped.empty()) << "no file was open";
    // A writer gets the lock: the crashed reader's hold is gone.
    EXPECT_EQ(Comparer().AddSkip(u"/after/the/crash"), 0);
    EXPECT_EQ(handlers.Calls().size(), 4u);
}

// Set-ups that crash until `healthyFrom` builds were made (never with 0), each once the test let them go.
class CrashingSetup : public FakeHandlers {
public:
    explicit CrashingSetup(int healthyFrom = 0) : m_healthyFrom(healthyFrom) {}
    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) override {
        WaitFor([&] { return go.load(); });
        const int build = ++builds;
        if (m_healthyFrom == 0 || build < m_healthyFrom) {
            std::raise(SIGSEGV);
        }
        return FakeHandlers::CreateThreadJobs(decoders, pool);
    }
    std::atomic<bool> go{false};
    std::atomic<int> builds{0};

private:
    const int m_healthyFrom;
};

TEST_F(WorkersCrashTest, ThreadsThatKeepCrashingAtSetUpEndTheScanInsteadOfHangingIt) {
    CrashingSetup& handlers = MakeHandlers<CrashingSetup>();
    StartPool(handlers, 2);
    for (const char16_t* path : {u"a", u"b", u"c"}) {
        auto item = WorkItem::CompareFile(path, 0);
        ASSERT_TRUE(m_pool->QueueRequest(item));
    }
    handlers.go = true;
    ASSERT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0 && m_pool->GetThreadCount() == 0; }))
        << "busy " << m_pool->GetBusyCount() << ", threads " << m_pool->GetThreadCount();
    // Two threads started, then replacements until four set-ups in a row had failed; the second of the
    // first two may fail after the pool gave up and is not replaced either.
    EXPECT_GE(handlers.builds.load(), CWorkers::kMaxFailedStarts);
    EXPECT_LE(handlers.builds.load(), CWorkers::kMaxFailedStarts + 1);
    EXPECT_GE(Reports(), 1);
    EXPECT_TRUE(handlers.Calls().empty()) << "the queued items were dropped, not run";
    EXPECT_NE(ReadLog().find("CWorkers::ReplaceThread:1 failed"), std::string::npos);
    auto item = WorkItem::CompareFile(u"x", 0);
    EXPECT_FALSE(m_pool->QueueRequest(item)) << "a pool without threads refuses work";
}

// A plug-in that crashes while every worker makes its decoders: the pool gives up, names the plug-in and
// tells its owner; Restart (the next Start) makes new workers, which serve again once the plug-in does.
TEST_F(WorkersCrashTest, APluginCrashingAtSetUpIsNamedAndRestartMakesNewWorkers) {
    SetMethods(kMethodTags);
    Tagged("music/fine.syn", "Fine", "Artist");
    ASSERT_EQ(Engine().ResetCompare(), 0);
    FakePoster poster;
    m_pool = std::make_unique<CWorkers>(PartsOf(Engine()).jobs);
    m_pool->SetNotifyTarget(&poster, FakePoster::kTarget);
    {
        ScopedEnv crash("KES_TEST_DECODER_CRASH_AT_START", "1");
        ASSERT_EQ(m_pool->AddThreads(2), 0);
        ASSERT_TRUE(WaitFor([&] { return m_pool->HasGivenUp(); }));
    }
    std::u16string decoder;
    EXPECT_TRUE(m_pool->HasGivenUp(&decoder));
    EXPECT_EQ(decoder, u"Counting decoder");
    EXPECT_EQ(m_pool->GetThreadCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return poster.workerState.load() > 0; })) << "the owner was told";

    ASSERT_EQ(m_pool->Restart(2), 0);
    EXPECT_FALSE(m_pool->HasGivenUp());
    EXPECT_EQ(m_pool->GetThreadCount(), 2);
    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(DecoderOpens(), 1);
    EXPECT_EQ(m_pool->Restart(2), 0);
    EXPECT_EQ(m_pool->GetThreadCount(), 2) << "a pool with threads is left as it is";
}

TEST_F(WorkersCrashTest, AThreadWhoseSetUpCrashedIsReplacedAndTheQueueIsServed) {
    CrashingSetup& handlers = MakeHandlers<CrashingSetup>(2);
    StartPool(handlers, 1);
    for (const char16_t* path : {u"a", u"b", u"c"}) {
        auto item = WorkItem::CompareFile(path, 0);
        ASSERT_TRUE(m_pool->QueueRequest(item));
    }
    handlers.go = true;
    ASSERT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0; }));
    EXPECT_EQ(handlers.builds.load(), 2);
    EXPECT_EQ(m_pool->GetThreadCount(), 1);
    EXPECT_EQ(handlers.Calls().size(), 3u);
}

TEST_F(WorkersCrashTest, ACrashOnAFileWithALongPathSkipsTheWholePath) {
    SetMethods(kMethodTags | kMethodContent);
    // Far beyond the 259 units that the crash record keeps.
    const std::string name = "music/" + std::string(200, 'd') + "/" + std::string(150, 'f') + ".syn";
    const std::u16string bad = Syn(name, {"crash=1"});
    ASSERT_GT(bad.size(), 300u);
    ASSERT_EQ(Engine().ResetCompare(), 0);
    StartPool(PartsOf(Engine()).jobs, 2);

    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(Reports(), 1);
    EXPECT_TRUE(Comparer().IsSkipped(bad));
    std::string list;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), list), 0);
    const std::u16string line = bad + u"\r\n";
    EXPECT_EQ(list, std::string(reinterpret_cast<const char*>(line.data()), line.size() * 2));

    ScanAndWait(m_dir + "/music");
    EXPECT_EQ(DecoderOpens(), 1) << "not opened again";
    EXPECT_EQ(Reports(), 1);
}

TEST_F(WorkersCrashTest, ADecoderThatNeverReturnsIsSkippedAndClosingDoesNotWaitForIt) {
    SetMethods(kMethodTags | kMethodContent);
    const std::string release = m_dir + "/release";
    const std::u16string stuck = Syn("music/stuck.syn", {"hang=" + release});
    Tagged("music/fine.syn", "Fine", "Artist");
    ASSERT_EQ(Engine().ResetCompare(), 0);
    m_pool = std::make_unique<CWorkers>(PartsOf(Engine()).jobs, std::chrono::milliseconds(100));
    ASSERT_EQ(m_pool->AddThreads(2), 0);

    ScanAndWait(m_dir + "/music");
    EXPECT_TRUE(Comparer().IsSkipped(stuck));
    EXPECT_EQ(m_pool->GetThreadCount(), 2) << "a replacement took over";
    EXPECT_EQ(Reports(), 0) << "no crash to report";
    EXPECT_NE(ReadLog().find("CWorkers::AbandonStuckThreads:1 failed"), std::string::npos);
    std::string list;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), list), 0);
    const std::u16string line = stuck + u"\r\n";
    EXPECT_EQ(list, std::string(reinterpret_cast<const char*>(line.data()), line.size() * 2));

    // Closing while the decoder still hangs.
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        m_pool.reset();
        closed = true;
    });
    const bool closedInTime = WaitFor([&] { return closed.load(); });
    std::ofstream(release) << "go";
    closer.join();
    EXPECT_TRUE(closedInTime) << "closing waited for the hung decoder";

    // When the call finally returns, the thread leaves without touching what it had.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(release + ".returned"); }));
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed("kes-worker") == 0; }));
}

// The user's Stop and the program's close do not wait for the watchdog: after the stop grace the hung
// call is given up, its file skipped, and the pool is idle (or ended) again.
TEST_F(WorkersCrashTest, AStopGivesUpAHungDecoderAfterTheGrace) {
    const std::string release = m_dir + "/release";
    const std::u16string stuck = StartHungScan(release, std::chrono::milliseconds(200));

    // Stop: the buttons come back although the decoder still hangs.
    m_pool->RequestStop();
    EXPECT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0; }));
    EXPECT_TRUE(Comparer().IsSkipped(stuck));
    EXPECT_EQ(m_pool->GetThreadCount(), 1) << "a replacement took over";
    EXPECT_EQ(m_pool->GetAbandonedCount(), 1);

    // Closing with a second hung call: Stop returns without the watchdog.
    const std::u16string again = Syn("other/again.syn", {"hang=" + release});
    auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(m_dir + "/other"), 0, true);
    ASSERT_TRUE(m_pool->QueueRequest(item));
    ASSERT_TRUE(WaitFor([&] { return DecoderOpens() == 2; }));
    EXPECT_TRUE(StopsInTime(release));
    EXPECT_TRUE(Comparer().IsSkipped(again));
    EXPECT_EQ(m_pool->GetAbandonedCount(), 2);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(release + ".returned"); }));
    m_pool.reset();
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed("kes-worker") == 0; }));
}

// The close's wait dialog dismissed before the pool's Stop has begun still hurries it: the hung call is
// given up at once, not after the grace.
TEST_F(WorkersCrashTest, AHurryAskedForBeforeTheStopBeganStillGivesUpAHungCall) {
    const std::string release = m_dir + "/release";
    const std::u16string stuck = StartHungScan(release, std::chrono::hours(1));
    m_pool->HurryStop();
    EXPECT_TRUE(StopsInTime(release)) << "the hurry was lost";
    EXPECT_TRUE(Comparer().IsSkipped(stuck));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(release + ".returned"); }));
    m_pool.reset();
    EXPECT_TRUE(WaitFor([] { return ThreadsNamed("kes-worker") == 0; }));
}

// A plug-in that hands the log a bad pointer crashes its worker before the log's lock is taken, so the
// log stays usable for every other thread.
TEST_F(WorkersCrashTest, APluginLogLineThroughABadPointerLeavesTheLogUsable) {
    FakeHandlers& handlers = MakeHandlers<FakeHandlers>();
    handlers.onJob = [](const JobCall& call, IWorkSubmitter&) {
        if (call.path == u"crash") {
            CExternals::LogCallback(reinterpret_cast<const char*>(uintptr_t{16}));
        }
        return S_OK;
    };
    StartPool(handlers, 1);
    auto item = WorkItem::CompareFile(u"crash", 0);
    ASSERT_TRUE(m_pool->QueueRequest(item));
    ASSERT_TRUE(WaitFor([&] { return m_pool->GetBusyCount() == 0; }));
    EXPECT_EQ(Reports(), 1);

    auto logged = std::make_shared<std::atomic<bool>>(false);
    std::thread([logged] {
        LogText("logged after the crash");
        logged->store(true);
    }).detach();
    if (!WaitFor([&] { return logged->load(); })) {
        // The log's lock is held for good; the process could not even end normally.
        ADD_FAILURE() << "the log blocks after a plug-in crashed inside it";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_NE(ReadLog().find("logged after the crash"), std::string::npos);
}

using WorkersCrashDeathTest = WorkersCrashTest;

TEST_F(WorkersCrashDeathTest, ACrashUnderTheExclusiveTableHoldEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeHandlers handlers;
    CTableLock& lock = Comparer().TableLock();
    handlers.onJob = [&lock](const JobCall&, IWorkSubmitter&) {
        auto hold = lock.LockExclusive();
        std::raise(SIGSEGV);
        return S_OK;
    };
    EXPECT_EXIT(
        {
            StartPool(handlers, 1);
            auto item = WorkItem::CompareFile(u"x", 0);
            m_pool->QueueRequest(item);
            WaitFor([] { return false; });
        },
        ::testing::ExitedWithCode(156), "");
}

} // namespace
