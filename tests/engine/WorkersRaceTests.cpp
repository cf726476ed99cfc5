// Races between busy transitions and stop requests. They show most often under ThreadSanitizer's timing,
// so these tests also run in the ThreadSanitizer build.
#include "app/Config.h"
#include "engine/pool/FolderScan.h"
#include "engine/pool/Workers.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/WorkerFakes.h"
#include "tests/support/RaceRounds.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace {

class WorkersRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)), 0);
    }
    void TearDown() override { CConfig::Close(); }
    TempFolder m_folder{"kes-races"};
    std::string m_dir;
};

using kes::test::RaceRounds;
using kes::test::Spin;

// The pool's threads run at the lowest priority, so on a machine busy with other work each round waits
// long for them: the rounds run within a time budget.

// Counts what the pool refuses on the way through to it.
class RefusalCounter : public IWorkSubmitter {
public:
    explicit RefusalCounter(IWorkSubmitter& pool) : m_pool(pool) {}
    bool QueueRequest(std::unique_ptr<WorkItem>& item) override {
        const bool queued = m_pool.QueueRequest(item);
        if (!queued) {
            ++refused;
        }
        return queued;
    }
    const std::atomic<bool>& StopFlag() const override { return m_pool.StopFlag(); }

    std::atomic<int> refused{0};

private:
    IWorkSubmitter& m_pool;
};

// A folder job queued into an idle pool while Stop begins is either refused or sees the stop: it never
// lists to its end with the files it finds refused and lost.
TEST_F(WorkersRaceTest, AFolderQueuedDuringStopIsNeverHalfRun) {
    const std::string folder = m_dir + "/folder";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(kes::ReplaceFileAtomically(folder + "/file" + std::to_string(i), "x"), 0);
    }
    for (RaceRounds rounds(30, 1500, std::chrono::seconds(20)); rounds.Next();) {
        const int round = rounds.Round();
        FakeHandlers handlers;
        std::atomic<bool> listedToItsEnd{false};
        std::atomic<int> refused{0};
        handlers.onJob = [&](const JobCall& call, IWorkSubmitter& pool) -> HResult {
            if (call.kind != WorkKind::ComparePath) {
                return S_OK;
            }
            RefusalCounter counter(pool);
            const HResult hr = ScanPath(counter, call.path, call.group, call.recurse, ScanMode::Compare);
            refused += counter.refused.load();
            listedToItsEnd = hr == S_OK;
            return hr;
        };
        CWorkers pool(handlers);
        ASSERT_EQ(pool.AddThreads(2), 0);
        FakeSaver saver;
        std::atomic<bool> go{false};
        std::thread producer([&] {
            while (!go) {
            }
            Spin((round % 50) * 20);
            auto item = WorkItem::ComparePath(kes::Utf8ToUtf16(folder), 0, false);
            pool.QueueRequest(item);
        });
        go = true;
        pool.Stop(&saver);
        producer.join();
        ASSERT_FALSE(listedToItsEnd && refused > 0) << "round " << round << ": " << refused << " files lost";
    }
}

// A job that has an item refused because Stop began must find the stop state set right then, or it goes
// on as if nothing had happened and what it wanted queued is lost.
TEST_F(WorkersRaceTest, AnItemRefusedDuringStopComesWithTheStopState) {
    for (RaceRounds rounds(30, 3000, std::chrono::seconds(20)); rounds.Next();) {
        const int round = rounds.Round();
        FakeHandlers handlers;
        std::atomic<bool> producing{false};
        std::atomic<bool> stoppingWhenRefused{true};
        handlers.onJob = [&](const JobCall& call, IWorkSubmitter& pool) -> HResult {
            if (call.path != u"producer") {
                return S_OK;
            }
            producing = true;
            for (;;) {
                auto item = WorkItem::NetInfo(u"probe");
                if (!pool.QueueRequest(item)) {
                    stoppingWhenRefused = pool.IsStopping();
                    return E_KES_STOPPED;
                }
            }
        };
        CWorkers pool(handlers);
        ASSERT_EQ(pool.AddThreads(2), 0);
        auto producer = WorkItem::NetInfo(u"producer");
        ASSERT_TRUE(pool.QueueRequest(producer));
        while (!producing) {
        }
        Spin((round % 50) * 20);
        pool.Stop(nullptr);
        ASSERT_TRUE(stoppingWhenRefused) << "round " << round;
    }
}

