/*
 * Carves fixed-size elements out of 64 KiB blocks taken with mmap, keeping free elements on a list
 * linked through each element's first word, all under one lock. Allocate pops that list and maps
 * one more block only when the list is empty. Free pushes the element back and may start a trim,
 * which unmaps only the blocks whose every element is free. Blocks stay sorted by address, so an
 * element's block can be found by binary search. After each trim, m_trimAt and m_inUseAtTrim
 * decide when the next free scans the blocks again.
 */
#include "net/MemPool.h"

#include "app/Logger.h"

#include <algorithm>
#include <cassert>
#include <sys/mman.h>

// With 4096-byte elements there are 16 per block, so the first trim waits for 16 * 16 = 256 free
// elements.
MemPoolCore::MemPoolCore(size_t elementSize, const char* name)
    : m_elementSize(elementSize), m_perBlock(kBlockSize / elementSize), m_name(name),
      m_trimAt(kIdleBlocks * m_perBlock) {
    assert(m_perBlock > 0);
}

MemPoolCore::~MemPoolCore() {
    ReleaseAll();
}

void MemPoolCore::PushLocked(void* element) {
    *static_cast<void**>(element) = m_free;
    m_free = element;
}

bool MemPoolCore::GrowLocked() {
    // The test ceiling stops growth only; blocks already held stay.
    if (m_blocks.size() >= m_blockLimit) {
        return false;
    }
    void* memory = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    auto* block = static_cast<unsigned char*>(memory);
    try {
        // Inserting at upper_bound keeps m_blocks sorted, which blockOf depends on; if the vector
        // cannot grow, the mapping is undone so no block lives outside it.
        m_blocks.insert(std::upper_bound(m_blocks.begin(), m_blocks.end(), block), block);
    } catch (const std::bad_alloc&) {
        ::munmap(memory, kBlockSize);
        return false;
    }
    // Pushed from the end, so the block's elements come out in address order.
    for (size_t i = m_perBlock; i-- > 0;) {
        PushLocked(block + i * m_elementSize);
    }
    return true;
}

void* MemPoolCore::Allocate() {
    {
        std::lock_guard lock(m_lock);
        // GrowLocked runs only on an empty list, and on success it leaves m_free non-null.
        if (m_free != nullptr || GrowLocked()) {
            void* element = m_free;
            m_free = *static_cast<void**>(element);
            ++m_inUse;
            return element;
        }
    }
    // The failure is logged after the lock is released.
    LogFailureWithText(m_name, 55, u"00000000");
    return nullptr;
}

void MemPoolCore::Free(void* element) {
    std::lock_guard lock(m_lock);
    PushLocked(element);
    --m_inUse;
    TrimIfIdleLocked();
}

void MemPoolCore::TrimIfIdleLocked() {
    // For example, 3 blocks of 16 with 10 in use leave 48 - 10 = 38 free.
    const size_t freeCount = m_blocks.size() * m_perBlock - m_inUse;
    // Scattered free elements can keep the count high after a trim; use falling to half of what it was
    // then gives the blocks that it emptied back all the same.
    const bool fallen = m_inUse <= m_inUseAtTrim / 2 && freeCount >= kIdleBlocks * m_perBlock;
    if (freeCount < m_trimAt && !fallen) {
        return;
    }
    ReleaseFreeBlocksLocked();
    const size_t left = m_blocks.size() * m_perBlock - m_inUse;
    // With 16 per block and 40 left free, the next threshold is max(80, 40 + 256) = 296.
    m_trimAt = std::max(2 * left, left + kIdleBlocks * m_perBlock);
    m_inUseAtTrim = m_inUse;
}

void MemPoolCore::ReleaseAll() {
    std::lock_guard lock(m_lock);
    ReleaseFreeBlocksLocked();
}

void MemPoolCore::ReleaseFreeBlocksLocked() {
    if (m_blocks.empty()) {
        return;
    }
    // A block goes back only when every element of it is free: an element still in use keeps its block.
    std::vector<size_t> freeCounts;
    try {
        freeCounts.assign(m_blocks.size(), 0);
    } catch (const std::bad_alloc&) {
        return; // kept until a later try
    }
    // upper_bound finds the first block starting above the element, so the one before it holds the
    // element; every element must lie in one of m_blocks.
    const auto blockOf = [&](void* element) {
        auto* p = static_cast<unsigned char*>(element);
        return static_cast<size_t>(std::upper_bound(m_blocks.begin(), m_blocks.end(), p) - m_blocks.begin()) -
               1;
    };
    for (void* e = m_free; e != nullptr; e = *static_cast<void**>(e)) {
        ++freeCounts[blockOf(e)];
    }
    void* kept = nullptr;
    // Rebuilds the free list without the elements of wholly free blocks; the kept ones end up in
    // reverse order.
    for (void* e = m_free; e != nullptr;) {
        void* following = *static_cast<void**>(e);
        if (freeCounts[blockOf(e)] != m_perBlock) {
            *static_cast<void**>(e) = kept;
            kept = e;
        }
        e = following;
    }
    m_free = kept;
    size_t out = 0;
    // Compacts in place, so the surviving blocks stay in address order.
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (freeCounts[i] == m_perBlock) {
            ::munmap(m_blocks[i], kBlockSize);
        } else {
            m_blocks[out++] = m_blocks[i];
        }
    }
    m_blocks.resize(out);
}

void MemPoolCore::SetBlockLimitForTesting(size_t blocks) {
    std::lock_guard lock(m_lock);
    m_blockLimit = blocks;
}

size_t MemPoolCore::BlockCountForTesting() {
    std::lock_guard lock(m_lock);
    return m_blocks.size();
}
