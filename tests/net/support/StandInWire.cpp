#include "tests/net/support/StandInWire.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kes::standin {

void PutU8(Bytes& out, uint8_t value) {
    out.push_back(value);
}

// Low byte first: 0x1234 is written as 34 12.
void PutU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Little-endian like PutU16: 0x01020304 becomes 04 03 02 01.
void PutU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutBytes(Bytes& out, const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
}

bool Reader::U8(uint8_t& value) {
    return Take(&value, 1);
}

bool Reader::U16(uint16_t& value) {
    uint8_t b[2];
    if (!Take(b, 2)) {
        return false;
    }
    // Reverses PutU16: bytes 34 12 give 0x1234.
    value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool Reader::U32(uint32_t& value) {
    uint8_t b[4];
    if (!Take(b, 4)) {
        return false;
    }
    value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// When fewer than count bytes remain, nothing is copied and the position stays put. Fields a
// caller already filled earlier in a sequence of reads do keep their values.
bool Reader::Take(uint8_t* out, size_t count) {
    if (Remaining() < count) {
        return false;
    }
    std::memcpy(out, m_data + m_position, count);
    m_position += count;
    return true;
}

namespace {

// The signed part of a record in wire order: format, four address bytes, port, id, expiry, flags,
// the raw four bytes of value, then the public key. The signature is appended only by
// EncodeRecord.
void EncodeSigned(const WireRecord& record, Bytes& out) {
    PutU8(out, record.format);
    PutBytes(out, record.address.data(), 4);
    PutU16(out, record.port);
    PutU32(out, record.id);
    PutU32(out, record.expiry);
    PutU8(out, record.flags);
    uint32_t bits = 0;
    // Copies the stored bits rather than converting the value, so DecodeRecord's reverse copy
    // restores it bit for bit.
    std::memcpy(&bits, &record.value, 4);
    PutU32(out, bits);
    PutBytes(out, record.publicKey.data(), record.publicKey.size());
}

bool SignedDigest(const WireRecord& record, Digest& digest) {
    Bytes signedPart;
    EncodeSigned(record, signedPart);
    return Sha256(signedPart.data(), signedPart.size(), digest);
}

// Returns false on timeout, on a poll error, or when stopFd (if not negative) reports any event,
// even if fd is readable too, so a stop always wins. A retry after EINTR starts the full timeout
// again.
bool WaitReadable(int fd, int timeoutMs, int stopFd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (count == 2 && fds[1].revents != 0)) {
            return false;
        }
        return true;
    }
}

// ASCII only; it lets header names be looked up in lower case whatever case the peer sent.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

void EncodeRecord(const WireRecord& record, Bytes& out) {
    EncodeSigned(record, out);
    PutBytes(out, record.signature.data(), record.signature.size());
}

// Reads the layout EncodeRecord writes, with a 48-byte key and a 48-byte signature. A format other
// than 1 is refused even though the fields have been filled in.
bool DecodeRecord(Reader& reader, WireRecord& record) {
    uint32_t bits = 0;
    if (!reader.U8(record.format) || !reader.Take(record.address.data(), 4) || !reader.U16(record.port) ||
        !reader.U32(record.id) || !reader.U32(record.expiry) || !reader.U8(record.flags) ||
        !reader.U32(bits) || !reader.Take(record.publicKey.data(), 48) ||
        !reader.Take(record.signature.data(), 48)) {
        return false;
    }
    std::memcpy(&record.value, &bits, 4);
    return record.format == 1;
}

bool SignRecord(WireRecord& record, const PrivateKey& serverKey) {
    Digest digest{};
    return SignedDigest(record, digest) && SignDigest(serverKey, digest, record.signature);
}

// The digest is recomputed from the fields, so a change to any signed field or to the signature
// makes this fail.
bool RecordSignatureValid(const WireRecord& record, const PublicKey& serverKey) {
    Digest digest{};
    return SignedDigest(record, digest) && VerifyDigest(serverKey, digest, record.signature);
}

// Layout: 32-bit sender id, then the clear public key only when the id is 0, then the sealed
// payload. Id 0 without a key fails. body is cleared first, so after a failure it holds only the
// start of a message.
bool BuildMessage(uint32_t senderId, const PublicKey* clearKey, const AesKey& key, const Bytes& plain,
                  Bytes& body) {
    body.clear();
    PutU32(body, senderId);
    if (senderId == 0) {
        if (clearKey == nullptr) {
            return false;
        }
        PutBytes(body, clearKey->data(), clearKey->size());
    }
    Bytes sealed;
    if (!Seal(key, plain.data(), plain.size(), sealed)) {
        return false;
    }
    PutBytes(body, sealed.data(), sealed.size());
    return true;
}

// Reverses BuildMessage without opening anything. sealed points into body, so body must outlive
// head. A sealed part under 32 bytes is refused.
bool SplitMessage(const Bytes& body, MessageHead& head) {
    Reader reader(body.data(), body.size());
    if (!reader.U32(head.senderId)) {
        return false;
    }
    if (head.senderId == 0 && !reader.Take(head.clearKey.data(), head.clearKey.size())) {
        return false;
    }
    head.sealed = reader.Here();
    head.sealedSize = reader.Remaining();
    return head.sealedSize >= 32;
}

// send may take only part of the buffer, so this loops until every byte is out. MSG_NOSIGNAL turns
// a write to a closed peer into an error return instead of SIGPIPE.
bool SendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool SendText(int fd, const std::string& text) {
    return SendAll(fd, text.data(), text.size());
}

// One deadline covers every wait, and stopFd is passed on to WaitReadable. A head over 16 KiB, a
// body over 1 MiB, a negative length, an early close or a timeout all give false.
bool ReadHttpMessage(int fd, HttpMessage& message, int timeoutMs, int stopFd) {
    constexpr size_t kMaxHead = 16 * 1024;
    constexpr size_t kMaxBody = 1024 * 1024;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(0, ms.count()));
    };
    // Byte by byte up to the end of the head, so nothing of a following message is taken.
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (head.size() >= kMaxHead || !WaitReadable(fd, left(), stopFd)) {
            return false;
        }
        char c = 0;
        const ssize_t got = recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        head += c;
    }
    // Reset only once a whole head is in, so a failure while reading the head leaves the caller's
    // message untouched.
    message = HttpMessage{};
    const size_t lineEnd = head.find("\r\n");
    message.firstLine = head.substr(0, lineEnd);
    // Anything not starting with HTTP/ is taken as a request. An answer's status is read after the
    // nine characters of "HTTP/1.1 ": "HTTP/1.1 406 Not Acceptable" gives 406.
    message.request = message.firstLine.compare(0, 5, "HTTP/") != 0;
    if (!message.request) {
        if (message.firstLine.size() < 12) {
            return false;
        }
        message.status = std::atoi(message.firstLine.c_str() + 9);
    }
    size_t at = lineEnd + 2;
    // Stops before the blank line that ends the head. Lines without a colon are skipped, names are
    // lowered, and a repeated name keeps its last value.
    while (at < head.size() - 2) {
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) {
                ++value;
            }
            message.headers[Lower(line.substr(0, colon))] = line.substr(value);
        }
        at = end + 2;
    }
    const auto length = message.headers.find("content-length");
    // A missing Content-Length means an empty body; atol gives 0 for text that is not a number.
    const long size = length == message.headers.end() ? 0 : std::atol(length->second.c_str());
    if (size < 0 || static_cast<size_t>(size) > kMaxBody) {
        return false;
    }
    message.body.resize(static_cast<size_t>(size));
    size_t have = 0;
    while (have < message.body.size()) {
        if (!WaitReadable(fd, left(), stopFd)) {
            return false;
        }
        const ssize_t got = recv(fd, message.body.data() + have, message.body.size() - have, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        have += static_cast<size_t>(got);
    }
    return true;
}

