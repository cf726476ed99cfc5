#pragma once

#include "engine/ports/AnalysisResult.h"
#include "platform/ResultCodes.h"

// Where the analyzer hands its records: the analysis view implements it. Called from any worker thread at
// once; the implementation copies the record into its own queue under its lock (taken only to append)
// and wakes the interface thread when the queue turns non-empty. Returns 0.
class IAnalysisSink {
public:
    virtual ~IAnalysisSink() = default;
    virtual HResult AddResult(const AnalysisResult& record) = 0;
};
