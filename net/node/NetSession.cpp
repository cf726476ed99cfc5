/*
 * Runs a node's network work on the single thread of one io_context, between Attach and Detach.
 * Requests to a peer wait in that peer's ring-buffer queue, which owns at most one connection;
 * connection events (OnConnected, OnMessage, OnClosing, OnClosed) move each queue on and report
 * each request's end. While a proxy or server look-up is pending, requests are held and go out
 * through SendHeld once the look-up ends. The shared node state moves between Disconnected,
 * Registering or LoggingIn, Working and Stopped through compare-exchange. A failed register or
 * login falls back to Disconnected and, while the node takes part, is retried with a doubling
 * delay; a wake-up timer and a refresh timer log in again once half of the node's record lifetime
 * has passed.
 */
#include "net/node/NetSession.h"

#include "app/Logger.h"
#include "engine/ports/WorkItem.h"
#include "engine/ports/WorkSubmitter.h"
#include "net/NetCollector.h"
#include "net/NetFindPeers.h"
#include "net/NetParser.h"
#include "net/NetParserHost.h"
#include "net/NetResultCodes.h"
#include "net/NetSettings.h"
#include "net/node/NetNotify.h"
#include "net/node/NetProtocolStage.h"
#include "net/node/NetStopWait.h"

#include <algorithm>
#include <asio/ip/address_v4.hpp>
#include <asio/post.hpp>
#include <ctime>
#include <string>
#include <utility>

// Without a given stage the session builds its own CNetProtocolStage, and m_stage refers to it,
// which needs m_protocol to be initialised before m_stage; the connections get the chunks, the
// stage and this session.
CNetSession::CNetSession(const NetSessionParts& parts, IWorkSubmitter* workers, INetNotify* notify,
                         INetMessageStage* stage)
    : m_chunks(parts.chunks), m_users(parts.users), m_findPeers(parts.findPeers),
      m_collector(parts.collector), m_status(parts.status), m_stop(parts.stop), m_workers(workers),
      m_notify(notify),
      m_protocol(stage == nullptr ? std::make_unique<CNetProtocolStage>(*this, parts.status) : nullptr),
      m_stage(stage != nullptr ? *stage : *m_protocol), m_connections(parts.chunks, m_stage, *this) {}

CNetSession::~CNetSession() = default;

// Does nothing without a notify sink; newAnswers is true only where search answers or blanks
// changed.
void CNetSession::Notify(bool newAnswers) {
    if (m_notify != nullptr) {
        m_notify->NetStateChanged(newAnswers);
    }
}

// Must come before Begin and before any send: InnerSendRequest and RequestServer refuse all work
// while the wake-up timer is absent. Each start looks up its servers afresh, and its retry
// back-off begins again at the configured delay.
void CNetSession::Attach(asio::io_context& io, const NetServerConfig& config) {
    m_io = &io;
    m_config = config;
    m_serversKnown = false;
    m_retryDelay = config.retryDelay;
    m_wakeUp = std::make_unique<asio::steady_timer>(io);
    m_retryTimer = std::make_unique<asio::steady_timer>(io);
    m_refreshTimer = std::make_unique<asio::steady_timer>(io);
    m_refreshArmed = false;
}

// A failure to set up the first accept returns before any timer is armed. A proxy is looked up
// only when both its host and its port are set.
HResult CNetSession::Begin() {
    if (Failed(m_connections.CreateAccept())) {
        return E_FAIL;
    }
    ArmWakeUp();
    if (!m_config.proxyHost.empty() && m_config.proxyPort != 0) {
        LookUpProxy();
    }
    return S_OK;
}

// Only logs; the caller chooses what else follows, such as dropping the proxy host.
void CNetSession::ProxyFailed(const NetServerConfig& config) {
    LogText("Proxy discovery \"" + config.proxyHost + "\" : " + std::to_string(config.proxyPort) + " failed");
}

// While this look-up runs, MustHold is true for every request, so each one waits in the held list.
void CNetSession::LookUpProxy() {
    m_proxyPending = true;
    m_proxyLookup.Start(*m_io, {{m_config.proxyHost, m_config.proxyPort}},
                        [this](size_t, CNetLookup::Result result) {
                            const CLogOwnWork own;
                            m_proxyPending = false;
                            if (result.addresses.empty()) {
                                ProxyFailed(m_config);
                                // Without a proxy address the node is reached directly again, so
                                // its own listening port is advertised.
                                m_status.advertisedPort.store(static_cast<uint16_t>(m_config.listenPort));
                            } else {
                                // Of several addresses only the first is used.
                                m_connections.UseProxy(result.addresses.front());
                            }
                            // Runs on success and on failure alike, so held requests always leave
                            // the list: sent, held again or failed.
                            SendHeld();
                        });
}

