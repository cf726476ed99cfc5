#pragma once

#include "engine/ports/NetHooks.h"
#include "engine/ports/WorkSubmitter.h"
#include "net/ChunkChain.h"
#include "net/NetCollector.h"
#include "net/NetFindPeers.h"
#include "net/NetParserHost.h"
#include "net/NetUsers.h"
#include "net/node/NetMessageStage.h"
#include "net/node/NetNotify.h"
#include "net/node/NetServerConfig.h"
#include "net/node/NetTypes.h"
#include "platform/Thread.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

class CNetProtocolStage;

// The program's one network node: a client of the bootstrap servers and of other peers and, with a
// listening port, a server for peers and for the servers' reachability tests. One io_context, run by one
// network thread; a fresh one at every Start, so that nothing left from a stopped run can act on the
// next. Every connection carries at most one operation at a time, and every exchange has a deadline.
//
// Threads: Init, Start, Shutdown, register, login and stop on the interface thread; searches and answers
// on worker threads; every completion on the network thread. All of them take the node's lock, which is
// recursive because a handler that ends one operation starts the next. Under it the node may take the
// directory's, the collector's and the pools' locks, never the other way round. The state is read without
// it. INetNotify is called with the lock held and must not call back.
class CNetServer : public INetParserHost, public INetHooks {
public:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    // `workers` takes received searches and own search preparations; `notify` may be null. `stage`
    // replaces the peer protocol for tests of the connections. All outlive the node.
    CNetServer(IWorkSubmitter* workers, INetNotify* notify, INetMessageStage* stage = nullptr);
    ~CNetServer() override;
    CNetServer(const CNetServer&) = delete;
    CNetServer& operator=(const CNetServer&) = delete;

    HResult Init();
    HResult Start(const NetServerConfig& config);
    // Closes every connection and ends the thread; the node can be started again.
    void Shutdown();

    NetState GetState() const { return m_state.load(); }
    // The port that is listening, 0 without.
    uint16_t GetListeningPort() const { return m_listeningPort; }
    void GetStatistics(NetStatistics& statistics);
    CNetCollector& GetCollector() { return m_collector; }

    HResult SignalWork() override;
    HResult SignalStop();

    // Register and login from the interface; `requestId` (may be null) asks for the result to be reported.
    HResult RequestRegister(uint32_t* requestId);
    HResult RequestLogin(uint32_t* requestId);
    // Asks the servers to take this node off their lists; only when it works, listens and is reachable.
    HResult RequestStop();
    HResult AcceptStop() override;
    // Waits up to `timeout` for the servers to accept a pending stop; true when they did or none waits.
    bool WaitForStopAccepted(std::chrono::milliseconds timeout);

    // INetHooks: a search from this node's worker pool, and the answer to a peer's search.
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) override;
    HResult SendAnswer(const std::u16string* title, const std::u16string* artist, const std::u16string* album,
                       int32_t userId, int32_t requestId) override;
    // An own search for the file at `path`, prepared by the worker pool.
    HResult QueueInfo(std::u16string_view path);

    // INetParserHost
    ChunkPool& GetChunkPool() override { return m_chunks; }
    CNetUsers& GetUsers() override { return m_users; }
    CNetFindPeers& GetFindPeers() override { return m_findPeers; }
    uint16_t GetAdvertisedPort() override { return m_advertisedPort; }
    HResult QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) override;
    void AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                   std::u16string_view album) override;

    // Queues `body` for user `userId` (whose record gives the address) on that user's connection.
    HResult SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                        NetExchange exchange = NetExchange::None);

    // Test seams: the number of live connections and of accepts pending, and an accept that fails once.
    size_t ConnectionCountForTesting();
    int PendingAcceptsForTesting();
    void FailNextAcceptForTesting();
    // Accepts that failed for want of descriptors or memory since the last one that worked.
    int AcceptFailuresForTesting();
    // Queues a request to `destination` without asking the directory.
    HResult SendRequestToForTesting(ChunkChain body, const UserRecord& destination, uint32_t requestId,
                                    bool report);

    static constexpr HResult kQueueFull = static_cast<HResult>(0x8007007Au);
    static constexpr size_t kQueueLimit = 10;
    static constexpr size_t kMaxSendSegments = 20;

    // Why the node last failed to start, register or log in; NetFailure::None after a success.
    NetFailure GetLastFailure() const { return m_lastFailure.load(); }
    // The listening port that could not be opened (NetFailure::PortInUse, PortFailed).
    uint16_t GetFailedPort() const { return m_failedPort.load(); }
    // Seconds since 1970 when the next automatic register or login is due; 0 when none is.
    int64_t GetNextAttempt() const { return m_nextAttempt.load(); }
    // Own searches that went nowhere because no peer is known yet.
    uint32_t GetUnsentSearches() const { return m_unsentSearches.load(); }
    // How many asked peers have answered the own search for `query`, blank answers included; -1 while
    // no such search was sent.
    int RepliesTo(std::u16string_view query);
    void AddBlank(uint32_t peer) override;

