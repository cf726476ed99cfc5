/*
 * Writes bytes into a chain of pool chunks: m_last is the chunk being filled and m_cursor its
 * write position, and a new chunk is taken when that one is full. beginSealed writes the clear
 * head, marks where the sealed part starts and reserves 32 zero bytes there. finish and
 * finishAppend store the last chunk's real length, encrypt from the mark when one is set, and hand
 * the chain to a ChunkChain, leaving the writer empty. Until then, the destructor frees whatever
 * chain is still held and wipes the key.
 */
#include "net/NetOut.h"

#include "app/Logger.h"
#include "net/CipheredIterator.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kOp = "CNetOut<class MemPool<struct MemChunk,4096> >::finish";
constexpr size_t kSealedHeadSize = 32; // IV and tag

} // namespace

CNetOut::~CNetOut() {
    FreeChain(m_pool, m_first);
    explicit_bzero(m_key.data(), m_key.size());
}

bool CNetOut::nextChunk() {
    MemChunk* chunk = m_pool.allocate();
    if (chunk == nullptr) {
        return false;
    }
    // A chunk being written counts as full; close() stores the real count of the last one.
    chunk->setLength(MemChunk::kCapacity);
    if (m_last != nullptr) {
        m_last->setNext(chunk);
    } else {
        m_first = chunk;
    }
    m_last = chunk;
    m_cursor = chunk->data;
    return true;
}

bool CNetOut::write(const void* bytes, size_t n) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        // The first chunk is taken by the first non-empty write; a zero-byte write allocates
        // nothing.
        if (m_last == nullptr || m_cursor == m_last->capacityEnd()) {
            if (!nextChunk()) {
                return false;
            }
        }
        // With the cursor 4000 bytes in and 200 to write, 88 go here and the other 112 go into a
        // new chunk.
        const size_t step = std::min(n, static_cast<size_t>(m_last->capacityEnd() - m_cursor));
        // A null source writes zeros, which is how reserve fills the sealed head.
        if (in != nullptr) {
            std::memcpy(m_cursor, in, step);
            in += step;
        } else {
            std::memset(m_cursor, 0, step);
        }
        m_cursor += step;
        n -= step;
    }
    return true;
}

bool CNetOut::writeU16(uint16_t value) {
    // Low byte first: 0x1234 is written as 34 12.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return write(bytes, sizeof bytes);
}

bool CNetOut::writeU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return write(bytes, sizeof bytes);
}

bool CNetOut::reserve() {
    return write(nullptr, kSealedHeadSize);
}

bool CNetOut::writeRest(ChunkIterator from) {
    for (std::span<uint8_t> bytes = from.segment(); !bytes.empty(); bytes = from.segment()) {
        if (!write(bytes.data(), bytes.size())) {
            return false;
        }
        from.advanceInSegment(bytes.size());
    }
    return true;
}

bool CNetOut::beginSealed(uint32_t senderId, const CAESGCM::Key& key) {
    m_key = key;
    if (!writeU32(senderId)) {
        return false;
    }
    // The mark sits after the sender id, so the section given to encryption begins with the
    // reserved 32 bytes.
    m_sealStart = {m_last, m_cursor};
    return reserve();
}

bool CNetOut::beginSealed(const EccPublicKey& publicKey, const CAESGCM::Key& key) {
    m_key = key;
    // A sender id of 0 says that the public key follows.
    if (!writeU32(0) || !write(publicKey.data(), publicKey.size())) {
        return false;
    }
    m_sealStart = {m_last, m_cursor};
    return reserve();
}

void CNetOut::close() {
    if (m_last != nullptr) {
        m_last->setLength(static_cast<uint32_t>(m_cursor - m_last->data));
    }
}

bool CNetOut::sealAndHandOver(ChunkChain& out) {
    // The section is encrypted only after beginSealed. If encryption fails, `out` stays empty and
    // the writer keeps its chain for the destructor.
    if (m_sealStart.chunk != nullptr) {
        ChunkIterator section = m_sealStart;
        if (!CipheredIterator::encrypt(section, m_key)) {
            LogFailureWithText(kOp, 464, u"00000000");
            return false;
        }
    }
    // Ownership moves to `out`, and the reset fields leave the destructor nothing to free.
    out = ChunkChain(m_pool, m_first);
    m_first = nullptr;
    m_last = nullptr;
    m_cursor = nullptr;
    m_sealStart = {};
    return true;
}

ChunkChain CNetOut::finish() {
    ChunkChain out;
    // When nothing was written, an empty chain comes back, which FinishBody treats as failure.
    if (m_first == nullptr) {
        return out;
    }
    close();
    sealAndHandOver(out);
    return out;
}

ChunkChain CNetOut::finishAppend(ChunkChain body) {
    ChunkChain out;
    if (!body) {
        LogFailureWithText(kOp, 476, u"00000000");
        return out;
    }
    // close runs before the join, because m_last no longer points at the written chunk afterwards.
    close();
    MemChunk* first = body.release();
    // With nothing written yet, the body becomes the whole chain.
    if (m_last != nullptr) {
        m_last->setNext(first);
    } else {
        m_first = first;
    }
    // Nothing more is written after a join; the writer only keeps the chain in case sealing fails.
    m_last = nullptr;
    m_cursor = nullptr;
    sealAndHandOver(out);
    return out;
}
