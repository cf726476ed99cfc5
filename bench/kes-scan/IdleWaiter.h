#pragma once

#include "engine/pool/Workers.h"
#include "platform/MessagePoster.h"

#include <condition_variable>
#include <mutex>

// Stands in for the main frame as the pool's notification target: wakes the waiting thread whenever the
// pool reports a change of its busy state.
class CIdleWaiter final : public IMessagePoster {
public:
    static constexpr PostTarget kTarget = 1;

    bool Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }

    // Returns once `pool` has nothing queued or running.
    void WaitIdle(const CWorkers& pool);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
