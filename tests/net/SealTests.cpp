/*
 * Tests CNetOut's sealed sections and CipheredIterator::decrypt, which opens them. A sealed
 * section is a 4-byte sender id, or a zero id followed by a 48-byte public key. After it come a
 * 16-byte IV, more bytes up to the ciphertext at offset 32 past the id, then the ciphertext. The
 * IV comes from CRand, which the tests replace with a counting source for byte-exact output or a
 * failing one, and reset in TearDown. Tests cover independence from chunking, sections crossing a
 * chunk end, tampered and short input, and a finish with no randomness.
 */
#include "net/CipheredIterator.h"
#include "net/NetOut.h"
#include "net/Rand.h"
#include "tests/net/support/NetTestSupport.h"

#include <cerrno>
#include <cstring>

namespace {

// Every "random" IV is 0x10, 0x11, ... so that two sealings can be compared byte for byte.
bool CountingSource(void* buffer, size_t count) {
    // Fills each request from its own start, so every IV from this source is the same.
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(0x10 + i);
    }
    return true;
}

bool FailingSource(void*, size_t) {
    // errno is set so that a caller reading it after the failure sees EIO.
    errno = EIO;
    return false;
}

class SealTest : public NetTest {
protected:
    void TearDown() override {
        // The source is reset so later tests use real randomness again.
        CRand::SetSourceForTesting(nullptr);
        NetTest::TearDown();
    }

    static CAESGCM::Key TestKey() {
        CAESGCM::Key key{};
        for (size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<uint8_t>(0xC0 + i);
        }
        return key;
    }

    static std::string Plain(size_t size) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // Multiplying by 13 gives bytes that vary, so a misplaced byte changes the result.
            text[i] = static_cast<char>(i * 13 + 5);
        }
        return text;
    }

    // Opens the message that follows a 4-byte sender id.
    bool Open(const ChunkChain& chain, std::string& plain) {
        ChunkIterator at = chain.begin();
        uint32_t sender = 0;
        // Both the sender id and the decryption must succeed; decrypt leaves the iterator at the
        // plaintext.
        if (!at.read(&sender, 4) || !CipheredIterator::decrypt(TestKey(), at)) {
            return false;
        }
        plain = ChainBytes(at);
        return true;
    }
};

TEST_F(SealTest, SealedMessagesOpenAndDoNotDependOnChunking) {
    CRand::SetSourceForTesting(CountingSource);
    const std::string plain = Plain(9000);

    // One writer for everything.
    CNetOut whole(m_pool);
    // The whole 9000-byte plain text is written through one writer, as the reference output.
    ASSERT_TRUE(whole.beginSealed(1234, TestKey()));
    ASSERT_TRUE(whole.write(plain.data(), plain.size()));
    ChunkChain reference = whole.finish();
    ASSERT_TRUE(reference);
    const std::string referenceBytes = ChainBytes(reference.begin());
    EXPECT_EQ(referenceBytes.substr(0, 4), std::string("\xD2\x04\x00\x00", 4));
    // With the counting source, the 16 bytes after the sender id are the IV it produced.
    EXPECT_EQ(referenceBytes.substr(4, 16), std::string("\x10\x11\x12\x13\x14\x15\x16\x17"
                                                        "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
                                                        16));
    std::string opened;
    ASSERT_TRUE(Open(reference, opened));
    EXPECT_EQ(opened, plain);

    // The body built apart, in uneven chunks with empty ones between, joined behind the head.
    const std::vector<std::vector<size_t>> splits = {
        {1, 4088, 0, 17, 4088}, {4000, 0, 0, 5, 4000}, {4088, 4088}};
    for (const auto& sizes : splits) {
        std::vector<std::string> pieces;
        size_t at = 0;
        for (const size_t size : sizes) {
            pieces.push_back(plain.substr(at, size));
            at += size;
        }
        pieces.push_back(plain.substr(at));
        // Each piece must fit in one chunk for MakeChain.
        ASSERT_LE(pieces.back().size(), MemChunk::kCapacity);
        CNetOut head(m_pool);
        ASSERT_TRUE(head.beginSealed(1234, TestKey()));
        // The finished head is joined in front of the prebuilt body, and must give exactly the
        // reference bytes.
        ChunkChain joined = head.finishAppend(MakeChain(m_pool, pieces));
        ASSERT_TRUE(joined);
        EXPECT_EQ(ChainBytes(joined.begin()), referenceBytes);
    }
}

