/*
 * Wraps the engine for the main frame: it registers the frame's stores, itself as status notifier
 * and the network as the engine's owner, turns scan commands into pool requests and engine
 * counters into status-bar figures. At most one background save is held at a time. StartScan,
 * StartSave, StartLoad and SaveInBackground all wait for it first, because they touch the stores
 * it reads.
 */
#include "ui/core/FrameEngine.h"

#include "platform/AppMessages.h"

#include <chrono>

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CFrameEngine::CFrameEngine(CEngine& engine, CResultsModel& results, CAnalysisModel& analysis,
                           INetHooks* network)
    : m_engine(engine), m_results(results), m_analysis(analysis), m_clock(SteadyMs) {
    m_engine.SetOwner(EngineOwner{&results, &analysis, this, network});
}

CFrameEngine::~CFrameEngine() {
    // The save is waited for before the pool stops, and the owner is cleared last so the engine
    // keeps no pointers into this object.
    WaitForBackgroundSave();
    m_engine.Stop();
    m_engine.SetOwner(EngineOwner{});
}

void CFrameEngine::SetNotifyTarget(IMessagePoster* poster, PostTarget frame) {
    m_poster = poster;
    m_frame = frame;
    m_engine.SetNotifyTarget(frame);
}

int32_t CFrameEngine::StartScan(ScanKind kind, const std::vector<SelectedFolder>& folders) {
    // A new scan clears the stores that a background save may still be reading.
    WaitForBackgroundSave();
    static_cast<void>(m_engine.RestartWorkers());
    m_stopped = false;
    if (kind == ScanKind::Compare) {
        m_engine.ResetCompare();
    } else {
        m_engine.ResetAnalysis();
        m_analysis.Clear();
    }
    int32_t queued = 0;
    // A request the pool refuses is dropped and not counted.
    for (std::unique_ptr<WorkItem>& request : BuildScanRequests(folders, kind)) {
        if (m_engine.Pool().QueueRequest(request)) {
            ++queued;
        }
    }
    return queued;
}

void CFrameEngine::TogglePause() {
    IWorkerPool& pool = m_engine.Pool();
    if (pool.IsPaused()) {
        pool.Resume();
    } else {
        pool.Pause();
    }
}

void CFrameEngine::RequestStop() {
    // A late Stop on an idle pool leaves the last scan as it ended.
    if (Activity() != PoolActivity::Idle) {
        m_stopped = true;
    }
    m_engine.Pool().RequestStop();
}

ProgressLook CFrameEngine::Progress() {
    const StatusCounts counts = Counts();
    // The finished flag holds only when the pool is idle and the user did not stop it, so a
    // stopped scan keeps showing done out of queued.
    return ProgressFor(counts.done, counts.queued, Activity() == PoolActivity::Idle && !m_stopped);
}

PoolActivity CFrameEngine::Activity() {
    const IWorkerPool& pool = m_engine.Pool();
    return ClassifyPool(pool.IsStopping(), pool.GetBusyCount(), pool.IsPaused());
}

StatusCounts CFrameEngine::Counts() const {
    const CEngineCounters& counters = m_engine.Counters();
    StatusCounts counts;
    counts.pairs = static_cast<int32_t>(m_results.PairCount());
    counts.analysed = m_analysis.RowCount();
    counts.cache = counters.CacheSize();
    counts.queued = counters.Queued();
    counts.done = counters.Done();
    return counts;
}

void CFrameEngine::PostUpdateStatus() {
    if (m_poster != nullptr) {
        m_poster->Post(m_frame, WM_UPDATESTATUS, 0, 0);
    }
}

std::unique_ptr<IStateJob> CFrameEngine::StartSave(IMessagePoster* notifier) {
    WaitForBackgroundSave();
    return m_engine.StartSave(&m_results, &m_analysis, notifier, true);
}

std::unique_ptr<IStateJob> CFrameEngine::StartLoad(IMessagePoster* notifier) {
    WaitForBackgroundSave();
    return m_engine.StartLoad(&m_results, &m_analysis, notifier);
}

void CFrameEngine::SaveInBackground() {
    WaitForBackgroundSave();
    // The schedule is given the counts of this save before it starts.
    m_busySaves.Saved(Counts());
    // No notifier is passed, so nothing is posted when this save ends; SaveWhileBusy and
    // WaitForBackgroundSave look at the job itself.
    m_backgroundSave = m_engine.StartSave(&m_results, &m_analysis, nullptr, false);
}

void CFrameEngine::SaveWhileBusy() {
    // Due is asked first with the current clock and counts; a save that is not due, or a previous
    // one still running, leaves this call doing nothing.
    if (!m_busySaves.Due(m_clock(), Counts()) || (m_backgroundSave && !m_backgroundSave->IsDone())) {
        return;
    }
    SaveInBackground();
}

void CFrameEngine::WaitForBackgroundSave() {
    if (m_backgroundSave) {
        m_backgroundSave->Wait();
        // Resetting makes later waits return at once.
        m_backgroundSave.reset();
    }
}
