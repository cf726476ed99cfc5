/*
 * Parses one received message. Parse first authenticates the clear head: either a known sender id
 * whose stored key opens the sealed section, or the no-user id with a public key whose agreed key
 * opens it and whose enclosed record is then stored. ParseBody then dispatches on the sender and
 * the type byte. Peers send blanks, answers, searches and peer records; a message from the servers
 * is taken only when it fits the pending NetServerExchange, and it may leave a reply body written
 * with CNetOut. Results go to the host through INetParserHost, while the sender id, request id and
 * flags stay on the parser for the caller.
 */
#include "net/NetParser.h"

#include "app/Logger.h"
#include "net/CipheredIterator.h"
#include "net/NetFindPeers.h"
#include "net/NetOut.h"
#include "net/NetParserHost.h"
#include "net/NetUsers.h"

#include <ctime>

namespace {

constexpr const char* kParse = "CNetParser::Parse";

bool ReadU8(ChunkIterator& it, uint8_t& value) {
    return it.read(&value, 1);
}

bool ReadU16(ChunkIterator& it, uint16_t& value) {
    uint8_t bytes[2];
    if (!it.read(bytes, sizeof bytes)) {
        return false;
    }
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool ReadU32(ChunkIterator& it, uint32_t& value) {
    uint8_t bytes[4];
    if (!it.read(bytes, sizeof bytes)) {
        return false;
    }
    // Little-endian: the bytes 01 00 00 80 give 0x80000001.
    value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// Logs the operation, site and code, then returns the code unchanged so a caller can return the
// call directly.
HResult Fail(const char* operation, int site, HResult code) {
    LogFailure(operation, site, code);
    return code;
}

// A refusal before the sender is known: logged with its own code, answered with the common one.
HResult Unauthenticated(int site, HResult code) {
    LogFailure(kParse, site, code);
    return CNetParser::kUnauthenticated;
}

// Maps each of the three server test types to its reply type. Any other byte leaves reply
// untouched and returns false.
bool IsServerTest(uint8_t type, NetMessageType& reply) {
    switch (static_cast<NetMessageType>(type)) {
    case NetMessageType::ServerTest1:
        reply = NetMessageType::TestReply1;
        return true;
    case NetMessageType::ServerTest2:
        reply = NetMessageType::TestReply2;
        return true;
    case NetMessageType::ServerTest3:
        reply = NetMessageType::TestReply3;
        return true;
    default:
        return false;
    }
}

bool IsServerSuccess(uint8_t type) {
    switch (static_cast<NetMessageType>(type)) {
    case NetMessageType::Success1:
    case NetMessageType::Success2:
    case NetMessageType::Success3:
    case NetMessageType::Success4:
        return true;
    default:
        return false;
    }
}

// An answer text of `bytes` bytes into a buffer of kMaxAnswerChars units and a terminator.
struct AnswerText {
    // One extra unit always stays zero, so even a text of the largest length ends with a
    // terminator.
    char16_t units[kMaxAnswerChars + 1] = {};
    size_t length = 0;

    bool Read(ChunkIterator& it, size_t bytes) {
        // The caller must first keep bytes at or below 2 * kMaxAnswerChars, as ParseAnswer does,
        // so that units[length] stays inside the array.
        if (!it.read(units, bytes)) {
            return false;
        }
        // Two bytes make one UTF-16 unit, so 10 bytes give a 5-unit text. A later Read of the same
        // tag overwrites the earlier text.
        length = bytes / 2;
        units[length] = 0;
        return true;
    }
    std::u16string_view View() const { return {units, length}; }
};

} // namespace

bool ReadUserRecord(ChunkIterator& it, UserRecord& record) {
    uint8_t wire[kUserRecordSize];
    return it.read(wire, sizeof wire) && DecodeUserRecord(wire, record);
}

CNetParser::CNetParser(INetParserHost& host, NetServerExchange exchange)
    : m_host(host), m_exchange(exchange) {}

HResult CNetParser::Parse(ChunkIterator body) {
    // Without a chunk there is nothing to read; this refusal comes before authentication, so it
    // returns its own code rather than kUnauthenticated.
    if (body.chunk == nullptr) {
        return Fail(kParse, 169, E_INVALIDARG);
    }
    // Authenticate leaves the iterator past the head, with the section decrypted in place, so
    // ParseBody reads plain fields from there.
    if (const HResult hr = Authenticate(body); Failed(hr)) {
        return hr;
    }
    return ParseBody(body);
}

HResult CNetParser::Authenticate(ChunkIterator& it) {
    CNetUsers& users = m_host.GetUsers();
    uint32_t sender = 0;
    // The head opens with the sender's id as a little-endian 32-bit value.
    if (!ReadU32(it, sender)) {
        return Unauthenticated(177, E_UNEXPECTED);
    }
    // A sender with no id puts its public key in clear, so the receiver can agree a key without a
    // stored record.
    if (sender == kNoUserId) {
        EccPublicKey publicKey;
        if (!it.read(publicKey.data(), publicKey.size())) {
            return Unauthenticated(183, E_UNEXPECTED);
        }
        CAESGCM::Key key;
        // DeriveKey looks in the agreed-key cache first and derives from the node's private key
        // only on a miss.
        if (const HResult hr = users.DeriveKey(publicKey, key); Failed(hr)) {
            return Unauthenticated(186, hr);
        }
        if (!CipheredIterator::decrypt(key, it)) {
            return Unauthenticated(188, E_UNEXPECTED);
        }
        UserRecord record;
        // A short or undecodable record takes the no-user id, which the check below always
        // refuses.
        if (!ReadUserRecord(it, record)) {
            record.id = kNoUserId;
        }
        // Only the servers' id or an ordinary user id may introduce itself this way.
        if (record.id != kServerUserId && record.id < kFirstUserId) {
            return Unauthenticated(194, E_ACCESSDENIED);
        }
        // The record must carry the same public key that opened the section; otherwise a sender
        // could present another user's record.
        if (record.publicKey != publicKey) {
            return Unauthenticated(197, E_UNEXPECTED);
        }
        // Passing the agreed key stores it with the record, so Update derives nothing again.
        // Update still checks the servers' signature unless an identical record is already held.
        if (const HResult hr = users.Update(record, &key); Failed(hr)) {
            return Unauthenticated(199, hr);
        }
        m_senderId = record.id;
        return S_OK;
    }
    // Reserved ids other than the no-user id are never accepted as a sender by id.
    if (IsReservedUserId(sender)) {
        return Unauthenticated(206, E_ACCESSDENIED);
    }
    UserRecord record;
    // Get fails for an unknown sender and for one whose stored record has expired, so both are
    // refused here.
    if (const HResult hr = users.Get(sender, record); Failed(hr)) {
        return Unauthenticated(209, hr);
    }
    if (!CipheredIterator::decrypt(record.aesKey, it)) {
        return Unauthenticated(212, E_UNEXPECTED);
    }
    // m_senderId is set only after the section opened, so ParseBody and GetSenderId never see an
    // unauthenticated id.
    m_senderId = sender;
    return S_OK;
}

HResult CNetParser::ParseBody(ChunkIterator& it) {
    // Messages from the servers use their own set of types, so ParseServer reads the type byte
    // itself.
    if (m_senderId == kServerUserId) {
        return ParseServer(it);
    }
    uint8_t type = 0;
    if (!ReadU8(it, type)) {
        return Fail(kParse, 318, E_UNEXPECTED);
    }
    switch (static_cast<NetMessageType>(type)) {
    case NetMessageType::Blank: {
        uint32_t count = 0;
        if (!ReadU32(it, count)) {
            return Fail(kParse, 323, E_UNEXPECTED);
        }
        // A blank's count must equal exactly the bytes left after it: a count of 40 needs 40
        // trailing bytes, no more and no fewer.
        if (count != it.remaining()) {
            return Fail(kParse, 324, E_UNEXPECTED);
        }
        m_host.AddBlank(m_senderId);
        return S_OK;
    }
    case NetMessageType::Answer:
        return ParseAnswer(it);
    case NetMessageType::Find:
        return ParseFind(it);
    case NetMessageType::PeerRecord:
        return ParsePeerRecord(it);
    default:
        return Fail(kParse, 418, E_UNEXPECTED);
    }
}

// Reads the request id, then items of one tag byte, one length byte and that many bytes, until the
// body ends. A text whose tag never comes stays empty.
HResult CNetParser::ParseAnswer(ChunkIterator& it) {
    uint32_t requestId = 0;
    if (!ReadU32(it, requestId)) {
        return Fail(kParse, 332, E_UNEXPECTED);
    }
    AnswerText title;
    AnswerText artist;
    AnswerText album;
    while (!it.atEnd()) {
        uint8_t item[2];
        if (!it.read(item, sizeof item)) {
            return Fail(kParse, 342, E_UNEXPECTED);
        }
        // The length is a single byte, so an item can declare at most 255 bytes before the check
        // below.
        const size_t bytes = item[1];
        // 99 characters, the most a builder sends, are 198 bytes.
        if (bytes > 2 * kMaxAnswerChars) {
            return Fail(kParse, 343, E_UNEXPECTED);
        }
        switch (static_cast<NetAnswerTag>(item[0])) {
        case NetAnswerTag::Title:
            if (!title.Read(it, bytes)) {
                return Fail(kParse, 348, E_UNEXPECTED);
            }
            break;
        case NetAnswerTag::Artist:
            if (!artist.Read(it, bytes)) {
                return Fail(kParse, 351, E_UNEXPECTED);
            }
            break;
        case NetAnswerTag::Album:
            if (!album.Read(it, bytes)) {
                return Fail(kParse, 354, E_UNEXPECTED);
            }
            break;
        default:
            // Items with any other tag are skipped by their length, so the items after them still
            // parse.
            if (!it.skip(bytes)) {
                return Fail(kParse, 357, E_UNEXPECTED);
            }
            break;
        }
    }
    // The sender is flagged as knowing this node whether or not its answer is counted below.
    m_host.GetUsers().MarkKnown(m_senderId);
    // Each asked peer is heard once; a repeat (or an answer nobody asked for) is taken and counts nothing.
    if (m_host.GetFindPeers().TakeAnswer(requestId, m_senderId)) {
        m_host.AddAnswer(requestId, title.View(), artist.View(), album.View());
    }
    return S_OK;
}

HResult CNetParser::ParseFind(ChunkIterator& it) {
    // The id stays in m_requestId for GetRequestId even when a later check refuses the message.
    if (!ReadU32(it, m_requestId)) {
        return Fail(kParse, 395, E_UNEXPECTED);
    }
    // CheckRequestId refuses an id already in the sender's recent ring and records a new one, so a
    // replayed search is queued only once.
    if (const HResult hr = m_host.GetUsers().CheckRequestId(m_senderId, m_requestId); Failed(hr)) {
        return Fail(kParse, 396, hr);
    }
    uint16_t length = 0;
    if (!ReadU16(it, length)) {
        return Fail(kParse, 402, E_UNEXPECTED);
    }
    // The search data has one fixed size. Any other length, or any byte after the data, refuses
    // the message.
    if (length != kFindDataSize) {
        return Fail(kParse, 403, E_UNEXPECTED);
    }
    std::array<uint8_t, kFindDataSize> data;
    if (!it.read(data.data(), data.size())) {
        return Fail(kParse, 404, E_UNEXPECTED);
    }
    if (!it.atEnd()) {
        return Fail(kParse, 405, E_UNEXPECTED);
    }
    if (const HResult hr = m_host.QueueFind(m_senderId, m_requestId, data); Failed(hr)) {
        return Fail(kParse, 407, hr);
    }
    // The flag tells the caller that the connection must wait for the worker's answer.
    m_flags |= kFlagFindQueued;
    // The sender is flagged as known only once its search was queued.
    m_host.GetUsers().MarkKnown(m_senderId);
    return S_OK;
}

HResult CNetParser::ParsePeerRecord(ChunkIterator& it) {
    UserRecord record;
    if (!ReadUserRecord(it, record)) {
        return Fail(kParse, 375, E_UNEXPECTED);
    }
    // The record must pass Update's signature and validity checks; otherwise nothing is stored and
    // the message fails here.
    if (const HResult hr = m_host.GetUsers().Update(record); Failed(hr)) {
        return Fail(kParse, 377, hr);
    }
    // The record is stored and the sender flagged before the final byte is read, so both stay in
    // place whatever this call returns.
    m_host.GetUsers().MarkKnown(m_senderId);
    uint8_t last = 0;
    if (!ReadU8(it, last)) {
        return Fail(kParse, 386, E_UNEXPECTED);
    }
    // The message is refused either way; only the reply differs.
    return last >= 6 ? Fail(kParse, 387, E_ACCESSDENIED) : Fail(kParse, 418, E_UNEXPECTED);
}

// The pending exchange decides which server types count. A server message that does not answer the
// node's own request is refused with access denied.
HResult CNetParser::ParseServer(ChunkIterator& it) {
    constexpr const char* kOperation = "CNetParser::ParseServer";
    uint8_t type = 0;
    if (!ReadU8(it, type)) {
        return Fail(kOperation, 283, E_UNEXPECTED);
    }
    NetMessageType replyType;
    if (IsServerTest(type, replyType)) {
        // Tests are answered during Reachability, Register and Login, never when nothing waits or
        // during a stop.
        if (m_exchange == NetServerExchange::None || m_exchange == NetServerExchange::Stop) {
            return Fail(kOperation, 290, E_ACCESSDENIED);
        }
        return InnerServerTest(replyType, it);
    }
    if (IsServerSuccess(type)) {
        if (m_exchange != NetServerExchange::Register && m_exchange != NetServerExchange::Login) {
            return Fail(kOperation, 291, E_ACCESSDENIED);
        }
        // The exchange is flagged done before the success is parsed, so it ends even when the own
        // record or the peer list is then refused.
        m_flags |= kFlagServerDone;
        return InnserServerSuccess(it);
    }
    if (static_cast<NetMessageType>(type) == NetMessageType::StopAccepted) {
        if (m_exchange != NetServerExchange::Stop) {
            return Fail(kOperation, 292, E_ACCESSDENIED);
        }
        m_flags |= kFlagServerDone;
        m_host.AcceptStop();
        return S_OK;
    }
    return Fail(kOperation, 305, E_UNEXPECTED);
}

// The reply holds the reply type, the advertised port and the local clock, followed by every
// remaining byte of the test echoed back unchanged.
HResult CNetParser::InnerServerTest(NetMessageType replyType, ChunkIterator& it) {
    constexpr const char* kOperation = "CNetParser::InnerServerTest";
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(replyType))) {
        return Fail(kOperation, 226, E_UNEXPECTED);
    }
    if (!out.writeU16(m_host.GetAdvertisedPort())) {
        return Fail(kOperation, 227, E_UNEXPECTED);
    }
    // time_t is narrowed to its low 32 bits.
    if (!out.writeU32(static_cast<uint32_t>(std::time(nullptr)))) {
        return Fail(kOperation, 229, E_FAIL);
    }
    if (!out.writeRest(it)) {
        return Fail(kOperation, 231, E_UNEXPECTED);
    }
    // FinishBody takes the chain written into out; the site and code passed here are the ones it
    // reports if that fails.
    return FinishBody(out, kOperation, 231, E_UNEXPECTED);
}

