#pragma once

#include <atomic>
#include <cstdint>

// The main frame's status refresh, as seen by workers. The frame owns the status-pending flag (0 or 1);
// producers set it to 1 and post only when it was 0, and the frame clears it after refreshing, so a
// burst of finished files costs one refresh.
//
// Threads: both calls may come from any thread at once. PostUpdateStatus must not block and must not
// call back into the engine; it posts WM_UPDATESTATUS (wParam 0, lParam 0) to the main frame, and a post
// to a frame that is gone is dropped.
class IStatusNotifier {
public:
    virtual ~IStatusNotifier() = default;

    virtual std::atomic<int32_t>& StatusPendingFlag() = 0;
    virtual void PostUpdateStatus() = 0;
};

// Sets the flag and posts when it was clear; nothing without a notifier.
inline void RequestStatusRefresh(IStatusNotifier* notifier) {
    if (notifier != nullptr && notifier->StatusPendingFlag().exchange(1, std::memory_order_acq_rel) == 0) {
        notifier->PostUpdateStatus();
    }
}