// A stop requested while the pool is busy lasts until it is idle again, even when the idle transition of
// an earlier busy period arrives late.
TEST_F(WorkersRaceTest, AStopRequestedWhileBusyIsNotClearedByALateIdleTransition) {
    FakeHandlers handlers;
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateOpen = false;
    handlers.onJob = [&](const JobCall& call, IWorkSubmitter&) -> HResult {
        if (call.path == u"gated") {
            std::unique_lock hold(gateLock);
            gateChanged.wait(hold, [&] { return gateOpen; });
        }
        return S_OK;
    };
    CWorkers pool(handlers);
    ASSERT_EQ(pool.AddThreads(4), 0);
    for (RaceRounds rounds(50, 5000, std::chrono::seconds(20)); rounds.Next();) {
        const int round = rounds.Round();
        {
            std::lock_guard hold(gateLock);
            gateOpen = false;
        }
        auto quick = WorkItem::NetInfo(u"quick");
        ASSERT_TRUE(pool.QueueRequest(quick));
        Spin((round % 200) * 5);
        auto gated = WorkItem::NetInfo(u"gated");
        ASSERT_TRUE(pool.QueueRequest(gated));
        pool.RequestStop();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // The stop state first: the gated item may be dropped as stopped meanwhile, and its idle transition
        // then clears the stop state together with the count, so a cleared state must come with a zero count.
        const bool stopping = pool.IsStopping();
        const bool stillStopping = stopping || pool.GetBusyCount() == 0;
        {
            std::lock_guard hold(gateLock);
            gateOpen = true;
        }
        gateChanged.notify_all();
        while (pool.GetBusyCount() != 0) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(stillStopping) << "round " << round << ": busy, but the stop request is gone";
    }
    pool.Stop(nullptr);
}

// A look at the unfinished work of a busy pool sees every item that has not run to its end, whether it
// is still queued, just taken by a worker or running: none is ever between the two and missed.
TEST_F(WorkersRaceTest, EveryItemIsFinishedOrSeenAsUnfinished) {
    constexpr int kItems = 300;
    FakeHandlers handlers;
    std::mutex finishedLock;
    std::set<std::string> finished;
    handlers.onJob = [&](const JobCall& call, IWorkSubmitter&) -> HResult {
        Spin(static_cast<int>(call.path.size()) * 2000);
        std::lock_guard hold(finishedLock);
        finished.insert(kes::Utf16ToUtf8(call.path));
        return S_OK;
    };
    CWorkers pool(handlers);
    ASSERT_EQ(pool.AddThreads(3), 0);
    for (int i = 0; i < kItems; ++i) {
        auto item = WorkItem::CompareFile(kes::Utf8ToUtf16("f" + std::to_string(i)), 1);
        ASSERT_TRUE(pool.QueueRequest(item));
    }
    int looks = 0;
    while (pool.GetBusyCount() > 0) {
        FakeSaver saver;
        pool.SaveUnfinished(saver);
        std::set<std::string> seen;
        for (const std::string& record : saver.Records()) {
            seen.insert(record.substr(5, record.rfind(' ') - 5)); // "file <path> <group>"
        }
        std::lock_guard hold(finishedLock);
        for (int i = 0; i < kItems; ++i) {
            const std::string path = "f" + std::to_string(i);
            ASSERT_TRUE(finished.count(path) + seen.count(path) > 0) << path << " missed at look " << looks;
        }
        ++looks;
    }
    std::printf("%d looks at the unfinished work\n", looks);
    pool.Stop(nullptr);
}

} // namespace