// On an empty server list nothing is held for the servers and m_serversKnown simply follows
// whether an empty list was accepted.
void CNetSession::LookUpServers() {
    std::vector<NetServerAddress> servers;
    CNetSettings::GetServers(servers);
    if (servers.empty()) {
        m_serversKnown = Succeeded(m_users.SetServers({}));
        return;
    }
    m_serversPending = true;
    m_serverNames = std::move(servers);
    // One slot per listed server; nullopt means that server's look-up has not ended yet.
    m_serverResults.assign(m_serverNames.size(), std::nullopt);
    // Numeric addresses need no look-up: they are ready at once, and two of them keep their order.
    std::vector<CNetLookup::Name> names;
    // Maps a look-up index back to its listed place: with a numeric entry followed by two names,
    // named is {1, 2}, and look-up result 1 fills slot 2.
    std::vector<size_t> named;
    for (size_t i = 0; i < m_serverNames.size(); ++i) {
        asio::error_code error;
        const asio::ip::address_v4 numeric = asio::ip::make_address_v4(m_serverNames[i].host, error);
        if (!error) {
            // A numeric entry becomes a finished result at once, with one address and no error.
            m_serverResults[i] = CNetLookup::Result{{numeric.to_bytes()}, {}};
        } else {
            names.push_back({m_serverNames[i].host, m_serverNames[i].port});
            named.push_back(i);
        }
    }
    if (!names.empty()) {
        m_serverLookup.Start(*m_io, std::move(names),
                             [this, named = std::move(named)](size_t index, CNetLookup::Result result) {
                                 ServerLookedUp(named[index], std::move(result));
                             });
    }
    // Also called when every entry was numeric, so that the servers are set and the pending flag
    // cleared without any look-up.
    ServersReady();
}

// Each named server's result arrives here, one call at a time.
void CNetSession::ServerLookedUp(size_t index, CNetLookup::Result result) {
    const CLogOwnWork own;
    // A result whose slot no longer exists is dropped, as after Detach or once all slots ended and
    // the vector was cleared.
    if (index >= m_serverResults.size()) {
        return;
    }
    if (result.addresses.empty()) {
        LogText("Failed to get address \"" + m_serverNames[index].host + "\" [" +
                std::to_string(result.error.value()) + "]");
    }
    m_serverResults[index] = std::move(result);
    ServersReady();
}

// Called after each finished look-up, so the server list is set again each time one more slot is
// ready.
void CNetSession::ServersReady() {
    // Those that are ready, in the order they are listed: joining goes on with them while a slow name is
    // still looked up, and a name that comes later takes its listed place.
    std::vector<ServerAddress> addresses;
    bool allEnded = true;
    for (size_t i = 0; i < m_serverResults.size(); ++i) {
        if (!m_serverResults[i]) {
            allEnded = false;
            continue;
        }
        for (const auto& address : m_serverResults[i]->addresses) {
            addresses.push_back({address, m_serverNames[i].port});
        }
    }
    // Returns only while nothing is usable and some look-up still runs: a list whose look-ups all
    // failed still ends the round, with an empty set.
    if (addresses.empty() && !allEnded) {
        return;
    }
    // Only the first usable set of a round releases the held requests; later calls merely replace
    // the server list.
    const bool wasPending = std::exchange(m_serversPending, false);
    const bool known = Succeeded(m_users.SetServers(std::move(addresses)));
    // During a round, one accepted set keeps the servers known; once all slots ended, the final
    // set decides, and clearing the results lets the next RequestServer look up again if that set
    // was refused.
    m_serversKnown = m_serversKnown || known;
    if (allEnded) {
        m_serverResults.clear();
        m_serversKnown = known;
    }
    if (wasPending) {
        SendHeld();
    }
}

// A proxy look-up holds every request; a server look-up holds only those for the servers.
// InnerSendRequest asks with id 0, so there only the proxy counts.
bool CNetSession::MustHold(uint32_t userId) const {
    return m_proxyPending || (userId == kServerUserId && m_serversPending);
}

void CNetSession::SendHeld() {
    // Those that still wait for the other look-up are held again.
    std::vector<HeldRequest> held = std::move(m_held);
    // Leaves m_held in a defined empty state after the move, ready for requests that are held
    // again.
    m_held.clear();
    for (HeldRequest& h : held) {
        QueuedRequest& r = h.request;
        // A request held with a copied user record goes straight to InnerSendRequest; one held
        // before its record was fetched goes through SendRequest, which fetches it now.
        const HResult hr =
            h.destination
                ? InnerSendRequest(std::move(r.body), *h.destination, r.requestId, r.report, r.exchange)
                : SendRequest(std::move(r.body), h.userId, r.requestId, r.report, r.exchange);
        if (Failed(hr)) {
            // The caller was told that the request went out: it hears of its end here.
            if (IsJoin(r.exchange)) {
                FallBackToDisconnected(r.joinGeneration, 2);
            }
            if (r.report && m_notify != nullptr) {
                m_notify->NetRequestDone(r.requestId, NetRequestResult::TransferFailed);
            }
        }
    }
}

// Bounded at kHeldLimit; a request that does not fit loses its body and the caller gets
// kQueueFull.
HResult CNetSession::Hold(ChunkChain& body, uint32_t userId, const UserRecord* destination,
                          uint32_t requestId, bool report, NetExchange exchange) {
    if (m_held.size() == kHeldLimit) {
        body.reset();
        return kQueueFull;
    }
    HeldRequest& held = m_held.emplace_back();
    // The join generation is taken now, so a held register or login that fails later cannot reset
    // the state of a newer join.
    held.request = {std::move(body), requestId, report, exchange, m_joinGeneration};
    held.userId = userId;
    if (destination != nullptr) {
        held.destination = *destination;
    }
    return S_OK;
}

