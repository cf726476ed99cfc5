#include "engine/pool/EngineJobs.h"

#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/pool/FolderScan.h"

namespace {

class EngineThreadJobs : public IThreadJobs {
public:
    EngineThreadJobs(const ComparerOwner& owner, const AnalyzerShared& analyzer, CDecoders& decoders,
                     IWorkSubmitter& pool)
        : m_pool(pool), m_comparer(owner, pool.StopFlag(), decoders), m_analyzer(analyzer, decoders) {}

    HResult ScanPath(const std::u16string& path, int32_t group, bool recurse, ScanMode mode) override {
        return ::ScanPath(m_pool, path, group, recurse, mode);
    }
    HResult ProcessFile(const std::u16string& path, int32_t group) override {
        return CComparer::ProcessFile(m_comparer, path, group);
    }
    HResult NetFind(int32_t userId, int32_t requestId, const std::vector<uint8_t>& bytes) override {
        return CComparer::NetFind(m_comparer, userId, requestId, bytes);
    }
    HResult NetInfo(const std::u16string& path) override { return CComparer::NetInfo(m_comparer, path); }
    HResult AnalyzeFile(const std::u16string& path) override { return CAnalyzer::Process(m_analyzer, path); }

private:
    IWorkSubmitter& m_pool;
    ComparerContext m_comparer;
    AnalyzerContext m_analyzer;
};

} // namespace

CEngineJobs::CEngineJobs(const ComparerOwner& owner, const AnalyzerShared& analyzer)
    : m_owner(owner), m_analyzer(analyzer) {}

std::unique_ptr<IThreadJobs> CEngineJobs::CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) {
    return std::make_unique<EngineThreadJobs>(m_owner, m_analyzer, decoders, pool);
}

void CEngineJobs::AddQueued(int32_t delta) {
    CComparer::AddQueued(delta);
}

void CEngineJobs::ReleaseCrashedHolds() {
    kes::comparer::GetState().tableLock.ReleaseThreadHolds();
}

void CEngineJobs::SkipFile(const char16_t* path) {
    CComparer::AppendSkip(path);
}
