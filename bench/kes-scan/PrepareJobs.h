#pragma once

#include "engine/compare/ComparerContext.h"
#include "engine/pool/WorkHandlers.h"
#include "engine/ports/EngineOwner.h"

#include <atomic>

// The first pass of kes-scan: the folder jobs of the real engine, and for every file only the comparer's
// preparation (decoding and both fingerprints into the file table and the cache), without stamping it into
// the scan. The second pass then runs the real compare jobs over prepared records, so the two passes time
// preparing and comparing apart. The pool's other duties go to `engine`.
class CComparer;

class CPrepareJobs final : public IWorkHandlers {
public:
    CPrepareJobs(IWorkHandlers& engine, CComparer& comparer, const EngineOwner& owner, int32_t methods);

    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) override;
    void AddQueued(int32_t delta) override { m_engine.AddQueued(delta); }
    void ReleaseCrashedHolds() override { m_engine.ReleaseCrashedHolds(); }
    void SkipFile(const char16_t* path) override { m_engine.SkipFile(path); }

    // Files handed to the comparer, and those it prepared (decoded now or found in the cache).
    int32_t Files() const { return m_files.load(); }
    int32_t Prepared() const { return m_prepared.load(); }

private:
    friend class PrepareThreadJobs;

    IWorkHandlers& m_engine;
    CComparer& m_comparer;
    const EngineOwner& m_owner;
    const int32_t m_methods;
    std::atomic<int32_t> m_files{0};
    std::atomic<int32_t> m_prepared{0};
};
