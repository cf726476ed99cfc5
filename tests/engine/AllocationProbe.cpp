#include "tests/engine/AllocationProbe.h"

#include <cstdlib>

namespace {

// Plain data, so reading it inside the allocator needs no initialisation of its own.
struct ProbeState {
    bool active;
    int64_t count;
    size_t failBytes;
    int failIn;
};

thread_local ProbeState t_probe;

} // namespace

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
    ProbeState& probe = t_probe;
    if (probe.active) {
        ++probe.count;
        if (probe.failIn > 0 && size == probe.failBytes && --probe.failIn == 0) {
            return nullptr;
        }
    }
    // posix_memalign pairs with free as aligned_alloc does, also under a sanitizer's allocator.
    void* block = nullptr;
    return ::posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

AllocationProbe::AllocationProbe() {
    t_probe = ProbeState{true, 0, 0, 0};
}

AllocationProbe::~AllocationProbe() {
    t_probe = ProbeState{};
}

int64_t AllocationProbe::Count() const {
    return t_probe.count;
}

void AllocationProbe::FailNth(size_t bytes, int nth) {
    t_probe.failBytes = bytes;
    t_probe.failIn = nth;
}
