/*
 * Test helpers for watching a node from outside. RecordingNotify takes the node's INetNotify
 * calls, possibly from other threads, and stores them under one mutex. Each call wakes every
 * waiter, and the readers return copies taken under the same lock. WaitUntil instead polls any
 * condition on a fixed 5 ms sleep, for state that sends no notification.
 */
#pragma once

#include "net/node/NetNotify.h"
#include "tests/net/support/StandInWire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Records what a node tells the interface, for tests to wait on.
class RecordingNotify final : public INetNotify {
public:
    // Each call counts one change, and newAnswers adds to a separate tally, so after calls with
    // true, false, true NewAnswers() is 2.
    void NetStateChanged(bool newAnswers) override {
        std::lock_guard guard(m_lock);
        ++m_stateChanges;
        m_newAnswers += newAnswers ? 1 : 0;
        m_changed.notify_all();
    }
    void NetRequestDone(uint32_t requestId, NetRequestResult result) override {
        std::lock_guard guard(m_lock);
        m_results.emplace_back(requestId, result);
        m_changed.notify_all();
    }
    void NetProtocolChanged() override {
        std::lock_guard guard(m_lock);
        ++m_protocolChanged;
        m_changed.notify_all();
    }

    // The result of request `requestId`, waiting up to `timeout`; 0 when none came.
    int WaitForResult(uint32_t requestId, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock guard(m_lock);
        int found = 0;
        // The predicate runs under the lock before the first sleep and again on each wake-up, so a
        // result recorded before the wait began is found at once; if the timeout passes with no
        // match, found keeps 0.
        m_changed.wait_for(guard, timeout, [&] {
            // Scans in arrival order, so when one id was reported twice, the first result is
            // returned.
            for (const auto& [id, result] : m_results) {
                if (id == requestId) {
                    found = static_cast<int>(result);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Returns a copy, so the caller can read it after the lock is released while notifications
    // keep arriving.
    std::vector<std::pair<uint32_t, NetRequestResult>> Results() {
        std::lock_guard guard(m_lock);
        return m_results;
    }
    int ProtocolChanged() {
        std::lock_guard guard(m_lock);
        return m_protocolChanged;
    }
    int NewAnswers() {
        std::lock_guard guard(m_lock);
        return m_newAnswers;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<uint32_t, NetRequestResult>> m_results;
    int m_stateChanges = 0;
    int m_newAnswers = 0;
    int m_protocolChanged = 0;
};

// Polls `done` every few milliseconds until it holds or `timeout` passes.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // steady_clock keeps a change of the wall clock from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // done is checked before the deadline, so a condition that holds on the last check still
        // counts; the last sleep can overshoot timeout by up to 5 ms.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
