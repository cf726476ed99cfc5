#pragma once

#include "engine/ports/WorkItem.h"

#include <atomic>
#include <memory>

// How a job reaches the pool that runs it: queue more work and see a stop request. CWorkers implements it;
// tests pass a fake. Any thread.
class IWorkSubmitter {
public:
    virtual ~IWorkSubmitter() = default;

    // True when the item was queued (moved out of `item`); false leaves it with the caller.
    virtual bool QueueRequest(std::unique_ptr<WorkItem>& item) = 0;
    // The stop state, polled by long jobs; stays valid as long as the pool.
    virtual const std::atomic<bool>& StopFlag() const = 0;

    bool IsStopping() const { return StopFlag().load(std::memory_order_acquire); }
};
