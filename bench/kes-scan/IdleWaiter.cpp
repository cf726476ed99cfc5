#include "bench/kes-scan/IdleWaiter.h"

#include "platform/AppMessages.h"

#include <chrono>

bool CIdleWaiter::Post(PostTarget target, uint32_t message, uintptr_t, intptr_t) {
    if (target != kTarget || message != WM_WORKERSTATE) {
        return false;
    }
    { std::lock_guard hold(m_mutex); }
    m_changed.notify_all();
    return true;
}

void CIdleWaiter::WaitIdle(const CWorkers& pool) {
    std::unique_lock hold(m_mutex);
    // Post takes the lock before it wakes anyone, so a change between the test and the wait is not
    // missed; the timeout only guards against a pool that changed without posting.
    while (pool.GetBusyCount() != 0) {
        m_changed.wait_for(hold, std::chrono::milliseconds(100));
    }
}
