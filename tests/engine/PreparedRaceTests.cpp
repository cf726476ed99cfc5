// Threads that score the same record first all build its prepared view at once; each must get the one
// view, complete. Run in the ThreadSanitizer build too.
#include "engine/compare/ComparerState.h"
#include "engine/compare/FileRecord.h"
#include "tests/engine/SyntheticBands.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(PreparedRaceTest, ThreadsThatPrepareOneRecordAtOnceShareOneCompleteView) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        FileRecord record(u"/music/a.mp3", 1);
        record.bands = MakeBands(static_cast<unsigned>(round + 1), 400);
        std::atomic<int> waiting{kThreads};
        std::array<const kes::PreparedFingerprint*, kThreads> views{};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                HResult hr = S_OK;
                views[static_cast<size_t>(t)] = kes::comparer::GetPrepared(record, hr);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const kes::PreparedFingerprint* view : views) {
            ASSERT_EQ(view, views[0]);
        }
        ASSERT_NE(views[0], nullptr);
        EXPECT_EQ(views[0]->length, 400);
        for (int b = 0; b < kes::kBandCount; ++b) {
            EXPECT_EQ(views[0]->bands[static_cast<size_t>(b)], record.bands[static_cast<size_t>(b)].data());
        }
    }
}

TEST(PreparedRaceTest, AViewFollowsItsRecordAndIsRebuiltWhenTheBandsChange) {
    FileRecord record(u"/music/a.mp3", 1);
    record.bands = MakeBands(1, 350);
    HResult hr = S_OK;
    ASSERT_NE(kes::comparer::GetPrepared(record, hr), nullptr);
    // A record moved as the table grows keeps a view of the same bands.
    FileRecord moved(std::move(record));
    const kes::PreparedFingerprint* view = moved.prepared.Get();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bands[0], moved.bands[0].data());
    // New bands (a file prepared again) clear the view; the next use reads them.
    moved.bands = MakeBands(2, 320);
    moved.prepared.Clear();
    EXPECT_EQ(moved.prepared.Get(), nullptr);
    view = kes::comparer::GetPrepared(moved, hr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->length, 320);
    EXPECT_EQ(view->bands[11], moved.bands[11].data());
    // Bands too short to score have no view.
    FileRecord shortRecord(u"/music/b.mp3", 1);
    shortRecord.bands = MakeBands(3, 299);
    EXPECT_EQ(kes::comparer::GetPrepared(shortRecord, hr), nullptr);
}

} // namespace
