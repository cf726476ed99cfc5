#pragma once

#include "engine/Engine.h"
#include "engine/analysis/Analyzer.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerResultsEngine.h"
#include "engine/pool/EngineJobs.h"
#include "engine/pool/Workers.h"
#include "engine/state/FolderProof.h"
#include "engine/state/StateComparer.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateIgnores.h"
#include "engine/state/WorkersState.h"

// The parts of a CEngine, for the engine's own tests and tools that drive one part directly. Above the
// engine nothing includes this: the program sees the ports that CEngine hands out. Destroyed in reverse
// order of the members, after the engine has stopped the pool.
struct EngineParts {
    EngineParts()
        : comparer(counters), analyzer(counters), jobs(comparer, analyzer, counters, owner), workers(jobs),
          stateWorkers(workers), stateComparer(comparer), stateIgnores(comparer, analyzer.Ignores()),
          resultsEngine(comparer) {
        comparer.ReportSavesTo(&saveProblems);
        analyzer.ReportSavesTo(&saveProblems);
    }

    // What the jobs report to; they take their copy when their thread starts.
    EngineOwner owner;
    CEngineCounters counters;
    CSaveProblems saveProblems;
    CStateDamageReport loadDamage;
    CFolderDoubts folderDoubts;
    CStateFile stateFile;
    CComparer comparer;
    CAnalyzer analyzer;
    CEngineJobs jobs;
    CWorkers workers;
    CWorkersState stateWorkers;
    CStateComparer stateComparer;
    CStateIgnores stateIgnores;
    CComparerResultsEngine resultsEngine;
};

EngineParts& PartsOf(CEngine& engine);
