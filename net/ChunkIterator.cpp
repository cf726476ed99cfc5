/*
 * Moves a cursor through a linked chain of memory chunks, reading, overwriting and listing bytes
 * across chunk boundaries. segment() is the shared step: it settles the cursor onto the next chunk
 * with bytes and returns the contiguous run there, and the other operations loop over it. read,
 * peek4 and fill work on a copy of the iterator, so a peek, a listing or a failed read leaves the
 * original where it was.
 */
#include "net/ChunkIterator.h"

#include "app/Logger.h"

#include <algorithm>
#include <cstring>

void ChunkIterator::settle() {
    // Stops on the last chunk even when it is used up, so the cursor stays at that chunk's end and
    // bytes appended later are found.
    while (chunk != nullptr && cursor == chunk->end() && chunk->next() != nullptr) {
        chunk = chunk->next();
        cursor = chunk->data;
    }
}

std::span<uint8_t> ChunkIterator::segment() {
    settle();
    if (chunk == nullptr) {
        return {};
    }
    return {cursor, static_cast<size_t>(chunk->end() - cursor)};
}

bool ChunkIterator::skip(size_t n) {
    // Checking the total first keeps the loop from running out of segments: while n bytes remain,
    // each pass takes at least one.
    if (remaining() < n) {
        return false;
    }
    while (n > 0) {
        const std::span<uint8_t> bytes = segment();
        const size_t step = std::min(n, bytes.size());
        cursor += step;
        n -= step;
    }
    return true;
}

size_t ChunkIterator::remaining() const {
    if (chunk == nullptr) {
        return 0;
    }
    // Bytes left in the current chunk plus every later chunk's length: with chunks of 10 and 6
    // bytes and the cursor 4 into the first, 6 + 6 = 12.
    size_t count = static_cast<size_t>(chunk->end() - cursor);
    for (const MemChunk* c = chunk->next(); c != nullptr; c = c->next()) {
        count += c->length();
    }
    return count;
}

bool ChunkIterator::atEnd() const {
    if (chunk == nullptr) {
        return true;
    }
    if (cursor != chunk->end()) {
        return false;
    }
    for (const MemChunk* c = chunk->next(); c != nullptr; c = c->next()) {
        if (c->length() != 0) {
            return false;
        }
    }
    return true;
}

bool ChunkIterator::read(void* buffer, size_t n) {
    // Only the copy moves; it is stored back once all n bytes have been copied.
    ChunkIterator at = *this;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const std::span<uint8_t> bytes = at.segment();
        if (bytes.empty()) {
            return false;
        }
        const size_t step = std::min(n, bytes.size());
        std::memcpy(out, bytes.data(), step);
        at.cursor += step;
        out += step;
        n -= step;
    }
    *this = at;
    return true;
}

bool ChunkIterator::write(const void* bytes, size_t n) {
    if (remaining() < n) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        const std::span<uint8_t> target = segment();
        const size_t step = std::min(n, target.size());
        std::memcpy(target.data(), in, step);
        cursor += step;
        in += step;
        n -= step;
    }
    return true;
}

size_t ChunkIterator::peek4(uint8_t* buffer) const {
    ChunkIterator at = *this;
    size_t count = 0;
    while (count < 4) {
        const std::span<uint8_t> bytes = at.segment();
        if (bytes.empty()) {
            break;
        }
        const size_t step = std::min(4 - count, bytes.size());
        std::memcpy(buffer + count, bytes.data(), step);
        at.cursor += step;
        count += step;
    }
    return count;
}

iovec* ChunkIterator::fill(iovec* begin, iovec* end) const {
    ChunkIterator at = *this;
    iovec* out = begin;
    // Each pass records one run and moves the copy to its end, so the next segment() settles onto
    // the next non-empty chunk.
    for (std::span<uint8_t> bytes = at.segment(); !bytes.empty(); bytes = at.segment()) {
        if (out == end) {
            LogFailure("ChunkIterator::fill", 311, 0);
            return nullptr;
        }
        *out++ = iovec{bytes.data(), bytes.size()};
        at.cursor += bytes.size();
    }
    return out;
}
