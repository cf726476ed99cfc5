#include "app/Logger.h"
#include "engine/ports/WorkItem.h"
#include "net/NetMessage.h"
#include "net/NetParser.h"
#include "net/node/NetConnection.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

namespace {

constexpr uint32_t kServer = kServerUserId;

} // namespace

HResult CNetServer::SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                                NetExchange exchange) {
    if (userId == 0 || !body) {
        LogFailure("CNetServer::SendRequest", 1134, E_INVALIDARG);
        return E_INVALIDARG;
    }
    UserRecord destination;
    if (const HResult hr = m_users.Get(userId, destination); Failed(hr)) {
        LogFailure("CNetServer::SendRequest", 1143, hr);
        return hr;
    }
    if (!destination.IsReachable()) {
        LogFailure("CNetServer::SendRequest", 1148, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    std::lock_guard guard(m_lock);
    const HResult hr = InnerSendRequest(std::move(body), destination, requestId, report, exchange);
    if (Failed(hr)) {
        LogFailure("CNetServer::SendRequest", 1153, hr);
    }
    return hr;
}

HResult CNetServer::RequestServer(NetState target, uint32_t* requestId, const char* operation) {
    const bool registering = target == NetState::Registering;
    // The servers' record first, outside the node's lock: filling it may wait on name look-ups.
    UserRecord server;
    m_users.Get(kServer, server);
    std::lock_guard guard(m_lock);
    // A node whose start failed sends nothing, and keeps the reason it failed for.
    if (!m_io) {
        return E_FAIL;
    }
    ++m_joinGeneration;
    NetState state = m_state.load();
    do {
        if (state != NetState::Disconnected && state != NetState::Working) {
            if (registering) {
                LogFailure(operation, 761, E_FAIL);
            }
            return E_FAIL;
        }
    } while (!m_state.compare_exchange_weak(state, target));
    m_takingPart = true;
    // This attempt replaces one that was waiting.
    m_nextAttempt.store(0);
    if (m_retryTimer) {
        m_retryTimer->cancel();
    }
    Notify(false);

    CNetParser parser(*this);
    HResult hr = registering ? parser.BuildRegister() : parser.BuildLogin();
    if (Failed(hr)) {
        LogFailure(operation, registering ? 748 : 697, hr);
    } else {
        const uint32_t id = requestId != nullptr ? ++m_requestCounter : 0;
        hr = SendRequest(parser.TakeReply(), kServer, id, requestId != nullptr,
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

HResult CNetServer::RequestRegister(uint32_t* requestId) {
    return RequestServer(NetState::Registering, requestId, "CNetServer::RequestRegister");
}

HResult CNetServer::RequestLogin(uint32_t* requestId) {
    return RequestServer(NetState::LoggingIn, requestId, "CNetServer::RequestLogin");
}

HResult CNetServer::RequestStop() {
    UserRecord self;
    {
        std::lock_guard guard(m_lock);
        if (m_state.load() != NetState::Working || !m_acceptor || Failed(m_users.GetSelf(self)) ||
            !self.IsReachable()) {
            return E_FAIL;
        }
    }
    {
        std::lock_guard guard(m_stopLock);
        if (m_stopPending) {
            return E_FAIL;
        }
        m_stopPending = true;
        m_stopDone = false;
    }
    CNetParser parser(*this);
    HResult hr = parser.BuildStop();
    if (Failed(hr)) {
        LogFailure("CNetServer::RequestStop", 1427, hr);
    } else if (hr = SendRequest(parser.TakeReply(), kServer, 0, false, NetExchange::Stop); Failed(hr)) {
        LogFailure("CNetServer::RequestStop", 1429, hr);
    }
    if (Failed(hr)) {
        std::lock_guard guard(m_stopLock);
        m_stopPending = false;
        return hr;
    }
    LogText("Net shutdown pending");
    return S_OK;
}

HResult CNetServer::AcceptStop() {
    std::unique_lock guard(m_stopLock);
    if (!m_stopPending) {
        guard.unlock();
        LogFailure("CNetServer::AcceptStop", 1452, E_FAIL);
        return E_FAIL;
    }
    guard.unlock();
    // Logged before the waiter wakes: the program may end right after.
    LogText("Net shutdown accepted");
    guard.lock();
    m_stopDone = true;
    m_stopAccepted.notify_all();
    return S_OK;
}

bool CNetServer::WaitForStopAccepted(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_stopLock);
    return m_stopAccepted.wait_for(guard, timeout, [this] { return m_stopDone || !m_stopPending; });
}

HResult CNetServer::QueueFind(uint32_t userId, uint32_t requestId, std::span<const uint8_t> data) {
    std::unique_ptr<WorkItem> item =
        WorkItem::NetFind(static_cast<int32_t>(userId), static_cast<int32_t>(requestId),
                          std::vector<uint8_t>(data.begin(), data.end()));
    std::lock_guard guard(m_lock);
    if (m_workers == nullptr || !m_workers->QueueRequest(item)) {
        // The asker still gets an answer, a blank, so its queue moves on.
        LogFailure("CNetServer::QueueFind", 1339, E_FAIL);
        m_findRefused = true;
        return S_OK;
    }
    ++m_statistics.findsReceived;
    Notify(false);
    return S_OK;
}

HResult CNetServer::QueueInfo(std::u16string_view path) {
    std::unique_ptr<WorkItem> item = WorkItem::NetInfo(std::u16string(path));
    if (m_workers == nullptr || !m_workers->QueueRequest(item)) {
        LogFailure("CNetServer::QueueInfo", 1351, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

HResult CNetServer::RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) {
    // Peers refuse any other length; nothing is sent for it.
    if (data.size() != kFindDataSize) {
        LogFailure("CNetServer::RequestFind", 1370, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Held until the search is registered: an answer that comes back at once is parsed on the network
    // thread under this lock, and must find its search known.
    std::lock_guard guard(m_lock);
    const uint32_t requestId = ++m_requestCounter;
    std::array<uint32_t, CNetFindPeers::kMaxPeers> chosen{};
    std::array<uint32_t, CNetFindPeers::kMaxPeers> sent{};
    size_t chosenCount = 0;
    size_t sentCount = 0;
    while (chosenCount < chosen.size()) {
        const uint32_t peer = m_users.GetRandUser(chosen.data(), chosenCount);
        if (peer == 0) {
            break;
        }
        chosen[chosenCount++] = peer;
        CNetParser parser(*this);
        if (const HResult hr = parser.BuildFind(requestId, data.data(), data.size()); Failed(hr)) {
            LogFailure("CNetServer::RequestFind", 1375, hr);
            return hr;
        }
        if (Succeeded(SendRequest(parser.TakeReply(), peer, 0, false, NetExchange::Find))) {
            sent[sentCount++] = peer;
        }
    }
    if (sentCount == 0) {
        // The first nodes of a network know nobody until their next login: the user is told.
        ++m_unsentSearches;
        LogText("Find request #" + std::to_string(requestId) + ": no peer known yet");
        Notify(false);
        return E_FAIL;
    }
    m_findPeers.Register(requestId, std::span<const uint32_t>(sent.data(), sentCount));
    m_collector.Register(requestId, query);
    ++m_statistics.findsSent;
    Notify(true);
    LogText("Find request #" + std::to_string(requestId) + " count:" + std::to_string(sentCount));
    return S_OK;
}

void CNetServer::AddAnswer(uint32_t requestId, std::u16string_view title, std::u16string_view artist,
                           std::u16string_view album) {
    m_collector.Add(requestId, title, artist, album);
    Notify(true);
}

HResult CNetServer::SendAnswer(const std::u16string* title, const std::u16string* artist,
                               const std::u16string* album, int32_t userId, int32_t requestId) {
    const auto asker = static_cast<uint32_t>(userId);
    const auto id = static_cast<uint32_t>(requestId);
    const bool withTexts = title != nullptr && artist != nullptr && album != nullptr;
    CNetParser parser(*this);
    if (withTexts) {
        if (const HResult hr = parser.BuildAnswer(asker, id, title, artist, album); Failed(hr)) {
            LogFailure("CNetServer::SendAnswer", 775, hr);
            return hr;
        }
    } else if (const HResult hr = parser.BuildBlank(); Failed(hr)) {
        LogFailure("CNetServer::SendAnswer", 783, hr);
        return hr;
    }
    {
        std::lock_guard guard(m_lock);
        if (withTexts) {
            ++m_statistics.answersSent;
            Notify(false);
        }
        for (const ConnectionPtr& connection : m_parked) {
            if (connection->userId != asker || connection->requestId != id) {
                continue;
            }
            const ConnectionPtr found = connection;
            m_parked.remove(found);
            found->parked = false;
            found->chain = parser.TakeReply();
            if (const HResult hr = TcpSend(found); Failed(hr)) {
                LogFailure("CNetServer::SendAnswer", 801, hr);
                CloseContext(found, 2);
                return hr;
            }
            LogText("Send answer #" + std::to_string(id) + " user: " + std::to_string(asker));
            return S_OK;
        }
    }
    // The asker's connection has gone: a real answer goes as a request of its own, a blank is dropped.
    if (!withTexts) {
        return S_OK;
    }
    if (const HResult hr = SendRequest(parser.TakeReply(), asker, 0, false); Failed(hr)) {
        LogFailure("CNetServer::SendAnswer", 813, hr);
        return hr;
    }
    LogText("Send answer (connect) #" + std::to_string(id) + " user: " + std::to_string(asker));
    return S_OK;
}

void CNetServer::AddBlank(uint32_t peer) {
    if (m_parsingFind) {
        m_findPeers.TakeBlank(peer);
    }
}

int CNetServer::RepliesTo(std::u16string_view query) {
    uint32_t requestId = 0;
    if (!m_collector.FindRequestId(query, requestId)) {
        return -1;
    }
    return static_cast<int>(m_findPeers.Heard(requestId));
}

void CNetServer::JoinFailed(int result) {
    const auto reported = static_cast<NetRequestResult>(result);
    m_lastFailure.store(reported == NetRequestResult::VersionRefused  ? NetFailure::VersionRefused
                        : reported == NetRequestResult::ProtocolError ? NetFailure::ServersRefused
                                                                      : NetFailure::ServersUnreachable);
    // Only a newer program helps against a refused version: no attempt is made again.
    if (reported == NetRequestResult::VersionRefused) {
        m_takingPart = false;
        m_nextAttempt.store(0);
        return;
    }
    if (m_takingPart) {
        ArmRetry();
    }
}

void CNetServer::ArmRetry() {
    if (!m_retryTimer) {
        return;
    }
    const std::chrono::milliseconds delay = std::max(m_retryDelay, std::chrono::milliseconds(1));
    m_retryDelay = std::min(delay * 2, std::max(m_config.retryDelayLimit, delay));
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    m_nextAttempt.store(static_cast<int64_t>(std::time(nullptr)) + seconds);
    m_retryTimer->expires_after(delay);
    m_retryTimer->async_wait([this](const std::error_code& error) {
        if (error) {
            return;
        }
        std::lock_guard guard(m_lock);
        Retry();
    });
}

void CNetServer::Retry() {
    m_nextAttempt.store(0);
    if (!m_takingPart || m_state.load() != NetState::Disconnected) {
        return;
    }
    const bool identity = m_users.HasIdentity();
    LogText(identity ? "Login retry" : "Register retry");
    if (identity) {
        RequestLogin(nullptr);
    } else {
        RequestRegister(nullptr);
    }
}
