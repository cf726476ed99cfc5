#pragma once

#include <atomic>
#include <cstdint>

// Posts the main frame's status refresh (WM_UPDATESTATUS, no parameters). Implemented above the engine on
// the posting interface; called from any thread; must not block.
class IStatusRefresh {
public:
    virtual ~IStatusRefresh() = default;
    virtual void PostUpdateStatus() = 0;
};

// Sets the frame's status-pending flag and posts a refresh only when the flag was clear, so a burst of
// producers posts once; the frame clears the flag after refreshing.
inline void RequestStatusRefresh(std::atomic<int32_t>& pending, IStatusRefresh* poster) {
    if (pending.exchange(1) == 0 && poster != nullptr) {
        poster->PostUpdateStatus();
    }
}
