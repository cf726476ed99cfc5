#pragma once

#include <cstddef>
#include <cstdint>

// The test binary that links AllocationProbe.cpp gets its own aligned_alloc, which the engine's vectors
// allocate through. While a probe lives, the calling thread's aligned allocations are counted and one of
// them can be made to fail, so paths that must allocate nothing, or must survive running out of memory,
// can be checked. Other threads are not affected.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Aligned allocations of the calling thread since the probe was made.
    int64_t Count() const;
    // The nth (1 = the next) later allocation of exactly `bytes` on this thread returns null.
    void FailNth(size_t bytes, int nth);
};
