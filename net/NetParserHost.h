#pragma once

#include "net/ChunkChain.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <span>
#include <string_view>

class CNetFindPeers;
class CNetUsers;

// The network node as the message parser and the builders reach it; the node's session implements it,
// tests pass a fake. The parser runs on the network thread; builders run on any thread and use only the
// chunk pool.
class INetParserHost {
public:
    virtual ~INetParserHost() = default;

    virtual ChunkPool& GetChunkPool() = 0;
    virtual CNetUsers& GetUsers() = 0;
    virtual CNetFindPeers& GetFindPeers() = 0;
    // The listening port that test replies announce; 0 without one or behind a proxy.
    virtual uint16_t GetAdvertisedPort() = 0;

    // Hands a peer's search (kFindDataSize bytes) to the worker pool; the data is valid during the call.
    virtual HResult QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) = 0;
    // The servers accepted the pending stop request.
    virtual HResult AcceptStop() = 0;
    // A register or login succeeded: the node works.
    virtual HResult SignalWork() = 0;
    // The first answer of an asked peer to an own search: counted by the collector and announced to the
    // interface. The texts are valid during the call.
    virtual void AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                           std::u16string_view album) = 0;
    // A peer sent a blank, which may answer an own search.
    virtual void AddBlank(uint32_t /*peer*/) {}
};
