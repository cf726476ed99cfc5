#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/PreciseScore.h"
#include "engine/ports/EngineOwner.h"
#include "engine/ports/PairRecord.h"

#include <atomic>

class CDecoders;

// One per worker thread, built by that thread and used by it alone: the owner, the pool's stop flag, the
// thread's decoder set and the buffers reused from file to file.
struct ComparerContext {
    ComparerContext(const EngineOwner& jobOwner, const std::atomic<bool>& stopFlag, CDecoders& decoderSet)
        : owner(jobOwner), stop(stopFlag), decoders(decoderSet) {}
    ComparerContext(const ComparerContext&) = delete;
    ComparerContext& operator=(const ComparerContext&) = delete;

    bool IsStopping() const { return stop.load(std::memory_order_acquire); }

    EngineOwner owner;
    const std::atomic<bool>& stop;
    CDecoders& decoders;
    // Decoded 22050 Hz mono samples of the file being prepared.
    CAlignedVector samples;
    kes::PreciseWorkspace workspace;
    // Fingerprints prepared for one call only (peer searches, records not kept prepared).
    kes::PreparedFingerprint scratchX;
    kes::PreparedFingerprint scratchY;
    // The pair being reported; reused so that reporting allocates nothing once its texts fit.
    PairRecord pair;
};
