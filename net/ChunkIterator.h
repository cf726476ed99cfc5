#pragma once

#include "net/MemChunk.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/uio.h>

// A read and overwrite cursor in a chain. Every operation crosses chunk boundaries and skips empty
// chunks; a cursor at the end of a chunk's used bytes stands for the first byte of the next non-empty
// chunk, so a chain that grows behind the cursor is seen. A null chunk is an empty chain.
struct ChunkIterator {
    MemChunk* chunk = nullptr;
    uint8_t* cursor = nullptr;

    static ChunkIterator Begin(MemChunk* first) { return {first, first != nullptr ? first->data : nullptr}; }

    // Moves n bytes on; false (cursor unchanged) when the chain ends first.
    bool skip(size_t n);
    size_t remaining() const;
    bool atEnd() const;
    // Copies n bytes and moves on; false when fewer remain (some bytes may be copied, the cursor stays).
    bool read(void* buffer, size_t n);
    // Overwrites the next n bytes and moves on; false (nothing written) when fewer remain.
    bool write(const void* bytes, size_t n);
    bool write16(const uint8_t* bytes) { return write(bytes, 16); }
    // Copies up to 4 bytes without moving; returns how many there were.
    size_t peek4(uint8_t* buffer) const;
    // One {pointer, length} per non-empty segment from the cursor to the end of the chain; returns the
    // position after the last one written. Null (and one log entry) when the array is full first.
    iovec* fill(iovec* begin, iovec* end) const;

    // The contiguous bytes at the cursor (moving past used-up chunks first); empty at the end of the chain.
    std::span<uint8_t> segment();
    // Moves n bytes on within segment(); n must not exceed its size.
    void advanceInSegment(size_t n) { cursor += n; }

    bool operator==(const ChunkIterator&) const = default;

private:
    // Steps over used-up chunks while a later chunk exists.
    void settle();
};
