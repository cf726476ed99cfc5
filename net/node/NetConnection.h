#pragma once

#include "net/ChunkChain.h"
#include "net/HttpParser.h"
#include "net/node/NetMessageStage.h"

#include <array>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

// The most buffers one write gathers; a message of more chunks is not sent.
inline constexpr size_t kNetMaxSendSegments = 20;

// One TCP connection of the node, incoming or outgoing. Handlers keep it alive by a shared pointer, so a
// connection closed while an operation is pending is freed when that operation's handler has run.
// Touched only on the network thread.
struct NetConnection {
    static constexpr uint32_t kIncoming = 0x1;
    static constexpr uint32_t kClose = 0x2;  // close after the current exchange
    static constexpr uint32_t kReport = 0x4; // report the request's result

    enum class Operation { None, Accept, Read, Write, Disconnect, Connect };

    explicit NetConnection(asio::io_context& io) : socket(io), deadline(io) {}

    bool Incoming() const { return (flags & kIncoming) != 0; }

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    uint64_t deadlineGeneration = 0;
    uint32_t flags = 0;
    std::array<uint8_t, 4> address{}; // the peer's IPv4 address, network order
    uint16_t port = 0;
    uint32_t userId = 0;
    uint32_t requestId = 0;
    NetExchange exchange = NetExchange::None;
    uint32_t joinGeneration = 0; // of the register or login being sent
    Operation operation = Operation::None;
    ChunkChain chain;
    // The message being received; while it is in progress, the next read goes on where it stopped.
    CHttpParser http;
    // The segments of the chain being sent; they live as long as the write.
    std::array<asio::const_buffer, kNetMaxSendSegments> segments{};
    size_t segmentCount = 0;
    // A disconnect reads whatever the peer still sends until it closes; the bytes are dropped.
    std::array<uint8_t, 256> drain{};
    bool closed = false;
    bool parked = false;
    // Counted among the incoming connections, with the chunks of its receive chain and, once known, among
    // the connections of its sender.
    bool accepted = false;
    size_t heldChunks = 0;
    uint32_t countedSender = 0;
    // When it was accepted (a larger one is newer) and the group of its remote address, for the cap; once
    // its sender is counted, that sender's count of connections.
    uint64_t acceptedOrder = 0;
    uint32_t addressGroup = 0;
    const size_t* senderHolds = nullptr;
    // Where it stands in the list of connections, so that closing it does not look for it.
    std::list<std::shared_ptr<NetConnection>>::iterator listed;
};

using NetConnectionPtr = std::shared_ptr<NetConnection>;
