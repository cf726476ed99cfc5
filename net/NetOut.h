#pragma once

#include "net/AesGcm.h"
#include "net/ChunkChain.h"
#include "net/Ecc.h"

#include <cstddef>
#include <cstdint>

// Writes a message into a fresh chain of pooled chunks and hands the chain over. With a sealed section
// marked, handing over seals everything from the mark to the end of the chain. The writer owns its chain
// until then; what it still owns goes back to the pool with it. One writer per thread at a time.
class CNetOut {
public:
    explicit CNetOut(ChunkPool& pool) : m_pool(pool) {}
    ~CNetOut();
    CNetOut(const CNetOut&) = delete;
    CNetOut& operator=(const CNetOut&) = delete;

    // Each write is false when the pool has no chunk left; integers go little-endian.
    bool write(const void* bytes, size_t n);
    bool writeU8(uint8_t value) { return write(&value, 1); }
    bool writeU16(uint16_t value);
    bool writeU32(uint32_t value);
    // Room for a sealed section's IV and tag: 32 bytes left to the sealing.
    bool reserve();
    // Every byte from `from` to the end of its chain.
    bool writeRest(ChunkIterator from);

    // The clear head of a sealed message from a known sender: its id; the section follows.
    bool beginSealed(uint32_t senderId, const CAESGCM::Key& key);
    // From a sender the receiver does not know yet: id 0 and the sender's public key in clear.
    bool beginSealed(const EccPublicKey& publicKey, const CAESGCM::Key& key);

    // Closes and hands over the chain, sealed from the mark when one is set. Empty when nothing was
    // written, or when sealing failed (the chain then stays with the writer).
    ChunkChain finish();
    // The same with `body` joined behind what was written.
    ChunkChain finishAppend(ChunkChain body);

private:
    bool nextChunk();
    void close();
    bool sealAndHandOver(ChunkChain& out);

    MemChunk* m_last = nullptr;
    uint8_t* m_cursor = nullptr;
    ChunkPool& m_pool;
    MemChunk* m_first = nullptr;
    ChunkIterator m_sealStart{};
    CAESGCM::Key m_key{};
};
