#pragma once

#include "engine/Engine.h"
#include "engine/ports/StatusNotifier.h"
#include "ui/core/ProgressModel.h"
#include "ui/core/ScanCommands.h"
#include "ui/core/ScanRequests.h"
#include "ui/core/StatusTexts.h"
#include "ui/core/WorkingState.h"
#include "ui/core/analysis/AnalysisModel.h"
#include "ui/core/results/ResultsModel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class INetHooks;

// The engine as the main frame drives it: the scan commands, the counters of the status bar, the
// frame's status refresh and the saves and loads of the working state, over the program's engine with
// the frame's result stores and network as its owner. The frame owns this object; its destruction waits
// for a background save, stops the pool without a saver and takes the frame's interfaces back from the
// engine. Interface thread,
// except the status notifier, which workers call.
class CFrameEngine final : public IStatusNotifier {
public:
    CFrameEngine(CEngine& engine, CResultsModel& results, CAnalysisModel& analysis, INetHooks* network);
    ~CFrameEngine() override;
    CFrameEngine(const CFrameEngine&) = delete;
    CFrameEngine& operator=(const CFrameEngine&) = delete;

    // Where WM_WORKERSTATE and WM_UPDATESTATUS go. Before the engine's Start.
    void SetNotifyTarget(IMessagePoster* poster, PostTarget frame);
    CEngine& Engine() { return m_engine; }

    // Queues one request per folder: a compare scan starts the comparer afresh, an analysis clears the
    // analysis results and the counters first. A pool that gave up on its threads gets new ones first.
    // Returns how many requests the pool took.
    int32_t StartScan(ScanKind kind, const std::vector<SelectedFolder>& folders);
    // Pauses a running pool, resumes a paused one.
    void TogglePause();
    void RequestStop();
    PoolActivity Activity();
    // The status bar's progress: full once a scan has finished, what was done of what was queued while it
    // runs and after the user stopped it.
    ProgressLook Progress();
    // Stops the pool and joins its threads; what was queued is dropped.
    void StopWithoutSaver() { m_engine.Stop(); }

    // Pairs, analysed files and the engine's counters, read without locks.
    StatusCounts Counts() const;
    // The working state over both stores: saved at the end of the program (the pool stopped first, its
    // unfinished work kept) or loaded at its start. Null when the job's thread cannot start (a save has
    // stopped the pool then).
    std::unique_ptr<IStateJob> StartSave(IMessagePoster* notifier);
    std::unique_ptr<IStateJob> StartLoad(IMessagePoster* notifier);
    // The end of a scan: the state written in the background, so the scan's results outlive a killed
    // program. A save still running is waited for first.
    void SaveInBackground();
    // While the pool stays busy: what the scan found, and the work it has still to do, is written in the
    // background once it has waited CBusySaveSchedule's interval, without waiting for the pool. Nothing when
    // a background save still runs (the next call tries again). The frame calls it on its timer while a scan
    // runs.
    void SaveWhileBusy();
    // Returns once no background save runs. Before a new scan, a load and the save at the end.
    void WaitForBackgroundSave();
    // The steady clock in milliseconds that SaveWhileBusy reads; tests move their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    std::atomic<int32_t>& StatusPendingFlag() override { return m_statusPending; }
    void PostUpdateStatus() override;

private:
    CEngine& m_engine;
    CResultsModel& m_results;
    CAnalysisModel& m_analysis;
    IMessagePoster* m_poster = nullptr;
    PostTarget m_frame = kNoPostTarget;
    std::atomic<int32_t> m_statusPending{0};
    std::unique_ptr<IStateJob> m_backgroundSave;
    CBusySaveSchedule m_busySaves;
    std::function<int64_t()> m_clock;
    // The user stopped the last scan before its end.
    bool m_stopped = false;
};
