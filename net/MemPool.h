#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// The untyped pool behind MemPool: elements of one size carved from 64 KiB blocks of system memory, a free
// list threaded through the first word of each free element, one lock for the list. Only blocks whose
// elements are all free go back to the system: all of them in ReleaseAll (network shutdown and
// destruction), and on a free that leaves far more elements free than the pool has needed lately, so a
// burst of traffic does not keep its memory for good. Any thread may allocate and free.
class MemPoolCore {
public:
    static constexpr size_t kBlockSize = 64 * 1024;
    // Blocks go back on a free only once more than this many blocks' worth of elements are free.
    static constexpr size_t kIdleBlocks = 16;

    // `name` is the operation name of the allocation failure entry; it must outlive the pool.
    MemPoolCore(size_t elementSize, const char* name);
    ~MemPoolCore();
    MemPoolCore(const MemPoolCore&) = delete;
    MemPoolCore& operator=(const MemPoolCore&) = delete;

    // Null (and one log entry) when no memory can be had.
    void* Allocate();
    void Free(void* element);
    // Frees a list whose next element is found by `next`, taking the lock once.
    template <typename Next> void FreeList(void* first, Next next);

    void ReleaseAll();

    // Test seams: a ceiling on the blocks the pool may take, and how many it holds.
    void SetBlockLimitForTesting(size_t blocks);
    size_t BlockCountForTesting();

private:
    void PushLocked(void* element);
    bool GrowLocked();
    void ReleaseFreeBlocksLocked();
    void TrimIfIdleLocked();

    std::mutex m_lock;
    void* m_free = nullptr;
    std::vector<unsigned char*> m_blocks; // sorted by address
    const size_t m_elementSize;
    const size_t m_perBlock;
    const char* const m_name;
    size_t m_blockLimit = static_cast<size_t>(-1);
    size_t m_inUse = 0;
    // Free elements at which the next free gives wholly free blocks back; it rises with what stays after
    // each trim, so a pool whose free elements are scattered is not scanned on every free.
    size_t m_trimAt;
    size_t m_inUseAtTrim = 0;
};

template <typename Next> void MemPoolCore::FreeList(void* first, Next next) {
    std::lock_guard lock(m_lock);
    while (first != nullptr) {
        void* following = next(first);
        PushLocked(first);
        --m_inUse;
        first = following;
    }
    TrimIfIdleLocked();
}

// A pool of T; every element occupies Size bytes. T must be trivially destructible: elements go back to
// the free list without a destructor call.
template <typename T, size_t Size = sizeof(T)> class MemPool {
    static_assert(Size >= sizeof(T) && Size >= sizeof(void*));
    static_assert(std::is_trivially_destructible_v<T>);

public:
    explicit MemPool(const char* name) : m_core(Size, name) {}

    // A default-initialised element (a chunk's data is not cleared), or null.
    T* allocate() {
        void* p = m_core.Allocate();
        return p != nullptr ? new (p) T : nullptr;
    }
    void free(T* element) {
        if (element != nullptr) {
            m_core.Free(element);
        }
    }
    template <typename Next> void freeList(T* first, Next next) {
        m_core.FreeList(first, [&](void* p) -> void* { return next(static_cast<T*>(p)); });
    }
    void releaseAll() { m_core.ReleaseAll(); }

    MemPoolCore& core() { return m_core; }

private:
    MemPoolCore m_core;
};
