#pragma once

#include "net/ChunkChain.h"
#include "net/UserRecord.h"
#include "net/node/NetConnection.h"
#include "net/node/NetEviction.h"
#include "net/node/NetMessageStage.h"
#include "net/node/NetServerConfig.h"
#include "platform/ResultCodes.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

// What the connection layer hands up to the session above it. Called on the network thread.
class INetConnectionEvents {
public:
    virtual ~INetConnectionEvents() = default;

    // A whole message arrived on `connection`; `framing` is the HTTP head's verdict, the head itself is in
    // the connection's parser.
    virtual void OnMessage(const NetConnectionPtr& connection, HResult framing) = 0;
    // An outgoing connection is open.
    virtual void OnConnected(const NetConnectionPtr& connection) = 0;
    // A parked search's connection waited too long for the worker pool's answer.
    virtual void OnParkedTimeout(const NetConnectionPtr& connection) = 0;
    // `connection` says goodbye: what is still queued for its peer goes with it.
    virtual void OnDisconnecting(NetConnection& connection) = 0;
    // `connection` is being closed with `result` (0: quietly, at shutdown); OnClosing before its socket
    // closes, OnClosed after it has left the list.
    virtual void OnClosing(NetConnection& connection, int result) = 0;
    virtual void OnClosed(const NetConnectionPtr& connection, int result) = 0;
};

// Incoming connections a node may hold under a limit of `descriptors` open files: half of what is left
// after a reserve for its files and its own connections, the reserve at most half of the limit.
size_t NetIncomingCap(size_t descriptors);

// The node's sockets: the listening socket with its accept backoff and its caps on incoming connections
// (in all and per sender), outgoing connects, reads of whole HTTP messages, writes, deadlines, and the
// bound on bytes held by incoming connections.
//
// Threads: runs only on the network thread; the node's lifecycle (Attach, CloseAll, Detach) and the test
// seams run there too, or while no network thread runs. Owns its connections; a pending handler keeps its
// connection alive by a shared pointer.
class CNetConnections {
public:
    CNetConnections(ChunkPool& chunks, INetMessageStage& stage, INetConnectionEvents& events);
    CNetConnections(const CNetConnections&) = delete;
    CNetConnections& operator=(const CNetConnections&) = delete;

    // Binds the layer to a started node's context; `acceptor` is null without a listening port.
    void Attach(asio::io_context& io, const NetServerConfig& config,
                std::unique_ptr<asio::ip::tcp::acceptor> acceptor);
    // Every outgoing connection opened from now on goes to `proxyAddress` at the configured proxy port.
    void UseProxy(const std::array<uint8_t, 4>& proxyAddress);
    // Closes every connection quietly and forgets the context; its handlers must no longer run.
    void CloseAll();
    void Detach();
    bool Listening() const { return m_acceptor != nullptr; }

    // Keeps one accept pending on the listening socket.
    HResult CreateAccept();
    // A new outgoing connection to `destination`, listed but not open yet; null without a context.
    NetConnectionPtr Create(const UserRecord& destination);
    // Opens `connection` and connects it; a failure closes it with result 2.
    HResult Open(const NetConnectionPtr& connection);

    HResult Receive(const NetConnectionPtr& connection);
    // Seals the connection's chain behind the head for its peer and writes it.
    HResult Send(const NetConnectionPtr& connection);
    // Writes the canned reply for `code` and closes after it.
    HResult SendError(HResult code, const NetConnectionPtr& connection);
    HResult Disconnect(const NetConnectionPtr& connection);
    void Close(const NetConnectionPtr& connection, int result);
    // When `hr` failed: one entry for `operation` and `site`, and the connection closed with `result`.
    bool CloseOnFailure(HResult hr, const NetConnectionPtr& connection, const char* operation, int site,
                        int result = 2);
    void ArmDeadline(const NetConnectionPtr& connection);

    size_t Count() const { return m_connections.size(); }
    int PendingAccepts() const { return m_pendingAccepts; }
    // Bytes held by incoming connections for messages still arriving.
    size_t HeldBytes() const { return m_heldChunks * sizeof(MemChunk); }
    // `userId` answered one of the node's own searches: its connections are spared at the cap for a while.
    void NoteUsefulPeer(uint32_t userId);
    // Read from any thread: a test polls it while the process has no descriptor to spare, when even a
    // task posted to the network thread could not be made safely under the sanitizers.
    int AcceptFailures() const { return static_cast<int>(m_acceptFailures.load()); }
    void FailNextAccept() { m_failNextAccept = true; }

private:
    NetConnectionPtr AllocContext(bool incoming);
    void PostAccept(const NetConnectionPtr& connection);
    void RetryAccept(const NetConnectionPtr& connection, const std::error_code& error);
    void HandlerAccept(const NetConnectionPtr& connection, const std::error_code& error);
    bool KeepIncomingUnderCap(const NetConnectionPtr& accepted);
    // The connection of a known sender (the servers left out), or of one not known yet, that makes room at
    // the cap, `except` left out; null when there is none. NetEviction.h says how it is chosen.
    NetConnectionPtr KnownToClose(const NetConnectionPtr& except);
    NetConnectionPtr UnknownToClose(const NetConnectionPtr& except);
    NetConnectionPtr ChooseToClose(const NetConnectionPtr& except, bool known);
    // The oldest open connection counted for `sender`, `except` left out; null when there is none.
    NetConnectionPtr OldestOf(uint32_t sender, const NetConnectionPtr& except) const;
    // Counts a connection whose sender has just become known; past the sender's allowance its oldest
    // other connection is closed.
    void CountSender(const NetConnectionPtr& connection);
    bool MakeRoomToHold(const NetConnectionPtr& connection);
    void ReleaseHeld(NetConnection& connection);
    void HandlerRead(const NetConnectionPtr& connection, const std::error_code& error, size_t bytes);
    HResult SendChain(const NetConnectionPtr& connection);
    void HandlerWrite(const NetConnectionPtr& connection, const std::error_code& error);
    void HandlerConnect(const NetConnectionPtr& connection, const std::error_code& error);
    void Drain(const NetConnectionPtr& connection);

    ChunkPool& m_chunks;
    INetMessageStage& m_stage;
    INetConnectionEvents& m_events;

    asio::io_context* m_io = nullptr;
    NetServerConfig m_config;
    std::unique_ptr<asio::ip::tcp::acceptor> m_acceptor;
    bool m_throughProxy = false;
    std::array<uint8_t, 4> m_proxyAddress{};

    // New connections go to the front.
    std::list<NetConnectionPtr> m_connections;
    int m_pendingAccepts = 0;
    bool m_failNextAccept = false;
    // Accepting while descriptors or memory are short waits, longer each time; one entry per episode.
    std::chrono::milliseconds m_acceptBackoff{0};
    std::atomic<uint32_t> m_acceptFailures{0};
    // Incoming connections accepted and not closed, the chunks held by their messages still arriving, and
    // how many each known sender holds, and how many of them are counted for a known sender.
    size_t m_incoming = 0;
    size_t m_countedIncoming = 0;
    size_t m_heldChunks = 0;
    std::unordered_map<uint32_t, size_t> m_perSender;
    uint64_t m_acceptedCount = 0;
    // The last few peers that answered an own search usefully, the oldest overwritten first.
    std::array<uint32_t, 8> m_usefulPeers{};
    size_t m_usefulNext = 0;
    // What a choice at the cap works on.
    std::vector<NetEvictionCandidate> m_candidates;
    std::vector<const NetConnectionPtr*> m_candidateConnections;
};
