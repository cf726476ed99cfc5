// The main frame's decisions: command states, the retry of its own network requests, the saved
// placement, the update day and when the working state is restored and saved.
#include "ui/core/FrameNetSettings.h"
#include "ui/core/Placement.h"
#include "ui/core/RequestRetry.h"
#include "ui/core/ScanCommands.h"
#include "ui/core/UpdateDay.h"
#include "ui/core/WorkingState.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Stopping outranks everything else. Otherwise a busy count of zero or below means Idle, whatever
// the pause flag says; a positive count means Paused or Running. Idle allows only Start, Running
// allows Pause and Stop, Paused also shows Pause pressed, and Stopping allows nothing.
TEST(ScanCommandsTest, FollowThePool) {
    struct Case {
        bool stopping;
        int32_t busy;
        bool paused;
        PoolActivity activity;
        // Fields not named in each expectation take their default values.
        ScanCommandStates states;
    };
    const Case cases[] = {
        {false, 0, false, PoolActivity::Idle, {.start = true}},
        {false, -1, false, PoolActivity::Idle, {.start = true}},
        // A pause left over when the pool fell idle does not hold Start back.
        {false, 0, true, PoolActivity::Idle, {.start = true}},
        {false, 3, false, PoolActivity::Running, {.pause = true, .stop = true}},
        {false, 1, true, PoolActivity::Paused, {.pause = true, .pausePressed = true, .stop = true}},
        // Stopping disables everything until the pool is idle again, paused or not.
        {true, 2, true, PoolActivity::Stopping, {}},
        {true, 0, false, PoolActivity::Stopping, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "stopping " << c.stopping << " busy " << c.busy << " paused " << c.paused);
        const PoolActivity activity = ClassifyPool(c.stopping, c.busy, c.paused);
        EXPECT_EQ(activity, c.activity);
        EXPECT_EQ(ScanCommandsFor(activity), c.states);
    }
}

// The identity flag matters only for relogin, which a Disconnected or Created node offers only
// with an identity. A Stopped node offers Start either way, and Registering, LoggingIn and Closed
// offer nothing.
TEST(NetCommandsTest, FollowTheNodeState) {
    struct Case {
        NetState state;
        bool identity;
        NetCommandStates states;
    };
    // A disconnected node can always be started: it logs in, registers or offers to join.
    const Case cases[] = {
        {NetState::Working, true, {.stop = true, .relogin = true}},
        {NetState::Registering, true, {}},
        {NetState::LoggingIn, true, {}},
        {NetState::Stopped, true, {.start = true}},
        {NetState::Stopped, false, {.start = true}},
        {NetState::Disconnected, true, {.start = true, .relogin = true}},
        {NetState::Disconnected, false, {.start = true}},
        {NetState::Created, true, {.relogin = true}},
        {NetState::Closed, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << static_cast<int>(c.state) << " identity " << c.identity);
        EXPECT_EQ(NetCommandsFor(c.state, c.identity), c.states);
    }
}

// Only a result for the pending id counts. Results 2 and 4 ask for the timer and keep the request
// pending, unless the servers are exhausted, which clears it. The other results shown clear it
// without the timer. A result for another id changes nothing.
TEST(RequestRetryTest, ResendsOncePerTransientFailureOfItsOwnRequest) {
    struct Step {
        const char* what;
        uint32_t id;
        int32_t result;
        bool serversExhausted;
        bool timer;
        PendingRequest pendingAfter;
    };
    // A login (id 7) is pending at the start of each case.
    const std::vector<Step> cases = {
        {"connection failure", 7, 2, false, true, PendingRequest::Login},
        {"protocol error", 7, 4, false, true, PendingRequest::Login},
        {"servers exhausted", 7, 2, true, false, PendingRequest::None},
        {"answered", 7, 3, false, false, PendingRequest::None},
        {"disconnected", 7, 1, false, false, PendingRequest::None},
        {"version refused", 7, 5, false, false, PendingRequest::None},
        {"another request", 8, 2, false, false, PendingRequest::Login},
    };
    for (const Step& step : cases) {
        SCOPED_TRACE(step.what);
        // A fresh retry for each step, with the login pending under id 7.
        CRequestRetry retry;
        retry.Set(PendingRequest::Login, 7);
        EXPECT_EQ(retry.OnResult(step.id, step.result, step.serversExhausted), step.timer);
        EXPECT_EQ(retry.Pending(), step.pendingAfter);
    }

    CRequestRetry idle;
    // With nothing pending, no result starts the timer.
    EXPECT_FALSE(idle.OnResult(0, 2, false)) << "no request pending: id 0 is no request";

    // The timer resends the pending request and nothing is pending until the resend succeeds.
    CRequestRetry retry;
    retry.Set(PendingRequest::Register, 3);
    ASSERT_TRUE(retry.OnResult(3, 2, false));
    // OnTimer hands back the request to resend and clears it, so a late result under the old id
    // starts nothing, and a second timer tick resends nothing.
    EXPECT_EQ(retry.OnTimer(), PendingRequest::Register);
    EXPECT_EQ(retry.Pending(), PendingRequest::None);
    EXPECT_FALSE(retry.OnResult(3, 2, false)) << "a late report of the old id starts nothing";
    EXPECT_EQ(retry.OnTimer(), PendingRequest::None);
}

