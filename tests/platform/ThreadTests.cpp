/*
 * Checks that kes::CThread applies its ThreadOptions inside the new thread. The body runs Observe,
 * which reads the thread's name, signal alternate stack, nice value and crash-state flag, and the
 * test compares these after Join. It also checks that Start refuses an empty body or a second
 * start, and that a running thread may destroy or overwrite its own CThread.
 */
#include "platform/Thread.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Observed {
    std::string name;
    size_t altStackSize = 0;
    bool altStackEnabled = false;
    int niceDelta = 0;
    bool recoverable = false;
};

Observed Observe(int niceBefore) {
    Observed seen;
    // Linux thread names hold 15 characters plus the terminator, so the long name in the cases is
    // expected cut to 15.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    seen.name = name;
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    seen.altStackEnabled = (stack.ss_flags & SS_DISABLE) == 0;
    seen.altStackSize = stack.ss_size;
    // The nice value is read for this thread's id rather than the process, because each Linux
    // thread has its own.
    seen.niceDelta = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())) - niceBefore;
    seen.recoverable =
        kes::CurrentThreadCrashState().recoverable && kes::CurrentThreadCrashState().armed != 0;
    return seen;
}

TEST(ThreadTest, EveryThreadIsNamedAndHasAnAlternateStack) {
    struct Case {
        const char* name;
        bool recoverable;
        kes::ThreadPriority priority;
        const char* expectedName;
        int niceDelta;
    };
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    // Lowest is expected to raise the nice value by 10, capped at 19: from 0 the delta is 10, from
    // 15 it is only 4.
    const int lowered = std::min(nice + 10, 19) - nice;
    const Case cases[] = {
        {"worker", true, kes::ThreadPriority::Lowest, "worker", lowered},
        {"network", false, kes::ThreadPriority::Normal, "network", 0},
        {"a-name-longer-than-fifteen", false, kes::ThreadPriority::Normal, "a-name-longer-t", 0},
    };
    for (const Case& c : cases) {
        Observed seen;
        kes::CThread thread;
        kes::ThreadOptions options;
        options.name = c.name;
        options.recoverable = c.recoverable;
        options.priority = c.priority;
        // The body writes seen by reference, and Join completes before any of it is read.
        ASSERT_EQ(thread.Start(options, [&seen, nice] { seen = Observe(nice); }), S_OK);
        thread.Join();
        EXPECT_EQ(seen.name, c.expectedName);
        EXPECT_TRUE(seen.altStackEnabled) << c.name;
        EXPECT_EQ(seen.altStackSize, kes::kAltStackSize) << c.name;
        EXPECT_EQ(seen.niceDelta, c.niceDelta) << c.name;
        EXPECT_EQ(seen.recoverable, c.recoverable) << c.name;
    }
}

TEST(ThreadTest, RefusesAMissingBodyAndASecondStart) {
    kes::CThread thread;
    EXPECT_EQ(thread.Start({}, {}), E_INVALIDARG);
    ASSERT_EQ(thread.Start({}, [] {}), S_OK);
    EXPECT_EQ(thread.Start({}, [] {}), E_INVALIDARG);
    thread.Join();
    EXPECT_FALSE(thread.IsStarted());
}

// A thread that drops its own handle, by destroying it or moving another over it, must not end the program.
TEST(ThreadTest, AThreadMayDropItsOwnHandle) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "moved over" : "destroyed");
        auto handle = std::make_shared<std::unique_ptr<kes::CThread>>(std::make_unique<kes::CThread>());
        std::promise<void> started;
        std::shared_future<void> startedSeen = started.get_future().share();
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> finishedSeen = finished->get_future();
        // The body waits until Start has returned on the test thread, so it drops the handle only
        // after Start is done with it. The handle and the finish promise are held by shared
        // pointers so that the body can still reach them.
        auto body = [handle, startedSeen, finished, replace] {
            startedSeen.wait();
            if (replace) {
                **handle = kes::CThread();
            } else {
                handle->reset();
            }
            finished->set_value();
        };
        ASSERT_EQ((*handle)->Start({}, body), S_OK);
        started.set_value();
        EXPECT_EQ(finishedSeen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
}

} // namespace
