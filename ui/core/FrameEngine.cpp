#include "ui/core/FrameEngine.h"

#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "platform/AppMessages.h"

CFrameEngine::CFrameEngine(CPairStore& results, CAnalysisStore& analysis, INetHooks* network)
    : m_results(results), m_analysis(analysis), m_owner{&results, this, network}, m_jobs(m_owner, m_analyzer),
      m_pool(m_jobs), m_poolState(m_pool) {
    kes::comparer::State& counters = kes::comparer::GetState();
    m_analyzer.view = &analysis;
    m_analyzer.statusPending = &m_statusPending;
    m_analyzer.queuedFiles = &counters.queuedCounter;
    m_analyzer.doneFiles = &counters.doneCounter;
    m_analyzer.stopping = &m_pool.StopFlag();
}

CFrameEngine::~CFrameEngine() {
    m_pool.Stop(nullptr);
}

void CFrameEngine::SetNotifyTarget(IMessagePoster* poster, PostTarget frame) {
    m_poster = poster;
    m_frame = frame;
    m_analyzer.poster = poster;
    m_analyzer.frame = frame;
    m_pool.SetNotifyTarget(poster, frame);
}

HResult CFrameEngine::AddThreads(int32_t count) {
    return m_pool.AddThreads(count);
}

int32_t CFrameEngine::StartScan(ScanKind kind, const std::vector<SelectedFolder>& folders) {
    if (kind == ScanKind::Compare) {
        CComparer::Reset(&m_owner);
    } else {
        kes::comparer::State& counters = kes::comparer::GetState();
        counters.queuedCounter.exchange(0);
        counters.doneCounter.exchange(0);
        m_analysis.Clear();
    }
    int32_t queued = 0;
    for (std::unique_ptr<WorkItem>& request : BuildScanRequests(folders, kind)) {
        if (m_pool.QueueRequest(request)) {
            ++queued;
        }
    }
    return queued;
}

void CFrameEngine::TogglePause() {
    if (m_pool.IsPaused()) {
        m_pool.Resume();
    } else {
        m_pool.Pause();
    }
}

void CFrameEngine::RequestStop() {
    m_pool.RequestStop();
}

PoolActivity CFrameEngine::Activity() const {
    return ClassifyPool(m_pool.IsStopping(), m_pool.GetBusyCount(), m_pool.IsPaused());
}

StatusCounts CFrameEngine::Counts() const {
    StatusCounts counts;
    counts.pairs = m_results.Count();
    counts.analysed = m_analysis.Count();
    counts.cache = CComparer::GetCacheCounter();
    counts.queued = CComparer::GetQueuedCounter();
    counts.done = CComparer::GetDoneCounter();
    return counts;
}

StateParticipants CFrameEngine::Participants() {
    return StateParticipants{&m_poolState, &m_comparerState, &m_results, &m_analysis};
}

void CFrameEngine::PostUpdateStatus() {
    if (m_poster != nullptr) {
        m_poster->Post(m_frame, WM_UPDATESTATUS, 0, 0);
    }
}
