#include "engine/Engine.h"

CEngine::CEngine(const EngineSetup& setup)
    : m_setup(setup), m_comparer(m_counters), m_analyzer(m_counters),
      m_jobs(m_comparer, m_analyzer, m_counters, m_owner), m_workers(m_jobs), m_stateWorkers(m_workers),
      m_stateComparer(m_comparer) {
    m_workers.SetNotifyTarget(setup.poster, setup.target);
}

CEngine::~CEngine() {
    Stop();
}

HResult CEngine::Init() {
    return m_comparer.Init();
}

void CEngine::SetNotifyTarget(PostTarget target) {
    m_setup.target = target;
    m_workers.SetNotifyTarget(m_setup.poster, target);
}

void CEngine::SetOwner(const EngineOwner& owner) {
    m_owner = owner;
}

void CEngine::LoadSettings() {
    m_comparer.LoadSettings();
}

EngineStartResult CEngine::Start() {
    EngineStartResult result;
    result.cache = m_comparer.LoadCache();
    // The lists are optional files: a missing one is an empty list.
    static_cast<void>(m_comparer.LoadSkips());
    static_cast<void>(m_comparer.LoadIgnores());
    static_cast<void>(m_analyzer.LoadIgnores());
    result.threads = m_workers.AddThreads(m_setup.threads);
    return result;
}

HResult CEngine::ResetCompare() {
    return m_comparer.Reset(&m_owner);
}

HResult CEngine::SaveLists() {
    const HResult compare = m_comparer.SaveIgnores();
    const HResult analysis = m_analyzer.SaveIgnores();
    return Failed(compare) ? compare : analysis;
}

StateParticipants CEngine::Participants(IStateResults* results, IStateAnalysis* analysis) {
    return StateParticipants{&m_stateWorkers, &m_stateComparer, results, analysis};
}

void CEngine::Stop() {
    m_workers.Stop(nullptr);
}
