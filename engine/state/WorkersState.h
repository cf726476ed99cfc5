#pragma once

#include "engine/pool/Workers.h"
#include "engine/ports/StateParticipants.h"

// The worker pool as the state saver and loader see it: Stop hands unfinished work to the saver, and
// restored requests are queued as work items.
class CWorkersState : public IStateWorkers {
public:
    explicit CWorkersState(CWorkers& workers) : m_workers(workers) {}

    void Stop(CStateSaver* saver) override;
    void HurryStop() override { m_workers.HurryStop(); }
    void SaveUnfinished(CStateSaver& saver) override;
    bool QueueRequest(const StateWorkItem& item) override;

private:
    CWorkers& m_workers;
};