// Each screen lists its whole area first and its available area second. As the cases show, a
// window is usable when it overlaps some available area. Merely sharing an edge with one does not
// count (the panel strip and the area right of every screen), and neither does an empty or
// inverted rectangle.
TEST(PlacementTest, UsableOnlyWhenItMeetsTheAvailableAreaOfItsScreen) {
    // Two screens side by side; the left one has a 40-pixel panel at its top.
    const std::vector<ScreenAreas> screens = {
        {{0, 0, 1920, 1080}, {0, 40, 1920, 1080}},
        {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}},
    };
    struct Case {
        const char* name;
        Edges rect;
        bool usable;
    };
    const Case cases[] = {
        {"inside", {100, 100, 900, 700}, true},
        {"on the second screen", {2000, 100, 2600, 700}, true},
        {"across both, mostly on the second", {1800, 100, 2600, 700}, true},
        {"partly above the first", {100, -300, 900, 300}, true},
        {"only on the panel", {100, 0, 900, 40}, false},
        {"right of every screen", {3200, 0, 3600, 400}, false},
        {"far away", {-5000, -5000, -4000, -4000}, false},
        {"empty", {0, 0, 0, 0}, false},
        {"upside down", {900, 700, 100, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlacementUsable(c.rect, screens), c.usable);
    }
    EXPECT_FALSE(PlacementUsable({0, 0, 100, 100}, {})) << "no screen at all";
}

TEST(UpdateDayTest, ChecksOnAnotherDayOfTheYearInUtc) {
    constexpr int64_t kDay = 86400;
    // Rounding down to a multiple of 86400 gives a UTC midnight, since Unix time counts whole days
    // from a UTC midnight; adding half a day gives noon.
    const int64_t noon = 1'780'000'000 - 1'780'000'000 % kDay + kDay / 2; // 12:00 UTC
    struct Case {
        const char* name;
        int64_t now;
        int64_t last;
        bool due;
    };
    // A last check of 0 is always due. Any time earlier on the same UTC date is not due, while one
    // second before that midnight is. Checks 365 days back and 2 days ahead are both due.
    const Case cases[] = {
        {"never checked", noon, 0, true},
        {"earlier today", noon, noon - 3600, false},
        {"just after midnight today", noon, noon - kDay / 2, false},
        {"just before midnight yesterday", noon, noon - kDay / 2 - 1, true},
        {"same day of the year, a year ago", noon, noon - 365 * kDay, true},
        {"in the future, another day", noon, noon + 2 * kDay, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateCheckDue(c.now, c.last), c.due);
    }
}

