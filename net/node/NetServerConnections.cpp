/*
 * Drives every TCP connection of the node on asio, and each completion handler takes m_lock before
 * it touches shared state. Incoming connections come from one accept kept pending on the listening
 * socket. Each one reads an HTTP message into its chunk chain, hands the body to m_stage, and then
 * writes a reply or a blank, or parks a search until SendAnswer. Outgoing requests go into a
 * per-user ring queue served by one connection, which sends them one exchange at a time through
 * QueueSend. ArmDeadline bounds the waits, and CloseContext reports the result, frees held chunks
 * and fails the queue bound to the connection.
 */
#include "app/Logger.h"
#include "net/HttpHeads.h"
#include "net/HttpParser.h"
#include "net/NetResultCodes.h"
#include "net/node/NetConnection.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/uio.h>
#include <utility>

using Connection = CNetServer::Connection;

namespace {

void LogGeneralError(const std::error_code& error) {
    CLogEntry log = LogSystemError(error.value());
    log.Write("General system error");
}

void LogSocketError(const std::error_code& error, const char* text) {
    CLogEntry log = LogNetworkError(error.value());
    log.Write(text);
}

// Backoff between accepts after running out of descriptors or memory. It doubles from zero on each
// failure and is clamped, so the waits go 10, 20, 40 … 640 ms and then stay at 1000 ms.
constexpr std::chrono::milliseconds kAcceptBackoffMin{10};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// Errors that another accept at once would only repeat.
bool IsOutOfResources(const std::error_code& error) {
    // Only system-category codes are compared with errno values, since the same number in another
    // category means something else.
    const int value = error.value();
    return error.category() == asio::error::get_system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

// Half of the descriptors that the process may open, less a reserve for its files and outgoing
// connections; `configured` when set.
size_t IncomingCap(size_t configured) {
    if (configured != 0) {
        return configured;
    }
    constexpr size_t kReserve = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 4096;
    }
    const auto descriptors = static_cast<size_t>(limit.rlim_cur);
    // Example: a soft limit of 1024 gives (1024 - 64) / 2 = 480, while a limit of 128 or less
    // gives 32.
    return descriptors > 2 * kReserve ? (descriptors - kReserve) / 2 : kReserve / 2;
}

// The oldest accepted connection, other than `except`, whose sender is not known; with `holding`, only one
// that holds received bytes. Null when there is none.
CNetServer::ConnectionPtr OldestAnonymous(const std::list<CNetServer::ConnectionPtr>& connections,
                                          const CNetServer::ConnectionPtr& except, bool holding) {
    // New connections go to the front.
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        const Connection& c = **it;
        // Connections still waiting in an accept have accepted false, and parked ones wait on the
        // worker pool, so neither kind is ever chosen.
        if (*it != except && c.accepted && !c.closed && c.userId == 0 && !c.parked &&
            (!holding || c.anonymousChunks != 0)) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace

// The connection stays in m_connections from here until CloseContext removes it; handlers holding
// their own shared pointers keep it alive after that. The result is null only when there is no io
// context.
CNetServer::ConnectionPtr CNetServer::AllocContext(bool incoming) {
    if (!m_io) {
        LogFailure("CNetServer::AllocContext", 420, E_OUTOFMEMORY);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>(*m_io);
    connection->flags = incoming ? Connection::kIncoming : 0;
    // An empty chain bound to the shared chunk pool. Chunks are added later by TcpReceive or by
    // built replies.
    connection->chain = ChunkChain(m_chunks, nullptr);
    m_connections.push_front(connection);
    return connection;
}

// Does nothing and returns false on success. On failure it logs, closes the connection with
// `result` and returns true, and the caller must then stop working on that connection.
bool CNetServer::CloseOnFailure(HResult hr, const ConnectionPtr& connection, const char* operation, int site,
                                int result) {
    if (Succeeded(hr)) {
        return false;
    }
    LogFailure(operation, site, E_FAIL);
    CloseContext(connection, result);
    return true;
}

void CNetServer::ArmDeadline(const ConnectionPtr& connection) {
    // Each arm bumps the generation, so a wait from an earlier arm that still completes without
    // error returns without acting.
    const uint64_t generation = ++connection->deadlineGeneration;
    // A parked search gets its blank before the asker's own deadline ends its exchange.
    connection->deadline.expires_after(connection->parked ? m_config.exchangeTimeout / 2
                                                          : m_config.exchangeTimeout);
    connection->deadline.async_wait([this, connection, generation](const std::error_code& error) {
        std::lock_guard guard(m_lock);
        // The error here is normally operation_aborted, caused by a re-arm or by CloseContext
        // cancelling the timer.
        if (error || connection->closed || generation != connection->deadlineGeneration) {
            return;
        }
        // A parked incoming search is answered with a blank instead of being closed.
        if (connection->parked) {
            LogText("Parked search timed out");
            AnswerBlank(connection);
            return;
        }
        // A kept-alive connection with nothing under way, or one whose peer does not close after the last
        // word, is only closed; the peer has not failed.
        const bool idle = connection->operation == Connection::Operation::None ||
                          connection->operation == Connection::Operation::Disconnect ||
                          (connection->Incoming() && connection->operation == Connection::Operation::Read &&
                           connection->chain.begin().atEnd());
        if (idle) {
            CloseContext(connection, 1);
            return;
        }
        // Anything else was waiting on the peer in the middle of an exchange. Result 2 counts as a
        // failure in ReportResult.
        LogText("Connection timed out");
        CloseContext(connection, 2);
    });
}

// Without an acceptor there is nothing to accept, and success is returned.
HResult CNetServer::CreateAccept() {
    if (!m_acceptor) {
        return S_OK;
    }
    ConnectionPtr connection = AllocContext(true);
    if (!connection) {
        LogFailure("CNetServer::CreateAccept", 443, E_OUTOFMEMORY);
        return E_FAIL;
    }
    PostAccept(connection);
    return S_OK;
}

void CNetServer::PostAccept(const ConnectionPtr& connection) {
    connection->operation = Connection::Operation::Accept;
    // m_pendingAccepts counts accepts in flight and backoff waits; each handler lowers it before
    // doing anything else.
    ++m_pendingAccepts;
    m_acceptor->async_accept(connection->socket, [this, connection](std::error_code error) {
        std::lock_guard guard(m_lock);
        --m_pendingAccepts;
        // m_failNextAccept turns one successful accept into connection_aborted, which then takes
        // the general error path in HandlerAccept.
        if (m_failNextAccept && !error) {
            m_failNextAccept = false;
            error = std::make_error_code(std::errc::connection_aborted);
        }
        HandlerAccept(connection, error);
    });
}

void CNetServer::RetryAccept(const ConnectionPtr& connection, const std::error_code& error) {
    // The waiting connection is still queued on the listening socket, so it stays readable and an accept
    // started at once would fail at once, again and again.
    if (m_acceptFailures++ == 0) {
        // Only the first failure of a run is logged; HandlerAccept logs the count once an accept
        // gets through.
        LogGeneralError(error);
    }
    m_acceptBackoff = std::clamp(m_acceptBackoff * 2, kAcceptBackoffMin, kAcceptBackoffMax);
    ++m_pendingAccepts;
    // The same connection and its deadline timer are reused for the wait. Bumping the generation
    // makes any stale deadline callback ignore it.
    ++connection->deadlineGeneration;
    connection->deadline.expires_after(m_acceptBackoff);
    connection->deadline.async_wait([this, connection](const std::error_code& waitError) {
        std::lock_guard guard(m_lock);
        --m_pendingAccepts;
        // If the connection was closed meanwhile or the acceptor is gone, the loop ends; otherwise
        // the same connection accepts again.
        if (!waitError && !connection->closed && m_acceptor) {
            PostAccept(connection);
        }
    });
}

void CNetServer::HandlerAccept(const ConnectionPtr& connection, const std::error_code& error) {
    // operation_aborted comes when the acceptor is closed, and nothing else is done then.
    if (connection->closed || error == asio::error::operation_aborted) {
        return;
    }
    // Running out of resources keeps this same connection waiting, so no fresh accept is created
    // on this path.
    if (IsOutOfResources(error)) {
        RetryAccept(connection, error);
        return;
    }
    // Any other outcome, error or not, ends a run of failures and resets the backoff, so the next
    // run starts again at 10 ms.
    if (m_acceptFailures != 0) {
        LogText("Accepting connections again after " + std::to_string(m_acceptFailures) + " failed attempts");
        m_acceptFailures = 0;
        m_acceptBackoff = {};
    }
    // The listening socket always has one accept pending, after a failed accept too.
    if (Failed(CreateAccept())) {
        LogFailure("CNetServer::HandlerTcpIoAccept", 662, E_FAIL);
    }
    // A failed accept has already been replaced by the new one above, so closing it does not stop
    // accepting.
    if (error) {
        LogGeneralError(error);
        CloseContext(connection, 2);
        return;
    }
    connection->accepted = true;
    // m_incoming is raised before the cap check, so the cap is exceeded by exactly this
    // connection. CloseContext lowers the count again through accepted.
    ++m_incoming;
    if (!KeepIncomingUnderCap(connection)) {
        return;
    }
    std::error_code ignored;
    const auto peer = connection->socket.remote_endpoint(ignored);
    // Only IPv4 peers get an address and port; others keep their defaults.
    if (!ignored && peer.address().is_v4()) {
        connection->address = peer.address().to_v4().to_bytes();
        connection->port = peer.port();
    }
    // Bounds the wait for the first request.
    ArmDeadline(connection);
    CloseOnFailure(TcpReceive(connection), connection, "CNetServer::HandlerTcpIoAccept", 679);
}

bool CNetServer::KeepIncomingUnderCap(const ConnectionPtr& accepted) {
    if (m_incoming <= IncomingCap(m_config.maxIncoming)) {
        return true;
    }
    // Peers that have said who they are stay; of the rest the oldest goes, and the newcomer when none is
    // left, so holding connections open cannot keep peers out.
    const ConnectionPtr oldest = OldestAnonymous(m_connections, accepted, false);
    LogText("Too many incoming connections: one whose sender is unknown is closed");
    CloseContext(oldest ? oldest : accepted, 1);
    return oldest != nullptr;
}

bool CNetServer::MakeRoomForAnonymous(const ConnectionPtr& connection) {
    // Room for one more chunk; the oldest connections give way first, this one too when it is the oldest.
    const size_t limit = m_config.maxAnonymousBytes / sizeof(MemChunk);
    // Each CloseContext lowers m_anonymousChunks through ReleaseAnonymous, so the loop ends once
    // the count drops under the limit. When no holder is left to close, it returns true and the
    // chunk is allocated anyway.
    while (m_anonymousChunks >= limit) {
        const ConnectionPtr oldest = OldestAnonymous(m_connections, nullptr, true);
        if (!oldest) {
            return true;
        }
        LogText("Too much held for unknown senders: the oldest unknown connection is closed");
        // This connection is not closed here when it is the oldest holder. The false makes
        // TcpReceive fail, and its caller closes it.
        if (oldest == connection) {
            return false;
        }
        CloseContext(oldest, 1);
    }
    return true;
}

void CNetServer::ReleaseAnonymous(Connection& connection) {
    // Takes this connection's share out of the global count. The share is zeroed, so a second call
    // changes nothing.
    m_anonymousChunks -= connection.anonymousChunks;
    connection.anonymousChunks = 0;
}

HResult CNetServer::TcpReceive(const ConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpReceive", 517, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Reads always go into the chain's last chunk. A new chunk is added only when the chain is
    // empty or the last chunk is full.
    MemChunk* last = connection->chain.get();
    while (last != nullptr && last->next() != nullptr) {
        last = last->next();
    }
    if (last == nullptr || last->length() >= MemChunk::kCapacity) {
        // Only incoming connections whose sender is still unknown are held to the anonymous limit
        // and counted in anonymousChunks.
        if (connection->Incoming() && connection->userId == 0 && !MakeRoomForAnonymous(connection)) {
            return E_OUTOFMEMORY;
        }
        MemChunk* fresh = m_chunks.allocate();
        if (fresh == nullptr) {
            LogFailure("CNetServer::TcpReceive", 530, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        fresh->setNext(nullptr);
        fresh->setLength(0);
        if (connection->Incoming() && connection->userId == 0) {
            ++connection->anonymousChunks;
            ++m_anonymousChunks;
        }
        if (last == nullptr) {
            connection->chain = ChunkChain(m_chunks, fresh);
        } else {
            last->setNext(fresh);
        }
        last = fresh;
    }
    connection->operation = Connection::Operation::Read;
    // The read fills only the free tail of that one chunk, so a single read never spans chunks.
    connection->socket.async_read_some(asio::buffer(last->end(), MemChunk::kCapacity - last->length()),
                                       [this, connection, last](const std::error_code& error, size_t bytes) {
                                           std::lock_guard guard(m_lock);
                                           if (connection->closed) {
                                               return;
                                           }
                                           if (!error) {
                                               // The chunk length grows before HandlerRead parses,
                                               // so the parser sees the new bytes. On error, zero
                                               // bytes are passed on.
                                               last->setLength(last->length() + static_cast<uint32_t>(bytes));
                                           }
                                           HandlerRead(connection, error, error ? 0 : bytes);
                                       });
    return S_OK;
}

void CNetServer::HandlerRead(const ConnectionPtr& connection, const std::error_code& error, size_t bytes) {
    // End of file is not treated as an error: it arrives with zero bytes and leads to the graceful
    // disconnect below.
    if (error && error != asio::error::eof) {
        LogGeneralError(error);
        CloseContext(connection, 2);
        return;
    }
    if (bytes == 0) {
        // The peer closed its side.
        CloseOnFailure(TcpDisconnect(connection), connection, "CNetServer::HandlerTcpIoRead", 864);
        return;
    }
    CHttpParser& http = connection->http;
    // The first read of a message parses from the start of the chain; later reads call Resume
    // while parsing is set.
    HResult hr = connection->parsing ? http.Resume() : http.Parse(connection->chain.begin());
    // parsing stays set while the head or body is incomplete, so the next read goes to Resume.
    connection->parsing = hr == E_HTTP_HEAD_INCOMPLETE || hr == E_HTTP_BODY_INCOMPLETE;
    if (hr == E_HTTP_HEAD_INCOMPLETE || hr == E_HTTP_BODY_INCOMPLETE) {
        CloseOnFailure(TcpReceive(connection), connection, "CNetServer::HandlerTcpIoRead", 970);
        return;
    }
    // The message is whole: its chain is read now and freed or handed on below.
    ReleaseAnonymous(*connection);
    // An incoming connection must carry requests and an outgoing one answers; a message going the
    // other way is malformed.
    if (Succeeded(hr) && ((http.flags & CHttpParser::kRequest) != 0) != connection->Incoming()) {
        hr = E_HTTP_MALFORMED;
    }
    INetMessageStage::Outcome outcome;
    if (Succeeded(hr)) {
        // A peer asking to close marks the connection to close after this exchange.
        if ((http.flags & CHttpParser::kClose) != 0) {
            connection->flags |= Connection::kClose;
        }
        // The stage parses the body from bodyStart and fills outcome with the sender, any reply,
        // and whether a search was queued.
        hr = m_stage->Parse(http.bodyStart, connection->Incoming(), connection->exchange, outcome);
    }
    if (Failed(hr)) {
        FailRead(connection, hr);
        return;
    }

    // The sender is learnt only once. After that, the connection is no longer held to the
    // anonymous limits.
    if (connection->userId == 0) {
        connection->userId = outcome.senderId;
    }
    // The received chain is freed before any reply is placed in it.
    connection->chain.reset();
    if (outcome.endsExchange) {
        connection->flags |= Connection::kClose;
    }
    if (connection->Incoming()) {
        if (outcome.reply) {
            connection->chain = std::move(outcome.reply);
        } else if (outcome.findQueued && !std::exchange(m_findRefused, false)) {
            // Parked until the worker pool answers through SendAnswer.
            connection->requestId = outcome.requestId;
            // When m_findRefused is set, this search clears it and is answered with a blank below
            // instead of being parked. A parked connection has no operation under way and gets
            // half the exchange timeout.
            connection->operation = Connection::Operation::None;
            connection->parked = true;
            m_parked.push_back(connection);
            ArmDeadline(connection);
            return;
        } else if (CloseOnFailure(m_stage->BuildBlank(connection->chain), connection,
                                  "CNetServer::HandlerTcpIoRead", 906)) {
            return;
        }
        // The reply or blank is framed and written; HandlerWrite then reads the next request or
        // closes.
        CloseOnFailure(TcpSend(connection), connection, "CNetServer::HandlerTcpIoRead", 917);
        return;
    }
    // On the node's own connection, a reply from the stage is sent on the same connection as the
    // next step of the exchange.
    if (outcome.reply) {
        connection->chain = std::move(outcome.reply);
        CloseOnFailure(TcpSend(connection), connection, "CNetServer::HandlerTcpIoRead", 938);
        return;
    }
    // Otherwise the exchange ended with result 3. The connection then either closes as asked or
    // takes the next queued request for this user.
    ReportResult(*connection, 3);
    if ((connection->flags & Connection::kClose) != 0) {
        CloseOnFailure(TcpDisconnect(connection), connection, "CNetServer::HandlerTcpIoRead", 949);
        return;
    }
    QueueSend(connection);
}

// Removes the connection from m_parked and clears parked before the blank is built and sent.
void CNetServer::AnswerBlank(const ConnectionPtr& connection) {
    m_parked.remove(connection);
    connection->parked = false;
    HResult hr = m_stage->BuildBlank(connection->chain);
    if (Succeeded(hr)) {
        hr = TcpSend(connection);
    }
    CloseOnFailure(hr, connection, "CNetServer::SendAnswer", 783);
}

// The held message is dropped first. An incoming peer gets a canned error and the connection
// closes once that is written. On the node's own connection, the result is 5 for a refused HTTP
// version and 4 otherwise, before disconnecting.
void CNetServer::FailRead(const ConnectionPtr& connection, HResult code) {
    connection->chain.reset();
    LogFailure("CNetServer::HandlerTcpIoRead", 979, code);
    if (connection->Incoming()) {
        CloseOnFailure(TcpError(code, connection), connection, "CNetServer::HandlerTcpIoRead", 986, 4);
        return;
    }
    ReportResult(*connection, code == E_HTTP_VERSION_REFUSED ? 5 : 4);
    CloseOnFailure(TcpDisconnect(connection), connection, "CNetServer::HandlerTcpIoRead", 999);
}

// Frames the chain: the stage header for the connection's user goes in front of the body, then an
// HTTP answer or request head sized to both.
HResult CNetServer::TcpSend(const ConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpSend", 602, E_INVALIDARG);
        return E_INVALIDARG;
    }
    CNetOut head(m_chunks);
    HResult hr = m_stage->BuildHeader(head, connection->userId);
    if (Failed(hr)) {
        LogFailure("CNetServer::TcpSend", 610, hr);
        return hr;
    }
    ChunkChain message = head.finishAppend(std::move(connection->chain));
    if (!message) {
        return E_FAIL;
    }
    // The length covers the stage header and the body together.
    const auto length = static_cast<int32_t>(message.begin().remaining());
    const bool close = (connection->flags & Connection::kClose) != 0;
    CNetOut http(m_chunks);
    uint32_t address = 0;
    // The address bytes are copied as stored into the integer that the request head takes.
    std::memcpy(&address, connection->address.data(), sizeof address);
    hr = connection->Incoming()
             ? kes::HttpAnswer(http, length, close)
             : kes::HttpRequest(connection->port, http, m_throughProxy, length, address, close);
    if (Failed(hr)) {
        LogFailure("CNetServer::TcpSend", 619, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    connection->chain = http.finishAppend(std::move(message));
    if (!connection->chain) {
        return E_FAIL;
    }
    // Only the node's own requests get a deadline here, bounding the wait for the reply. Incoming
    // ones keep the deadline armed while their request was awaited.
    if (!connection->Incoming()) {
        ArmDeadline(connection);
    }
    return SendChain(connection);
}

HResult CNetServer::SendChain(const ConnectionPtr& connection) {
    // Gathers the chain into at most kMaxSendSegments buffers; a null end from fill fails the
    // send.
    std::array<iovec, kMaxSendSegments> vectors{};
    const iovec* end = connection->chain.begin().fill(vectors.data(), vectors.data() + vectors.size());
    if (end == nullptr) {
        LogFailure("CNetServer::TcpSend", 642, E_FAIL);
        return E_FAIL;
    }
    connection->segmentCount = static_cast<size_t>(end - vectors.data());
    for (size_t i = 0; i < connection->segmentCount; ++i) {
        // The buffers live in the connection because the span given to async_write refers to them
        // until the write completes, while the local iovec array ends with this call.
        connection->segments[i] = asio::const_buffer(vectors[i].iov_base, vectors[i].iov_len);
    }
    connection->operation = Connection::Operation::Write;
    // async_write completes only once every byte is written or an error occurs.
    asio::async_write(
        connection->socket,
        std::span<const asio::const_buffer>(connection->segments.data(), connection->segmentCount),
        [this, connection](const std::error_code& error, size_t) {
            std::lock_guard guard(m_lock);
            if (!connection->closed) {
                HandlerWrite(connection, error);
            }
        });
    return S_OK;
}

// Sends the canned reply for `code` without TcpSend's stage header and HTTP head. kClose makes
// HandlerWrite disconnect after it.
HResult CNetServer::TcpError(HResult code, const ConnectionPtr& connection) {
    connection->flags |= Connection::kClose;
    connection->chain.reset();
    const std::string_view reply = kes::CannedErrorReply(code);
    CNetOut out(m_chunks);
    if (!out.write(reply.data(), reply.size())) {
        return E_OUTOFMEMORY;
    }
    connection->chain = out.finish();
    return SendChain(connection);
}

void CNetServer::HandlerWrite(const ConnectionPtr& connection, const std::error_code& error) {
    if (error) {
        LogGeneralError(error);
        CloseContext(connection, 2);
        return;
    }
    // The written chain is freed. An outgoing connection then reads its reply; an incoming one
    // reads the next request unless it must close.
    connection->chain.reset();
    if (connection->Incoming() && (connection->flags & Connection::kClose) != 0) {
        CloseOnFailure(TcpDisconnect(connection), connection, "CNetServer::HandlerTcpIoWrite", 838);
        return;
    }
    if (connection->Incoming()) {
        // Waiting for the peer's next request on a kept-alive connection.
        ArmDeadline(connection);
    }
    CloseOnFailure(TcpReceive(connection), connection, "CNetServer::HandlerTcpIoWrite", 845);
}

HResult CNetServer::TcpDisconnect(const ConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpDisconnect", 492, E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (!connection->socket.is_open()) {
        LogFailure("CNetServer::TcpDisconnect", 507, E_FAIL);
        return E_FAIL;
    }
    connection->operation = Connection::Operation::Disconnect;
    // The queue served by this connection is dropped with result 1, reporting its waiting
    // requests, before the send side is shut.
    FailPeerQueue(*connection, 1);
    std::error_code error;
    // Only the send side is shut, so the peer sees the end while the node can still read.
    connection->socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    if (error) {
        LogSocketError(error, "DisconnectEx() failed");
        LogFailure("CNetServer::TcpDisconnect", 504, E_FAIL);
        return E_FAIL;
    }
    // Closing with unread bytes would reset the connection and could destroy what was just sent: read
    // to the peer's close first, within the connection's deadline.
    ArmDeadline(connection);
    Drain(connection);
    return S_OK;
}

// Reads into a scratch buffer, discarding the bytes, until any error, end of file included, and
// then closes with result 1.
void CNetServer::Drain(const ConnectionPtr& connection) {
    connection->socket.async_read_some(asio::buffer(connection->drain),
                                       [this, connection](const std::error_code& error, size_t) {
                                           std::lock_guard guard(m_lock);
                                           if (connection->closed) {
                                               return;
                                           }
                                           if (error) {
                                               CloseContext(connection, 1);
                                               return;
                                           }
                                           Drain(connection);
                                       });
}

// Results 2, 4 and 5 for a known user are recorded through RegisterFailure. User 1 refusing the
// version (result 5) on the node's own connection signals a protocol change. kReport is cleared
// before notifying, so a later CloseContext does not report the same request twice.
void CNetServer::ReportResult(Connection& connection, int result) {
    if (connection.userId != 0 && (result == 2 || result == 4 || result == 5)) {
        m_stage->RegisterFailure(connection.userId);
    }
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
    if ((connection.flags & Connection::kReport) != 0) {
        connection.flags &= ~Connection::kReport;
        if (m_notify != nullptr) {
            m_notify->NetRequestDone(connection.requestId, static_cast<NetRequestResult>(result));
        }
    }
}

void CNetServer::FallBackToDisconnected(uint32_t joinGeneration, int result) {
    // Any end of a register or login without success leaves the node disconnected, so that Start, Stop
    // and Relogin are offered again; but not when a newer register or login has begun since.
    if (joinGeneration != m_joinGeneration) {
        return;
    }
    NetState registering = NetState::Registering;
    NetState loggingIn = NetState::LoggingIn;
    // Only a register or login still under way falls back to disconnected. A failed compare
    // overwrites its expected value, which is not read again.
    if (m_state.compare_exchange_strong(registering, NetState::Disconnected) ||
        m_state.compare_exchange_strong(loggingIn, NetState::Disconnected)) {
        JoinFailed(result);
        Notify(false);
    }
}

void CNetServer::FailPeerQueue(Connection& connection, int result) {
    const auto it = m_queues.find(connection.userId);
    // Only the queue bound to this very connection is failed; a queue served by another connection
    // is left alone.
    if (it == m_queues.end() || it->second.connection.get() != &connection) {
        return;
    }
    PeerQueue& queue = it->second;
    // The state first: whoever hears of the result may start the next register at once.
    for (size_t i = 0; i < queue.count && result != 0; ++i) {
        // The ring holds count requests starting at first. With first at kQueueLimit - 1 and count
        // 2, the indexes visited are kQueueLimit - 1 and then 0.
        const QueuedRequest& request = queue.requests[(queue.first + i) % kQueueLimit];
        if (IsJoin(request.exchange)) {
            FallBackToDisconnected(request.joinGeneration, result);
        }
    }
    for (size_t i = 0; i < queue.count; ++i) {
        QueuedRequest& request = queue.requests[(queue.first + i) % kQueueLimit];
        // Result 0 frees the requests silently, and incoming connections never notify.
        if (result != 0 && !connection.Incoming() && request.report && m_notify != nullptr) {
            m_notify->NetRequestDone(request.requestId, static_cast<NetRequestResult>(result));
        }
        request.body.reset();
    }
    // Once the queue is erased, the next request for this user opens a new connection.
    m_queues.erase(it);
}

// Only the first call reports and tears down; later calls return at once.
void CNetServer::CloseContext(const ConnectionPtr& connection, int result) {
    if (connection->closed) {
        return;
    }
    if (result != 0) {
        ReportResult(*connection, result);
    }
    // Marked closed before the socket closes, so every handler that completes afterwards with
    // operation_aborted returns at once.
    connection->closed = true;
    // accepted is cleared as it is read, so m_incoming falls only once per accepted connection.
    if (std::exchange(connection->accepted, false)) {
        --m_incoming;
    }
    ReleaseAnonymous(*connection);
    std::error_code ignored;
    connection->deadline.cancel();
    connection->socket.close(ignored);
    connection->chain.reset();
    // The queue is failed with the same result, so requests waiting behind a failed connection are
    // reported with it.
    FailPeerQueue(*connection, result);
    m_connections.remove(connection);
    if (connection->parked) {
        m_parked.remove(connection);
    }
}

// Appends to the destination's ring queue, creating the queue on first use. Only the first request
// of an empty queue starts a send or a connect; later ones wait for QueueSend.
HResult CNetServer::InnerSendRequest(ChunkChain body, const UserRecord& destination, uint32_t requestId,
                                     bool report, NetExchange exchange) {
    if (!m_io) {
        return E_FAIL;
    }
    PeerQueue& queue = m_queues[destination.id];
    // A full queue refuses the request with kQueueFull and keeps what it already holds.
    if (queue.count == kQueueLimit) {
        LogFailure("CNetServer::InnerSendRequest", 1102, kQueueFull);
        return kQueueFull;
    }
    QueuedRequest& slot = queue.requests[(queue.first + queue.count) % kQueueLimit];
    slot.body = std::move(body);
    slot.requestId = requestId;
    slot.report = report;
    slot.exchange = exchange;
    // The join generation is captured now, so a failure of this request falls back only if no
    // newer register or login has begun.
    slot.joinGeneration = m_joinGeneration;
    ++queue.count;
    // With others already waiting, a send or connect is under way and will reach this request.
    if (queue.count > 1) {
        return S_OK;
    }
    if (queue.connection) {
        // An idle connection sends at once; a busy one takes the request when its exchange ends.
        if (!queue.connection->chain && queue.connection->operation == Connection::Operation::None) {
            const HResult hr = QueueSend(queue.connection);
            if (Failed(hr)) {
                LogFailure("CNetServer::InnerSendRequest", 1120, hr);
                return hr;
            }
        }
        return S_OK;
    }
    // With no connection, a new one is opened. If that fails, CloseContext has already dropped the
    // queue along with this request.
    const HResult hr = CreateConnect(destination);
    if (Failed(hr)) {
        LogFailure("CNetServer::InnerSendRequest", 1115, hr);
    }
    return hr;
}

HResult CNetServer::CreateConnect(const UserRecord& destination) {
    ConnectionPtr connection = AllocContext(false);
    if (!connection) {
        LogFailure("CNetServer::CreateConnect", 1015, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    connection->userId = destination.id;
    connection->address = destination.address;
    connection->port = destination.port;
    // The queue knows its connection at once, so a failure below drops the queue with it.
    m_queues[destination.id].connection = connection;
    std::error_code error;
    // Sockets are IPv4 only. Through a proxy, the socket connects to the proxy, and TcpSend's
    // request head carries the destination.
    connection->socket.open(asio::ip::tcp::v4(), error);
    if (error) {
        LogSocketError(error, "WSASocket() failed");
        LogFailure("CNetServer::CreateConnect", 1031, E_FAIL);
        CloseContext(connection, 2);
        return E_FAIL;
    }
    connection->operation = Connection::Operation::Connect;
    // The deadline also bounds the connect itself.
    ArmDeadline(connection);
    const asio::ip::tcp::endpoint peer(
        asio::ip::address_v4(m_throughProxy ? m_proxyAddress : destination.address),
        m_throughProxy ? m_proxyPort : destination.port);
    connection->socket.async_connect(peer, [this, connection](const std::error_code& connectError) {
        std::lock_guard guard(m_lock);
        if (!connection->closed) {
            HandlerConnect(connection, connectError);
        }
    });
    return S_OK;
}

void CNetServer::HandlerConnect(const ConnectionPtr& connection, const std::error_code& error) {
    if (error) {
        LogGeneralError(error);
        CloseContext(connection, 2);
        return;
    }
    // The queue may have been failed and replaced while connecting; a connection that no longer
    // serves its user's queue is closed.
    const auto it = m_queues.find(connection->userId);
    if (it == m_queues.end() || it->second.connection != connection) {
        LogFailure("CNetServer::HandlerTcpIoConnect", 1168, E_UNEXPECTED);
        CloseContext(connection, 2);
        return;
    }
    QueueSend(connection);
}

// Takes the front request of the user's queue into the connection and sends it. With nothing
// queued, the connection waits idle until its deadline closes it with result 1.
HResult CNetServer::QueueSend(const ConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::QueueSend", 1192, E_INVALIDARG);
        return E_INVALIDARG;
    }
    connection->chain.reset();
    const auto it = m_queues.find(connection->userId);
    if (it == m_queues.end() || it->second.connection != connection) {
        LogFailure("CNetServer::QueueSend", 1201, E_UNEXPECTED);
        CloseContext(connection, 2);
        return E_UNEXPECTED;
    }
    PeerQueue& queue = it->second;
    if (queue.count == 0) {
        // Kept alive for the next request, but not for ever.
        connection->operation = Connection::Operation::None;
        ArmDeadline(connection);
        return S_OK;
    }
    // Pops the ring's front: first moves on modulo kQueueLimit and count falls by one.
    QueuedRequest& request = queue.requests[queue.first];
    queue.first = (queue.first + 1) % kQueueLimit;
    --queue.count;
    connection->chain = std::move(request.body);
    connection->requestId = request.requestId;
    connection->exchange = request.exchange;
    connection->joinGeneration = request.joinGeneration;
    // kReport is set or cleared for each request, so only requests asked to report reach
    // NetRequestDone.
    connection->flags =
        (connection->flags & ~Connection::kReport) | (request.report ? Connection::kReport : 0);
    const HResult hr = TcpSend(connection);
    if (Failed(hr)) {
        LogFailure("CNetServer::QueueSend", 1217, hr);
        CloseContext(connection, 2);
    }
    return hr;
}
