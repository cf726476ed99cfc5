#include "app/SlimRwLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Mode = SlimRwLock::Mode;

// Events in the order the threads saw them.
class Journal {
public:
    void Add(const std::string& event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool Has(const std::string& event) {
        std::lock_guard lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    // Position of an event, or -1.
    int At(const std::string& event) {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_events.begin(), m_events.end(), event);
        return it == m_events.end() ? -1 : static_cast<int>(it - m_events.begin());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// True once a writer waits (or holds): a shared hold that needs no wait is refused from then on. False
// when that never happens, as with a lock that lets readers overtake writers.
bool WaitForWaitingWriter(SlimRwLock& lock) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lock.TryLockShared()) {
        lock.UnlockShared();
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// True once `readers` readers and `writers` writers are blocked. The system lock does not tell, so there
// it only gives the threads time to get there: a broken lock may then escape, but a sound one never fails.
bool WaitForBlocked(SlimRwLock& lock, uint32_t readers, uint32_t writers) {
    if (lock.GetMode() == Mode::System) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const SlimRwLock::Counters counters = lock.CountersForTesting();
        if (counters.waitingReaders == readers && counters.waitingWriters == writers) {
            return true;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::yield();
    }
}

class SlimRwLockTest : public testing::TestWithParam<Mode> {};

TEST_P(SlimRwLockTest, ModeIsTheOneAskedFor) {
    SlimRwLock lock(GetParam());
    EXPECT_EQ(lock.GetMode(), GetParam());
    EXPECT_EQ(SlimRwLock().GetMode(), Mode::System);
}

TEST_P(SlimRwLockTest, ReadersShareAndAWaitingWriterBlocksNewReaders) {
    SlimRwLock lock(GetParam());
    Journal journal;
    std::latch bothHold(2);
    std::latch releaseReaders(1);

    auto reader = [&](const std::string& name) {
        lock.LockShared();
        journal.Add(name + " in");
        bothHold.count_down();
        releaseReaders.wait();
        journal.Add(name + " out");
        lock.UnlockShared();
    };
    std::thread a(reader, "A");
    std::thread b(reader, "B");
    bothHold.wait(); // two shared holds at once

    std::thread writer([&] {
        auto guard = lock.LockExclusive();
        journal.Add("W in");
        journal.Add("W out");
    });
    EXPECT_TRUE(WaitForWaitingWriter(lock)) << "a waiting writer does not hold new readers back";
    EXPECT_FALSE(journal.Has("W in"));

    std::thread late([&] {
        SlimRwLock::SharedGuard guard(lock);
        journal.Add("C in");
    });
    EXPECT_TRUE(WaitForBlocked(lock, 1, 1));
    EXPECT_FALSE(journal.Has("C in")) << "a reader overtook the waiting writer";
    EXPECT_FALSE(journal.Has("W in"));

    releaseReaders.count_down();
    a.join();
    b.join();
    writer.join();
    late.join();

    EXPECT_LT(journal.At("A out"), journal.At("W in"));
    EXPECT_LT(journal.At("B out"), journal.At("W in"));
    EXPECT_LT(journal.At("W out"), journal.At("C in"));
}

TEST_P(SlimRwLockTest, WriterExcludesReadersAndWriters) {
    SlimRwLock lock(GetParam());
    Journal journal;
    std::thread reader;
    std::thread writer;
    {
        auto guard = lock.LockExclusive();
        EXPECT_FALSE(lock.TryLockShared());
        reader = std::thread([&] {
            SlimRwLock::SharedGuard shared(lock);
            journal.Add("R in");
        });
        writer = std::thread([&] {
            auto exclusive = lock.LockExclusive();
            journal.Add("W in");
        });
        EXPECT_TRUE(WaitForBlocked(lock, 1, 1));
        EXPECT_TRUE(journal.Events().empty());
        journal.Add("main out");
    }
    reader.join();
    writer.join();
    EXPECT_EQ(journal.At("main out"), 0);
    EXPECT_EQ(journal.Events().size(), 3u);
    ASSERT_TRUE(lock.TryLockShared());
    lock.UnlockShared();
}

// Readers check that two fields are equal while writers change them one after the other; under
// ThreadSanitizer this also shows every hold ordering the memory as a lock must.
TEST_P(SlimRwLockTest, ReadersNeverSeeAHalfWrite) {
    SlimRwLock lock(GetParam());
    long first = 0;
    long second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto guard = lock.LockExclusive();
                ++first;
                ++second;
            }
        });
    }
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                SlimRwLock::SharedGuard guard(lock);
                if (first != second) {
                    torn.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 4000);
}

