#pragma once

#include "net/ChunkChain.h"
#include "net/NetFindPeers.h"
#include "net/NetParserHost.h"
#include "net/NetUsers.h"
#include "tests/net/support/TestRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Bytes of a message body, written little-endian as on the wire.
class WireBytes {
public:
    WireBytes& U8(uint8_t value);
    WireBytes& U16(uint16_t value);
    WireBytes& U32(uint32_t value);
    WireBytes& Bytes(const std::vector<uint8_t>& bytes);
    WireBytes& Fill(size_t count, uint8_t value);
    WireBytes& Text(std::u16string_view text);
    WireBytes& Record(const UserRecord& record);
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> ReadChain(const ChunkChain& chain);
ChunkChain MakeBodyChain(ChunkPool& pool, const std::vector<uint8_t>& bytes);

// A node for the parser: a real directory, chunk pool and search table; what the parser hands on is
// recorded.
class FakeParserHost : public INetParserHost {
public:
    struct Answer {
        uint32_t requestId;
        std::u16string title;
        std::u16string artist;
        std::u16string album;
    };
    struct Find {
        uint32_t userId;
        uint32_t requestId;
        std::vector<uint8_t> data;
    };

    FakeParserHost();

    ChunkPool& GetChunkPool() override { return m_pool; }
    CNetUsers& GetUsers() override { return m_users; }
    CNetFindPeers& GetFindPeers() override { return *m_findPeers; }
    uint16_t GetAdvertisedPort() override { return m_advertisedPort; }
    HResult QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) override;
    HResult AcceptStop() override;
    HResult SignalWork() override;
    void AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                   std::u16string_view album) override;

    ChunkPool m_pool;
    CNetUsers m_users;
    std::unique_ptr<CNetFindPeers> m_findPeers = std::make_unique<CNetFindPeers>();
    uint16_t m_advertisedPort = 9699;
    HResult m_queueFindResult = S_OK;
    std::vector<Find> m_finds;
    std::vector<Answer> m_answers;
    int m_stopsAccepted = 0;
    int m_workSignals = 0;
};

// Seals `body` as a peer would send it to the node that owns `nodeKey`: with its id when the node knows
// it, else with id 0, its public key in clear and its record first inside the sealed part.
ChunkChain SealFromPeer(ChunkPool& pool, const TestPeer& peer, const EccPublicKey& nodeKey, bool known,
                        const std::vector<uint8_t>& body);
// Seals `body` as the servers send it (id 1).
ChunkChain SealFromServer(ChunkPool& pool, const TestServerKey& server, const EccPublicKey& nodeKey,
                          const std::vector<uint8_t>& body);
