#pragma once

#include "engine/pool/WorkHandlers.h"
#include "engine/ports/EngineOwner.h"

class CAnalyzer;
class CComparer;
class CEngineCounters;

// The worker pool's jobs over the real engine: the comparer for compare files and peer searches, the
// folder scan for folder kinds, the analyzer for analysis files. Everything it is given must outlive the
// pool that runs it.
class CEngineJobs : public IWorkHandlers {
public:
    CEngineJobs(CComparer& comparer, CAnalyzer& analyzer, CEngineCounters& counters,
                const EngineOwner& owner);

    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) override;
    void AddQueued(int32_t delta) override;
    void ReleaseCrashedHolds() override;
    void SkipFile(const char16_t* path) override;

private:
    CComparer& m_comparer;
    CAnalyzer& m_analyzer;
    CEngineCounters& m_counters;
    const EngineOwner& m_owner;
};
