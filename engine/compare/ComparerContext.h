#pragma once

#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/PreciseScore.h"

#include <atomic>

class CDecoders;
class IResultsSink;
class IStatusNotifier;
class INetHooks;

// What the comparer reaches above itself: the main frame's results view, status refresh and network
// node. Any of them may be null (nothing is reported there). Owned by the main frame; outlives every job.
struct ComparerOwner {
    IResultsSink* results = nullptr;
    IStatusNotifier* status = nullptr;
    INetHooks* network = nullptr;
};

// One per worker thread, built by that thread and used by it alone: the owner, the pool's stop flag, the
// thread's decoder set and the buffers reused from file to file.
struct ComparerContext {
    ComparerContext(const ComparerOwner& jobOwner, const std::atomic<bool>& stopFlag, CDecoders& decoderSet)
        : owner(jobOwner), stop(stopFlag), decoders(decoderSet) {}
    ComparerContext(const ComparerContext&) = delete;
    ComparerContext& operator=(const ComparerContext&) = delete;

    bool IsStopping() const { return stop.load(std::memory_order_acquire); }

    ComparerOwner owner;
    const std::atomic<bool>& stop;
    CDecoders& decoders;
    // Decoded 22050 Hz mono samples of the file being prepared.
    CAlignedVector samples;
    kes::PreciseWorkspace workspace;
    // Fingerprints prepared for one call only (peer searches, records not kept prepared).
    kes::PreparedFingerprint scratchX;
    kes::PreparedFingerprint scratchY;
};
