#pragma once

#include "platform/MessagePoster.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The files of the user's data that the program writes.
enum class SavedFile : uint8_t { State, Cache, Ignores, AnalysisIgnores, Skips };
inline constexpr size_t kSavedFileCount = 5;

// A save that failed: which file, and the system's reason (errno).
struct SaveProblem {
    SavedFile file;
    int error;
};

// The saves that failed and have not succeeded since, so the user hears of each: WM_SAVEFAILED goes to
// the target when a file starts failing, and the end of the program asks for all that still fail.
// Any thread.
class CSaveProblems {
public:
    // Where WM_SAVEFAILED goes; none posts nothing.
    void SetTarget(IMessagePoster* poster, PostTarget target);
    // A save of `file` failed with errno `error` (EIO when the reason is not known).
    void Failed(SavedFile file, int error);
    // A save of `file` went through: it no longer fails.
    void Succeeded(SavedFile file);
    // The failures not told yet, each told from now on.
    std::vector<SaveProblem> TakeUntold();
    // Every file whose last save failed.
    std::vector<SaveProblem> Current();

private:
    struct Entry {
        int error = 0; // 0: not failing
        bool told = false;
    };

    std::mutex m_lock;
    std::array<Entry, kSavedFileCount> m_entries{};
    // Mirrors which entries fail, so a success costs no lock.
    std::atomic<uint32_t> m_failing{0};
    IMessagePoster* m_poster = nullptr;
    PostTarget m_target = kNoPostTarget;
};
