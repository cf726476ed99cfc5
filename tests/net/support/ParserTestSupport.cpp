/*
 * Support for parser tests: WireBytes builds message bodies byte by byte, the chain helpers move
 * bytes in and out of chunk chains, FakeParserHost stands in for the node and keeps what the
 * parser hands it, and the Seal helpers wrap a body as a peer or the servers would send it. A test
 * typically builds a body with WireBytes, seals it with SealFromPeer or SealFromServer, feeds it
 * to the parser against a FakeParserHost, and then inspects the host's recorded finds, answers and
 * counters.
 */
#include "tests/net/support/ParserTestSupport.h"

#include "net/Ecc.h"
#include "net/NetOut.h"
#include "net/NetParser.h"
#include "net/Sha256.h"

#include <gtest/gtest.h>

WireBytes& WireBytes::U8(uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

WireBytes& WireBytes::U16(uint16_t value) {
    // Low byte first: U16(0x1234) appends 0x34 then 0x12.
    return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8));
}

WireBytes& WireBytes::U32(uint32_t value) {
    // Built from two U16 calls, so U32(0x00010005) appends 05 00 01 00.
    return U16(static_cast<uint16_t>(value)).U16(static_cast<uint16_t>(value >> 16));
}

WireBytes& WireBytes::Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

WireBytes& WireBytes::Fill(size_t count, uint8_t value) {
    m_bytes.insert(m_bytes.end(), count, value);
    return *this;
}

WireBytes& WireBytes::Text(std::u16string_view text) {
    // Each UTF-16 code unit goes out as a little-endian U16, with no length prefix and no
    // terminator.
    for (const char16_t unit : text) {
        U16(static_cast<uint16_t>(unit));
    }
    return *this;
}

WireBytes& WireBytes::Record(const UserRecord& record) {
    uint8_t wire[kUserRecordSize];
    // The record is encoded into a fixed kUserRecordSize buffer first, then the whole buffer is
    // appended.
    EncodeUserRecord(record, wire);
    m_bytes.insert(m_bytes.end(), wire, wire + kUserRecordSize);
    return *this;
}

std::vector<uint8_t> ReadChain(const ChunkChain& chain) {
    ChunkIterator it = chain.begin();
    // Sizes the buffer to every byte left from the chain's start; a short read fails the running
    // test through EXPECT_TRUE.
    std::vector<uint8_t> bytes(it.remaining());
    EXPECT_TRUE(it.read(bytes.data(), bytes.size()));
    return bytes;
}

ChunkChain MakeBodyChain(ChunkPool& pool, const std::vector<uint8_t>& bytes) {
    CNetOut out(pool);
    EXPECT_TRUE(out.write(bytes.data(), bytes.size()));
    return out.finish();
}

FakeParserHost::FakeParserHost() : m_pool(kChunkPoolName) {}

HResult FakeParserHost::QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) {
    // A find is recorded only when the configured result succeeds, so a test that sets
    // m_queueFindResult to a failure sees the failure returned and nothing stored.
    if (Succeeded(m_queueFindResult)) {
        m_finds.push_back({userId, requestId, std::vector<uint8_t>(data.begin(), data.end())});
    }
    return m_queueFindResult;
}

HResult FakeParserHost::AcceptStop() {
    ++m_stopsAccepted;
    return S_OK;
}

HResult FakeParserHost::SignalWork() {
    ++m_workSignals;
    return S_OK;
}

void FakeParserHost::AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                               std::u16string_view album) {
    m_answers.push_back({requestId, std::u16string(title), std::u16string(artist), std::u16string(album)});
}

ChunkChain SealFromPeer(ChunkPool& pool, const TestPeer& peer, const EccPublicKey& nodeKey, bool known,
                        const std::vector<uint8_t>& body) {
    CAESGCM::Key key{};
    // The AES key comes from the peer's private key and the node's public key, the same agreement
    // the node makes from its side.
    EXPECT_EQ(CECC::DeriveAesKey(peer.privateKey, nodeKey, key), S_OK);
    CNetOut head(pool);
    if (known) {
        // A known peer is named only by its id; an unknown one sends its public key in clear and
        // then its record, so the record lands inside the sealed part ahead of the body.
        EXPECT_TRUE(head.beginSealed(peer.record.id, key));
    } else {
        EXPECT_TRUE(head.beginSealed(peer.publicKey, key));
        EXPECT_TRUE(WriteUserRecord(head, peer.record));
    }
    // The sealed head is completed with the body chain appended after it.
    return head.finishAppend(MakeBodyChain(pool, body));
}

ChunkChain SealFromServer(ChunkPool& pool, const TestServerKey& server, const EccPublicKey& nodeKey,
                          const std::vector<uint8_t>& body) {
    CNetOut head(pool);
    // The key is the server's agreement with the node key, under the fixed server id, with no
    // record written.
    EXPECT_TRUE(head.beginSealed(kServerUserId, server.Agree(nodeKey)));
    return head.finishAppend(MakeBodyChain(pool, body));
}
