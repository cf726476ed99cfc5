#pragma once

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
