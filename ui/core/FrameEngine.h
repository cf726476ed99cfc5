#pragma once

#include "engine/analysis/Analyzer.h"
#include "engine/compare/ComparerContext.h"
#include "engine/pool/EngineJobs.h"
#include "engine/pool/Workers.h"
#include "engine/ports/StateParticipants.h"
#include "engine/ports/StatusNotifier.h"
#include "engine/state/StateComparer.h"
#include "engine/state/WorkersState.h"
#include "ui/core/ResultStores.h"
#include "ui/core/ScanCommands.h"
#include "ui/core/ScanRequests.h"
#include "ui/core/StatusTexts.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The engine as the main frame drives it: the worker pool with its jobs, the scan commands, the
// counters of the status bar and the participants of a state save or load. The frame owns it; it
// lives exactly as long as the frame object, and its destruction stops the pool without a saver.
// Interface thread, except the status notifier, which workers call.
class CFrameEngine final : public IStatusNotifier {
public:
    CFrameEngine(CPairStore& results, CAnalysisStore& analysis, INetHooks* network);
    ~CFrameEngine() override;
    CFrameEngine(const CFrameEngine&) = delete;
    CFrameEngine& operator=(const CFrameEngine&) = delete;

    // Where WM_WORKERSTATE and WM_UPDATESTATUS go. Before AddThreads.
    void SetNotifyTarget(IMessagePoster* poster, PostTarget frame);
    HResult AddThreads(int32_t count);

    // Queues one request per folder: a compare scan starts the comparer afresh, an analysis clears the
    // analysis results and the counters first. Returns how many requests the pool took.
    int32_t StartScan(ScanKind kind, const std::vector<SelectedFolder>& folders);
    // Pauses a running pool, resumes a paused one.
    void TogglePause();
    void RequestStop();
    PoolActivity Activity() const;
    // Stops the pool and joins its threads; what was queued is dropped.
    void StopWithoutSaver() { m_pool.Stop(nullptr); }

    // Pairs, analysed files and the engine's counters, read without locks.
    StatusCounts Counts() const;
    // The pool, the file table and both stores, for the state saver and loader.
    StateParticipants Participants();

    std::atomic<int32_t>& StatusPendingFlag() override { return m_statusPending; }
    void PostUpdateStatus() override;

private:
    CPairStore& m_results;
    CAnalysisStore& m_analysis;
    IMessagePoster* m_poster = nullptr;
    PostTarget m_frame = kNoPostTarget;
    std::atomic<int32_t> m_statusPending{0};

    ComparerOwner m_owner;
    AnalyzerShared m_analyzer;
    CEngineJobs m_jobs;
    CWorkers m_pool;
    CWorkersState m_poolState;
    CStateComparer m_comparerState;
};
