/*
 * Gives each pool thread a job set that walks folders as the engine does but, for every file, only
 * runs the comparer's preparation with the shared method mask, counting in the shared atomics each
 * file handed over and each one that returned S_OK. The network and analysis jobs answer
 * E_NOTIMPL. CreateThreadJobs builds one set per thread, bound to that thread's decoders and to
 * the pool's stop flag through its ComparerContext.
 */
#include "bench/kes-scan/PrepareJobs.h"

#include "engine/compare/Comparer.h"
#include "engine/pool/FolderScan.h"

class PrepareThreadJobs final : public IThreadJobs {
public:
    PrepareThreadJobs(CPrepareJobs& shared, CDecoders& decoders, IWorkSubmitter& pool)
        : m_shared(shared), m_pool(pool), m_context(shared.m_owner, pool.StopFlag(), decoders) {}

    HResult ScanPath(const std::u16string& path, int32_t group, bool recurse, ScanMode mode) override {
        return ::ScanPath(m_pool, path, group, recurse, mode);
    }
    HResult ProcessFile(const std::u16string& path, int32_t group) override {
        // Counted before preparing, so a file whose preparation fails still counts among the
        // files.
        m_shared.m_files.fetch_add(1);
        const HResult hr = m_shared.m_comparer.PrepareFile(m_context, path, group, m_shared.m_methods, false);
        // Only S_OK counts as prepared; any other result, a success code included, counts as a
        // handed-over file alone.
        if (hr == S_OK) {
            m_shared.m_prepared.fetch_add(1);
        }
        return hr;
    }
    HResult NetFind(int32_t, int32_t, const std::vector<uint8_t>&) override { return E_NOTIMPL; }
    HResult NetInfo(const std::u16string&) override { return E_NOTIMPL; }
    HResult AnalyzeFile(const std::u16string&) override { return E_NOTIMPL; }

private:
    CPrepareJobs& m_shared;
    IWorkSubmitter& m_pool;
    ComparerContext m_context;
};

CPrepareJobs::CPrepareJobs(IWorkHandlers& engine, CComparer& comparer, const EngineOwner& owner,
                           int32_t methods)
    : m_engine(engine), m_comparer(comparer), m_owner(owner), m_methods(methods) {}

std::unique_ptr<IThreadJobs> CPrepareJobs::CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) {
    return std::make_unique<PrepareThreadJobs>(*this, decoders, pool);
}
