/*
 * Counts each thread's shared holds in a thread-local, so ReleaseThreadHolds returns exactly the
 * calling thread's holds. Exclusive holds advance a counter and are bracketed by
 * BeginUnrecoverable and EndUnrecoverable.
 */
#include "engine/compare/TableLock.h"

#include "platform/Thread.h"

namespace {
thread_local int32_t t_sharedHolds = 0;
} // namespace

void CTableLock::LockShared() {
    m_lock.LockShared();
    ++t_sharedHolds;
}

void CTableLock::UnlockShared() {
    --t_sharedHolds;
    m_lock.UnlockShared();
}

CTableLock::ExclusiveGuard CTableLock::LockExclusive() {
    ExclusiveGuard guard(m_lock.LockExclusive());
    m_exclusiveHolds.fetch_add(1, std::memory_order_relaxed);
    kes::BeginUnrecoverable();
    return guard;
}

void CTableLock::ExclusiveGuard::Release() {
    // `m_held` is false after the first release and in a moved-from guard, so the destructor then
    // does nothing.
    if (m_held) {
        m_held = false;
        m_inner.Release();
        kes::EndUnrecoverable();
    }
}

void CTableLock::ReleaseThreadHolds() {
    while (t_sharedHolds > 0) {
        UnlockShared();
    }
}
