/*
 * Entry points used from other threads. Each one touches m_session only inside OnNetworkThread,
 * with a fallback value given for when that call cannot run it. A stop is built and sent as a
 * request to kServerUserId, with m_stop allowing one at a time. A search answer is built off the
 * network thread, then handed to a parked asker connection or sent as a request of its own.
 */
#include "app/Logger.h"
#include "engine/ports/WorkItem.h"
#include "net/NetMessage.h"
#include "net/NetParser.h"
#include "net/node/NetServer.h"

#include <string>

HResult CNetServer::SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                                NetExchange exchange) {
    return OnNetworkThread(
        [&] { return m_session.SendRequest(std::move(body), userId, requestId, report, exchange); }, E_FAIL);
}

HResult CNetServer::RequestRegister(uint32_t* requestId) {
    return OnNetworkThread([&] { return m_session.RequestServer(NetState::Registering, requestId); }, E_FAIL);
}

HResult CNetServer::RequestLogin(uint32_t* requestId) {
    return OnNetworkThread([&] { return m_session.RequestServer(NetState::LoggingIn, requestId); }, E_FAIL);
}

HResult CNetServer::RequestStop() {
    // The session decides on the network thread whether a stop may be asked; m_stop.Begin then
    // refuses a second stop while one is under way.
    if (!OnNetworkThread([this] { return m_session.MayRequestStop(); }, false)) {
        return E_FAIL;
    }
    if (!m_stop.Begin()) {
        return E_FAIL;
    }
    CNetParser parser(m_session);
    HResult hr = parser.BuildStop();
    if (Failed(hr)) {
        LogFailure("CNetServer::RequestStop", 1427, hr);
    } else if (hr = SendRequest(parser.TakeReply(), kServerUserId, 0, false, NetExchange::Stop); Failed(hr)) {
        LogFailure("CNetServer::RequestStop", 1429, hr);
    }
    // Any failure cancels m_stop so that a later stop can begin.
    if (Failed(hr)) {
        m_stop.Cancel();
        return hr;
    }
    LogText("Net shutdown pending");
    return S_OK;
}

bool CNetServer::WaitForStopAccepted(std::chrono::milliseconds timeout) {
    return m_stop.Wait(timeout);
}

HResult CNetServer::QueueInfo(std::u16string_view path) {
    std::unique_ptr<WorkItem> item = WorkItem::NetInfo(std::u16string(path));
    // Fails when there is no worker pool or the pool refuses the item.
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
    return OnNetworkThread([&] { return m_session.RequestFind(query, data); }, E_FAIL);
}

HResult CNetServer::SendAnswer(const std::u16string* title, const std::u16string* artist,
                               const std::u16string* album, int32_t userId, int32_t requestId) {
    // The ids arrive signed and are reinterpreted as unsigned, so a negative value becomes a large
    // id.
    const auto asker = static_cast<uint32_t>(userId);
    const auto id = static_cast<uint32_t>(requestId);
    // Only all three texts together make a real answer; any null one gives a blank.
    const bool withTexts = title != nullptr && artist != nullptr && album != nullptr;
    CNetParser parser(m_session);
    if (withTexts) {
        if (const HResult hr = parser.BuildAnswer(asker, id, title, artist, album); Failed(hr)) {
            LogFailure("CNetServer::SendAnswer", 775, hr);
            return hr;
        }
    } else if (const HResult hr = parser.BuildBlank(); Failed(hr)) {
        LogFailure("CNetServer::SendAnswer", 783, hr);
        return hr;
    }
    ChunkChain reply = parser.TakeReply();
    // On the network thread, whose log summarises what askers make it write: one entry per search would
    // let an asker flood the log from the worker's thread.
    return OnNetworkThread(
        [&] {
            // S_FALSE means no parked connection matched the asker and id; any other result is
            // returned as it is.
            if (const HResult parked = m_session.AnswerParked(asker, id, withTexts, reply);
                parked != S_FALSE) {
                return parked;
            }
            // The asker's connection has gone: a real answer goes as a request of its own, a blank is
            // dropped.
            if (!withTexts) {
                return S_OK;
            }
            if (const HResult hr =
                    m_session.SendRequest(std::move(reply), asker, 0, false, NetExchange::None);
                Failed(hr)) {
                LogFailure("CNetServer::SendAnswer", 813, hr);
                return hr;
            }
            LogText("Send answer (connect) #" + std::to_string(id) + " user: " + std::to_string(asker));
            return S_OK;
        },
        E_FAIL);
}

// Returns -1 when no request is known for the query. Otherwise it returns how many peers were
// heard from, and writes how many were asked through `asked` when that is given.
int CNetServer::RepliesTo(std::u16string_view query, int* asked) {
    uint32_t requestId = 0;
    if (!m_collector.FindRequestId(query, requestId)) {
        return -1;
    }
    if (asked != nullptr) {
        *asked = static_cast<int>(m_findPeers.Asked(requestId));
    }
    return static_cast<int>(m_findPeers.Heard(requestId));
}
