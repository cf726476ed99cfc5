/*
 * Helpers for network tests: a fixture that points the logger at a temporary folder and holds a
 * chunk pool, and builders that turn strings into chunk chains and read chains back as bytes or
 * chunk lengths. Tests build input with MakeChain or MakeSplitChain from m_pool, run the code
 * under test, then check the result with ChainBytes or ChunkLengths and the log with Logged.
 */
#pragma once

#include "app/Logger.h"
#include "net/ChunkChain.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

// Sends the log to a fresh folder for the test, so its entries can be read back.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override { CLogger::SetFolder(kes::Utf8ToUtf16(m_folder.Path())); }
    // Closing first and then clearing the folder keeps later tests from logging into this test's
    // temporary folder, which is removed with m_folder.
    void TearDown() override {
        CLogger::Close();
        CLogger::SetFolder(u"");
    }

    // Closes the logger before reading the folder back, so the reader sees the log file only after
    // the logger has let it go.
    std::vector<std::string> LogEntries() {
        CLogger::Close();
        return ReadLogEntryTexts(m_folder.Path());
    }
    // Matches whole entry texts only; a text that is just part of an entry does not count.
    bool Logged(const std::string& text) {
        for (const std::string& entry : LogEntries()) {
            if (entry == text) {
                return true;
            }
        }
        return false;
    }

    TempFolder m_folder;
    // Tests take their chunks from this pool when building chains with the helpers below.
    ChunkPool m_pool{kChunkPoolName};
};

// A chain with one chunk per piece (at most 4088 bytes each), empty pieces giving empty chunks.
inline ChunkChain MakeChain(ChunkPool& pool, const std::vector<std::string>& pieces) {
    // Chunks are linked in the order of `pieces`; the chain is handed only the first chunk, so an
    // empty list gives a chain over nullptr.
    MemChunk* first = nullptr;
    MemChunk* last = nullptr;
    for (const std::string& piece : pieces) {
        MemChunk* chunk = pool.allocate();
        chunk->setNext(nullptr);
        // The length is set to the piece's own size, so a chunk holds exactly one piece and never
        // more.
        chunk->setLength(static_cast<uint32_t>(piece.size()));
        std::copy(piece.begin(), piece.end(), chunk->data);
        if (last != nullptr) {
            last->setNext(chunk);
        } else {
            first = chunk;
        }
        last = chunk;
    }
    return ChunkChain(pool, first);
}

// `text` cut into chunks of `size` bytes.
inline ChunkChain MakeSplitChain(ChunkPool& pool, std::string_view text, size_t size) {
    std::vector<std::string> pieces;
    // The last piece holds what is left: 10 bytes with size 4 give pieces of 4, 4 and 2 bytes;
    // empty text gives no pieces.
    for (size_t i = 0; i < text.size(); i += size) {
        pieces.emplace_back(text.substr(i, size));
    }
    return MakeChain(pool, pieces);
}

inline std::string ChainBytes(ChunkIterator at) {
    std::string bytes;
    // Appends each segment from `at` onward and steps past it, stopping when the iterator reports
    // an empty segment.
    for (std::span<uint8_t> s = at.segment(); !s.empty(); s = at.segment()) {
        bytes.append(reinterpret_cast<const char*>(s.data()), s.size());
        at.advanceInSegment(s.size());
    }
    return bytes;
}

inline std::vector<uint32_t> ChunkLengths(const ChunkChain& chain) {
    std::vector<uint32_t> lengths;
    // Walks the raw chunk links from the first chunk, so empty chunks show up as zero lengths.
    for (MemChunk* c = chain.get(); c != nullptr; c = c->next()) {
        lengths.push_back(c->length());
    }
    return lengths;
}
