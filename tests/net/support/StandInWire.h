#pragma once

#include "tests/net/support/StandInCrypto.h"

#include <map>
#include <optional>
#include <string>

// Wire pieces of the peer protocol written for the tests on contiguous buffers and blocking sockets:
// user records, sealed messages and HTTP/1.1 framing. Shared by the bootstrap stand-in and the raw
// socket clients of the tests; none of it comes from the node.
namespace kes::standin {

inline constexpr size_t kRecordSize = 116;
inline constexpr uint32_t kServerId = 1;

struct WireRecord {
    uint8_t format = 1;
    std::array<uint8_t, 4> address{}; // IPv4, network order
    uint16_t port = 0;
    uint32_t id = 0;
    uint32_t expiry = 0;
    uint8_t flags = 0;
    float value = 0.0f;
    PublicKey publicKey{};
    Signature signature{};
};

void PutU8(Bytes& out, uint8_t value);
void PutU16(Bytes& out, uint16_t value);
void PutU32(Bytes& out, uint32_t value);
void PutBytes(Bytes& out, const uint8_t* data, size_t size);

// Reads little-endian values from a contiguous buffer; every read fails once the buffer is short.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool U8(uint8_t& value);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool Take(uint8_t* out, size_t count);
    size_t Remaining() const { return m_size - m_position; }
    const uint8_t* Here() const { return m_data + m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

void EncodeRecord(const WireRecord& record, Bytes& out);
bool DecodeRecord(Reader& reader, WireRecord& record);
bool SignRecord(WireRecord& record, const PrivateKey& serverKey);
bool RecordSignatureValid(const WireRecord& record, const PublicKey& serverKey);

// Body of one message: sender id, the sender's key in clear when the id is 0, then the sealed plaintext.
bool BuildMessage(uint32_t senderId, const PublicKey* clearKey, const AesKey& key, const Bytes& plain,
                  Bytes& body);

struct MessageHead {
    uint32_t senderId = 0;
    PublicKey clearKey{};
    const uint8_t* sealed = nullptr;
    size_t sealedSize = 0;
};
bool SplitMessage(const Bytes& body, MessageHead& head);

struct HttpMessage {
    bool request = false;
    int status = 0;
    std::string firstLine;
    std::map<std::string, std::string> headers; // names in lower case, values as sent
    Bytes body;
};

// Blocking socket helpers; every wait also returns when `stopFd` (or -1 for none) becomes readable.
bool SendAll(int fd, const void* data, size_t size);
bool SendText(int fd, const std::string& text);
// Reads one head and its Content-Length body. False on close, timeout, stop or a head it cannot read.
bool ReadHttpMessage(int fd, HttpMessage& message, int timeoutMs, int stopFd = -1);
int ConnectLoopback(uint16_t port, int timeoutMs);
// The same from `source`, any address of 127.0.0.0/8, so that a test's peers come from hosts of their own.
int ConnectLoopbackFrom(const char* source, uint16_t port, int timeoutMs);
// A loopback port that nothing listens on (bound once and released), outside the range the system takes
// ports for outgoing connections from.
uint16_t FreeLoopbackPort();
std::string RequestHead(const std::string& host, size_t contentLength, bool close,
                        const std::string& agent = "KesServer/1.0");
std::string AnswerHead(size_t contentLength, bool close, const std::string& server = "KesServer/1.0");
std::string Hex(const uint8_t* data, size_t size);

} // namespace kes::standin
