#include "platform/Thread.h"

#include <csignal>
#include <gtest/gtest.h>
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
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    seen.name = name;
    stack_t stack{};
    ::sigaltstack(nullptr, &stack);
    seen.altStackEnabled = (stack.ss_flags & SS_DISABLE) == 0;
    seen.altStackSize = stack.ss_size;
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

} // namespace