// The body holds the node's own signed record, then two 32-bit values passed to UpdateSelf as
// signed numbers, then any number of peer entries, each led by kPeerEntryMark.
HResult CNetParser::InnserServerSuccess(ChunkIterator& it) {
    constexpr const char* kOperation = "CNetParser::InnserServerSuccess";
    CNetUsers& users = m_host.GetUsers();
    UserRecord self;
    if (!ReadUserRecord(it, self)) {
        return Fail(kOperation, 245, E_UNEXPECTED);
    }
    uint32_t a = 0;
    uint32_t b = 0;
    // Both values are read before either is used, so a short body fails here and nothing is
    // stored.
    if (!ReadU32(it, a) || !ReadU32(it, b)) {
        return Fail(kOperation, 257, E_UNEXPECTED);
    }
    // The own record is stored before any peer. If it is refused, the whole success fails and no
    // peer is stored.
    if (const HResult hr = users.UpdateSelf(self, static_cast<int32_t>(a), static_cast<int32_t>(b));
        Failed(hr)) {
        return Fail(kOperation, 259, hr);
    }
    while (!it.atEnd()) {
        uint8_t mark = 0;
        if (!ReadU8(it, mark)) {
            return Fail(kOperation, 265, E_UNEXPECTED);
        }
        // A wrong mark ends parsing. The peers stored so far are kept, and SignalWork is not
        // called.
        if (mark != kPeerEntryMark) {
            return Fail(kOperation, 266, E_FAIL);
        }
        UserRecord peer;
        if (!ReadUserRecord(it, peer)) {
            return Fail(kOperation, 268, E_UNEXPECTED);
        }
        // A refused entry (expired, ours, badly signed) is skipped; the others are still stored.
        users.Update(peer);
    }
    // The host is told that the node works only after the whole list has been read.
    m_host.SignalWork();
    return S_OK;
}