// TakeRestore is true only the first time. A scan command before the first network state takes
// that restore away. A save is wanted only after a restore or a scan.
TEST(WorkingStateGuardTest, RestoresOnceAndSavesOnlyWhatWasRestoredOrScanned) {
    struct Case {
        const char* name;
        std::vector<char> events; // s scan command, n network-state message (restore taken when due)
        bool restored;
        bool saved;
    };
    const Case cases[] = {
        {"closed before the first network state", {}, false, false},
        {"restored at start", {'n'}, true, true},
        {"restored once only", {'n', 'n', 'n'}, true, true},
        {"scan before the first network state", {'s', 'n'}, false, true},
        {"scan after the restore", {'n', 's'}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkingStateGuard guard;
        int restores = 0;
        for (const char event : c.events) {
            if (event == 's') {
                guard.OnScanCommand();
            } else if (guard.TakeRestore()) {
                ++restores;
                guard.OnRestored();
            }
        }
        EXPECT_EQ(restores, c.restored ? 1 : 0);
        EXPECT_EQ(guard.ShouldSave(), c.saved);
    }
    // A restore that could not start (no loader thread) must not let the exit wipe the old state.
    CWorkingStateGuard failed;
    // Taking the restore without reporting it done leaves ShouldSave false.
    ASSERT_TRUE(failed.TakeRestore());
    EXPECT_FALSE(failed.ShouldSave());
}

// While the pool stays busy, what was found is written once it has waited the interval, counted from when
// it was first seen; a pool that only waits is not written again.
TEST(BusySaveScheduleTest, WritesWhatWasFoundOnceItWaitedTheInterval) {
    // The expected times below are built from the schedule's own interval.
    constexpr int64_t interval = CBusySaveSchedule::kIntervalMs;
    struct Step {
        int64_t now;
        int32_t pairs;
        int32_t done;
        bool due; // and then saved
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The interval is counted from when the counts first differ from what was last saved. A change
    // back to the saved counts drops the wait, and unchanged counts after a save are never due
    // again. In the fourth case the counts change at 3 intervals and again at 4, yet the save
    // comes at 4, timed from the first change.
    const Case cases[] = {
        {"nothing found", {{0, 0, 0, false}, {interval * 5, 0, 0, false}}},
        {"found, then waited",
         {{0, 0, 0, false},
          {10, 1, 1, false},
          {10 + interval - 1, 1, 1, false},
          {10 + interval, 1, 1, true}}},
        {"files done without pairs", {{0, 0, 3, false}, {interval, 0, 3, true}}},
        {"a hung call after a save", {{0, 2, 5, false}, {interval, 2, 5, true}, {interval * 4, 2, 5, false}}},
        {"found long after the last save waits from then",
         {{0, 1, 1, false},
          {interval, 1, 1, true},
          {interval * 3, 2, 2, false},
          {interval * 4 - 1, 2, 2, false},
          {interval * 4, 3, 3, true}}},
        {"a change that was undone is not written",
         {{0, 1, 1, false}, {10, 0, 0, false}, {interval + 10, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBusySaveSchedule schedule;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.now);
            StatusCounts progress;
            progress.pairs = step.pairs;
            progress.done = step.done;
            const bool due = schedule.Due(step.now, progress);
            EXPECT_EQ(due, step.due);
            if (due) {
                // Saved is called only when Due is true, as the caller must do, so that the next
                // wait is measured against these counts.
                schedule.Saved(progress);
            }
        }
    }
}

// Only the port and proxy settings count as a connection change; automatic login does not.
TEST(FrameNetSettingsTest, OnlyConnectionSettingsRestartTheNode) {
    const FrameNetSettings before;
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*change)(FrameNetSettings&);
        bool differs;
    };
    const Case cases[] = {
        {"nothing", [](FrameNetSettings&) {}, false},
        {"automatic login", [](FrameNetSettings& s) { s.autoLogin = !s.autoLogin; }, false},
        {"open port", [](FrameNetSettings& s) { s.openPort = true; }, true},
        {"port", [](FrameNetSettings& s) { s.port = 9700; }, true},
        {"use proxy", [](FrameNetSettings& s) { s.useProxy = true; }, true},
        {"proxy host", [](FrameNetSettings& s) { s.proxy = u"proxy.lan"; }, true},
        {"proxy port", [](FrameNetSettings& s) { s.proxyPort = 8080; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameNetSettings after = before;
        c.change(after);
        EXPECT_EQ(after.ConnectionDiffers(before), c.differs);
    }
    FrameNetSettings settings;
    settings.port = 9701;
    settings.proxy = u"p";
    // The port and proxy host are reported only while their switches are on: port 0 and a null
    // host otherwise, even though values are set.
    EXPECT_EQ(settings.ListenPort(), 0) << "a closed port does not listen";
    EXPECT_EQ(settings.ProxyHost(), nullptr);
    settings.openPort = true;
    settings.useProxy = true;
    EXPECT_EQ(settings.ListenPort(), 9701);
    ASSERT_NE(settings.ProxyHost(), nullptr);
    EXPECT_EQ(*settings.ProxyHost(), u"p");
}

} // namespace
