#include "tests/net/support/StandInServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kes::standin {
namespace {

// Type codes carried in the first byte of each sealed plaintext.
constexpr uint8_t kRegister = 1;
constexpr uint8_t kRegisterTest = 2;
constexpr uint8_t kRegisterReply = 3;
constexpr uint8_t kRegisterSuccess = 4;
constexpr uint8_t kLogin = 5;
constexpr uint8_t kLoginTest = 6;
constexpr uint8_t kLoginReply = 7;
constexpr uint8_t kLoginSuccess = 8;
constexpr uint8_t kReachTest = 15;
constexpr uint8_t kReachReply = 16;
constexpr uint8_t kPeerEntry = 9;
constexpr uint8_t kStop = 22;
constexpr uint8_t kStopAccepted = 23;
constexpr size_t kNonceSize = 16;

// Canned replies; each Content-Length equals its body's length, 15 for "400 Bad Request", and each
// asks the client to close.
const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n"
                           "Server: KesServer/1.0\r\nConnection: Close\r\n\r\n400 Bad Request";
const char kForbidden[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nContent-Type: text/plain\r\n"
                          "Server: KesServer/1.0\r\nConnection: Close\r\n\r\n403 Forbidden";
const char kNotAcceptable[] =
    "HTTP/1.1 406 Not Acceptable\r\nContent-Length: 18\r\nContent-Type: text/plain\r\n"
    "Server: KesServer/1.0\r\nConnection: Close\r\n\r\n406 Not Acceptable";
const char kServerError[] = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 25\r\n"
                            "Content-Type: text/plain\r\nServer: KesServer/1.0\r\nConnection: Close\r\n\r\n"
                            "500 Internal Server Error";

int ConnectTo(const std::array<uint8_t, 4>& address, uint16_t port, int timeoutMs, int stopFd) {
    // The socket starts non-blocking so the connect can be bounded by a timeout and cut off by the
    // stop pipe.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    std::memcpy(&peer.sin_addr, address.data(), 4);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    int error = 0;
    socklen_t size = sizeof error;
    // Fails on timeout, on any activity on the stop pipe, or when SO_ERROR shows the connect did
    // not complete.
    if (poll(fds, 2, timeoutMs) <= 0 || fds[1].revents != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        close(fd);
        return -1;
    }
    // Switched back to blocking, since the send and read helpers that use the socket afterwards
    // bound their waits themselves.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool HeaderIs(const HttpMessage& message, const char* name, const std::string& value) {
    // The header name is looked up exactly as given, and the value must match exactly as well.
    const auto it = message.headers.find(name);
    return it != message.headers.end() && it->second == value;
}

bool HeaderStarts(const HttpMessage& message, const char* name, const std::string& prefix) {
    const auto it = message.headers.find(name);
    return it != message.headers.end() && it->second.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// State carried between the requests of one connection, so a reply can be checked against the
// challenge that went before it.
struct CStandInServer::Exchange {
    uint8_t kind = 0; // the request that opened it: register, login or stop
    Refusal refusal = Refusal::None;
    uint32_t userId = 0;
    PublicKey clientKey{};
    AesKey key{};
    Bytes nonce;
    uint16_t advertisedPort = 0;
    uint32_t clientTime = 0;
    std::array<uint8_t, 4> peerAddress{};
};

// Registered users get ids counting up from firstUserId.
CStandInServer::CStandInServer(StandInOptions options) : m_options(options), m_nextId(options.firstUserId) {}

CStandInServer::~CStandInServer() {
    Stop();
}

bool CStandInServer::Start() {
    // A fixed key lets a test or a hand run give the same server key to the program across
    // restarts; otherwise a fresh pair is made.
    if (m_options.fixedKey) {
        m_keys.privateKey = m_options.privateKey;
        if (!PublicKeyOf(m_keys.privateKey, m_keys.publicKey)) {
            return false;
        }
    } else if (!GenerateKeyPair(m_keys)) {
        return false;
    }
    // The second key pair serves only the OtherKey refusal, to sign records with a key the program
    // does not expect.
    if (!GenerateKeyPair(m_otherKeys) || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        return false;
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A failed socket call is caught only here, after setsockopt has already run on it; Stop then
    // closes whatever got opened.
    if (m_listenFd < 0 ||
        bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, SOMAXCONN) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        Stop();
        return false;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, once the listening socket and stop pipe exist for Run to poll.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CStandInServer::Stop() {
    // The byte is never read, so the pipe stays readable and every poll on it, in Run, ConnectTo
    // and the message reader, sees the stop.
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &byte, 1);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Connections held open by the Silence refusal are closed only here, after the server thread
    // has ended.
    for (int fd : m_silent) {
        close(fd);
    }
    m_silent.clear();
    // Each descriptor is closed only when non-negative and then set to -1, so a second Stop, such
    // as the destructor's, closes nothing twice.
    for (int* fd : {&m_listenFd, &m_stopPipe[0], &m_stopPipe[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// Queues `count` copies; each register, login or stop request takes the next one in order.
void CStandInServer::Refuse(Refusal refusal, int count) {
    std::lock_guard guard(m_lock);
    for (int i = 0; i < count; ++i) {
        m_refusals.push_back(refusal);
    }
}

void CStandInServer::Forget() {
    std::lock_guard guard(m_lock);
    // Clears the stored users, so a later login under an old id gets 403 as an unknown sender.
    m_users.clear();
}

std::vector<std::string> CStandInServer::Events() const {
    std::lock_guard guard(m_lock);
    // Returns a copy, so the caller can read it without holding the lock while the server thread
    // adds more.
    return m_events;
}

int CStandInServer::CountEvents(const std::string& prefix) const {
    std::lock_guard guard(m_lock);
    return static_cast<int>(std::count_if(m_events.begin(), m_events.end(), [&](const std::string& e) {
        return e.compare(0, prefix.size(), prefix) == 0;
    }));
}

bool CStandInServer::WaitForEvent(const std::string& prefix, int timeoutMs, int count) const {
    std::unique_lock guard(m_lock);
    // The predicate is checked again on each notify from Note; the result is false when fewer than
    // `count` events start with `prefix` once the timeout passes.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count_if(m_events.begin(), m_events.end(), [&](const std::string& e) {
                   return e.compare(0, prefix.size(), prefix) == 0;
               }) >= count;
    });
}

bool CStandInServer::UserRecord(uint32_t id, WireRecord& record) const {
    std::lock_guard guard(m_lock);
    const auto it = m_users.find(id);
    if (it == m_users.end()) {
        return false;
    }
    record = it->second.record;
    return true;
}

void CStandInServer::Note(std::string event) {
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(std::move(event));
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    m_changed.notify_all();
}

Refusal CStandInServer::NextRefusal() {
    std::lock_guard guard(m_lock);
    if (m_refusals.empty()) {
        return Refusal::None;
    }
    const Refusal next = m_refusals.front();
    m_refusals.pop_front();
    return next;
}

uint32_t CStandInServer::ServerTime() const {
    // Seconds since the epoch, cut to 32 bits, as carried in records and success replies.
    return static_cast<uint32_t>(std::time(nullptr));
}

void CStandInServer::Run() {
    // Connections are served one after another on this thread; a second client waits until Serve
    // returns.
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The stop pipe is checked first, so a stop wins even when a connection is waiting to be
        // accepted.
        if (fds[1].revents != 0) {
            return;
        }
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::array<uint8_t, 4> address{};
        std::memcpy(address.data(), &peer.sin_addr, 4);
        Serve(fd, address);
    }
}

void CStandInServer::Serve(int fd, const std::array<uint8_t, 4>& peerAddress) {
    Exchange exchange;
    exchange.peerAddress = peerAddress;
    bool silent = false;
    HttpMessage request;
    // Keeps reading requests on the connection as long as Handle asks for more, which happens only
    // after a challenge has been sent.
    while (ReadHttpMessage(fd, request, m_options.ioTimeoutMs, m_stopPipe[0])) {
        if (!Handle(fd, request, exchange, silent)) {
            break;
        }
    }
    // A silenced connection is held open with no answer until Stop, so the client sees neither a
    // reply nor a close.
    if (silent) {
        m_silent.push_back(fd);
    } else {
        close(fd);
    }
}

bool CStandInServer::Answer(int fd, const Exchange& exchange, const Bytes& plain, bool close) {
    Bytes body;
    // Replies go out under the server id with no clear key, sealed with the key agreed for this
    // exchange.
    if (!BuildMessage(kServerId, nullptr, exchange.key, plain, body)) {
        return false;
    }
    return SendText(fd, AnswerHead(body.size(), close)) && SendAll(fd, body.data(), body.size());
}

bool CStandInServer::Handle(int fd, const HttpMessage& request, Exchange& exchange, bool& silent) {
    // Each refusal logs "bad request " plus the reason, sends a canned reply and ends the
    // connection by returning false.
    auto refuse = [&](const char* reply, const std::string& why) {
        Note("bad request " + why);
        SendText(fd, reply);
        return false;
    };
    if (!request.request || request.firstLine.compare(0, 5, "POST ") != 0 ||
        !HeaderIs(request, "content-type", "application/octet-stream") ||
        !HeaderStarts(request, "user-agent", "Kestrovane/")) {
        return refuse(kBadRequest, "head");
    }
    MessageHead head;
    if (!SplitMessage(request.body, head)) {
        return refuse(kBadRequest, "body");
    }
    PublicKey senderKey = head.clearKey;
    uint32_t senderId = head.senderId;
    // A known id replaces the clear key with the key stored for that user; an id the server does
    // not hold becomes 0 and is then refused with 403.
    if (senderId != 0) {
        std::lock_guard guard(m_lock);
        const auto it = m_users.find(senderId);
        if (it == m_users.end()) {
            senderId = 0;
        } else {
            senderKey = it->second.publicKey;
        }
    }
    if (head.senderId != 0 && senderId == 0) {
        return refuse(kForbidden, "unknown sender " + std::to_string(head.senderId));
    }
    AesKey key{};
    Bytes plain;
    // Decryption uses the key agreed with the sender's key, so a message sealed to another server
    // key fails here; an empty plaintext has no type byte and is refused too.
    if (!AgreeKey(m_keys.privateKey, senderKey, key) || !Open(key, head.sealed, head.sealedSize, plain) ||
        plain.empty()) {
        return refuse(kBadRequest, "seal");
    }
    Reader reader(plain.data() + 1, plain.size() - 1);
    const uint8_t type = plain[0];
    if (type == kRegister || type == kLogin || type == kStop) {
        // Register must come with id 0 and a clear key, while login must carry a stored id; stop
        // is accepted either way.
        if (type == kLogin && senderId == 0) {
            // A login names its user; one that only shows a key is not known here.
            return refuse(kForbidden, "login without id");
        }
        if (type == kRegister && head.senderId != 0) {
            return refuse(kBadRequest, "register with id");
        }
        // An opening request starts a fresh exchange even partway through another on the same
        // connection, keeping only the peer address.
        Exchange fresh;
        fresh.kind = type;
        fresh.userId = senderId;
        fresh.clientKey = senderKey;
        fresh.key = key;
        fresh.peerAddress = exchange.peerAddress;
        exchange = fresh;
        // The refusal is drawn once per opening request; OtherKey and BadSignature fall through
        // here and take effect in Success.
        exchange.refusal = NextRefusal();
        Note(type == kRegister ? std::string("register")
                               : (type == kLogin ? "login " : "stop ") + std::to_string(senderId));
        switch (exchange.refusal) {
        case Refusal::Http406:
            Note("refused 406");
            SendText(fd, kNotAcceptable);
            return false;
        case Refusal::Http500:
            Note("refused 500");
            SendText(fd, kServerError);
            return false;
        case Refusal::Close:
            Note("refused close");
            return false;
        case Refusal::Garbage:
            Note("refused garbage");
            // Bytes that are not HTTP at all, to test how the client copes with such an answer.
            SendText(fd, std::string("\x15\x03\x01\x02\x02\x46 not a web server"));
            return false;
        case Refusal::CutShort:
            Note("refused cut short");
            // Promises a 100-byte body but sends three bytes and closes.
            SendText(fd, AnswerHead(100, true) + "cut");
            return false;
        case Refusal::Silence:
            Note("refused silence");
            silent = true;
            return false;
        default:
            break;
        }
        if (type == kStop) {
            Note("stop accepted " + std::to_string(senderId));
            // Stop ends the exchange at once with a stop-accepted answer and no challenge.
            Answer(fd, exchange, Bytes{kStopAccepted}, true);
            return false;
        }
        uint16_t one = 0;
        uint16_t two = 0;
        uint32_t three = 0;
        // The payload must be exactly these three words, 2, 1 and 0x00010005, 8 bytes with nothing
        // after them.
        if (!reader.U16(one) || !reader.U16(two) || !reader.U32(three) || one != 2 || two != 1 ||
            three != 0x00010005u || reader.Remaining() != 0) {
            return refuse(kBadRequest, "words");
        }
        exchange.nonce.resize(kNonceSize);
        RandomBytes(exchange.nonce.data(), exchange.nonce.size());
        // The challenge is the matching test type followed by the 16-byte nonce; returning
        // Answer's result keeps the connection open for the reply.
        Bytes test{type == kRegister ? kRegisterTest : kLoginTest};
        PutBytes(test, exchange.nonce.data(), exchange.nonce.size());
        return Answer(fd, exchange, test, false);
    }
    if (type == kRegisterReply || type == kLoginReply) {
        const uint8_t expected = exchange.kind == kRegister ? kRegisterReply : kLoginReply;
        // A reply is refused when no register or login opened the exchange, after a stop, when its
        // type does not match the opening, or when it comes from a different key.
        if (exchange.kind == 0 || exchange.kind == kStop || type != expected ||
            senderKey != exchange.clientKey) {
            return refuse(kBadRequest, "reply out of turn");
        }
        // The reply holds the advertised port, the client's time and then exactly the nonce: 2 + 4
        // + 16 bytes after the type.
        if (!reader.U16(exchange.advertisedPort) || !reader.U32(exchange.clientTime) ||
            reader.Remaining() != exchange.nonce.size() ||
            !std::equal(exchange.nonce.begin(), exchange.nonce.end(), reader.Here())) {
            return refuse(kBadRequest, "reply");
        }
        // The connection ends after Success whether or not its answer got through.
        Success(fd, exchange);
        return false;
    }
    return refuse(kBadRequest, "type " + std::to_string(type));
}

bool CStandInServer::ReachabilityTest(const std::array<uint8_t, 4>& address, uint16_t port,
                                      const Exchange& exchange) {
    // Connects back to the address the request came from, on the port the client advertised.
    const int fd = ConnectTo(address, port, m_options.ioTimeoutMs, m_stopPipe[0]);
    if (fd < 0) {
        return false;
    }
    Bytes nonce(kNonceSize);
    Bytes plain{kReachTest};
    Bytes body;
    bool passed = RandomBytes(nonce.data(), nonce.size());
    PutBytes(plain, nonce.data(), nonce.size());
    char host[32];
    std::snprintf(host, sizeof host, "%d.%d.%d.%d:%d", address[0], address[1], address[2], address[3], port);
    HttpMessage answer;
    MessageHead head;
    Bytes reply;
    // The client must answer 200 with a Kestrovane/ server header, naming itself by the exchange's
    // user id or, with id 0, by its clear key; a registering client has user id 0 in its exchange
    // at this point, so it must answer with its key.
    passed = passed && BuildMessage(kServerId, nullptr, exchange.key, plain, body) &&
             SendText(fd, RequestHead(host, body.size(), true)) && SendAll(fd, body.data(), body.size()) &&
             ReadHttpMessage(fd, answer, m_options.ioTimeoutMs, m_stopPipe[0]) && answer.status == 200 &&
             HeaderStarts(answer, "server", "Kestrovane/") && SplitMessage(answer.body, head) &&
             (head.senderId == 0 ? head.clearKey == exchange.clientKey : head.senderId == exchange.userId) &&
             Open(exchange.key, head.sealed, head.sealedSize, reply);
    close(fd);
    // The reply must be 23 bytes: type, a 2-byte and a 4-byte field that are not checked, then the
    // nonce at offset 7.
    if (!passed || reply.size() != 1 + 2 + 4 + nonce.size() || reply[0] != kReachReply) {
        return false;
    }
    return std::equal(nonce.begin(), nonce.end(), reply.begin() + 7);
}

bool CStandInServer::Success(int fd, Exchange& exchange) {
    // Port 0 means nothing to test; the record is then marked unreachable and no reach event is
    // noted.
    const bool reachable = exchange.advertisedPort != 0 &&
                           ReachabilityTest(exchange.peerAddress, exchange.advertisedPort, exchange);
    if (exchange.advertisedPort != 0) {
        Note("reach " + std::to_string(exchange.advertisedPort) + (reachable ? " ok" : " failed"));
    }
    const uint32_t now = ServerTime();
    WireRecord record;
    record.address = exchange.peerAddress;
    record.port = exchange.advertisedPort;
    record.expiry = now + m_options.lifetime;
    // Flag bit 1 marks a reachable client; only users with that bit are passed to others as peers.
    record.flags = reachable ? 1 : 0;
    record.value = 1.0f;
    record.publicKey = exchange.clientKey;
    Bytes plain{exchange.kind == kRegister ? kRegisterSuccess : kLoginSuccess};
    {
        std::lock_guard guard(m_lock);
        // A register takes the next id under the lock; a login keeps the id it came with.
        record.id = exchange.kind == kRegister ? m_nextId++ : exchange.userId;
    }
    const PrivateKey& signer =
        exchange.refusal == Refusal::OtherKey ? m_otherKeys.privateKey : m_keys.privateKey;
    if (!SignRecord(record, signer)) {
        return false;
    }
    if (exchange.refusal == Refusal::BadSignature) {
        // Flips one signature bit after signing, so the record no longer verifies.
        record.signature[5] ^= 0x10;
    }
    EncodeRecord(record, plain);
    PutU32(plain, exchange.clientTime);
    // After the record, the client's time is echoed and the server's time follows.
    PutU32(plain, now);
    {
        std::lock_guard guard(m_lock);
        // Only exchanges with no refusal store the user; a registration refused with OtherKey or
        // BadSignature still uses up an id.
        if (exchange.refusal == Refusal::None) {
            m_users[record.id] = User{exchange.clientKey, record};
        }
        for (const auto& [id, user] : m_users) {
            // Lists every other stored user that is reachable and not yet expired, each behind a
            // peer-entry type byte.
            if (id != record.id && (user.record.flags & 1) != 0 && user.record.expiry > now) {
                PutU8(plain, kPeerEntry);
                EncodeRecord(user.record, plain);
            }
        }
    }
    exchange.userId = record.id;
    Note("success " + std::to_string(record.id) + (reachable ? " reachable" : " unreachable"));
    // The success answer closes the connection.
    return Answer(fd, exchange, plain, true);
}

} // namespace kes::standin