int ConnectLoopback(uint16_t port, int timeoutMs) {
    return ConnectLoopbackFrom(nullptr, port, timeoutMs);
}

int ConnectLoopbackFrom(const char* source, uint16_t port, int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // 5000 ms becomes 5 s and 0 µs; 1500 ms becomes 1 s and 500000 µs. On Linux the send timeout
    // also bounds a blocking connect.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // An optional source address is bound with port 0, so the connection leaves from that address;
    // text that inet_pton cannot read fails.
    if (source != nullptr) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The ports the system hands out for outgoing connections. A port picked among them can be taken by any
// test's connect between its release here and the node's bind, so the pick stays out of that range.
void EphemeralRange(uint32_t& low, uint32_t& high) {
    // The usual Linux defaults, kept when the file is missing or does not hold a sensible pair.
    low = 32768;
    high = 60999;
    if (FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned first = 0;
        unsigned last = 0;
        if (std::fscanf(file, "%u %u", &first, &last) == 2 && first <= last && last <= 65535) {
            low = first;
            high = last;
        }
        std::fclose(file);
    }
}

bool BindsOnLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // No SO_REUSEADDR: a port with a connection still in TIME_WAIT is passed over too.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

} // namespace

// With the range 32768 to 60999, the span below it is 22768 ports starting at 10000 and the span
// above it is 4536, so picks run over 10000 to 32767. start mixes the process id with a per-call
// step, wrapping in 32 bits. The loop walks on from there with wraparound until a loopback bind
// succeeds. Returns 0 when no span exists or no port binds.
uint16_t FreeLoopbackPort() {
    uint32_t low = 0;
    uint32_t high = 0;
    EphemeralRange(low, high);
    // The wider of the spans below and above the range; test processes running side by side start at
    // places of their own in it, and each call of one process moves on, so two picks rarely meet.
    uint32_t first = 10000;
    uint32_t span = low > first ? low - first : 0;
    if (65535 - high > span) {
        first = high + 1;
        span = 65535 - high;
    }
    if (span == 0) {
        return 0;
    }
    static std::atomic<uint32_t> calls{0};
    const uint32_t start = static_cast<uint32_t>(getpid()) * 7919U + calls.fetch_add(1) * 104729U;
    for (uint32_t i = 0; i < span; ++i) {
        // Example: start 5, span 22768 and i 22765 wrap to 10000 + 2.
        const auto port = static_cast<uint16_t>(first + (start + i) % span);
        if (BindsOnLoopback(port)) {
            return port;
        }
    }
    return 0;
}

// Every request is a POST to / with a binary body of contentLength bytes; close chooses the
// Connection header.
std::string RequestHead(const std::string& host, size_t contentLength, bool close, const std::string& agent) {
    return "POST / HTTP/1.1\r\nHost: " + host + "\r\nConnection: " + (close ? "Close" : "Keep-Alive") +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(contentLength) +
           "\r\nUser-Agent: " + agent + "\r\n\r\n";
}

// Always status 200; close chooses the Connection header as in RequestHead.
std::string AnswerHead(size_t contentLength, bool close, const std::string& server) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\nServer: " + server +
           "\r\nConnection: " + (close ? "Close" : "Keep-Alive") + "\r\n\r\n";
}

// Two lowercase digits per byte, high nibble first: byte 0x3f gives "3f".
std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace kes::standin
