/*
 * Runs every socket of the node on the network thread and carries each through accept or connect,
 * reads of whole HTTP messages, writes, a graceful close and a final Close. Every asynchronous
 * handler captures the connection's shared pointer and returns at once when `closed` is set, so
 * Close may run while operations are still pending. Incoming connections are counted in three ways
 * that Close undoes together: the total, the number counted for a known sender (with a per-sender
 * count in `m_perSender`), and the chunks their unfinished messages hold. Caps on each of these
 * close other connections to make room, and what they decide is handed up through
 * INetConnectionEvents.
 */
#include "net/node/NetConnections.h"

#include "app/Logger.h"
#include "net/HttpHeads.h"
#include "net/HttpParser.h"
#include "net/NetResultCodes.h"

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

namespace {

void LogGeneralError(const std::error_code& error) {
    CLogEntry log = LogSystemError(error.value());
    log.Write("General system error");
}

void LogSocketError(const std::error_code& error, const char* text) {
    CLogEntry log = LogNetworkError(error.value());
    log.Write(text);
}

// The backoff doubles from zero and is clamped into this range, so it runs 10, 20, 40 … 640 ms and
// then stays at 1000 ms.
constexpr std::chrono::milliseconds kAcceptBackoffMin{10};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// Errors that another accept at once would only repeat.
bool IsOutOfResources(const std::error_code& error) {
    // Only system-category errors are compared against these errno values, so an error with the
    // same number from another category is not taken for a shortage.
    const int value = error.value();
    return error.category() == asio::error::get_system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

// The cap under the process's descriptor limit, or `configured` when set.
size_t IncomingCap(size_t configured) {
    // Any non-zero configured value is used exactly as given, with no check against the descriptor
    // limit.
    if (configured != 0) {
        return configured;
    }
    rlimit limit{};
    // When the limit cannot be read or is unlimited, the fixed 4096 stands in place of a computed
    // cap.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 4096;
    }
    return NetIncomingCap(static_cast<size_t>(limit.rlim_cur));
}

} // namespace

size_t NetIncomingCap(size_t descriptors) {
    constexpr size_t kReserve = 64;
    // The reserve is capped at half the limit, so a small limit still leaves something: 1024
    // descriptors reserve 64 and give (1024 - 64) / 2 = 480, and 10 descriptors reserve 5 and give
    // 2. Zero or one descriptor gives 0, which the max raises to 1.
    const size_t reserve = std::min(kReserve, descriptors / 2);
    return std::max<size_t>((descriptors - reserve) / 2, 1);
}

CNetConnections::CNetConnections(ChunkPool& chunks, INetMessageStage& stage, INetConnectionEvents& events)
    : m_chunks(chunks), m_stage(stage), m_events(events) {}

void CNetConnections::Attach(asio::io_context& io, const NetServerConfig& config,
                             std::unique_ptr<asio::ip::tcp::acceptor> acceptor) {
    m_io = &io;
    m_config = config;
    m_acceptor = std::move(acceptor);
    m_throughProxy = false;
}

void CNetConnections::UseProxy(const std::array<uint8_t, 4>& proxyAddress) {
    m_throughProxy = true;
    m_proxyAddress = proxyAddress;
}

void CNetConnections::CloseAll() {
    // A copy: closing a connection unlinks it.
    const std::list<NetConnectionPtr> connections = m_connections;
    // Result 0 is the quiet close; each Close still calls OnClosing and OnClosed.
    for (const NetConnectionPtr& connection : connections) {
        Close(connection, 0);
    }
}

void CNetConnections::Detach() {
    m_acceptor.reset();
    // Clearing the context makes AllocContext fail from here on, so no new connection can be
    // created after Detach.
    m_io = nullptr;
    m_throughProxy = false;
    m_pendingAccepts = 0;
    m_acceptFailures = 0;
    m_acceptBackoff = {};
}

NetConnectionPtr CNetConnections::AllocContext(bool incoming) {
    if (m_io == nullptr) {
        LogFailure("CNetServer::AllocContext", 420, E_OUTOFMEMORY);
        return nullptr;
    }
    // The connection starts with an empty chain on the shared pool, and its list position is
    // stored so that Close can erase it without searching.
    auto connection = std::make_shared<NetConnection>(*m_io);
    connection->flags = incoming ? NetConnection::kIncoming : 0;
    connection->chain = ChunkChain(m_chunks, nullptr);
    m_connections.push_front(connection);
    connection->listed = m_connections.begin();
    return connection;
}

