#include "engine/Engine.h"

#include "engine/state/StateJob.h"

CEngine::CEngine(const EngineSetup& setup)
    : m_setup(setup), m_comparer(m_counters), m_analyzer(m_counters),
      m_jobs(m_comparer, m_analyzer, m_counters, m_owner), m_workers(m_jobs), m_stateWorkers(m_workers),
      m_stateComparer(m_comparer) {
    m_workers.SetNotifyTarget(setup.poster, setup.target);
    m_saveProblems.SetTarget(setup.poster, setup.target);
    m_comparer.ReportSavesTo(&m_saveProblems);
    m_analyzer.ReportSavesTo(&m_saveProblems);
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
    m_saveProblems.SetTarget(m_setup.poster, target);
}

void CEngine::SetOwner(const EngineOwner& owner) {
    m_owner = owner;
}

void CEngine::LoadSettings() {
    m_comparer.LoadSettings();
}

EngineStartResult CEngine::Start(const std::function<void(const char*)>& onStep) {
    const auto step = [&onStep](const char* text) {
        if (onStep) {
            onStep(text);
        }
    };
    EngineStartResult result;
    step("Loading cache...");
    result.cache = m_comparer.LoadCache();
    step("Loading cache complete");
    // The lists are optional files: a missing one is an empty list.
    step("Loading skips...");
    static_cast<void>(m_comparer.LoadSkips());
    step("Loading skips complete");
    step("Loading ignores...");
    static_cast<void>(m_comparer.LoadIgnores());
    static_cast<void>(m_analyzer.LoadIgnores());
    step("Loading ignores complete");
    step("Adding worker threads...");
    result.threads = m_workers.AddThreads(m_setup.threads);
    if (Succeeded(result.threads)) {
        step("Adding worker threads complete");
    }
    return result;
}

HResult CEngine::RestartWorkers() {
    return m_workers.Restart(m_setup.threads);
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

std::unique_ptr<IStateJob> CEngine::StartSave(IStateResults* results, IStateAnalysis* analysis,
                                              IMessagePoster* notifier, bool stopPool) {
    StateParticipants participants = Participants(results, analysis);
    if (!stopPool) {
        participants.workers = nullptr;
    }
    auto saver = std::make_unique<CStateSaver>(m_stateFile, participants, notifier);
    saver->ReportTo(&m_saveProblems);
    if (Failed(saver->Start())) {
        if (stopPool) {
            Stop();
        }
        return nullptr;
    }
    return saver;
}

std::unique_ptr<IStateJob> CEngine::StartLoad(IStateResults* results, IStateAnalysis* analysis,
                                              IMessagePoster* notifier) {
    auto loader = std::make_unique<CStateLoader>(m_stateFile, Participants(results, analysis), notifier);
    if (Failed(loader->Start())) {
        return nullptr;
    }
    return loader;
}
