#pragma once

#include "platform/AppMessages.h"
#include "platform/MessagePoster.h"

#include <atomic>
#include <cstdint>

// Sets the main frame's status-pending flag and posts WM_UPDATESTATUS to it only when the flag was clear,
// so a burst of producers posts once; the frame clears the flag after refreshing. Any thread.
inline void RequestStatusRefresh(std::atomic<int32_t>& pending, IMessagePoster* poster, PostTarget frame) {
    if (pending.exchange(1) == 0 && poster != nullptr) {
        poster->Post(frame, WM_UPDATESTATUS, 0, 0);
    }
}
