#pragma once

#include "net/ChunkChain.h"
#include "net/NetParserHost.h"
#include "net/NetSettings.h"
#include "net/NetUsers.h"
#include "net/UserRecord.h"
#include "net/node/NetConnections.h"
#include "net/node/NetLookup.h"
#include "net/node/NetMessageStage.h"
#include "net/node/NetServerConfig.h"
#include "net/node/NetTypes.h"
#include "platform/ResultCodes.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

class CNetCollector;
class CNetFindPeers;
class CNetStopWait;
class INetNotify;
class IWorkSubmitter;

// What the session works on that the node's face owns and reads from other threads.
struct NetSessionParts {
    ChunkPool& chunks;
    CNetUsers& users;
    CNetFindPeers& findPeers;
    CNetCollector& collector;
    NetNodeStatus& status;
    CNetStopWait& stop;
};

// The node's exchanges above its connections: requests queued per peer, register and login with their
// retry and refresh, the servers' and peers' messages, searches sent, parked and answered, and why the
// node last failed. The message parser reaches the node through it.
//
// Threads: runs only on the network thread; CNetServer posts every call from other threads there. While
// no network thread runs, CNetServer makes its calls under its run lock instead. The statistics are the
// one thing read from elsewhere: a snapshot under a plain lock of their own. The builders may use it as
// their host on any thread: they take only the chunk pool. Owns the peer queues and the parked
// connections (shared with the connection layer, which owns their sockets).
class CNetSession final : public INetConnectionEvents, public INetParserHost {
public:
    static constexpr size_t kQueueLimit = 10;
    static constexpr HResult kQueueFull = static_cast<HResult>(0x8007007Au);

    // `parts`, `workers` and `notify` (may be null) outlive the session. `stage` replaces the peer
    // protocol for tests of the session; null takes the real one.
    CNetSession(const NetSessionParts& parts, IWorkSubmitter* workers, INetNotify* notify,
                INetMessageStage* stage = nullptr);
    ~CNetSession() override;
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;

    CNetConnections& Connections() { return m_connections; }

    void Attach(asio::io_context& io, const NetServerConfig& config);
    // After Attach, before the context runs: the first accept, the refresh timer and the look-up of the
    // proxy's name, which runs on a thread of its own.
    HResult Begin();
    // The proxy could not be found: logged, and the node goes on without it.
    static void ProxyFailed(const NetServerConfig& config);
    // Forgets every queue, parked search and timer; the connections are closed first.
    void Detach();

    // Queues `body` for user `userId`, whose record gives the address.
    HResult SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                        NetExchange exchange);
    // Queues `body` for `destination` as it stands, without asking the directory.
    HResult InnerSendRequest(ChunkChain body, const UserRecord& destination, uint32_t requestId, bool report,
                             NetExchange exchange);
    // Registers (`target` Registering) or logs in (LoggingIn) with the servers.
    HResult RequestServer(NetState target, uint32_t* requestId);
    // Whether the servers may be asked to take this node off their lists.
    bool MayRequestStop();
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data);
    // The worker pool answered search `requestId` of `asker`: hands `reply` to its parked connection;
    // S_FALSE when none waits.
    HResult AnswerParked(uint32_t asker, uint32_t requestId, bool withTexts, ChunkChain& reply);
    // The user pauses the network: a working node becomes stopped.
    HResult SignalStop();

    NetStatistics Statistics();

    // INetParserHost
    ChunkPool& GetChunkPool() override { return m_chunks; }
    CNetUsers& GetUsers() override { return m_users; }
    CNetFindPeers& GetFindPeers() override { return m_findPeers; }
    uint16_t GetAdvertisedPort() override { return m_status.advertisedPort.load(); }
    HResult QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) override;
    HResult AcceptStop() override;
    HResult SignalWork() override;
    void AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                   std::u16string_view album) override;
    void AddBlank(uint32_t peer) override;

    // INetConnectionEvents
    void OnMessage(const NetConnectionPtr& connection, HResult framing) override;
    void OnConnected(const NetConnectionPtr& connection) override;
    void OnParkedTimeout(const NetConnectionPtr& connection) override;
    void OnDisconnecting(NetConnection& connection) override;
    void OnClosing(NetConnection& connection, int result) override;
    void OnClosed(const NetConnectionPtr& connection, int result) override;