TEST_F(SealTest, SectionStraddlingAChunkEndOpens) {
    const std::string plain = Plain(300);
    CNetOut out(m_pool);
    // 4080 bytes of filler plus the 4-byte id fill the first 4088-byte chunk to 4084, so the 32
    // bytes of IV and tag cross into the second. That chunk holds the last 28 bytes of them and
    // the 300 of text.
    const std::string filler(4080, 'f'); // the IV and tag cross into the second chunk
    ASSERT_TRUE(out.write(filler.data(), filler.size()));
    ASSERT_TRUE(out.beginSealed(7, TestKey()));
    ASSERT_TRUE(out.write(plain.data(), plain.size()));
    ChunkChain chain = out.finish();
    EXPECT_EQ(ChunkLengths(chain), (std::vector<uint32_t>{4088, 28 + 300}));
    ChunkIterator at = chain.begin();
    // The skip passes the filler and the 4-byte sender id, so decryption starts at the IV.
    ASSERT_TRUE(at.skip(filler.size() + 4));
    ASSERT_TRUE(CipheredIterator::decrypt(TestKey(), at));
    EXPECT_EQ(ChainBytes(at), plain);
}

TEST_F(SealTest, UnknownSenderSendsItsKeyInClear) {
    EccPublicKey publicKey{};
    for (size_t i = 0; i < publicKey.size(); ++i) {
        publicKey[i] = static_cast<uint8_t>(i);
    }
    CNetOut out(m_pool);
    // Passing a public key instead of an id writes a zero id followed by the key in the clear.
    ASSERT_TRUE(out.beginSealed(publicKey, TestKey()));
    ASSERT_TRUE(out.write("hello", 5));
    ChunkChain chain = out.finish();
    const std::string bytes = ChainBytes(chain.begin());
    // The size is 4 bytes of id, 48 of key, 32 of IV and tag, and the 5 bytes of text.
    ASSERT_EQ(bytes.size(), 4u + 48 + 32 + 5);
    EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.substr(4, 48), std::string(publicKey.begin(), publicKey.end()));
    ChunkIterator at = chain.begin();
    at.skip(52);
    ASSERT_TRUE(CipheredIterator::decrypt(TestKey(), at));
    EXPECT_EQ(ChainBytes(at), "hello");
}

TEST_F(SealTest, AlteredOrShortSectionsFail) {
    const std::string plain = Plain(5000);
    const auto sealed = [&] {
        CNetOut out(m_pool);
        EXPECT_TRUE(out.beginSealed(1, TestKey()));
        EXPECT_TRUE(out.write(plain.data(), plain.size()));
        return out.finish();
    };
    // One offset falls in the tag bytes; the others are the first ciphertext byte, one at a chunk
    // boundary and the last one.
    const size_t flips[] = {4 + 16 + 3, 4 + 32, 4 + 32 + 4095, 4 + 32 + 4999}; // tag, ciphertext
    for (const size_t offset : flips) {
        ChunkChain chain = sealed();
        ChunkIterator at = chain.begin();
        // The chosen byte is read through a copy of the iterator, flipped, then written back at
        // the original place.
        at.skip(offset);
        uint8_t byte = 0;
        ChunkIterator copy = at;
        copy.read(&byte, 1);
        byte ^= 0x04;
        at.write(&byte, 1);
        std::string opened;
        EXPECT_FALSE(Open(chain, opened)) << offset;
    }
    // Every tampered section fails at the same check, the one named in the log.
    EXPECT_TRUE(Logged("CipheredIterator::decrypt:226 failed [false]"));

    const struct {
        size_t size;
        std::string entry;
    } shortCases[] = {
        {10, "CipheredIterator::decrypt:206 failed [false]"},
        {20, "CipheredIterator::decrypt:208 failed [false]"},
    };
    for (const auto& c : shortCases) {
        ChunkChain chain = MakeChain(m_pool, {std::string(c.size, 'x')});
        ChunkIterator at = chain.begin();
        EXPECT_FALSE(CipheredIterator::decrypt(TestKey(), at));
        EXPECT_TRUE(Logged(c.entry));
    }
}

TEST_F(SealTest, NoRandomnessNoMessage) {
    // The pool is limited to one block, so memory that is not returned would be missed below.
    m_pool.core().SetBlockLimitForTesting(1);
    CRand::SetSourceForTesting(FailingSource);
    {
        CNetOut out(m_pool);
        ASSERT_TRUE(out.beginSealed(1, TestKey()));
        ASSERT_TRUE(out.write("data", 4));
        // With no randomness for the IV the writer cannot seal, so finish gives an empty chain.
        EXPECT_FALSE(out.finish());
    }
    EXPECT_TRUE(Logged("CNetOut<class MemPool<struct MemChunk,4096> >::finish:464 failed [00000000]"));
    // The writer kept the chain and gave it back when it went.
    CNetOut out(m_pool);
    // A fresh writer can still fill 16 chunks, which shows the failed writer's chunks went back to
    // the pool.
    const std::string bytes(16 * 4088, 'x');
    EXPECT_TRUE(out.write(bytes.data(), bytes.size()));
}

} // namespace
