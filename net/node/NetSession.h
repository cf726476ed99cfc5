#pragma once

#include "net/ChunkChain.h"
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
#include <vector>

class CNetCollector;
class INetNotify;
class INetParserHost;
class IWorkSubmitter;

// The node's exchanges above its connections: requests queued per peer, register and login with their
// retry and refresh, the servers' and peers' messages, searches sent, parked and answered, and why the
// node last failed.
//
// Threads: runs only on the network thread; CNetServer posts every call from other threads there. While
// no network thread runs, CNetServer makes its calls under its run lock instead. The statistics are the
// one thing read from elsewhere: a snapshot under a plain lock of their own. Owns the peer queues and the
// parked connections (shared with the connection layer, which owns their sockets).
class CNetSession final : public INetConnectionEvents {
public:
    static constexpr size_t kQueueLimit = 10;
    static constexpr HResult kQueueFull = static_cast<HResult>(0x8007007Au);

    // `host` is the node as the parser sees it; all of these outlive the session.
    CNetSession(INetParserHost& host, NetNodeStatus& status, CNetCollector& collector,
                IWorkSubmitter* workers, INetNotify* notify, INetMessageStage& stage);
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;

    CNetConnections& Connections() { return m_connections; }

    void Attach(asio::io_context& io, const NetServerConfig& config);
    // On the network thread as it starts: the first accept, the refresh timer and the look-up of the
    // servers' and the proxy's names. Requests wait until the names are known.
    HResult Begin();
    // The proxy could not be found: logged, and the node goes on without it.
    static void ProxyFailed(const NetServerConfig& config);
    // Forgets every queue, parked search and timer; the connections are closed first.
    void Detach();

    // The record of user `userId`, to whom `body` goes; a failure is logged.
    static HResult Destination(CNetUsers& users, uint32_t userId, const ChunkChain& body,
                               UserRecord& destination);
    // Queues `body` for user `userId`, whose record gives the address.
    HResult SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                        NetExchange exchange);
    HResult InnerSendRequest(ChunkChain body, const UserRecord& destination, uint32_t requestId, bool report,
                             NetExchange exchange);
    // Registers (`target` Registering) or logs in (LoggingIn) with the servers.
    HResult RequestServer(NetState target, uint32_t* requestId);
    // Whether the servers may be asked to take this node off their lists.
    bool MayRequestStop();
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data);
    // Hands `reply` to the parked connection of search `requestId` of `asker`; S_FALSE when none waits.
    HResult AnswerParked(uint32_t asker, uint32_t requestId, bool withTexts, ChunkChain& reply);
    HResult QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data);
    void Working();
    void Stopped();

    NetStatistics Statistics();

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
    void StartLookup();
    // The names are known: the requests held meanwhile go out.
    void LookupDone();
    HResult Hold(ChunkChain& body, uint32_t userId, const UserRecord* destination, uint32_t requestId,
                 bool report, NetExchange exchange);
    HResult QueueSend(const NetConnectionPtr& connection);
    void AnswerBlank(const NetConnectionPtr& connection);
    void FailRead(const NetConnectionPtr& connection, HResult code);
    void ReportResult(NetConnection& connection, int result);
    void FailPeerQueue(NetConnection& connection, int result);
    void FallBackToDisconnected(uint32_t joinGeneration, int result);
    // A register or login ended without success (`result` as reported): remembers why and, while the
    // user takes part, arms the next attempt.
    void JoinFailed(int result);
    void ArmRetry();
    void Retry();
    void ArmWakeUp();
    // The own record is refreshed when half of its life has passed: looked at on every wake-up and after
    // every network event, so that a short lifetime is not missed between two wake-ups.
    void AfterNetworkEvent();
    void RefreshIfDue();
    void PublishActivePeers();
    void Notify(bool newAnswers);

    INetParserHost& m_host;
    NetNodeStatus& m_status;
    CNetUsers& m_users;
    CNetCollector& m_collector;
    IWorkSubmitter* m_workers;
    INetNotify* m_notify;
    INetMessageStage& m_stage;
    CNetConnections m_connections;
    NetServerConfig m_config;
    asio::io_context* m_io = nullptr;

    // The names of the servers and the proxy are looked up at every start, and again by a register or
    // login while the servers are not known; requests wait meanwhile.
    CNetLookup m_lookup;
    bool m_lookupPending = false;
    bool m_serversKnown = false;
    std::vector<HeldRequest> m_held;

    std::map<uint32_t, PeerQueue> m_queues;
    std::list<NetConnectionPtr> m_parked;
    // Counts registers and logins, so that the end of an old one leaves a newer one's state alone.
    uint32_t m_joinGeneration = 0;
    // Set by QueueFind when the worker pool refused the search being parsed: it is answered with a blank.
    bool m_findRefused = false;
    // Set when the servers answered a login with 403: they do not know the identity any more.
    bool m_identityRefused = false;
    // Set by a register or login, cleared when the user stops the node: only then are failed ones
    // tried again.
    bool m_takingPart = false;
    std::chrono::milliseconds m_retryDelay{0};
    std::unique_ptr<asio::steady_timer> m_retryTimer;
    std::unique_ptr<asio::steady_timer> m_wakeUp;
    bool m_refreshPosted = false;

    std::mutex m_statisticsLock;
    NetStatistics m_statistics;
};
