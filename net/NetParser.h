#pragma once

#include "net/ChunkChain.h"
#include "net/NetMessage.h"
#include "net/UserRecord.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CNetOut;
class INetParserHost;

// Which exchange with the servers the message being parsed may belong to. Server messages are taken only
// as the answer to the node's own pending request, so a replayed one cannot bring back an old record or
// restart a network that the user stopped.
enum class NetServerExchange : uint8_t {
    // No request to the servers waits here: every server message is refused.
    None,
    // An incoming connection while a register or login waits: only the servers' reachability tests.
    Reachability,
    // The answer to the node's register or login request: tests and success.
    Register,
    Login,
    // The answer to the node's stop request: stop accepted.
    Stop,
};

// One received message, or one body being built. The builders leave an unsealed body (type byte and
// fields) in the reply; the head and the sealing are added when it is sent. Parsing a message from the
// servers may leave a body to send back in the reply too.
class CNetParser {
public:
    // The parser set when the message came from the servers and its exchange ends with it.
    static constexpr uint32_t kFlagServerDone = 0x1;
    // A peer's search went to the worker pool; its connection waits for the answer.
    static constexpr uint32_t kFlagFindQueued = 0x2;

    explicit CNetParser(INetParserHost& host, NetServerExchange exchange = NetServerExchange::None);
    CNetParser(const CNetParser&) = delete;
    CNetParser& operator=(const CNetParser&) = delete;

    // Parses the body that starts at `body` and runs to the end of its chain; opens the sealed section in
    // place. Until the sender is authenticated every refusal returns the same code, so a sender cannot
    // tell whether its section could be opened.
    HResult Parse(ChunkIterator body);

    HResult BuildRegister();
    HResult BuildLogin();
    // The three texts must all be given; a text longer than kMaxAnswerChars is left out.
    HResult BuildAnswer(uint32_t askingUserId, uint32_t requestId, const std::u16string* title,
                        const std::u16string* artist, const std::u16string* album);
    HResult BuildBlank();
    HResult BuildStop();
    HResult BuildFind(uint32_t requestId, const uint8_t* data, size_t length);

    uint32_t GetSenderId() const { return m_senderId; }
    uint32_t GetRequestId() const { return m_requestId; }
    uint32_t GetFlags() const { return m_flags; }
    const ChunkChain& GetReply() const { return m_reply; }
    ChunkChain TakeReply() { return std::move(m_reply); }

    // The code of every refusal before the sender is authenticated.
    static constexpr HResult kUnauthenticated = E_UNEXPECTED;

private:
    HResult Authenticate(ChunkIterator& it);
    HResult ParseBody(ChunkIterator& it);
    HResult ParseServer(ChunkIterator& it);
    HResult InnerServerTest(NetMessageType replyType, ChunkIterator& it);
    HResult InnserServerSuccess(ChunkIterator& it);
    HResult ParseAnswer(ChunkIterator& it);
    HResult ParseFind(ChunkIterator& it);
    HResult ParsePeerRecord(ChunkIterator& it);
    HResult BuildClientRequest(NetMessageType type, const char* operation, int typeSite, int wordsSite);
    HResult FinishBody(CNetOut& out, const char* operation, int site, HResult code);

    uint32_t m_senderId = 0;
    uint32_t m_requestId = 0;
    ChunkChain m_reply;
    uint32_t m_flags = 0;
    INetParserHost& m_host;
    NetServerExchange m_exchange;
};

// Reads a 116-byte user record at the cursor; false when fewer bytes remain or its format byte is not 1.
bool ReadUserRecord(ChunkIterator& it, UserRecord& record);
// Appends the record's wire form.
bool WriteUserRecord(CNetOut& out, const UserRecord& record);