INSTANTIATE_TEST_SUITE_P(Modes, SlimRwLockTest, testing::Values(Mode::System, Mode::Fallback),
                         [](const testing::TestParamInfo<Mode>& param) {
                             return param.param == Mode::System ? std::string("System")
                                                                : std::string("Fallback");
                         });

// Among waiting threads the system lock decides by its own rules; the fallback's are fixed and tested here.
TEST(SlimRwLockFallbackTest, WaitingWritersGoOneByOneBeforeWaitingReaders) {
    SlimRwLock lock(Mode::Fallback);
    Journal journal;
    lock.LockShared();
    std::vector<std::thread> threads;
    for (const char* name : {"W1", "W2"}) {
        threads.emplace_back([&, name = std::string(name)] {
            auto guard = lock.LockExclusive();
            journal.Add(name + " in");
            journal.Add(name + " out");
        });
    }
    EXPECT_TRUE(WaitForBlocked(lock, 0, 2));
    for (const char* name : {"R1", "R2"}) {
        threads.emplace_back([&, name = std::string(name)] {
            SlimRwLock::SharedGuard guard(lock);
            journal.Add(name + " in");
        });
    }
    EXPECT_TRUE(WaitForBlocked(lock, 2, 2));
    lock.UnlockShared();
    for (auto& thread : threads) {
        thread.join();
    }
    const std::vector<std::string> events = journal.Events();
    ASSERT_EQ(events.size(), 6u);
    // Each writer's hold is whole, and both come before any reader.
    for (int i : {0, 2}) {
        EXPECT_EQ(events[i].substr(0, 1), "W");
        EXPECT_EQ(events[i].substr(0, 2), events[i + 1].substr(0, 2));
    }
    EXPECT_EQ(events[4].substr(0, 1), "R");
    EXPECT_EQ(events[5].substr(0, 1), "R");
    const SlimRwLock::Counters counters = lock.CountersForTesting();
    EXPECT_EQ(counters.active, 0);
    EXPECT_EQ(counters.waitingReaders, 0u);
    EXPECT_EQ(counters.waitingWriters, 0u);
}

TEST(SlimRwLockFallbackTest, GuardsGiveTheHoldBackOnEveryWayOut) {
    SlimRwLock lock(Mode::Fallback);
    {
        SlimRwLock::SharedGuard first(lock);
        SlimRwLock::SharedGuard second(lock); // another holder's hold, as a second thread would have it
        EXPECT_EQ(lock.CountersForTesting().active, 2);
        first.Release();
        first.Release();
        EXPECT_EQ(lock.CountersForTesting().active, 1);
    }
    EXPECT_EQ(lock.CountersForTesting().active, 0); // the last shared hold leaves the lock free

    try {
        auto guard = lock.LockExclusive();
        EXPECT_EQ(lock.CountersForTesting().active, -1);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(lock.CountersForTesting().active, 0);

    auto guard = lock.LockExclusive();
    auto moved = std::move(guard);
    guard.Release(); // moved from: nothing to give back
    EXPECT_EQ(lock.CountersForTesting().active, -1);
    moved.Release();
    EXPECT_EQ(lock.CountersForTesting().active, 0);
}

} // namespace