// Drops held, parked and queued requests without reporting them, cancels both look-ups and
// destroys the timers; sends and server requests fail with E_FAIL until the next Attach.
void CNetSession::Detach() {
    m_refreshPosted = false;
    m_proxyLookup.Cancel();
    m_serverLookup.Cancel();
    m_proxyPending = false;
    m_serversPending = false;
    m_serverResults.clear();
    m_held.clear();
    m_parked.clear();
    m_findsInPool.clear();
    m_queues.clear();
    // With the queues emptied this publishes zero active peers.
    PublishActivePeers();
    m_wakeUp.reset();
    m_retryTimer.reset();
    m_refreshTimer.reset();
    m_refreshArmed = false;
    m_takingPart = false;
    m_status.nextAttempt.store(0);
}

// Returned as a copy under the lock, since the counters are also written by the network thread.
NetStatistics CNetSession::Statistics() {
    std::lock_guard guard(m_statisticsLock);
    return m_statistics;
}

void CNetSession::PublishActivePeers() {
    std::lock_guard guard(m_statisticsLock);
    m_statistics.activePeers = static_cast<uint32_t>(m_queues.size());
}

// Re-arms itself each time it fires; a cancelled or destroyed timer reports an error and ends the
// chain.
void CNetSession::ArmWakeUp() {
    m_wakeUp->expires_after(m_config.wakeUpInterval);
    m_wakeUp->async_wait([this](const std::error_code& error) {
        if (error) {
            return;
        }
        RefreshIfDue();
        ArmWakeUp();
    });
}

// Every connection event calls this, and m_refreshPosted lets only one posted check wait at a
// time.
void CNetSession::AfterNetworkEvent() {
    // Looked at after the event's handler has ended, once however many events come before it.
    if (!m_wakeUp || std::exchange(m_refreshPosted, true)) {
        return;
    }
    asio::post(m_wakeUp->get_executor(), [this] {
        m_refreshPosted = false;
        // Detach may have destroyed the timers between posting and running.
        if (m_wakeUp) {
            RefreshIfDue();
        }
    });
}

// Also reached from the wake-up timer, the refresh timer and after every network event.
void CNetSession::RefreshIfDue() {
    // Only a working node refreshes: a failed login leaves the node disconnected instead of starting the
    // next one at once. Once the servers were asked to take the node off their lists, it stays off.
    if (m_status.state.load() != NetState::Working || m_stop.Pending()) {
        return;
    }
    int32_t total = 0;
    int32_t remaining = 0;
    // A record that has run out (the machine slept through its refresh) needs one all the more.
    const HResult hr = m_users.GetSelfLifetime(total, remaining);
    // The product is taken in 64 bits so that doubling a large remaining lifetime cannot overflow.
    // With total 3600 and remaining 1700, 3400 < 3600 and a login goes out; with remaining 2000
    // the timer is armed for 2000 - 1800 = 200 seconds.
    if (hr == E_ACCESSDENIED || (Succeeded(hr) && int64_t{remaining} * 2 < total)) {
        RequestServer(NetState::LoggingIn, nullptr);
    } else if (Succeeded(hr)) {
        ArmRefresh(remaining - total / 2);
    }
}

// A negative delay is clamped to zero, and refreshLateBy is added to every due time.
void CNetSession::ArmRefresh(int32_t seconds) {
    // An idle node hears of no event: a timer looks again when half of the record's life has passed.
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0)) +
                     m_config.refreshLateBy;
    // A timer already armed within one second of the new due time is kept, so that the refresh
    // check after each network event does not keep cancelling and re-arming it.
    if (!m_refreshTimer || (m_refreshArmed && due - m_refreshDue < std::chrono::seconds(1) &&
                            m_refreshDue - due < std::chrono::seconds(1))) {
        return;
    }
    m_refreshArmed = true;
    m_refreshDue = due;
    // Setting a new expiry cancels the earlier wait, whose handler then returns on its error
    // without clearing m_refreshArmed.
    m_refreshTimer->expires_at(due);
    m_refreshTimer->async_wait([this](const std::error_code& error) {
        if (error) {
            return;
        }
        m_refreshArmed = false;
        RefreshIfDue();
    });
}

void CNetSession::Working() {
    // Working again: the failure is over, and the next one starts from the shortest wait.
    m_takingPart = true;
    m_status.lastFailure.store(NetFailure::None);
    m_status.nextAttempt.store(0);
    m_retryDelay = m_config.retryDelay;
    if (m_retryTimer) {
        m_retryTimer->cancel();
    }
}

// Accepts Stopped, Registering and LoggingIn as well as Working; a failed compare-exchange reloads
// the state and the loop checks it again. An already working node still resets its back-off and
// notifies.
HResult CNetSession::SignalWork() {
    NetState state = m_status.state.load();
    while (state != NetState::Working) {
        if (state != NetState::Stopped && state != NetState::Registering && state != NetState::LoggingIn) {
            LogFailure("CNetServer::SignalWork", 314, E_FAIL);
            return E_FAIL;
        }
        if (m_status.state.compare_exchange_weak(state, NetState::Working)) {
            break;
        }
    }
    Working();
    Notify(false);
    return S_OK;
}

// Only a working node stops; m_takingPart is cleared so that no retry starts it joining again.
HResult CNetSession::SignalStop() {
    NetState working = NetState::Working;
    if (!m_status.state.compare_exchange_strong(working, NetState::Stopped)) {
        LogFailure("CNetServer::SignalStop", 327, E_FAIL);
        return E_FAIL;
    }
    m_takingPart = false;
    Notify(false);
    return S_OK;
}

