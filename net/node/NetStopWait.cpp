/*
 * Tracks one stop request under a lock; a condition variable wakes waiters on Accept.
 */
#include "net/node/NetStopWait.h"

bool CNetStopWait::Begin() {
    std::lock_guard guard(m_lock);
    if (m_pending) {
        return false;
    }
    // Clearing m_done keeps an earlier acceptance from ending this request's wait.
    m_pending = true;
    m_done = false;
    return true;
}

void CNetStopWait::Cancel() {
    std::lock_guard guard(m_lock);
    m_pending = false;
}

bool CNetStopWait::Pending() {
    std::lock_guard guard(m_lock);
    return m_pending;
}

// The request stays pending, so another Begin fails until Cancel.
void CNetStopWait::Accept() {
    std::lock_guard guard(m_lock);
    m_done = true;
    m_accepted.notify_all();
}

bool CNetStopWait::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_lock);
    return m_accepted.wait_for(guard, timeout, [this] { return m_done || !m_pending; });
}
