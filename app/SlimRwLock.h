#pragma once

#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>

// Reader/writer lock that prefers writers: a waiting writer blocks new readers and is served before
// waiting readers. Holds are not recursive: a holder must not ask again, nor turn a shared hold into an
// exclusive one. A lock keeps the mode it was built in for its whole life.
// A shared hold of any lock with LockShared/UnlockShared, given back on every way out of a scope.
template <class Lock> class SharedHold {
public:
    explicit SharedHold(Lock& lock) : m_lock(&lock) { lock.LockShared(); }
    ~SharedHold() { Release(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

    // Gives the hold back (when still held) and forgets the lock.
    void Release() {
        if (m_lock != nullptr) {
            m_lock->UnlockShared();
            m_lock = nullptr;
        }
    }

private:
    Lock* m_lock;
};

class SlimRwLock {
public:
    enum class Mode {
        // The system's reader/writer lock, set to prefer writers.
        System,
        // A mutex guarding three counters, and two semaphores on which waiting readers and writers block.
        Fallback,
    };

    using SharedGuard = SharedHold<SlimRwLock>;
    class ExclusiveGuard;

    // The system lock when the system can give one, else the fallback.
    SlimRwLock();
    // `Mode::System` still falls back when the system lock cannot be set up.
    explicit SlimRwLock(Mode mode);
    ~SlimRwLock();
    SlimRwLock(const SlimRwLock&) = delete;
    SlimRwLock& operator=(const SlimRwLock&) = delete;

    Mode GetMode() const { return m_system ? Mode::System : Mode::Fallback; }

    // Blocks while a writer holds or waits.
    void LockShared();
    // Takes a shared hold only when that needs no wait: fails while a writer holds or waits.
    bool TryLockShared();
    void UnlockShared();
    // Blocks while anyone holds; the guard gives the hold back.
    [[nodiscard]] ExclusiveGuard LockExclusive();
    void UnlockExclusive();

    // The fallback's counters, read under its mutex; all zero in system mode.
    struct Counters {
        int32_t active;
        uint32_t waitingReaders;
        uint32_t waitingWriters;
    };
    Counters CountersForTesting();

private:
    void SetUpFallback();
    // The fallback's common release for both kinds of hold.
    void Unlock();

    bool m_system = false;
    pthread_rwlock_t m_rwlock{};

    std::mutex m_mutex;
    sem_t m_readers{};
    sem_t m_writers{};
    uint32_t m_waitingReaders = 0;
    uint32_t m_waitingWriters = 0;
    // Readers holding, or -1 while a writer holds; 0 when free.
    int32_t m_active = 0;
};

// The exclusive hold taken by SlimRwLock::LockExclusive, given back on every way out of a scope.
class SlimRwLock::ExclusiveGuard {
public:
    ExclusiveGuard(ExclusiveGuard&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
    ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
    ~ExclusiveGuard() { Release(); }

    // Gives the hold back (when still held) and forgets the lock.
    void Release() {
        if (m_lock != nullptr) {
            m_lock->UnlockExclusive();
            m_lock = nullptr;
        }
    }

private:
    friend class SlimRwLock;
    explicit ExclusiveGuard(SlimRwLock* lock) : m_lock(lock) {}

    SlimRwLock* m_lock;
};
