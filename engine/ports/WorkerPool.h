#pragma once

#include "engine/ports/WorkSubmitter.h"

#include <cstdint>
#include <string>

// The engine's worker pool as the layers above drive and watch it: the main frame's Pause, Resume and Stop
// commands, the counts behind its commands and status, and what it needs to know at the end of a scan and
// of the program. CWorkers implements it. Any thread.
class IWorkerPool : public IWorkSubmitter {
public:
    // Paused workers block at the start of their next item; a stop request drops (or saves) every item
    // until the pool is idle again, and does nothing to an idle pool.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void RequestStop() = 0;
    virtual bool IsPaused() const = 0;

    virtual int32_t GetThreadCount() const = 0;
    // Items queued or running.
    virtual int32_t GetBusyCount() const = 0;
    // Workers standing at the pause with an item in hand.
    virtual int32_t GetHeldCount() const = 0;
    // Threads given up inside a decoder call that may still be running: the plug-ins must stay loaded.
    virtual int32_t GetAbandonedCount() const = 0;
    // Scan and analysis items queued so far (peer searches not counted): when the pool is idle and this
    // changed, a scan has ended since the owner last looked, however quickly it ran.
    virtual int64_t GetScanItemsQueued() const = 0;
    // True once the pool gave up replacing threads whose set-up failed; `decoder` gets the decoder that was
    // being made when the last set-up crashed (empty when none was).
    virtual bool HasGivenUp(std::u16string* decoder = nullptr) const = 0;
};
