#pragma once

#include "ui/core/StatusTexts.h"

#include <cstdint>

// When the saved working state ("state.dat") is restored and when it is written again.
//
// It is restored once, at the first network-state message after the frame's creation, unless the user
// has started, paused or stopped a scan before. At exit it is written only when it was restored or the
// user scanned: a run that ended before the restore (a failed start-up, a window closed at once) must not
// replace the previous state with an empty one.
class CWorkingStateGuard {
public:
    // Start, Pause or Stop.
    void OnScanCommand() {
        m_decided = true;
        m_userScanned = true;
    }
    // True exactly once, and only when no scan command came first.
    bool TakeRestore() {
        const bool restore = !m_decided;
        m_decided = true;
        return restore;
    }
    // The loader ran (whatever it found).
    void OnRestored() { m_restored = true; }
    bool ShouldSave() const { return m_restored || m_userScanned; }

private:
    bool m_decided = false;
    bool m_userScanned = false;
    bool m_restored = false;
};

// When the working state is written while the pool stays busy: a long scan, or one decoder call that hangs
// until the watchdog gives it up, must not keep what was found off the disk. What the scan found or
// finished is written once it has waited kIntervalMs since it was first seen; a pool that only waits
// (paused, or stuck in one call) changes nothing and is not written again.
class CBusySaveSchedule {
public:
    static constexpr int64_t kIntervalMs = 30'000;

    // `nowMs` from a steady clock. True when what changed since the last save has waited the interval.
    bool Due(int64_t nowMs, const StatusCounts& progress) {
        if (!Changed(progress)) {
            m_changeSeen = false;
            return false;
        }
        if (!m_changeSeen) {
            m_changeSeen = true;
            m_changedSinceMs = nowMs;
        }
        return nowMs - m_changedSinceMs >= kIntervalMs;
    }
    // A save began with what `progress` counts (also the save when the pool fell idle).
    void Saved(const StatusCounts& progress) {
        m_saved = progress;
        m_changeSeen = false;
    }

private:
    bool Changed(const StatusCounts& progress) const {
        return progress.pairs != m_saved.pairs || progress.analysed != m_saved.analysed ||
               progress.done != m_saved.done;
    }

    StatusCounts m_saved;
    bool m_changeSeen = false;
    int64_t m_changedSinceMs = 0;
};
