/*
 * Connects the worker pool to the engine. CEngineJobs holds the shared comparer, analyzer,
 * counters and owner, and makes one EngineThreadJobs for each worker thread. That object pairs
 * those with the thread's own compare and analyze contexts and forwards each job kind to the
 * comparer, the analyzer or the folder scan. The crash-path calls go straight to the comparer.
 */
#include "engine/pool/EngineJobs.h"

#include "engine/analysis/Analyzer.h"
#include "engine/compare/Comparer.h"
#include "engine/pool/FolderScan.h"
#include "engine/ports/EngineCounters.h"

namespace {

class EngineThreadJobs : public IThreadJobs {
public:
    // Each thread builds its own contexts from the owner, the pool's stop flag and its own decoder
    // set, so no context is shared between threads.
    EngineThreadJobs(CComparer& comparer, CAnalyzer& analyzer, const EngineOwner& owner, CDecoders& decoders,
                     IWorkSubmitter& pool)
        : m_pool(pool), m_comparer(comparer), m_analyzer(analyzer),
          m_compareContext(owner, pool.StopFlag(), decoders),
          m_analyzeContext(owner, pool.StopFlag(), decoders) {}

    // The scan is given the pool itself, so every entry it finds is queued as a further job on the
    // same pool and stops with it.
    HResult ScanPath(const std::u16string& path, int32_t group, bool recurse, ScanMode mode) override {
        return ::ScanPath(m_pool, path, group, recurse, mode);
    }
    HResult ProcessFile(const std::u16string& path, int32_t group) override {
        return m_comparer.ProcessFile(m_compareContext, path, group);
    }
    HResult NetFind(int32_t userId, int32_t requestId, const std::vector<uint8_t>& bytes) override {
        return m_comparer.NetFind(m_compareContext, userId, requestId, bytes);
    }
    HResult NetInfo(const std::u16string& path) override {
        return m_comparer.NetInfo(m_compareContext, path);
    }
    HResult AnalyzeFile(const std::u16string& path) override {
        return m_analyzer.Process(m_analyzeContext, path);
    }

private:
    IWorkSubmitter& m_pool;
    CComparer& m_comparer;
    CAnalyzer& m_analyzer;
    ComparerContext m_compareContext;
    AnalyzerContext m_analyzeContext;
};

} // namespace

CEngineJobs::CEngineJobs(CComparer& comparer, CAnalyzer& analyzer, CEngineCounters& counters,
                         const EngineOwner& owner)
    : m_comparer(comparer), m_analyzer(analyzer), m_counters(counters), m_owner(owner) {}

// Called once for each worker thread; all threads share the comparer and analyzer, and only the
// decoders and contexts differ.
std::unique_ptr<IThreadJobs> CEngineJobs::CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) {
    return std::make_unique<EngineThreadJobs>(m_comparer, m_analyzer, m_owner, decoders, pool);
}

void CEngineJobs::AddQueued(int32_t delta) {
    m_counters.AddQueued(delta);
}

// The crash path runs on the crashed worker, so this gives back that thread's holds on the
// comparer's table lock.
void CEngineJobs::ReleaseCrashedHolds() {
    m_comparer.TableLock().ReleaseThreadHolds();
}

void CEngineJobs::SkipFile(const char16_t* path) {
    m_comparer.AppendSkip(path);
}
