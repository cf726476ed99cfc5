/*
 * Tests for CPostRegistry, which delivers the program's messages to QObject targets through the
 * targets' registrations. Post queues an event that runs on the next event processing, while Send
 * delivers it at once and returns the handler's result. Each Receiver holds a Registration for
 * itself and logs every message it gets, so the tests can check what arrived. Deliveries to a
 * destroyed target, to kNoPostTarget or outside the program's message range are refused or
 * dropped, and a destroyed target's number is not given to a later one.
 */
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/PostRegistry.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct Received {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A receiver whose record outlives it, so a delivery after its destruction would show.
class Receiver : public QObject {
public:
    // The log is a reference to a vector owned by the test, so entries stay readable after the
    // receiver is destroyed.
    Receiver(CPostRegistry& registry, std::vector<Received>& log)
        : m_log(log), m_registration(registry, this) {}
    PostTarget Target() const { return m_registration.Target(); }

protected:
    void customEvent(QEvent* event) override {
        // Only events for which MessageOf gives a nonzero message are logged; other custom events
        // are ignored.
        if (const uint32_t message = AppEvent::MessageOf(*event)) {
            auto& app = static_cast<AppEvent&>(*event);
            m_log.push_back({message, app.WParam(), app.LParam()});
            // The result is wParam plus one, so Send with 41 returns 42.
            app.SetResult(static_cast<intptr_t>(app.WParam()) + 1);
        }
    }

private:
    std::vector<Received>& m_log;
    // Declared after m_log, so it is destroyed first and the registration ends before the rest of
    // the receiver goes.
    CPostRegistry::Registration m_registration;
};

TEST(PostRegistry, PostReachesALiveTargetWithItsArguments) {
    CPostRegistry registry;
    std::vector<Received> log;
    Receiver receiver(registry, log);
    EXPECT_TRUE(registry.Post(receiver.Target(), WM_NETSTATE, 1, -7));
    EXPECT_TRUE(registry.Post(receiver.Target(), WM_SHOWSPECTRUM, 2, 3));
    EXPECT_TRUE(log.empty()); // queued, not delivered at once
    // Queued posts are delivered here, in the order they were posted.
    QCoreApplication::processEvents();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, WM_NETSTATE);
    EXPECT_EQ(log[0].wParam, 1u);
    EXPECT_EQ(log[0].lParam, -7);
    EXPECT_EQ(log[1].message, 0x800Du);
    EXPECT_EQ(AppEvent::TypeOf(WM_NEWRESULTS), QEvent::User + 1);
}

TEST(PostRegistry, PostToADestroyedTargetDoesNothing) {
    CPostRegistry registry;
    std::vector<Received> log;
    auto receiver = std::make_unique<Receiver>(registry, log);
    const PostTarget target = receiver->Target();
    // The registration ends here, before anything is posted.
    receiver.reset();
    EXPECT_FALSE(registry.Post(target, WM_UPDATESTATUS, 0, 0));
    // Send to a target that is gone returns 0 without calling any handler.
    EXPECT_EQ(registry.Send(target, WM_UPDATESTATUS, 5, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty());
}

TEST(PostRegistry, MessagesQueuedForATargetThatGoesAreDropped) {
    CPostRegistry registry;
    std::vector<Received> log;
    auto receiver = std::make_unique<Receiver>(registry, log);
    EXPECT_TRUE(registry.Post(receiver->Target(), WM_NEWRESULTS, 0, 0));
    // The target goes after Post accepted the message but before the queue runs.
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty());
}

TEST(PostRegistry, NumbersAreNotReusedForNewTargets) {
    CPostRegistry registry;
    std::vector<Received> oldLog;
    std::vector<Received> newLog;
    auto first = std::make_unique<Receiver>(registry, oldLog);
    const PostTarget stale = first->Target();
    first.reset();
    Receiver second(registry, newLog);
    EXPECT_NE(second.Target(), stale);
    EXPECT_NE(second.Target(), kNoPostTarget);
    EXPECT_FALSE(registry.Post(stale, WM_NETSTATE, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(newLog.empty());
}

TEST(PostRegistry, SendDeliversAtOnceAndReturnsTheResult) {
    CPostRegistry registry;
    std::vector<Received> log;
    Receiver receiver(registry, log);
    EXPECT_EQ(registry.Send(receiver.Target(), WM_EDITORACTION, 41, 0), 42);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_EDITORACTION);
}

TEST(PostRegistry, OnlyTheProgramsMessagesPass) {
    CPostRegistry registry;
    std::vector<Received> log;
    Receiver receiver(registry, log);
    // These two messages lie just outside the accepted range: one below WM_APP, one at WM_APP plus
    // kMessageSpan.
    EXPECT_FALSE(registry.Post(receiver.Target(), WM_APP - 1, 0, 0));
    EXPECT_FALSE(registry.Post(receiver.Target(), WM_APP + AppEvent::kMessageSpan, 0, 0));
    EXPECT_EQ(registry.Send(receiver.Target(), 0x10, 0, 0), 0);
    EXPECT_FALSE(registry.Post(kNoPostTarget, WM_NETSTATE, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty());
}

} // namespace
