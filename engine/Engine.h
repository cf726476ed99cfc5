#pragma once

#include "engine/ports/EngineCounters.h"
#include "engine/ports/EngineOwner.h"
#include "engine/ports/PathIgnores.h"
#include "engine/ports/ResultsEngine.h"
#include "engine/ports/SaveProblems.h"
#include "engine/ports/StateDamage.h"
#include "engine/ports/StateParticipants.h"
#include "engine/ports/StateSaving.h"
#include "engine/ports/WorkerPool.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <functional>
#include <memory>

// What an engine is built with. The settings store and the data folder (CConfig) and the plug-in registry
// (CExternals) are the process's own and must be set up before Start.
struct EngineSetup {
    // Where the worker pool posts WM_WORKERSTATE (the main frame); a null poster posts nothing. A target
    // not known yet is set later with SetNotifyTarget.
    IMessagePoster* poster = nullptr;
    PostTarget target = kNoPostTarget;
    // Worker threads that Start adds (and RestartWorkers); the program asks for DefaultWorkerThreads().
    int32_t threads = 1;
};

// Twice the processors online; 1 when that is unknown.
int32_t DefaultWorkerThreads();

// The results of Start's steps that the caller reports itself.
struct EngineStartResult {
    // LoadCache: a failure is the frame's "Can't open cache file" box; start goes on without the cache.
    HResult cache = S_OK;
    // AddThreads: a failure leaves the engine without workers.
    HResult threads = S_OK;
};

struct EngineParts;

// The engine as one object: the scan counters, the state file, the comparer (file table, ignore and skip
// sets, cache file), the analyzer (analysis ignore set), the job handlers, the worker pool and the state
// participants over them. The interface thread builds, starts, stops and destroys it. The layers above see
// its parts only through the ports it hands out; the parts themselves are in engine/EngineParts.h, for
// the engine's own tests and tools.
//
// Life:
//   1. construct with EngineSetup;
//   2. Init: the comparer's window tables (once; the program's "comparer init" step);
//   3. SetOwner: the interfaces the engine reports to; LoadSettings or the comparer's SetSettings;
//   4. Start, in this order: "cache.dat" into the file table, "skips.list", "ignores.list",
//      "ignores2.list", then the worker threads. Missing lists are normal and not reported;
//   5. work: queue through Pool(), read Counters(), restore with a CStateLoader over Participants();
//   6. stop, in this order: SaveLists ("ignores.list", then "ignores2.list"); then the pool, either through
//      a CStateSaver over Participants() (its thread stops the pool, handing unfinished work to
//      "state.dat", then saves the views and the compared files) or, without a saver, Stop();
//   7. destruction, in reverse order of the members: the pool (stopped without a saver if still running,
//      joining every worker), the handlers, the analyzer, the comparer (closes "cache.dat"), the state
//      file (commits an open write session), the counters. Every interface of the owner must outlive it.
class CEngine {
public:
    explicit CEngine(const EngineSetup& setup);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    HResult Init();
    // The window the pool notifies, when it exists only after the engine (the main frame); before Start.
    void SetNotifyTarget(PostTarget target);
    // Before Start: the jobs take their copy of the record when their thread starts.
    void SetOwner(const EngineOwner& owner);
    // The compare settings from the settings store ("CompareMethods" and the four sensitivities).
    void LoadSettings();
    // `onStep`, when given, hears each step's text as it begins and ends ("Loading cache...", "Loading
    // cache complete", ... "Adding worker threads complete"; no "complete" after a failure to add threads).
    EngineStartResult Start(const std::function<void(const char*)>& onStep = {});
    // Before a new scan: a pool that has no threads (it gave up on set-ups that kept crashing) gets
    // `threads` new ones. S_OK when the pool has threads afterwards.
    HResult RestartWorkers();
    // A new compare scan: clears the results, the counters and every stamp.
    HResult ResetCompare();
    // A new analysis: nothing queued, nothing done.
    void ResetAnalysis();
    // "ignores.list", then "ignores2.list"; the first failure is returned, both are written.
    HResult SaveLists();
    // The participants of a state save or load: the pool, the file table and the ignore lists of this
    // engine, with the views given. The engine must outlive the job.
    StateParticipants Participants(IStateResults* results, IStateAnalysis* analysis);
    // Stops the pool without a saver: queued work is dropped. Returns when every worker has ended.
    void Stop();
    // The working state saved on a thread of its own, with `results` and `analysis` as the views (either
    // may be null) and WM_JOBDONE through `notifier`. With `stopPool` the pool is stopped first and its
    // unfinished work kept (the end of the program); without, the pool runs on and its unfinished work is
    // written as it stands (the end of a scan, or while a long one runs). Null when the thread cannot start;
    // with `stopPool` the pool is then stopped all the same.
    std::unique_ptr<IStateJob> StartSave(IStateResults* results, IStateAnalysis* analysis,
                                         IMessagePoster* notifier, bool stopPool);
    // The working state loaded on a thread of its own: work requests into the pool, pairs and results into
    // the views; damage found goes to LoadDamage. Null when the thread cannot start.
    std::unique_ptr<IStateJob> StartLoad(IStateResults* results, IStateAnalysis* analysis,
                                         IMessagePoster* notifier);

    // The file table and the cache file emptied (the options' "Clear cache").
    HResult ClearCache();

    IWorkerPool& Pool();
    // What the results actions ask of the comparer.
    IResultsEngine& ResultsEngine();
    // The analysis ignore set, as the analysis view adds to it.
    IPathIgnores& AnalysisIgnores();
    const CEngineCounters& Counters() const;
    const EngineOwner& Owner() const;
    // The saves of the user's data that failed: told to the notify target (WM_SAVEFAILED) as they start
    // failing, and asked for again at the end.
    CSaveProblems& SaveProblems();
    // What the last load of the working state found damaged, for the user to hear of once.
    CStateDamageReport& LoadDamage();

private:
    friend EngineParts& PartsOf(CEngine& engine);

    EngineSetup m_setup;
    std::unique_ptr<EngineParts> m_parts;
};
