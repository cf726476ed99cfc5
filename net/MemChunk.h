#pragma once

#include <cstddef>
#include <cstdint>

// One pooled 4096-byte piece of a chain: 8 bytes of link and 4088 bytes of data. Chunks come from 4096-
// aligned pool memory, so the link keeps the used byte count in the low 12 bits of the next pointer.
// A chain's content is the first length() bytes of each chunk in order; empty chunks may occur.
struct alignas(4096) MemChunk {
    static constexpr uint32_t kCapacity = 4088;

    static constexpr uintptr_t kLengthMask = 4095;

    MemChunk* next() const { return reinterpret_cast<MemChunk*>(link & ~kLengthMask); }
    void setNext(MemChunk* chunk) { link = reinterpret_cast<uintptr_t>(chunk) | (link & kLengthMask); }
    uint32_t length() const { return static_cast<uint32_t>(link & kLengthMask); }
    void setLength(uint32_t length) { link = (link & ~kLengthMask) | length; }

    uint8_t* begin() { return data; }
    uint8_t* end() { return data + length(); }
    uint8_t* capacityEnd() { return data + kCapacity; }

    // Next chunk and used bytes together; read and written through the calls above.
    uintptr_t link = 0;
    uint8_t data[kCapacity];
};

static_assert(sizeof(MemChunk) == 4096);
static_assert(offsetof(MemChunk, data) == 8);
