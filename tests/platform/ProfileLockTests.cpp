// One copy per profile: a later copy hands over to an owner that shows its window, and waits for one that
// is closing, then runs in its place.
#include "platform/ProfileLock.h"
#include "tests/support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A running copy on another thread: it holds the profile's lock, answers show requests with `shows` when
// it listens, and ends (its lock going with it) after `endAfter`, or when the test ends.
class OtherCopy {
public:
    OtherCopy(const std::string& folder, bool listens, bool shows, std::chrono::milliseconds endAfter)
        : m_lock(std::make_unique<kes::CProfileLock>()) {
        // Claimed on the test's thread, so the profile is owned before the later copy starts.
        EXPECT_EQ(m_lock->Claim(folder), kes::ProfileClaim::Owner);
        if (listens) {
            m_listener = kes::ListenForShowRequests(folder);
            EXPECT_TRUE(m_listener.IsValid());
        }
        m_thread = std::thread([this, shows, endAfter] {
            const auto end = std::chrono::steady_clock::now() + endAfter;
            // Polling in 10 ms slices lets the loop notice its end time or the quit flag within
            // about 10 ms.
            while (!m_quit.load() && std::chrono::steady_clock::now() < end) {
                if (m_listener.IsValid()) {
                    pollfd ear{m_listener.Get(), POLLIN, 0};
                    if (::poll(&ear, 1, 10) > 0) {
                        // Counts each request and answers with the case's `shows`, which decides
                        // whether the asker hands over.
                        kes::AnswerShowRequests(m_listener.Get(), [&] {
                            ++m_asked;
                            return shows;
                        });
                    }
                } else {
                    std::this_thread::sleep_for(10ms);
                }
            }
            // The listener and then the lock are dropped on the thread itself, so the later copy
            // sees the owner end at endAfter rather than when the test ends.
            m_listener.Reset();
            m_lock.reset();
        });
    }
    ~OtherCopy() {
        // Joining before the members go keeps the thread from touching a destroyed listener or
        // lock.
        m_quit.store(true);
        m_thread.join();
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    int Asked() const { return m_asked.load(); }

private:
    std::unique_ptr<kes::CProfileLock> m_lock;
    kes::UniqueFd m_listener;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_asked{0};
    std::thread m_thread;
};

TEST(ProfileLockTest, ALaterCopyHandsOverToAShownOwnerAndWaitsForAClosingOne) {
    struct Case {
        const char* name;
        bool listens;
        bool shows;
        std::chrono::milliseconds ownerEndsAfter;
        std::chrono::milliseconds patience;
        kes::ProfileClaim claim;
    };
    // Patience sets how long the later copy waits: 5 s outlasts a 400 ms owner, while 300 ms gives
    // up on an owner that stays for 60 s.
    const Case cases[] = {
        {"an owner that shows its window keeps the profile", true, true, 60s, 5s,
         kes::ProfileClaim::HeldElsewhere},
        {"an owner closing with its ear open", true, false, 400ms, 5s, kes::ProfileClaim::Owner},
        {"an owner closing with its ear closed", false, false, 400ms, 5s, kes::ProfileClaim::Owner},
        {"an owner that neither shows nor ends", true, false, 60s, 300ms, kes::ProfileClaim::HeldElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder("kes-profile");
        // Declared after the folder, so the owner is stopped and joined before its folder is
        // removed.
        OtherCopy owner(folder.Path(), c.listens, c.shows, c.ownerEndsAfter);
        // Taken after the owner holds the lock, so waited measures only the later copy's claim.
        const auto start = std::chrono::steady_clock::now();
        kes::CProfileLock later;
        EXPECT_EQ(later.ClaimOrShowOwner(folder.Path(), c.patience), c.claim);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.claim == kes::ProfileClaim::Owner) {
            EXPECT_GE(waited, c.ownerEndsAfter) << "ran beside the owner";
        } else if (c.shows) {
            // A showing owner is asked exactly once and the later copy stops at once, well inside
            // its patience.
            EXPECT_EQ(owner.Asked(), 1);
            EXPECT_LT(waited, 2s) << "waited for an owner that showed its window";
        }
        if (c.listens) {
            // Even when the later copy ends up owning, a listening owner must have been asked
            // first.
            EXPECT_GE(owner.Asked(), 1) << "the owner was never asked to show its window";
        }
    }
}

} // namespace