bool CNetConnections::CloseOnFailure(HResult hr, const NetConnectionPtr& connection, const char* operation,
                                     int site, int result) {
    if (Succeeded(hr)) {
        return false;
    }
    // The entry always carries E_FAIL, whatever `hr` was; the return value tells the caller the
    // connection is already closed.
    LogFailure(operation, site, E_FAIL);
    Close(connection, result);
    return true;
}

void CNetConnections::ArmDeadline(const NetConnectionPtr& connection) {
    // Every arm bumps the generation, and the wait below compares against it, so a wait from an
    // earlier arm that still fires does nothing.
    const uint64_t generation = ++connection->deadlineGeneration;
    // A parked search gets its blank before the asker's own deadline ends its exchange.
    connection->deadline.expires_after(connection->parked ? m_config.exchangeTimeout / 2
                                                          : m_config.exchangeTimeout);
    connection->deadline.async_wait([this, connection, generation](const std::error_code& error) {
        // A cancelled wait, for instance one cancelled by Close or by rearming, arrives with an
        // error and is ignored, as is one that finds the connection already closed.
        if (error || connection->closed || generation != connection->deadlineGeneration) {
            return;
        }
        const CLogOwnWork own(!connection->Incoming());
        if (connection->parked) {
            LogText("Parked search timed out");
            m_events.OnParkedTimeout(connection);
            return;
        }
        // A kept-alive connection with nothing under way, or one whose peer does not close after the last
        // word, is only closed; the peer has not failed.
        using Operation = NetConnection::Operation;
        // An incoming read whose chain is still empty means not one byte of the next request has
        // arrived, so the connection is treated as idle and not as a failed peer.
        const bool idle = connection->operation == Operation::None ||
                          connection->operation == Operation::Disconnect ||
                          (connection->Incoming() && connection->operation == Operation::Read &&
                           connection->chain.begin().atEnd());
        if (idle) {
            Close(connection, 1);
            return;
        }
        LogText("Connection timed out");
        Close(connection, 2);
    });
}

HResult CNetConnections::CreateAccept() {
    if (!m_acceptor) {
        return S_OK;
    }
    // The connection is allocated before any client arrives; the accept fills its socket.
    NetConnectionPtr connection = AllocContext(true);
    if (!connection) {
        LogFailure("CNetServer::CreateAccept", 443, E_OUTOFMEMORY);
        return E_FAIL;
    }
    PostAccept(connection);
    return S_OK;
}

void CNetConnections::PostAccept(const NetConnectionPtr& connection) {
    connection->operation = NetConnection::Operation::Accept;
    ++m_pendingAccepts;
    m_acceptor->async_accept(connection->socket, [this, connection](std::error_code error) {
        --m_pendingAccepts;
        // This test seam turns one successful accept into an abort, which takes the ordinary error
        // path below and closes the accepted socket.
        if (m_failNextAccept && !error) {
            m_failNextAccept = false;
            error = std::make_error_code(std::errc::connection_aborted);
        }
        HandlerAccept(connection, error);
    });
}

void CNetConnections::RetryAccept(const NetConnectionPtr& connection, const std::error_code& error) {
    // The waiting connection is still queued on the listening socket, so it stays readable and an accept
    // started at once would fail at once, again and again.
    if (m_acceptFailures++ == 0) {
        LogGeneralError(error);
    }
    // Starting from zero, the first retry waits 10 ms; each later retry in the same episode waits
    // twice as long, up to 1000 ms.
    m_acceptBackoff = std::clamp(m_acceptBackoff * 2, kAcceptBackoffMin, kAcceptBackoffMax);
    // The wait is counted as a pending accept, so PendingAccepts stays at one through the backoff.
    ++m_pendingAccepts;
    // The same connection object is reused for the retry; the deadline timer serves as the backoff
    // timer, and the bumped generation makes any earlier deadline wait ignore its firing.
    ++connection->deadlineGeneration;
    connection->deadline.expires_after(m_acceptBackoff);
    connection->deadline.async_wait([this, connection](const std::error_code& waitError) {
        --m_pendingAccepts;
        // After Detach or Close the wait ends without posting again, because the acceptor or the
        // connection is gone.
        if (!waitError && !connection->closed && m_acceptor) {
            PostAccept(connection);
        }
    });
}

