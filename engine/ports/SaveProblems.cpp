/*
 * Keeps, for each saved file, the errno of a failed save until a later save of that file succeeds,
 * and posts WM_SAVEFAILED once when a file starts failing. A new failure clears its told flag and
 * TakeUntold sets it, so each failure is handed over once while Current keeps listing it. An
 * atomic bit mask mirrors the failing entries, so Succeeded usually returns without taking the
 * lock.
 */
#include "engine/ports/SaveProblems.h"

#include "platform/AppMessages.h"

#include <cerrno>

void CSaveProblems::SetTarget(IMessagePoster* poster, PostTarget target) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_poster = poster;
    m_target = target;
}

void CSaveProblems::Failed(SavedFile file, int error) {
    const auto index = static_cast<size_t>(file);
    bool tell = false;
    IMessagePoster* poster = nullptr;
    PostTarget target = kNoPostTarget;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry& entry = m_entries[index];
        // Only the change from not failing to failing posts and resets told; a repeated failure
        // just replaces the errno.
        tell = entry.error == 0;
        // An error of 0 would read as not failing, so it is stored as EIO.
        entry.error = error != 0 ? error : EIO;
        if (tell) {
            entry.told = false;
        }
        m_failing.fetch_or(1u << index);
        poster = m_poster;
        target = m_target;
    }
    // Outside the lock: whoever the message reaches may ask for the problems at once.
    if (tell && poster != nullptr) {
        poster->Post(target, WM_SAVEFAILED, 0, 0);
    }
}

void CSaveProblems::Succeeded(SavedFile file) {
    const auto index = static_cast<size_t>(file);
    if ((m_failing.load() & (1u << index)) == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries[index] = Entry{};
    m_failing.fetch_and(~(1u << index));
}

std::vector<SaveProblem> CSaveProblems::TakeUntold() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<SaveProblem> untold;
    for (size_t i = 0; i < kSavedFileCount; ++i) {
        Entry& entry = m_entries[i];
        if (entry.error != 0 && !entry.told) {
            entry.told = true;
            untold.push_back({static_cast<SavedFile>(i), entry.error});
        }
    }
    return untold;
}

std::vector<SaveProblem> CSaveProblems::Current() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<SaveProblem> failing;
    for (size_t i = 0; i < kSavedFileCount; ++i) {
        if (m_entries[i].error != 0) {
            failing.push_back({static_cast<SavedFile>(i), m_entries[i].error});
        }
    }
    return failing;
}
