/*
 * Exercises the chunk memory pool, the chunk-chain cursor and the chunk writer through the NetTest
 * fixture's pool m_pool. Pool tests use the core's testing hooks to cap or count mapped blocks,
 * and check that releaseAll gives back only blocks with no element in use. Iterator tests build
 * chains with MakeChain, empty chunks included, and check reads, skips, peeks, in-place writes and
 * iovec gathering across chunk boundaries. Writer tests check how CNetOut fills chunks, encodes
 * integers and returns its chunks. Failures are checked through the log entry each one writes,
 * which names the function, a site number and a value in brackets.
 */
#include "net/NetOut.h"
#include "tests/net/support/NetTestSupport.h"

#include <cstring>

namespace {

class ChunkTest : public NetTest {};

TEST_F(ChunkTest, PoolGrowsByBlocksAndReportsExhaustion) {
    // With one block allowed, the pool holds exactly 16 chunks of 4096 bytes, so the seventeenth
    // allocation must fail.
    m_pool.core().SetBlockLimitForTesting(1);
    std::vector<MemChunk*> chunks;
    for (int i = 0; i < 16; ++i) {
        MemChunk* chunk = m_pool.allocate();
        ASSERT_NE(chunk, nullptr);
        // Each chunk starts on a 4096-byte boundary and comes back unlinked and empty.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 4096, 0u);
        EXPECT_EQ(chunk->next(), nullptr);
        EXPECT_EQ(chunk->length(), 0u);
        chunks.push_back(chunk);
    }
    EXPECT_EQ(m_pool.allocate(), nullptr);
    EXPECT_TRUE(Logged("MemPool<struct MemChunk,4096>::allocate:55 failed [00000000]"));

    // A block whose first element is free but another is still in use stays mapped.
    m_pool.free(chunks[0]);
    // Chunk 1 is skipped on purpose: it keeps its block in use, so releaseAll must leave that
    // block mapped.
    for (size_t i = 2; i < chunks.size(); ++i) {
        m_pool.free(chunks[i]);
    }
    m_pool.releaseAll();
    EXPECT_EQ(m_pool.core().BlockCountForTesting(), 1u);
    std::memset(chunks[1]->data, 0x5A, MemChunk::kCapacity); // would fault on released memory
    EXPECT_NE(m_pool.allocate(), nullptr);                   // the free elements stayed free

    // Lifts the cap again so that later allocations in the fixture are not limited to one block.
    m_pool.core().SetBlockLimitForTesting(static_cast<size_t>(-1));
    m_pool.releaseAll();
}

TEST_F(ChunkTest, ReleaseAllReturnsOnlyWhollyFreeBlocks) {
    std::vector<MemChunk*> chunks;
    // 40 chunks at 16 per block need 16 + 16 + 8, hence three blocks.
    for (int i = 0; i < 40; ++i) { // three blocks
        chunks.push_back(m_pool.allocate());
    }
    EXPECT_EQ(m_pool.core().BlockCountForTesting(), 3u);
    // Index 20 lies in the second block (16 to 31), so that block alone stays in use after the
    // others are freed.
    const MemChunk* kept = chunks[20];
    for (MemChunk* chunk : chunks) {
        if (chunk != kept) {
            m_pool.free(chunk);
        }
    }
    m_pool.releaseAll();
    EXPECT_EQ(m_pool.core().BlockCountForTesting(), 1u);
    // Once the last element of the kept block is free, the next releaseAll leaves nothing mapped.
    m_pool.free(chunks[20]);
    m_pool.releaseAll();
    EXPECT_EQ(m_pool.core().BlockCountForTesting(), 0u);
}

// A burst that has passed gives its memory back without waiting for the pool's end, also when it ended
// scattered over every block first.
TEST_F(ChunkTest, FreeingABurstReturnsItsBlocks) {
    // A scatter of 1 frees every chunk in the second loop only; a scatter of 4 frees three of
    // every four first, so each block still holds used chunks until the second loop runs.
    for (const size_t scatter : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(scatter);
        std::vector<MemChunk*> chunks;
        for (int i = 0; i < 2000; ++i) {
            chunks.push_back(m_pool.allocate());
        }
        // 2000 chunks at 16 per block fill exactly 125 blocks.
        EXPECT_EQ(m_pool.core().BlockCountForTesting(), 125u);
        // Every `scatter`th chunk stays in use a while longer, so no block is wholly free at first; the
        // first chunk stays to the end and keeps its block.
        for (size_t i = 1; i < chunks.size(); ++i) {
            if (i % scatter != 0) {
                m_pool.free(chunks[i]);
            }
        }
        // Frees the chunks held back at multiples of `scatter`; after this only chunk 0 is still
        // in use.
        for (size_t i = scatter; i < chunks.size(); i += scatter) {
            m_pool.free(chunks[i]);
        }
        // Blocks are returned as they become free during the frees, keeping at most kIdleBlocks
        // idle ones plus the block that chunk 0 pins.
        EXPECT_LE(m_pool.core().BlockCountForTesting(), MemPoolCore::kIdleBlocks + 1);
        m_pool.free(chunks[0]);
        m_pool.releaseAll();
        EXPECT_EQ(m_pool.core().BlockCountForTesting(), 0u);
    }
}

TEST_F(ChunkTest, IteratorCrossesBoundariesAndEmptyChunks) {
    // 10 bytes | empty | 12 bytes | empty | 3 bytes
    ChunkChain chain = MakeChain(m_pool, {"0123456789", "", "abcdefghijkl", "", "xyz"});
    ChunkIterator it = chain.begin();
    // remaining() counts all bytes ahead of the cursor over every chunk: 10 + 0 + 12 + 0 + 3 = 25.
    EXPECT_EQ(it.remaining(), 25u);
    ASSERT_TRUE(it.skip(4));
    char sixteen[16];
    ASSERT_TRUE(it.read(sixteen, 16)); // "456789" + "abcdefghij" over the empty chunk
    EXPECT_EQ(std::string(sixteen, 16), "456789abcdefghij");
    // After skipping 4 and reading 16, 20 of 25 bytes are used: "kl" of the third chunk and "xyz"
    // are left.
    EXPECT_EQ(it.remaining(), 5u);
    // A skip or read longer than what remains fails as a whole and leaves the cursor and
    // remaining() unchanged.
    EXPECT_FALSE(it.skip(6));
    EXPECT_EQ(it.remaining(), 5u);
    char six[6];
    EXPECT_FALSE(it.read(six, 6));
    EXPECT_EQ(it.remaining(), 5u);

    // peek4 copies up to four bytes without moving the cursor and returns how many it copied; the
    // count shrinks to 0 at the end while skip(1) moves the window one byte per round.
    const std::string peeks[] = {"klxy", "lxyz", "xyz", "yz", "z", ""};
    for (const std::string& expected : peeks) {
        uint8_t buffer[4] = {};
        const size_t n = it.peek4(buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), expected);
        it.skip(1);
    }
    EXPECT_TRUE(it.atEnd());