void CNetConnections::HandlerAccept(const NetConnectionPtr& connection, const std::error_code& error) {
    // An aborted accept comes from the acceptor being closed or reset; no new accept is posted for
    // it.
    if (connection->closed || error == asio::error::operation_aborted) {
        return;
    }
    if (IsOutOfResources(error)) {
        RetryAccept(connection, error);
        return;
    }
    // Reaching here means the shortage has passed, since this accept either succeeded or failed
    // for another reason; the episode is summarised once and the backoff starts again from zero.
    if (m_acceptFailures != 0) {
        LogText("Accepting connections again after " + std::to_string(m_acceptFailures.load()) +
                " failed attempts");
        m_acceptFailures = 0;
        m_acceptBackoff = {};
    }
    // The listening socket always has one accept pending, after a failed accept too.
    if (Failed(CreateAccept())) {
        LogFailure("CNetServer::HandlerTcpIoAccept", 662, E_FAIL);
    }
    // The next accept is already posted, so closing this connection with result 2 does not stop
    // the listener.
    if (error) {
        LogGeneralError(error);
        Close(connection, 2);
        return;
    }
    std::error_code ignored;
    const auto peer = connection->socket.remote_endpoint(ignored);
    // If the peer's endpoint cannot be read or is not IPv4, address and port keep their zero
    // defaults and the group is computed from that zero address.
    if (!ignored && peer.address().is_v4()) {
        connection->address = peer.address().to_v4().to_bytes();
        connection->port = peer.port();
    }
    connection->addressGroup = NetAddressGroup(connection->address);
    // The order is a counter that only grows, so a larger value always means a later accept.
    connection->acceptedOrder = ++m_acceptedCount;
    connection->accepted = true;
    // The new connection is counted before the cap check, so m_incoming already includes it there.
    ++m_incoming;
    if (!KeepIncomingUnderCap(connection)) {
        return;
    }
    ArmDeadline(connection);
    CloseOnFailure(Receive(connection), connection, "CNetServer::HandlerTcpIoAccept", 679);
}

bool CNetConnections::KeepIncomingUnderCap(const NetConnectionPtr& accepted) {
    // The cap is worked out again on every accept, so a change in the descriptor limit takes
    // effect at the next one.
    const size_t cap = IncomingCap(m_config.maxIncoming);
    if (m_incoming <= cap) {
        return true;
    }
    // A quarter of the cap is kept for those that have not said who they are yet: newcomers and the
    // servers' tests. While they hold less, a known sender's connection makes room, so that many identities
    // holding their few each cannot keep them out; past it one of them goes, so that a crowd of idle
    // connections cannot either. The newcomer goes only when nobody else can.
    const size_t unknownShare = std::max<size_t>(cap / 4, 1);
    // The minus one leaves out the new connection, which is never counted for a sender yet. For
    // example, with cap 8 the unknown share is 2; with 9 incoming and 7 counted, unknown is 1, so
    // a known sender's connection is looked for first.
    const size_t unknown = m_incoming - m_countedIncoming - 1;
    NetConnectionPtr victim = unknown < unknownShare ? KnownToClose(accepted) : nullptr;
    if (!victim && (victim = UnknownToClose(accepted))) {
        LogText("Too many incoming connections: one whose sender is unknown is closed");
    } else if (victim || (victim = KnownToClose(accepted))) {
        LogText("Too many incoming connections: the newest of the address that holds most is closed");
    } else {
        LogText("Too many incoming connections: the new one is closed");
    }
    // If another connection is closed, m_incoming drops back to the cap and the new connection
    // goes on; only when none can be chosen does the new connection close, and false tells the
    // caller to stop.
    Close(victim ? victim : accepted, 1);
    return victim != nullptr;
}

NetConnectionPtr CNetConnections::KnownToClose(const NetConnectionPtr& except) {
    return ChooseToClose(except, true);
}

NetConnectionPtr CNetConnections::UnknownToClose(const NetConnectionPtr& except) {
    return ChooseToClose(except, false);
}

