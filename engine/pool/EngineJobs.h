#pragma once

#include "engine/analysis/Analyzer.h"
#include "engine/compare/ComparerContext.h"
#include "engine/pool/WorkHandlers.h"

// The worker pool's jobs over the real engine: the comparer for compare files and peer searches, the
// folder scan for folder kinds, the analyzer for analysis files. `owner` and `analyzer` belong to the main
// frame and must outlive the pool; `analyzer.stopping` should be the pool's stop flag.
class CEngineJobs : public IWorkHandlers {
public:
    CEngineJobs(const ComparerOwner& owner, const AnalyzerShared& analyzer);

    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) override;
    void AddQueued(int32_t delta) override;
    void ReleaseCrashedHolds() override;
    void SkipFile(const char16_t* path) override;

private:
    const ComparerOwner& m_owner;
    const AnalyzerShared& m_analyzer;
};