private:
    struct QueuedRequest {
        ChunkChain body;
        uint32_t requestId = 0;
        bool report = false;
        NetExchange exchange = NetExchange::None;
        uint32_t joinGeneration = 0;
    };
    struct PeerQueue {
        NetConnectionPtr connection;
        std::array<QueuedRequest, kQueueLimit> requests;
        size_t count = 0;
        size_t first = 0;
    };

    // A request made while names are looked up: sent to user `userId`, or to `destination` when given.
    struct HeldRequest {
        QueuedRequest request;
        uint32_t userId = 0;
        std::optional<UserRecord> destination;
    };
    static constexpr size_t kHeldLimit = 32;

    static bool IsJoin(NetExchange exchange) {
        return exchange == NetExchange::Register || exchange == NetExchange::Login;
    }
    // The proxy's name, at the start; the servers' names, at the first register or login.
    void LookUpProxy();
    void LookUpServers();
    // One server name's look-up has ended: the servers ready so far take the requests held for them.
    void ServerLookedUp(size_t index, CNetLookup::Result result);
    // The servers whose addresses are known so far go to the directory; held requests go out.
    void ServersReady();
    // Whether a request to user `userId` (0: to a record already at hand) waits for a look-up.
    bool MustHold(uint32_t userId) const;
    // A look-up has ended: the requests held for it go out.
    void SendHeld();
    HResult Hold(ChunkChain& body, uint32_t userId, const UserRecord* destination, uint32_t requestId,
                 bool report, NetExchange exchange);
    // The record of user `userId`, to whom `body` goes; a failure is logged.
    HResult Destination(uint32_t userId, const ChunkChain& body, UserRecord& destination);
    HResult QueueSend(const NetConnectionPtr& connection);
    void AnswerBlank(const NetConnectionPtr& connection);
    void FailRead(const NetConnectionPtr& connection, HResult code);
    static const char* ExchangeName(NetExchange exchange);
    void ReportResult(NetConnection& connection, int result);
    void FailPeerQueue(NetConnection& connection, int result);
    // Own search `requestId` to `peer` will not be answered: it counts as the peer's blank.
    void FindUnanswered(uint32_t requestId, uint32_t peer);
    void FallBackToDisconnected(uint32_t joinGeneration, int result);
    // A register or login ended without success (`result` as reported): remembers why and, while the
    // user takes part, arms the next attempt.
    void JoinFailed(int result);
    void ArmRetry();
    void Retry();
    void ArmWakeUp();
    // The own record is refreshed when half of its life has passed: looked at on every wake-up, after
    // every network event and by a timer at that moment, so that neither a short lifetime between two
    // wake-ups nor an idle node misses it.
    void AfterNetworkEvent();
    void RefreshIfDue();
    // Looks at the refresh again `seconds` and the configured lateness from now, when no event comes before.
    void ArmRefresh(int32_t seconds);
    void Working();
    void PublishActivePeers();
    void Notify(bool newAnswers);

    ChunkPool& m_chunks;
    CNetUsers& m_users;
    CNetFindPeers& m_findPeers;
    CNetCollector& m_collector;
    NetNodeStatus& m_status;
    CNetStopWait& m_stop;
    IWorkSubmitter* m_workers;
    INetNotify* m_notify;
    std::unique_ptr<INetMessageStage> m_protocol;
    INetMessageStage& m_stage;
    CNetConnections m_connections;
    NetServerConfig m_config;
    asio::io_context* m_io = nullptr;

    // Names are looked up at every start: every request waits for the proxy's, the servers' requests
    // for theirs.
    CNetLookup m_proxyLookup;
    CNetLookup m_serverLookup;
    bool m_proxyPending = false;
    bool m_serversPending = false;
    bool m_serversKnown = false;
    // The listed servers and, while their look-ups run, the result of each that has ended.
    std::vector<NetServerAddress> m_serverNames;
    std::vector<std::optional<CNetLookup::Result>> m_serverResults;
    std::vector<HeldRequest> m_held;

    std::map<uint32_t, PeerQueue> m_queues;
    std::list<NetConnectionPtr> m_parked;
    // Counts registers and logins, so that the end of an old one leaves a newer one's state alone.
    uint32_t m_joinGeneration = 0;
    // While a reply to an own search is parsed: a blank then answers it.
    bool m_parsingFind = false;
    // Set when that reply was an answer to the search, not a blank: the peer is one worth keeping.
    bool m_answeredUsefully = false;
    // Set by QueueFind when the worker pool refused the search being parsed: it is answered with a blank.
    bool m_findRefused = false;
    // Searches of each sender handed to the worker pool and not answered yet.
    std::unordered_map<uint32_t, uint32_t> m_findsInPool;
    // Set when the servers answered a login with 403: they do not know the identity any more.
    bool m_identityRefused = false;
    // Set by a register or login, cleared when the user stops the node: only then are failed ones
    // tried again.
    bool m_takingPart = false;
    std::chrono::milliseconds m_retryDelay{0};
    std::unique_ptr<asio::steady_timer> m_retryTimer;
    std::unique_ptr<asio::steady_timer> m_wakeUp;
    bool m_refreshPosted = false;
    std::unique_ptr<asio::steady_timer> m_refreshTimer;
    std::chrono::steady_clock::time_point m_refreshDue;
    bool m_refreshArmed = false;

    std::mutex m_statisticsLock;
    NetStatistics m_statistics;
};