NetConnectionPtr CNetConnections::ChooseToClose(const NetConnectionPtr& except, bool known) {
    // The scratch lists keep their room from one choice to the next.
    m_candidates.clear();
    m_candidateConnections.clear();
    // Outgoing connections are never `accepted`, so only incoming ones can be chosen; the new
    // connection is left out through `except`.
    for (const NetConnectionPtr& c : m_connections) {
        if (c == except || c->closed || !c->accepted) {
            continue;
        }
        // Known means counted for a sender other than the servers' id. Unknown means no user id
        // and not parked, so a connection that has an id but is not counted yet belongs to neither
        // group.
        const bool isKnown = c->countedSender != 0 && c->countedSender != kServerUserId;
        const bool isUnknown = c->userId == 0 && !c->parked;
        if (known ? !isKnown : !isUnknown) {
            continue;
        }
        NetEvictionCandidate candidate;
        candidate.order = c->acceptedOrder;
        candidate.group = c->addressGroup;
        if (known) {
            // Without a pointer to its sender's count, a connection is taken to be its sender's
            // only one.
            candidate.senderHolds = c->senderHolds != nullptr ? *c->senderHolds : 1;
            candidate.inFlight = c->parked || c->operation == NetConnection::Operation::Write;
            candidate.useful = std::find(m_usefulPeers.begin(), m_usefulPeers.end(), c->countedSender) !=
                               m_usefulPeers.end();
        }
        // Each candidate's tag is its index in the parallel pointer list, and that tag, not the
        // candidate's position, leads back to the connection.
        candidate.tag = m_candidateConnections.size();
        m_candidates.push_back(candidate);
        // These pointers point at elements of m_connections, which does not change while the
        // choice is made.
        m_candidateConnections.push_back(&c);
    }
    const size_t chosen = known ? NetChooseKnownToClose(m_candidates) : NetChooseUnknownToClose(m_candidates);
    // The chooser returns either kNoEviction or an index into m_candidates.
    return chosen == kNoEviction ? nullptr : *m_candidateConnections[m_candidates[chosen].tag];
}

void CNetConnections::NoteUsefulPeer(uint32_t userId) {
    // Zero and ids already in the ring are refused, so one id takes at most one slot.
    if (userId == 0 || std::find(m_usefulPeers.begin(), m_usefulPeers.end(), userId) != m_usefulPeers.end()) {
        return;
    }
    // The ring keeps eight ids; the ninth distinct id overwrites the oldest slot.
    m_usefulPeers[m_usefulNext] = userId;
    m_usefulNext = (m_usefulNext + 1) % m_usefulPeers.size();
}

NetConnectionPtr CNetConnections::OldestOf(uint32_t sender, const NetConnectionPtr& except) const {
    // New connections go to the front.
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) {
        if (*it != except && !(*it)->closed && (*it)->countedSender == sender) {
            return *it;
        }
    }
    return nullptr;
}

void CNetConnections::CountSender(const NetConnectionPtr& connection) {
    // Only an accepted, open connection that has a user id and is not yet counted is counted, so
    // counting happens once per connection.
    if (!connection->accepted || connection->closed || connection->countedSender != 0 ||
        connection->userId == 0) {
        return;
    }
    connection->countedSender = connection->userId;
    ++m_countedIncoming;
    // Elements of the map keep their place while others come and go.
    size_t& count = m_perSender[connection->userId];
    ++count;
    connection->senderHolds = &count;
    // The servers' id is counted but never limited.
    if (connection->userId == kServerUserId) {
        return;
    }
    // An allowance of 0 is treated as 1. With an allowance of 2, a sender's third connection
    // closes its oldest other connection; Close lowers `count` through the same map element, which
    // ends the loop.
    while (count > std::max<size_t>(m_config.maxPerSender, 1)) {
        const NetConnectionPtr oldest = OldestOf(connection->userId, connection);
        if (!oldest) {
            return;
        }
        LogText("Too many connections from one sender: its oldest is closed");
        Close(oldest, 1);
    }
}

bool CNetConnections::MakeRoomToHold(const NetConnectionPtr& connection) {
    // Room for one more chunk: the connection that holds most gives way first, this one too when it does.
    const size_t limit = m_config.maxHeldBytes / sizeof(MemChunk);
    while (m_heldChunks >= limit) {
        NetConnectionPtr largest;
        for (const NetConnectionPtr& c : m_connections) {
            // The comparison is strict, so among equal holders the one nearest the front, the
            // newest, is kept as largest; outgoing connections hold nothing and are never chosen.
            if (!c->closed && c->heldChunks != 0 && (!largest || c->heldChunks > largest->heldChunks)) {
                largest = c;
            }
        }
        // If no connection holds anything, room is granted even at or over the limit.
        if (!largest) {
            return true;
        }
        LogText("Too much held by incoming connections: the one holding most is closed");
        // When this connection is itself the largest, it is not closed here; Receive fails with
        // E_OUTOFMEMORY and its caller closes it.
        if (largest == connection) {
            return false;
        }
        Close(largest, 1);
    }
    return true;
}