    // write16 overwrites 16 bytes in place from the cursor: 8 go into the rest of the first chunk,
    // the empty chunk is passed over, and 8 replace "abcdefgh", leaving "ijkl".
    ChunkIterator writer = chain.begin();
    ASSERT_TRUE(writer.skip(2));
    const uint8_t pattern[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    ASSERT_TRUE(writer.write16(pattern));
    EXPECT_EQ(ChainBytes(chain.begin()), "01ABCDEFGHIJKLMNOPijklxyz");
    ChunkIterator late = chain.begin();
    // 12 bytes skipped leave 13 of 25, fewer than the 16 that write16 needs.
    late.skip(12);
    EXPECT_FALSE(late.write16(pattern)); // 13 bytes left: nothing written
    EXPECT_EQ(ChainBytes(chain.begin()), "01ABCDEFGHIJKLMNOPijklxyz");

    // A chain made only of empty chunks is at its end right away.
    ChunkChain empty = MakeChain(m_pool, {"", ""});
    EXPECT_TRUE(empty.begin().atEnd());
    EXPECT_EQ(empty.begin().remaining(), 0u);
}

TEST_F(ChunkTest, FillGathersSegmentsUpToTheArraySize) {
    std::vector<std::string> pieces;
    // 21 pieces of lengths 1 to 21, each followed by an empty chunk, make a chain of 42 chunks.
    for (int i = 0; i < 21; ++i) {
        pieces.push_back(std::string(static_cast<size_t>(i + 1), static_cast<char>('a' + i)));
        pieces.push_back(""); // empty chunks take no entry
    }
    ChunkChain chain = MakeChain(m_pool, pieces);
    iovec segments[21];
    ChunkIterator at = chain.begin();
    at.skip(1); // the first segment starts at the cursor: "a" is used up, "bb" is next
    // fill writes one iovec per non-empty stretch from the cursor and returns one past the last
    // entry written; 20 pieces remain, so it stops at segments + 20.
    iovec* end = at.fill(segments, segments + 21);
    ASSERT_EQ(end, segments + 20);
    EXPECT_EQ(segments[0].iov_len, 2u);
    EXPECT_EQ(segments[19].iov_len, 21u);

    // From the start all 21 pieces need entries but only 20 fit, so fill returns nullptr and logs
    // the failure.
    EXPECT_EQ(chain.begin().fill(segments, segments + 20), nullptr);
    EXPECT_TRUE(Logged("ChunkIterator::fill:311 failed [0]"));
}

TEST_F(ChunkTest, WriterFillsChunksExactly) {
    // Each case gives a byte count and the chunk lengths the writer must produce; 4088 is the most
    // one chunk takes, so 4089 spills a single byte into a second chunk.
    const struct {
        size_t bytes;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {1, {1}},
        {4088, {4088}},
        {4089, {4088, 1}},
        {3 * 4088, {4088, 4088, 4088}},
    };
    for (const auto& c : cases) {
        CNetOut out(m_pool);
        const std::string bytes(c.bytes, 'q');
        ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
        ChunkChain chain = out.finish();
        EXPECT_EQ(ChunkLengths(chain), c.lengths) << c.bytes;
        EXPECT_EQ(ChainBytes(chain.begin()), bytes);
    }

    CNetOut out(m_pool);
    // Integers are written least significant byte first: 0x0203 becomes 03 02 and 0x04050607
    // becomes 07 06 05 04.
    ASSERT_TRUE(out.writeU8(0x01));
    ASSERT_TRUE(out.writeU16(0x0203));
    ASSERT_TRUE(out.writeU32(0x04050607));
    ChunkChain source = MakeChain(m_pool, {"ab", "", "c"});
    ChunkIterator from = source.begin();
    from.skip(1);
    // writeRest copies everything from the cursor to the end of the source chain, here "b" and,
    // past the empty chunk, "c".
    ASSERT_TRUE(out.writeRest(from));
    // The literal is split before "bc" because b and c are hex digits and would otherwise be read
    // as part of the \x04 escape; the explicit length 9 is 1 + 2 + 4 + 2.
    EXPECT_EQ(ChainBytes(out.finish().begin()), std::string("\x01\x03\x02\x07\x06\x05\x04"
                                                            "bc",
                                                            9));

    CNetOut nothing(m_pool);
    // A writer that never wrote hands back a chain that tests false.
    EXPECT_FALSE(nothing.finish());
}

TEST_F(ChunkTest, WriterReturnsItsChunksAndFailsWhenThePoolIsDry) {
    m_pool.core().SetBlockLimitForTesting(1);
    {
        CNetOut out(m_pool);
        // 16 full chunks of 4088 bytes use every element of the only block allowed.
        const std::string bytes(16 * 4088, 'x');
        ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
        EXPECT_FALSE(out.write("y", 1));
    } // the destroyed writer gives all 16 back
    CNetOut again(m_pool);
    const std::string bytes(16 * 4088, 'x');
    // Writing the same amount succeeds only because the destroyed writer returned every chunk to
    // the pool.
    EXPECT_TRUE(again.write(bytes.data(), bytes.size()));

    // The pool is dry here, since `again` still holds all 16 chunks.
    CNetOut joiner(m_pool);
    EXPECT_FALSE(joiner.finishAppend(ChunkChain()));
    EXPECT_TRUE(Logged("CNetOut<class MemPool<struct MemChunk,4096> >::finish:476 failed [00000000]"));
}

} // namespace
