/*
 * Builds the writer-preferring lock in one of two ways, chosen once in the constructor. One is the
 * system rwlock set to prefer writers; the other, used when asked for or when the system lock
 * cannot be set up, is a mutex with counters and two semaphores. In the fallback, a caller that
 * must wait counts itself as waiting under the mutex and blocks on its semaphore. Unlock, shared
 * by both kinds of release, hands the lock to the waiters by setting m_active before it posts, so
 * a woken thread returns already holding the lock.
 */
#include "app/SlimRwLock.h"

#include "platform/Files.h"

#include <cassert>
#include <cerrno>

namespace {

void Wait(sem_t* semaphore) {
    kes::RetryOnInterrupt([semaphore] { return sem_wait(semaphore); });
}

// Posts once per thread being woken: three waiting readers get three posts.
void Post(sem_t* semaphore, uint32_t count) {
    for (; count > 0; --count) {
        sem_post(semaphore);
    }
}

bool InitSystemLock(pthread_rwlock_t* lock) {
    pthread_rwlockattr_t attributes;
    if (pthread_rwlockattr_init(&attributes) != 0) {
        return false;
    }
    // The default kind lets readers overtake a waiting writer.
    bool ok = pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) == 0 &&
              pthread_rwlock_init(lock, &attributes) == 0;
    pthread_rwlockattr_destroy(&attributes);
    return ok;
}

} // namespace

SlimRwLock::SlimRwLock() : SlimRwLock(Mode::System) {}

SlimRwLock::SlimRwLock(Mode mode) {
    // m_system decides every later call, so the mode never changes after construction.
    m_system = mode == Mode::System && InitSystemLock(&m_rwlock);
    if (!m_system) {
        SetUpFallback();
    }
}

// Destroys only the kind of lock that was set up.
SlimRwLock::~SlimRwLock() {
    if (m_system) {
        pthread_rwlock_destroy(&m_rwlock);
    } else {
        sem_destroy(&m_readers);
        sem_destroy(&m_writers);
    }
}

void SlimRwLock::SetUpFallback() {
    // Unnamed and process-private; with a count of 0 these cannot fail.
    sem_init(&m_readers, 0, 0);
    sem_init(&m_writers, 0, 0);
}

void SlimRwLock::LockShared() {
    if (m_system) {
        pthread_rwlock_rdlock(&m_rwlock);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // A waiting writer turns new readers away even while readers hold: with m_active 2 and one
        // writer waiting, a new reader queues.
        if (m_waitingWriters == 0 && m_active >= 0) {
            ++m_active;
            return;
        }
        ++m_waitingReaders;
    }
    // The releaser grants the hold before it posts.
    Wait(&m_readers);
}

bool SlimRwLock::TryLockShared() {
    if (m_system) {
        return pthread_rwlock_tryrdlock(&m_rwlock) == 0;
    }
    std::lock_guard lock(m_mutex);
    // Uses the same test as LockShared, but fails instead of queueing.
    if (m_waitingWriters == 0 && m_active >= 0) {
        ++m_active;
        return true;
    }
    return false;
}

void SlimRwLock::UnlockShared() {
    if (m_system) {
        pthread_rwlock_unlock(&m_rwlock);
    } else {
        Unlock();
    }
}

SlimRwLock::ExclusiveGuard SlimRwLock::LockExclusive() {
    if (m_system) {
        pthread_rwlock_wrlock(&m_rwlock);
        return ExclusiveGuard(this);
    }
    {
        std::lock_guard lock(m_mutex);
        // Only a lock with no holder at all is taken at once; otherwise the writer queues.
        if (m_active == 0) {
            m_active = -1;
            return ExclusiveGuard(this);
        }
        ++m_waitingWriters;
    }
    // When this wakes, Unlock has already set m_active to -1 for this writer.
    Wait(&m_writers);
    return ExclusiveGuard(this);
}

void SlimRwLock::UnlockExclusive() {
    if (m_system) {
        pthread_rwlock_unlock(&m_rwlock);
    } else {
        Unlock();
    }
}

void SlimRwLock::Unlock() {
    sem_t* wake = nullptr;
    uint32_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        assert(m_active != 0);
        // Both a writer's -1 and a last reader's 1 become 0. With three readers holding, the count
        // drops to 2 and nobody is woken.
        m_active = m_active > 0 ? m_active - 1 : 0;
        if (m_active == 0) {
            // Hand the lock over before waking anyone, so no newcomer slips in between.
            if (m_waitingWriters > 0) {
                m_active = -1;
                --m_waitingWriters;
                wake = &m_writers;
                count = 1;
            } else if (m_waitingReaders > 0) {
                // Every waiting reader is admitted at once: three waiting readers give m_active 3
                // and three posts.
                m_active = static_cast<int32_t>(m_waitingReaders);
                count = m_waitingReaders;
                m_waitingReaders = 0;
                wake = &m_readers;
            }
        }
    }
    // Posting happens after the mutex is released; the woken threads need nothing more from it.
    if (wake != nullptr) {
        Post(wake, count);
    }
}

SlimRwLock::Counters SlimRwLock::CountersForTesting() {
    std::lock_guard lock(m_mutex);
    return {m_active, m_waitingReaders, m_waitingWriters};
}