void CNetConnections::ReleaseHeld(NetConnection& connection) {
    // The node's total drops by what this connection holds and the connection's own count is
    // zeroed, so a second call releases nothing.
    m_heldChunks -= connection.heldChunks;
    connection.heldChunks = 0;
}

HResult CNetConnections::Receive(const NetConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpReceive", 517, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Reads append at the tail of the chain: the free space of the last chunk, or a new chunk when
    // the chain is empty or its tail is full.
    MemChunk* last = connection->chain.get();
    while (last != nullptr && last->next() != nullptr) {
        last = last->next();
    }
    if (last == nullptr || last->length() >= MemChunk::kCapacity) {
        // Only incoming connections are checked against the bound and counted in heldChunks;
        // outgoing chains are not.
        if (connection->Incoming() && !MakeRoomToHold(connection)) {
            return E_OUTOFMEMORY;
        }
        MemChunk* fresh = m_chunks.allocate();
        if (fresh == nullptr) {
            LogFailure("CNetServer::TcpReceive", 530, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        fresh->setNext(nullptr);
        fresh->setLength(0);
        if (connection->Incoming()) {
            ++connection->heldChunks;
            ++m_heldChunks;
        }
        if (last == nullptr) {
            connection->chain = ChunkChain(m_chunks, fresh);
        } else {
            last->setNext(fresh);
        }
        last = fresh;
    }
    connection->operation = NetConnection::Operation::Read;
    // The handler captures the raw chunk. It touches the chunk only after checking `closed`,
    // because Close resets the chain that owns it.
    connection->socket.async_read_some(asio::buffer(last->end(), MemChunk::kCapacity - last->length()),
                                       [this, connection, last](const std::error_code& error, size_t bytes) {
                                           if (connection->closed) {
                                               return;
                                           }
                                           if (!error) {
                                               // The chunk's length grows only by what was actually
                                               // read; on error the handler is given zero bytes.
                                               last->setLength(last->length() + static_cast<uint32_t>(bytes));
                                           }
                                           HandlerRead(connection, error, error ? 0 : bytes);
                                       });
    return S_OK;
}

void CNetConnections::HandlerRead(const NetConnectionPtr& connection, const std::error_code& error,
                                  size_t bytes) {
    // The node's own connections log its own work; only what strangers cause is summarised.
    const CLogOwnWork own(!connection->Incoming());
    // End of file is not logged as a failure; it arrives with zero bytes and is handled as the
    // peer closing its side.
    if (error && error != asio::error::eof) {
        LogGeneralError(error);
        Close(connection, 2);
        return;
    }
    if (bytes == 0) {
        // The peer closed its side. Bytes that never made an answer's first line came from something that
        // was reached and said what the node cannot use (a service that is not ours), as an HTTP error
        // does; an answer cut after its first line is a lost connection.
        if (!connection->Incoming() && !connection->chain.begin().atEnd() && connection->http.status == 0) {
            ReleaseHeld(*connection);
            m_events.OnMessage(connection, E_HTTP_MALFORMED);
            return;
        }
        CloseOnFailure(Disconnect(connection), connection, "CNetServer::HandlerTcpIoRead", 864);
        return;
    }
    CHttpParser& http = connection->http;
    // A parse that stopped for lack of bytes resumes where it left off over the longer chain;
    // otherwise parsing starts at the chain's beginning.
    HResult hr = http.InProgress() ? http.Resume() : http.Parse(connection->chain.begin());
    if (http.InProgress()) {
        CloseOnFailure(Receive(connection), connection, "CNetServer::HandlerTcpIoRead", 970);
        return;
    }
    // The message is whole: its chain is read now and freed or handed on by the session.
    ReleaseHeld(*connection);
    // An incoming connection must carry a request and an outgoing one an answer; a well-formed
    // message in the wrong direction is reported as malformed.
    if (Succeeded(hr) && ((http.flags & CHttpParser::kRequest) != 0) != connection->Incoming()) {
        hr = E_HTTP_MALFORMED;
    }
    m_events.OnMessage(connection, hr);
    // The sender is counted after OnMessage, so a user id the session sets on the connection while
    // handling the message is the one counted, and it may close older connections of that sender.
    CountSender(connection);
}

HResult CNetConnections::Send(const NetConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpSend", 602, E_INVALIDARG);
        return E_INVALIDARG;
    }
    CNetOut head(m_chunks);
    // The stage's header comes first, then the connection's chain is appended after it; the HTTP
    // head is then built in front of that pair.
    HResult hr = m_stage.BuildHeader(head, connection->userId);
    if (Failed(hr)) {
        LogFailure("CNetServer::TcpSend", 610, hr);
        return hr;
    }
    ChunkChain message = head.finishAppend(std::move(connection->chain));
    if (!message) {
        return E_FAIL;
    }
    // The HTTP length is the header plus the body, read from the combined chain before the head is
    // added.
    const auto length = static_cast<int32_t>(message.begin().remaining());
    const bool close = (connection->flags & NetConnection::kClose) != 0;
    CNetOut http(m_chunks);
    uint32_t address = 0;
    // The four address bytes are copied unchanged into an integer, so it keeps the network byte
    // order of the stored address.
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
    // Only outgoing connections get a deadline here, covering the wait for the answer; incoming
    // ones were armed when they were accepted or after their last write.
    if (!connection->Incoming()) {
        ArmDeadline(connection);
    }
    return SendChain(connection);
}

HResult CNetConnections::SendChain(const NetConnectionPtr& connection) {
    std::array<iovec, kNetMaxSendSegments> vectors{};
    // A null end means the chain did not fit into kNetMaxSendSegments vectors, and nothing is
    // written.
    const iovec* end = connection->chain.begin().fill(vectors.data(), vectors.data() + vectors.size());
    if (end == nullptr) {
        LogFailure("CNetServer::TcpSend", 642, E_FAIL);
        return E_FAIL;
    }
    // The buffers are copied into the connection because async_write reads them until its handler
    // runs, long after this frame returns.
    connection->segmentCount = static_cast<size_t>(end - vectors.data());
    for (size_t i = 0; i < connection->segmentCount; ++i) {
        connection->segments[i] = asio::const_buffer(vectors[i].iov_base, vectors[i].iov_len);
    }
    connection->operation = NetConnection::Operation::Write;
    asio::async_write(
        connection->socket,
        std::span<const asio::const_buffer>(connection->segments.data(), connection->segmentCount),
        [this, connection](const std::error_code& error, size_t) {
            if (!connection->closed) {
                HandlerWrite(connection, error);
            }
        });
    return S_OK;
}

HResult CNetConnections::SendError(HResult code, const NetConnectionPtr& connection) {
    // Setting kClose makes HandlerWrite disconnect an incoming connection once the reply is
    // written; any chain already built is dropped first.
    connection->flags |= NetConnection::kClose;
    connection->chain.reset();
    const std::string_view reply = kes::CannedErrorReply(code);
    CNetOut out(m_chunks);
    if (!out.write(reply.data(), reply.size())) {
        return E_OUTOFMEMORY;
    }
    connection->chain = out.finish();
    return SendChain(connection);
}

void CNetConnections::HandlerWrite(const NetConnectionPtr& connection, const std::error_code& error) {
    const CLogOwnWork own(!connection->Incoming());
    if (error) {
        LogGeneralError(error);
        Close(connection, 2);
        return;
    }
    // The written chain is dropped before the next read, so a new message is received into a fresh
    // chain.
    connection->chain.reset();
    // An incoming connection with kClose ends gracefully after its answer; an outgoing one goes on
    // to read the answer to its request.
    if (connection->Incoming() && (connection->flags & NetConnection::kClose) != 0) {
        CloseOnFailure(Disconnect(connection), connection, "CNetServer::HandlerTcpIoWrite", 838);
        return;
    }
    if (connection->Incoming()) {
        // Waiting for the peer's next request on a kept-alive connection.
        ArmDeadline(connection);
    }
    CloseOnFailure(Receive(connection), connection, "CNetServer::HandlerTcpIoWrite", 845);
}

HResult CNetConnections::Disconnect(const NetConnectionPtr& connection) {
    if (!connection) {
        LogFailure("CNetServer::TcpDisconnect", 492, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // A socket that is not open cannot be shut down, so the call fails without touching it.
    if (!connection->socket.is_open()) {
        LogFailure("CNetServer::TcpDisconnect", 507, E_FAIL);
        return E_FAIL;
    }
    connection->operation = NetConnection::Operation::Disconnect;
    // The session is told before the shutdown, while the connection still has its socket and data.
    m_events.OnDisconnecting(*connection);
    std::error_code error;
    // Only the sending half is shut, so the peer sees the end of the stream while this side can
    // still read.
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

// Reads go into a fixed scratch buffer whose bytes are overwritten by each read; reading repeats
// until an error, end of file included, and then the connection closes with result 1.
void CNetConnections::Drain(const NetConnectionPtr& connection) {
    connection->socket.async_read_some(asio::buffer(connection->drain),
                                       [this, connection](const std::error_code& error, size_t) {
                                           if (connection->closed) {
                                               return;
                                           }
                                           if (error) {
                                               Close(connection, 1);
                                               return;
                                           }
                                           Drain(connection);
                                       });
}

void CNetConnections::Close(const NetConnectionPtr& connection, int result) {
    // Close runs its steps once, so closing from a handler and from a cap in the same turn is
    // harmless.
    if (connection->closed) {
        return;
    }
    m_events.OnClosing(*connection, result);
    connection->closed = true;
    // exchange clears each counted state as it is undone, so the counts are lowered once per
    // connection.
    if (std::exchange(connection->accepted, false)) {
        --m_incoming;
    }
    connection->senderHolds = nullptr;
    if (const uint32_t sender = std::exchange(connection->countedSender, 0); sender != 0) {
        --m_countedIncoming;
        // The sender's entry is erased when its count reaches zero, so m_perSender holds only
        // senders with open connections.
        if (const auto it = m_perSender.find(sender); it != m_perSender.end() && --it->second == 0) {
            m_perSender.erase(it);
        }
    }
    ReleaseHeld(*connection);
    std::error_code ignored;
    // Cancelling the timer and closing the socket make every pending wait and operation finish
    // with an error; their handlers then see `closed` and return.
    connection->deadline.cancel();
    connection->socket.close(ignored);
    connection->chain.reset();
    // The stored iterator is erased and reset; the object itself lives on as long as the caller or
    // a pending handler holds a shared pointer.
    m_connections.erase(connection->listed);
    connection->listed = {};
    // OnClosed comes after the connection has left the list, so Count no longer includes it.
    m_events.OnClosed(connection, result);
}

NetConnectionPtr CNetConnections::Create(const UserRecord& destination) {
    NetConnectionPtr connection = AllocContext(false);
    if (!connection) {
        LogFailure("CNetServer::CreateConnect", 1015, E_OUTOFMEMORY);
        return nullptr;
    }
    // The destination's id, address and port are stored now; Open uses them later unless a proxy
    // is set.
    connection->userId = destination.id;
    connection->address = destination.address;
    connection->port = destination.port;
    return connection;
}

HResult CNetConnections::Open(const NetConnectionPtr& connection) {
    std::error_code error;
    connection->socket.open(asio::ip::tcp::v4(), error);
    if (error) {
        LogSocketError(error, "WSASocket() failed");
        LogFailure("CNetServer::CreateConnect", 1031, E_FAIL);
        Close(connection, 2);
        return E_FAIL;
    }
    connection->operation = NetConnection::Operation::Connect;
    // The deadline covers the connect too, so a peer that never answers is closed when it expires.
    ArmDeadline(connection);
    // Through a proxy, every connection goes to the proxy's address and configured port; the real
    // destination is still named in the request head that Send builds.
    const asio::ip::tcp::endpoint peer(
        asio::ip::address_v4(m_throughProxy ? m_proxyAddress : connection->address),
        m_throughProxy ? m_config.proxyPort : connection->port);
    connection->socket.async_connect(peer, [this, connection](const std::error_code& connectError) {
        if (!connection->closed) {
            HandlerConnect(connection, connectError);
        }
    });
    return S_OK;
}

void CNetConnections::HandlerConnect(const NetConnectionPtr& connection, const std::error_code& error) {
    const CLogOwnWork own(!connection->Incoming());
    if (error) {
        LogGeneralError(error);
        Close(connection, 2);
        return;
    }
    // On success the session decides what to send; nothing is read or armed here.
    m_events.OnConnected(connection);
}
