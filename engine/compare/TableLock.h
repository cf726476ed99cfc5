#pragma once

#include "app/SlimRwLock.h"

#include <atomic>
#include <cstdint>
#include <utility>

// The engine's table lock: a SlimRwLock whose holds are counted per thread for a worker's crash path. A
// job that crashes under a shared hold would otherwise keep every writer (and, since writers are
// preferred, soon every reader) waiting for ever; the crash path gives those holds back. A crash under
// the exclusive hold may leave the table half changed, so it is not recovered: the program ends through
// the crash reporter. The program has one table lock; the per-thread counts belong to it.
class CTableLock {
public:
    using SharedGuard = SharedHold<CTableLock>;
    class ExclusiveGuard;

    void LockShared();
    void UnlockShared();
    [[nodiscard]] ExclusiveGuard LockExclusive();

    // Crash path of a worker thread: gives back the calling thread's shared holds. Its job is abandoned,
    // so nothing gives them back later.
    void ReleaseThreadHolds();

    // Exclusive holds so far: what was built from the table under a shared hold is still current while
    // this has not moved.
    uint64_t ExclusiveHolds() const { return m_exclusiveHolds.load(std::memory_order_relaxed); }

private:
    SlimRwLock m_lock;
    std::atomic<uint64_t> m_exclusiveHolds{0};
};

class CTableLock::ExclusiveGuard {
public:
    ExclusiveGuard(ExclusiveGuard&& other) noexcept
        : m_inner(std::move(other.m_inner)), m_held(std::exchange(other.m_held, false)) {}
    ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
    ExclusiveGuard(const ExclusiveGuard&) = delete;
    ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
    ~ExclusiveGuard() { Release(); }

    void Release();

private:
    friend class CTableLock;
    explicit ExclusiveGuard(SlimRwLock::ExclusiveGuard inner) : m_inner(std::move(inner)) {}

    SlimRwLock::ExclusiveGuard m_inner;
    bool m_held = true;
};
