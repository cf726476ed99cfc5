/*
 * Implements CEngine as a thin front over the EngineParts it owns: each method forwards to one or
 * more parts, and m_setup keeps the poster, target and thread count used again by RestartWorkers
 * and SetNotifyTarget. Start runs its loading steps in a fixed order and reports each through the
 * optional callback. State jobs share m_parts->folderDoubts: a loader keeps doubts there and a
 * later saver carries them on.
 */
#include "engine/Engine.h"

#include "engine/EngineParts.h"
#include "engine/state/StateJob.h"

#include <unistd.h>

// Twice the online processor count, so 8 processors give 16 threads; sysconf returns -1 when the
// count is unknown, which falls back to 1.
int32_t DefaultWorkerThreads() {
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<int32_t>(2 * processors) : 1;
}

EngineParts& PartsOf(CEngine& engine) {
    return *engine.m_parts;
}

// The pool and the save-problem list get the poster and target right away; a target still unknown
// here is set later through SetNotifyTarget.
CEngine::CEngine(const EngineSetup& setup) : m_setup(setup), m_parts(std::make_unique<EngineParts>()) {
    m_parts->workers.SetNotifyTarget(setup.poster, setup.target);
    m_parts->saveProblems.SetTarget(setup.poster, setup.target);
}

// Stopping here ends and joins every worker before the parts are destroyed, even when no saver
// stopped the pool.
CEngine::~CEngine() {
    Stop();
}

HResult CEngine::Init() {
    return m_parts->comparer.Init();
}

void CEngine::SetNotifyTarget(PostTarget target) {
    // The target is also kept in m_setup, so the stored setup matches what the parts were last
    // given.
    m_setup.target = target;
    m_parts->workers.SetNotifyTarget(m_setup.poster, target);
    m_parts->saveProblems.SetTarget(m_setup.poster, target);
}

void CEngine::SetOwner(const EngineOwner& owner) {
    m_parts->owner = owner;
}

void CEngine::LoadSettings() {
    m_parts->comparer.LoadSettings();
}

EngineStartResult CEngine::Start(const std::function<void(const char*)>& onStep) {
    const auto step = [&onStep](const char* text) {
        if (onStep) {
            onStep(text);
        }
    };
    EngineStartResult result;
    step("Loading cache...");
    result.cache = m_parts->comparer.LoadCache();
    step("Loading cache complete");
    // The lists are optional files: a missing one is an empty list.
    step("Loading skips...");
    // The load results are dropped on purpose, since a missing list file is normal and is not
    // reported.
    static_cast<void>(m_parts->comparer.LoadSkips());
    step("Loading skips complete");
    step("Loading ignores...");
    static_cast<void>(m_parts->comparer.LoadIgnores());
    static_cast<void>(m_parts->analyzer.LoadIgnores());
    step("Loading ignores complete");
    step("Adding worker threads...");
    result.threads = m_parts->workers.AddThreads(m_setup.threads);
    // "complete" is reported only when threads were added; the failure itself goes back in
    // result.threads.
    if (Succeeded(result.threads)) {
        step("Adding worker threads complete");
    }
    return result;
}

HResult CEngine::RestartWorkers() {
    return m_parts->workers.Restart(m_setup.threads);
}

HResult CEngine::ResetCompare() {
    return m_parts->comparer.Reset(&m_parts->owner);
}

void CEngine::ResetAnalysis() {
    m_parts->counters.ResetScan();
}

HResult CEngine::SaveLists() {
    const HResult compare = m_parts->comparer.SaveIgnores();
    const HResult analysis = m_parts->analyzer.SaveIgnores();
    // Both lists are always written; a compare failure takes precedence over the analysis result.
    return Failed(compare) ? compare : analysis;
}

StateParticipants CEngine::Participants(IStateResults* results, IStateAnalysis* analysis) {
    return StateParticipants{&m_parts->stateWorkers, &m_parts->stateComparer, results, analysis,
                             &m_parts->stateIgnores};
}

void CEngine::Stop() {
    m_parts->workers.Stop(nullptr);
}

std::unique_ptr<IStateJob> CEngine::StartSave(IStateResults* results, IStateAnalysis* analysis,
                                              IMessagePoster* notifier, bool stopPool) {
    auto saver = std::make_unique<CStateSaver>(m_parts->stateFile, Participants(results, analysis), notifier);
    // Save failures go to saveProblems, and doubts kept by an earlier load are carried into the
    // save.
    saver->ReportTo(&m_parts->saveProblems);
    saver->CarryDoubtsFrom(&m_parts->folderDoubts);
    // Without stopPool the pool keeps running and its unfinished work is written as it stands.
    if (!stopPool) {
        saver->WhilePoolRuns();
    }
    if (Failed(saver->Start())) {
        // With stopPool, the pool is stopped even though the saver never started.
        if (stopPool) {
            Stop();
        }
        return nullptr;
    }
    return saver;
}

std::unique_ptr<IStateJob> CEngine::StartLoad(IStateResults* results, IStateAnalysis* analysis,
                                              IMessagePoster* notifier) {
    auto loader =
        std::make_unique<CStateLoader>(m_parts->stateFile, Participants(results, analysis), notifier);
    loader->ReportTo(&m_parts->loadDamage);
    // The loader fills folderDoubts, which a later StartSave reads through CarryDoubtsFrom.
    loader->KeepDoubtsIn(&m_parts->folderDoubts);
    if (Failed(loader->Start())) {
        return nullptr;
    }
    return loader;
}

HResult CEngine::ClearCache() {
    return m_parts->comparer.ClearCache();
}

IWorkerPool& CEngine::Pool() {
    return m_parts->workers;
}

IResultsEngine& CEngine::ResultsEngine() {
    return m_parts->resultsEngine;
}

IPathIgnores& CEngine::AnalysisIgnores() {
    return m_parts->analyzer.Ignores();
}

const CEngineCounters& CEngine::Counters() const {
    return m_parts->counters;
}

const EngineOwner& CEngine::Owner() const {
    return m_parts->owner;
}

CSaveProblems& CEngine::SaveProblems() {
    return m_parts->saveProblems;
}

CStateDamageReport& CEngine::LoadDamage() {
    return m_parts->loadDamage;
}