private:
    friend class CNetProtocolStage;

    struct QueuedRequest {
        ChunkChain body;
        uint32_t requestId = 0;
        bool report = false;
        NetExchange exchange = NetExchange::None;
        uint32_t joinGeneration = 0;
    };
    struct PeerQueue {
        ConnectionPtr connection;
        std::array<QueuedRequest, kQueueLimit> requests;
        size_t count = 0;
        size_t first = 0;
    };

    HResult StartLocked(const NetServerConfig& config);
    void Thread(std::shared_ptr<asio::io_context> io);
    void ArmWakeUp();
    void WakeUp();
    HResult RequestServer(NetState state, uint32_t* requestId, const char* operation);

    HResult InnerSendRequest(ChunkChain body, const UserRecord& destination, uint32_t requestId, bool report,
                             NetExchange exchange);
    HResult CreateAccept();
    void PostAccept(const ConnectionPtr& connection);
    void RetryAccept(const ConnectionPtr& connection, const std::error_code& error);
    bool KeepIncomingUnderCap(const ConnectionPtr& accepted);
    bool MakeRoomForAnonymous(const ConnectionPtr& connection);
    void ReleaseAnonymous(Connection& connection);
    void HandlerAccept(const ConnectionPtr& connection, const std::error_code& error);
    HResult TcpReceive(const ConnectionPtr& connection);
    void HandlerRead(const ConnectionPtr& connection, const std::error_code& error, size_t bytes);
    void FailRead(const ConnectionPtr& connection, HResult code);
    void AnswerBlank(const ConnectionPtr& connection);
    HResult TcpSend(const ConnectionPtr& connection);
    HResult TcpError(HResult code, const ConnectionPtr& connection);
    HResult SendChain(const ConnectionPtr& connection);
    void HandlerWrite(const ConnectionPtr& connection, const std::error_code& error);
    HResult CreateConnect(const UserRecord& destination);
    void HandlerConnect(const ConnectionPtr& connection, const std::error_code& error);
    HResult TcpDisconnect(const ConnectionPtr& connection);
    void Drain(const ConnectionPtr& connection);
    HResult QueueSend(const ConnectionPtr& connection);
    void CloseContext(const ConnectionPtr& connection, int result);
    // When `hr` failed: one entry for `operation` and `site`, and the connection closed with `result`.
    bool CloseOnFailure(HResult hr, const ConnectionPtr& connection, const char* operation, int site,
                        int result = 2);
    void ReportResult(Connection& connection, int result);
    void FailPeerQueue(Connection& connection, int result);
    void FallBackToDisconnected(uint32_t joinGeneration, int result);
    static bool IsJoin(NetExchange exchange) {
        return exchange == NetExchange::Register || exchange == NetExchange::Login;
    }
    void ArmDeadline(const ConnectionPtr& connection);
    ConnectionPtr AllocContext(bool incoming);
    void Notify(bool newAnswers);
    // A register or login ended without success (`result` as reported): remembers why and, while the
    // user takes part, arms the next attempt.
    void JoinFailed(int result);
    void ArmRetry();
    void Retry();
    // The listening port could not be opened: logged with the system's words and kept for the interface.
    void PortFailed(const std::error_code& error, const char* text);

    IWorkSubmitter* m_workers;
    INetNotify* m_notify;
    std::unique_ptr<CNetProtocolStage> m_protocol;
    INetMessageStage* m_stage;
    std::atomic<NetState> m_state{NetState::Created};
    std::atomic<uint32_t> m_requestCounter{0};
    std::recursive_mutex m_lock;

    NetServerConfig m_config;
    std::shared_ptr<asio::io_context> m_io;
    std::unique_ptr<asio::ip::tcp::acceptor> m_acceptor;
    std::unique_ptr<asio::steady_timer> m_wakeUp;
    kes::CThread m_thread;
    uint16_t m_listeningPort = 0;
    uint16_t m_advertisedPort = 0;
    bool m_throughProxy = false;
    std::array<uint8_t, 4> m_proxyAddress{};
    uint16_t m_proxyPort = 0;
    int m_pendingAccepts = 0;
    bool m_failNextAccept = false;
    // Accepting while descriptors or memory are short waits, longer each time; one entry per episode.
    std::chrono::milliseconds m_acceptBackoff{0};
    uint32_t m_acceptFailures = 0;
    // Incoming connections accepted and not closed, and the chunks held by those whose sender is unknown.
    size_t m_incoming = 0;
    size_t m_anonymousChunks = 0;
    // Set by QueueFind when the worker pool refused the search being parsed: it is answered with a blank.
    bool m_findRefused = false;

    // Counts registers and logins, so that the end of an old one leaves a newer one's state alone.
    uint32_t m_joinGeneration = 0;

    std::list<ConnectionPtr> m_connections;
    std::list<ConnectionPtr> m_parked;
    std::map<uint32_t, PeerQueue> m_queues;
    NetStatistics m_statistics;

    // A stop request waits for the servers' acceptance from RequestStop to AcceptStop.
    std::mutex m_stopLock;
    std::condition_variable m_stopAccepted;
    bool m_stopPending = false;
    bool m_stopDone = false;

    ChunkPool m_chunks{kChunkPoolName};
    CNetUsers m_users;
    CNetCollector m_collector;
    CNetFindPeers m_findPeers;

    std::atomic<NetFailure> m_lastFailure{NetFailure::None};
    std::atomic<uint16_t> m_failedPort{0};
    std::atomic<int64_t> m_nextAttempt{0};
    std::atomic<uint32_t> m_unsentSearches{0};
    // Set by a register or login, cleared when the user stops the node: only then are failed ones
    // tried again.
    bool m_takingPart = false;
    std::chrono::milliseconds m_retryDelay{0};
    std::unique_ptr<asio::steady_timer> m_retryTimer;
    // While a reply to an own search is parsed: a blank then answers it.
    bool m_parsingFind = false;
};