// Fails unless a stop was requested through m_stop.
HResult CNetSession::AcceptStop() {
    if (!m_stop.Pending()) {
        LogFailure("CNetServer::AcceptStop", 1452, E_FAIL);
        return E_FAIL;
    }
    // Logged before the waiter wakes: the program may end right after.
    LogText("Net shutdown accepted");
    m_stop.Accept();
    return S_OK;
}

// m_answeredUsefully is overwritten by each answer, so the last one parsed in a message decides;
// OnMessage reads and clears it.
void CNetSession::AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                            std::u16string_view album) {
    m_collector.Add(requestId, title, artist, album);
    m_answeredUsefully = m_parsingFind && !(title.empty() && artist.empty() && album.empty());
    Notify(true);
}

// Blanks count only while the reply to one of this node's own searches is parsed.
void CNetSession::AddBlank(uint32_t peer) {
    if (m_parsingFind) {
        m_findPeers.TakeBlank(peer);
    }
}

// Fills destination only for a non-zero id with a body, a record the users table knows, and one
// that is reachable.
HResult CNetSession::Destination(uint32_t userId, const ChunkChain& body, UserRecord& destination) {
    if (userId == 0 || !body) {
        LogFailure("CNetServer::SendRequest", 1134, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (const HResult hr = m_users.Get(userId, destination); Failed(hr)) {
        LogFailure("CNetServer::SendRequest", 1143, hr);
        return hr;
    }
    if (!destination.IsReachable()) {
        LogFailure("CNetServer::SendRequest", 1148, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    return S_OK;
}

// An invalid id or an empty body is never held, so such a request fails at once through
// Destination.
HResult CNetSession::SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                                 NetExchange exchange) {
    if (MustHold(userId) && userId != 0 && body) {
        return Hold(body, userId, nullptr, requestId, report, exchange);
    }
    UserRecord destination;
    if (const HResult hr = Destination(userId, body, destination); Failed(hr)) {
        return hr;
    }
    const HResult hr = InnerSendRequest(std::move(body), destination, requestId, report, exchange);
    if (Failed(hr)) {
        LogFailure("CNetServer::SendRequest", 1153, hr);
    }
    return hr;
}

HResult CNetSession::InnerSendRequest(ChunkChain body, const UserRecord& destination, uint32_t requestId,
                                      bool report, NetExchange exchange) {
    // Without timers the session is detached or its start failed.
    if (!m_wakeUp) {
        return E_FAIL;
    }
    if (MustHold(0)) {
        return Hold(body, destination.id, &destination, requestId, report, exchange);
    }
    // The index operator creates an empty queue for a new peer, which is why the active peer count
    // is published right after.
    PeerQueue& queue = m_queues[destination.id];
    PublishActivePeers();
    if (queue.count == kQueueLimit) {
        LogFailure("CNetServer::InnerSendRequest", 1102, kQueueFull);
        return kQueueFull;
    }
    // A ring buffer: with a limit of 4, first 3 and count 2, the new request takes slot (3 + 2) %
    // 4 = 1.
    QueuedRequest& slot = queue.requests[(queue.first + queue.count) % kQueueLimit];
    slot.body = std::move(body);
    slot.requestId = requestId;
    slot.report = report;
    slot.exchange = exchange;
    slot.joinGeneration = m_joinGeneration;
    ++queue.count;
    // Only a request that finds its queue empty starts anything; the others go out one by one
    // through QueueSend as each exchange ends.
    if (queue.count > 1) {
        return S_OK;
    }
    if (queue.connection) {
        // An idle connection sends at once; a busy one takes the request when its exchange ends.
        if (!queue.connection->chain && queue.connection->operation == NetConnection::Operation::None) {
            const HResult hr = QueueSend(queue.connection);
            if (Failed(hr)) {
                LogFailure("CNetServer::InnerSendRequest", 1120, hr);
                return hr;
            }
        }
        return S_OK;
    }
    // A peer without a connection gets a new one; QueueSend sends the first request once it is
    // connected.
    const NetConnectionPtr connection = m_connections.Create(destination);
    HResult hr = E_OUTOFMEMORY;
    if (connection) {
        // The queue knows its connection at once, so a failure to open drops the queue with it.
        queue.connection = connection;
        hr = m_connections.Open(connection);
    }
    if (Failed(hr)) {
        LogFailure("CNetServer::InnerSendRequest", 1115, hr);
    }
    return hr;
}

// The connection must still be the one its peer's queue holds; any other is closed with result 2.
void CNetSession::OnConnected(const NetConnectionPtr& connection) {
    AfterNetworkEvent();
    const auto it = m_queues.find(connection->userId);
    if (it == m_queues.end() || it->second.connection != connection) {
        LogFailure("CNetServer::HandlerTcpIoConnect", 1168, E_UNEXPECTED);
        m_connections.Close(connection, 2);
        return;
    }
    QueueSend(connection);
}

// Takes the queue's front request and sends it on the connection, or leaves the connection idle
// when the queue is empty.
HResult CNetSession::QueueSend(const NetConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::QueueSend", 1192, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Drops whatever the connection last sent or received before anything else.
    connection->chain.reset();
    const auto it = m_queues.find(connection->userId);
    if (it == m_queues.end() || it->second.connection != connection) {
        LogFailure("CNetServer::QueueSend", 1201, E_UNEXPECTED);
        m_connections.Close(connection, 2);
        return E_UNEXPECTED;
    }
    PeerQueue& queue = it->second;
    if (queue.count == 0) {
        // Kept alive for the next request, but not for ever.
        connection->operation = NetConnection::Operation::None;
        m_connections.ArmDeadline(connection);
        return S_OK;
    }
    QueuedRequest& request = queue.requests[queue.first];
    queue.first = (queue.first + 1) % kQueueLimit;
    --queue.count;
    // The request's id, exchange, join generation and report flag move onto the connection, where
    // ReportResult and FallBackToDisconnected read them when the exchange ends.
    connection->chain = std::move(request.body);
    connection->requestId = request.requestId;
    connection->exchange = request.exchange;
    connection->joinGeneration = request.joinGeneration;
    connection->flags =
        (connection->flags & ~NetConnection::kReport) | (request.report ? NetConnection::kReport : 0);
    const HResult hr = m_connections.Send(connection);
    if (Failed(hr)) {
        LogFailure("CNetServer::QueueSend", 1217, hr);
        m_connections.Close(connection, 2);
    }
    return hr;
}

// Handles a parsed HTTP message, incoming or outgoing, and decides the connection's next step.
void CNetSession::OnMessage(const NetConnectionPtr& connection, HResult hr) {
    AfterNetworkEvent();
    CHttpParser& http = connection->http;
    INetMessageStage::Outcome outcome;
    if (Succeeded(hr)) {
        if ((http.flags & CHttpParser::kClose) != 0) {
            connection->flags |= NetConnection::kClose;
        }
        // A blank names no search; on the connection of an own search it is that search's answer.
        m_parsingFind = !connection->Incoming() && connection->exchange == NetExchange::Find;
        // m_parsingFind is true only for the duration of Parse, so that the AddAnswer and AddBlank
        // calls made during parsing count for this node's own search.
        hr = m_stage.Parse(http.bodyStart, connection->Incoming(), connection->exchange, outcome);
        m_parsingFind = false;
    }
    // The flag is cleared whether or not the parse succeeded, so it never carries over to the next
    // message.
    if (std::exchange(m_answeredUsefully, false) && Succeeded(hr)) {
        m_connections.NoteUsefulPeer(connection->userId);
    }
    if (Failed(hr)) {
        FailRead(connection, hr);
        return;
    }

    if (connection->userId == 0) {
        // An incoming connection learns its peer's id from the first message that names its
        // sender.
        connection->userId = outcome.senderId;
    }
    connection->chain.reset();
    if (outcome.endsExchange) {
        connection->flags |= NetConnection::kClose;
    }
    if (connection->Incoming()) {
        if (outcome.reply) {
            // The stage's reply is sent back; otherwise a queued search parks the connection, and
            // anything else gets a blank.
            connection->chain = std::move(outcome.reply);
        } else if (outcome.findQueued && !std::exchange(m_findRefused, false)) {
            // Parked until the worker pool answers through SendAnswer.
            connection->requestId = outcome.requestId;
            connection->operation = NetConnection::Operation::None;
            connection->parked = true;
            m_parked.push_back(connection);
            m_connections.ArmDeadline(connection);
            return;
        } else if (m_connections.CloseOnFailure(m_stage.BuildBlank(connection->chain), connection,
                                                "CNetServer::HandlerTcpIoRead", 906)) {
            return;
        }
        m_connections.CloseOnFailure(m_connections.Send(connection), connection,
                                     "CNetServer::HandlerTcpIoRead", 917);
        return;
    }
    // A reply on an outgoing connection continues the same exchange.
    if (outcome.reply) {
        connection->chain = std::move(outcome.reply);
        m_connections.CloseOnFailure(m_connections.Send(connection), connection,
                                     "CNetServer::HandlerTcpIoRead", 938);
        return;
    }
    // Result 3 is the one ReportResult lets pass without ending a register or login as failed.
    ReportResult(*connection, 3);
    // Answered: a close from now on leaves the exchange's outcome alone.
    connection->exchange = NetExchange::None;
    if ((connection->flags & NetConnection::kClose) != 0) {
        m_connections.CloseOnFailure(m_connections.Disconnect(connection), connection,
                                     "CNetServer::HandlerTcpIoRead", 949);
        return;
    }
    QueueSend(connection);
}

// A parked search whose time ran out is answered with a blank.
void CNetSession::OnParkedTimeout(const NetConnectionPtr& connection) {
    AnswerBlank(connection);
}

// Used for parked connections: the connection leaves the parked list before its blank goes out,
// and a failure closes it.
void CNetSession::AnswerBlank(const NetConnectionPtr& connection) {
    m_parked.remove(connection);
    connection->parked = false;
    HResult hr = m_stage.BuildBlank(connection->chain);
    if (Succeeded(hr)) {
        hr = m_connections.Send(connection);
    }
    m_connections.CloseOnFailure(hr, connection, "CNetServer::SendAnswer", 783);
}

void CNetSession::FailRead(const NetConnectionPtr& connection, HResult code) {
    connection->chain.reset();
    const int32_t status = connection->http.status;
    // An outgoing request answered with a non-zero HTTP status is a refusal; it is logged as text
    // below instead of as a failure.
    const bool refused = !connection->Incoming() && code == E_HTTP_STATUS && status != 0;
    if (!refused) {
        LogFailure("CNetServer::HandlerTcpIoRead", 979, code);
    }
    // An incoming request that fails to parse gets an error response.
    if (connection->Incoming()) {
        m_connections.CloseOnFailure(m_connections.SendError(code, connection), connection,
                                     "CNetServer::HandlerTcpIoRead", 986, 4);
        return;
    }
    if (refused) {
        // Told once, as what it is.
        const CLogOwnWork own;
        if (connection->userId == kServerUserId && connection->exchange == NetExchange::Login &&
            status == 403) {
            LogText("Login refused: the servers do not know this identity");
            // Set just before ReportResult so that JoinFailed records the refused identity, and
            // cleared right after.
            m_identityRefused = true;
        } else {
            LogText(std::string(ExchangeName(connection->exchange)) + " refused by " +
                    (connection->userId == kServerUserId ? std::string("the servers")
                                                         : "user " + std::to_string(connection->userId)) +
                    ": HTTP " + std::to_string(status));
        }
    }
    // A refused version reports 5, every other failure 4.
    ReportResult(*connection, code == E_HTTP_VERSION_REFUSED ? 5 : 4);
    m_identityRefused = false;
    m_connections.CloseOnFailure(m_connections.Disconnect(connection), connection,
                                 "CNetServer::HandlerTcpIoRead", 999);
}

// None and any value outside the cases give "Request".
const char* CNetSession::ExchangeName(NetExchange exchange) {
    switch (exchange) {
    case NetExchange::Register:
        return "Register";
    case NetExchange::Login:
        return "Login";
    case NetExchange::Stop:
        return "Stop";
    case NetExchange::Find:
        return "Find";
    case NetExchange::None:
        break;
    }
    return "Request";
}

// Every request still queued behind this connection ends with result 1.
void CNetSession::OnDisconnecting(NetConnection& connection) {
    FailPeerQueue(connection, 1);
}

// Result 0 is a quiet close that reports nothing; an outgoing search that ends otherwise counts as
// that peer's blank.
void CNetSession::OnClosing(NetConnection& connection, int result) {
    if (result != 0) {
        ReportResult(connection, result);
        if (!connection.Incoming() && connection.exchange == NetExchange::Find) {
            FindUnanswered(connection.requestId, connection.userId);
        }
    }
}

void CNetSession::FindUnanswered(uint32_t requestId, uint32_t peer) {
    // The searcher need not wait out its time for a peer that can no longer answer.
    if (m_findPeers.TakeAnswer(requestId, peer)) {
        Notify(true);
    }
}

// FailPeerQueue acts only on the queue that owns this connection, and a parked connection leaves
// the parked list.
void CNetSession::OnClosed(const NetConnectionPtr& connection, int result) {
    AfterNetworkEvent();
    FailPeerQueue(*connection, result);
    if (connection->parked) {
        m_parked.remove(connection);
    }
}

void CNetSession::ReportResult(NetConnection& connection, int result) {
    // Results 2, 4 and 5 count as a failure of that peer in the stage.
    if (connection.userId != 0 && (result == 2 || result == 4 || result == 5)) {
        m_stage.RegisterFailure(connection.userId);
    }
    // Result 5 on an outgoing connection to user 1 is logged and passed on as a protocol change.
    if (connection.userId == 1 && !connection.Incoming() && result == 5) {
        LogText("Network protocol changed");
        if (m_notify != nullptr) {
            m_notify->NetProtocolChanged();
        }
    }
    // Only the node's own register or login ends one; the servers' tests on incoming connections do not.
    if (IsJoin(connection.exchange) && result != 3) {
        FallBackToDisconnected(connection.joinGeneration, result);
    }
    // The report flag is cleared so that each request is reported at most once, whichever path
    // ends it.
    if ((connection.flags & NetConnection::kReport) != 0) {
        connection.flags &= ~NetConnection::kReport;
        if (m_notify != nullptr) {
            m_notify->NetRequestDone(connection.requestId, static_cast<NetRequestResult>(result));
        }
    }
}

// For example, a login failing with generation 4 after a register raised it to 5 leaves the state
// alone.
void CNetSession::FallBackToDisconnected(uint32_t joinGeneration, int result) {
    // Any end of a register or login without success leaves the node disconnected, so that Start, Stop
    // and Relogin are offered again; but not when a newer register or login has begun since.
    if (joinGeneration != m_joinGeneration) {
        return;
    }
    NetState registering = NetState::Registering;
    NetState loggingIn = NetState::LoggingIn;
    // Only one of the two exchanges can succeed, as the state holds one value; JoinFailed and the
    // notification follow only a real change.
    if (m_status.state.compare_exchange_strong(registering, NetState::Disconnected) ||
        m_status.state.compare_exchange_strong(loggingIn, NetState::Disconnected)) {
        JoinFailed(result);
        Notify(false);
    }
}

// Ends every request still waiting in the queue that owns this connection, then removes the queue.
void CNetSession::FailPeerQueue(NetConnection& connection, int result) {
    const auto it = m_queues.find(connection.userId);
    if (it == m_queues.end() || it->second.connection.get() != &connection) {
        return;
    }
    PeerQueue& queue = it->second;
    // The state first: whoever hears of the result may start the next register at once.
    for (size_t i = 0; i < queue.count && result != 0; ++i) {
        const QueuedRequest& request = queue.requests[(queue.first + i) % kQueueLimit];
        if (IsJoin(request.exchange)) {
            FallBackToDisconnected(request.joinGeneration, result);
        }
    }
    for (size_t i = 0; i < queue.count; ++i) {
        QueuedRequest& request = queue.requests[(queue.first + i) % kQueueLimit];
        // Reported requests hear of the failure only when the connection was outgoing and the
        // result is not 0.
        if (result != 0 && !connection.Incoming() && request.report && m_notify != nullptr) {
            m_notify->NetRequestDone(request.requestId, static_cast<NetRequestResult>(result));
        }
        if (result != 0 && request.exchange == NetExchange::Find) {
            FindUnanswered(request.requestId, connection.userId);
        }
        request.body.reset();
    }
    m_queues.erase(it);
    PublishActivePeers();
}

// Starts a register or a login to the servers; both the retry timer and the refresh check come
// through here.
HResult CNetSession::RequestServer(NetState target, uint32_t* requestId) {
    const CLogOwnWork own;
    const bool registering = target == NetState::Registering;
    const char* operation = registering ? "CNetServer::RequestRegister" : "CNetServer::RequestLogin";
    // A node whose start failed sends nothing, and keeps the reason it failed for.
    if (!m_wakeUp) {
        return E_FAIL;
    }
    // Raised before the state check, so a join that began earlier no longer falls back when it
    // fails.
    ++m_joinGeneration;
    std::atomic<NetState>& state = m_status.state;
    NetState current = state.load();
    do {
        // Only a disconnected or working node may join; a refused login is not logged.
        if (current != NetState::Disconnected && current != NetState::Working) {
            if (registering) {
                LogFailure(operation, 761, E_FAIL);
            }
            return E_FAIL;
        }
    } while (!state.compare_exchange_weak(current, target));
    m_takingPart = true;
    // Skipped while a look-up runs, once servers are known, or while a round still has results.
    if (!m_serversPending && !m_serversKnown && m_serverResults.empty()) {
        // Looked up at the first register or login of a start, and again while they do not resolve.
        LookUpServers();
    }
    if (registering && m_users.HasIdentity()) {
        // The servers take a register only from a newcomer: the old identity is given up.
        LogText("Registering anew: the identity held so far is given up");
        m_users.ForgetIdentity();
    }
    // This attempt replaces one that was waiting.
    m_status.nextAttempt.store(0);
    // Cancelling makes the waiting handler see an error, so Retry does not run as well.
    if (m_retryTimer) {
        m_retryTimer->cancel();
    }
    Notify(false);

    CNetParser parser(*this);
    HResult hr = registering ? parser.BuildRegister() : parser.BuildLogin();
    if (Failed(hr)) {
        LogFailure(operation, registering ? 748 : 697, hr);
    } else {
        // Only a caller that asks for an id gets a fresh one and a report; otherwise the id is 0
        // and the request goes unreported.
        const uint32_t id = requestId != nullptr ? ++m_status.requestCounter : 0;
        hr = SendRequest(parser.TakeReply(), kServerUserId, id, requestId != nullptr,
                         registering ? NetExchange::Register : NetExchange::Login);
        if (Failed(hr)) {
            LogFailure(operation, registering ? 752 : 701, hr);
        } else {
            if (requestId != nullptr) {
                *requestId = id;
            }
            LogText((registering ? "Register request #" : "Login request #") + std::to_string(id));
            return S_OK;
        }
    }
    // Nothing went out: the node must not stay registering or logging in.
    FallBackToDisconnected(m_joinGeneration, 2);
    return hr;
}

// True only for a working node that listens and whose own record is known and reachable.
bool CNetSession::MayRequestStop() {
    UserRecord self;
    return m_status.state.load() == NetState::Working && m_connections.Listening() &&
           Succeeded(m_users.GetSelf(self)) && self.IsReachable();
}

// Called while an incoming search is parsed; m_findRefused tells OnMessage to answer with a blank
// instead of parking the connection.
HResult CNetSession::QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) {
    // A search stays in the pool when its connection is closed under it: each sender gets a few at once,
    // however many connections it opens. One that the pool fails without an answer keeps its place until
    // the node starts again.
    uint32_t& inPool = m_findsInPool[userId];
    bool queued = false;
    // The per-sender cap is at least 1: a configured 0 still lets one search in.
    if (inPool < std::max<size_t>(m_config.maxPerSender, 1) && m_workers != nullptr) {
        std::unique_ptr<WorkItem> item =
            WorkItem::NetFind(static_cast<int32_t>(userId), static_cast<int32_t>(requestId),
                              std::vector<uint8_t>(data.begin(), data.end()));
        queued = m_workers->QueueRequest(item);
    }
    if (!queued) {
        // The index operator created the entry; one with nothing in the pool is removed again.
        if (inPool == 0) {
            m_findsInPool.erase(userId);
        }
        // The asker still gets an answer, a blank, so its queue moves on.
        LogFailure("CNetServer::QueueFind", 1339, E_FAIL);
        m_findRefused = true;
        return S_OK;
    }
    ++inPool;
    {
        std::lock_guard guard(m_statisticsLock);
        ++m_statistics.findsReceived;
    }
    Notify(false);
    return S_OK;
}

// Sends one search to up to kMaxPeers distinct random users and registers the peers it reached.
HResult CNetSession::RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) {
    const CLogOwnWork own;
    // On the network thread, so an answer that comes back at once finds its search registered.
    const uint32_t requestId = ++m_status.requestCounter;
    std::array<uint32_t, CNetFindPeers::kMaxPeers> chosen{};
    std::array<uint32_t, CNetFindPeers::kMaxPeers> sent{};
    size_t chosenCount = 0;
    size_t sentCount = 0;
    while (chosenCount < chosen.size()) {
        // GetRandUser is given the peers already chosen, and 0 means none is left; a peer whose
        // send failed stays chosen, so it is not picked twice.
        const uint32_t peer = m_users.GetRandUser(chosen.data(), chosenCount);
        if (peer == 0) {
            break;
        }
        chosen[chosenCount++] = peer;
        CNetParser parser(*this);
        // A build failure returns at once, before the search is registered.
        if (const HResult hr = parser.BuildFind(requestId, data.data(), data.size()); Failed(hr)) {
            LogFailure("CNetServer::RequestFind", 1375, hr);
            return hr;
        }
        // The search's id goes with the request, unreported, so that a connection that closes under it
        // counts as that peer's blank for this very search.
        if (Succeeded(SendRequest(parser.TakeReply(), peer, requestId, false, NetExchange::Find))) {
            sent[sentCount++] = peer;
        }
    }
    // With no peer reached nothing is registered, and unsentSearches counts the attempt.
    if (sentCount == 0) {
        // The first nodes of a network know nobody until their next login: the user is told.
        ++m_status.unsentSearches;
        LogText("Find request #" + std::to_string(requestId) + ": no peer known yet");
        Notify(false);
        return E_FAIL;
    }
    m_findPeers.Register(requestId, std::span<const uint32_t>(sent.data(), sentCount));
    m_collector.Register(requestId, query);
    {
        std::lock_guard guard(m_statisticsLock);
        ++m_statistics.findsSent;
    }
    Notify(true);
    LogText("Find request #" + std::to_string(requestId) + " count:" + std::to_string(sentCount));
    return S_OK;
}

// Called with the worker pool's answer to a parked search; S_FALSE means no parked connection
// matched, as after a timeout.
HResult CNetSession::AnswerParked(uint32_t asker, uint32_t requestId, bool withTexts, ChunkChain& reply) {
    // The sender's pool count drops even when no connection waits any more, freeing its place.
    if (const auto it = m_findsInPool.find(asker); it != m_findsInPool.end() && --it->second == 0) {
        m_findsInPool.erase(it);
    }
    if (withTexts) {
        {
            std::lock_guard guard(m_statisticsLock);
            ++m_statistics.answersSent;
        }
        Notify(false);
    }
    for (const NetConnectionPtr& connection : m_parked) {
        if (connection->userId != asker || connection->requestId != requestId) {
            continue;
        }
        // A copy is taken because remove destroys the list element that connection refers to.
        const NetConnectionPtr found = connection;
        m_parked.remove(found);
        found->parked = false;
        found->chain = std::move(reply);
        if (const HResult hr = m_connections.Send(found); Failed(hr)) {
            LogFailure("CNetServer::SendAnswer", 801, hr);
            m_connections.Close(found, 2);
            return hr;
        }
        LogText("Send answer #" + std::to_string(requestId) + " user: " + std::to_string(asker));
        return S_OK;
    }
    return S_FALSE;
}

// A refused identity ranks first, then a refused version, then a protocol error; any other result
// counts as unreachable servers.
void CNetSession::JoinFailed(int result) {
    const auto reported = static_cast<NetRequestResult>(result);
    m_status.lastFailure.store(m_identityRefused                              ? NetFailure::IdentityRefused
                               : reported == NetRequestResult::VersionRefused ? NetFailure::VersionRefused
                               : reported == NetRequestResult::ProtocolError
                                   ? NetFailure::ServersRefused
                                   : NetFailure::ServersUnreachable);
    // Only a newer program helps against a refused version, only joining again against a refused
    // identity: no attempt is made again by itself.
    if (m_identityRefused || reported == NetRequestResult::VersionRefused) {
        m_takingPart = false;
        m_status.nextAttempt.store(0);
        return;
    }
    // A node that has stopped taking part is not retried.
    if (m_takingPart) {
        ArmRetry();
    }
}

// The delay doubles up to retryDelayLimit: from 5 s with a 60 s limit it waits 5, 10, 20, 40 and
// then 60 s. A limit below the current delay keeps that delay.
void CNetSession::ArmRetry() {
    if (!m_retryTimer) {
        return;
    }
    const std::chrono::milliseconds delay = std::max(m_retryDelay, std::chrono::milliseconds(1));
    m_retryDelay = std::min(delay * 2, std::max(m_config.retryDelayLimit, delay));
    // nextAttempt is wall-clock seconds rounded up, so a 1500 ms delay shows as 2 seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    m_status.nextAttempt.store(static_cast<int64_t>(std::time(nullptr)) + seconds);
    m_retryTimer->expires_after(delay);
    m_retryTimer->async_wait([this](const std::error_code& error) {
        if (!error) {
            Retry();
        }
    });
}

// Retries only a node that still takes part, is disconnected and has no stop pending; it logs in
// when an identity is held and registers otherwise.
void CNetSession::Retry() {
    const CLogOwnWork own;
    m_status.nextAttempt.store(0);
    if (!m_takingPart || m_status.state.load() != NetState::Disconnected || m_stop.Pending()) {
        return;
    }
    const bool identity = m_users.HasIdentity();
    LogText(identity ? "Login retry" : "Register retry");
    RequestServer(identity ? NetState::LoggingIn : NetState::Registering, nullptr);
}
