// The hand-over between row producers, the state saver and the view's drain, which both report models use.
#include "platform/AppMessages.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/ViewFeed.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// The saver holds the rows: a drain is put off instead of blocking the interface thread, and the end of
// the save asks for it exactly once. Without a save a drain waits for the rows.
TEST(ViewFeedTest, ADrainThatMeetsASaveIsPutOffUntilItEnds) {
    CViewFeed feed;
    std::mutex rows;
    feed.BeginSave();
    std::unique_lock saver(rows);
    bool drained = true;
    std::thread drain([&] {
        std::unique_lock lock(rows, std::defer_lock);
        drained = feed.LockForDrain(lock);
    });
    drain.join();
    EXPECT_FALSE(drained);
    {
        const auto hold = feed.Lock();
        EXPECT_TRUE(feed.EndSave(hold));
    }
    {
        const auto hold = feed.Lock();
        EXPECT_FALSE(feed.EndSave(hold)) << "the put-off drain is asked for once";
    }

    std::thread waiting([&] {
        std::unique_lock lock(rows, std::defer_lock);
        drained = feed.LockForDrain(lock);
    });
    saver.unlock();
    waiting.join();
    EXPECT_TRUE(drained);
}

TEST(ViewFeedTest, PostsReachTheLatestTargetAndNothingWithoutAPoster) {
    CViewFeed feed;
    feed.Post(WM_NEWRESULTS);
    RecordingPoster poster;
    feed.SetTarget(&poster, 7);
    feed.Post(WM_NEWRESULTS);
    feed.SetTarget(&poster, 9);
    feed.Post(WM_CLEARRESULTS);
    feed.SetTarget(nullptr, kNoPostTarget);
    feed.Post(WM_NEWRESULTS);
    const std::vector<std::pair<PostTarget, uint32_t>> expected{{7, WM_NEWRESULTS}, {9, WM_CLEARRESULTS}};
    EXPECT_EQ(poster.posts, expected);
}

} // namespace
