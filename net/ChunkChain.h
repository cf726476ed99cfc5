#pragma once

#include "net/ChunkIterator.h"
#include "net/MemChunk.h"
#include "net/MemPool.h"

#include <utility>

using ChunkPool = MemPool<MemChunk, 4096>;

// The operation name of the chunk pool's allocation failure entry.
inline constexpr const char* kChunkPoolName = "MemPool<struct MemChunk,4096>::allocate";

// Returns every chunk of the chain to the pool.
inline void FreeChain(ChunkPool& pool, MemChunk* first) {
    pool.freeList(first, [](MemChunk* chunk) { return chunk->next(); });
}

// Owns one chain until it is handed over; a chain belongs to one owner at a time.
class ChunkChain {
public:
    ChunkChain() = default;
    ChunkChain(ChunkPool& pool, MemChunk* first) : m_pool(&pool), m_first(first) {}
    ChunkChain(ChunkChain&& other) noexcept
        : m_pool(other.m_pool), m_first(std::exchange(other.m_first, nullptr)) {}
    ChunkChain& operator=(ChunkChain&& other) noexcept {
        if (this != &other) {
            reset();
            m_pool = other.m_pool;
            m_first = std::exchange(other.m_first, nullptr);
        }
        return *this;
    }
    ~ChunkChain() { reset(); }

    MemChunk* get() const { return m_first; }
    explicit operator bool() const { return m_first != nullptr; }
    ChunkIterator begin() const { return ChunkIterator::Begin(m_first); }
    ChunkPool* pool() const { return m_pool; }

    MemChunk* release() { return std::exchange(m_first, nullptr); }
    void reset() {
        if (m_first != nullptr) {
            FreeChain(*m_pool, std::exchange(m_first, nullptr));
        }
    }

private:
    ChunkPool* m_pool = nullptr;
    MemChunk* m_first = nullptr;
};
