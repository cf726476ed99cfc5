/*
 * Builds the bodies of outgoing peer-protocol messages in a CNetOut that takes chunks from the
 * host's pool. Each builder writes a type byte and then its fields, with multi-byte values in
 * little-endian order, and FinishBody stores the finished chain in m_reply. A failed write logs
 * the builder's name and a site number through Fail and returns that builder's error code, and the
 * CNetOut destructor frees the partly written chain. No builder here calls beginSealed, so finish
 * hands the body over unencrypted.
 */
#include "app/Logger.h"
#include "net/NetOut.h"
#include "net/NetParser.h"
#include "net/NetParserHost.h"

namespace {

// Returns the code so a caller can log and return with a single statement.
HResult Fail(const char* operation, int site, HResult code) {
    LogFailure(operation, site, code);
    return code;
}

} // namespace

// The record is encoded into a fixed-size buffer and then written once; the result is false when
// no chunk can be had.
bool WriteUserRecord(CNetOut& out, const UserRecord& record) {
    uint8_t wire[kUserRecordSize];
    EncodeUserRecord(record, wire);
    return out.write(wire, sizeof wire);
}

// m_reply is replaced even on failure, when finish returns an empty chain.
HResult CNetParser::FinishBody(CNetOut& out, const char* operation, int site, HResult code) {
    m_reply = out.finish();
    return m_reply ? S_OK : Fail(operation, site, code);
}

// Register and login differ only in their type and failure sites.
HResult CNetParser::BuildClientRequest(NetMessageType type, const char* operation, int typeSite,
                                       int wordsSite) {
    // Body: type byte, then the words 2 and 1 as u16 and the u32 word, 9 bytes in all.
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(type))) {
        return Fail(operation, typeSite, E_FAIL);
    }
    if (!out.writeU16(kClientWord1) || !out.writeU16(kClientWord2) || !out.writeU32(kClientWord3)) {
        return Fail(operation, wordsSite, E_FAIL);
    }
    return FinishBody(out, operation, wordsSite, E_FAIL);
}

HResult CNetParser::BuildRegister() {
    return BuildClientRequest(NetMessageType::Register, "CNetParser::BuildRegister", 82, 84);
}

HResult CNetParser::BuildLogin() {
    return BuildClientRequest(NetMessageType::Login, "CNetParser::BuildLogin", 98, 100);
}

HResult CNetParser::BuildAnswer(uint32_t askingUserId, uint32_t requestId, const std::u16string* title,
                                const std::u16string* artist, const std::u16string* album) {
    constexpr const char* kOperation = "CNetParser::BuildAnswer";
    // The ids and texts are checked before any chunk is taken.
    if (askingUserId < kFirstUserId || title == nullptr || artist == nullptr || album == nullptr) {
        return Fail(kOperation, 128, E_INVALIDARG);
    }
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(NetMessageType::Answer))) {
        return Fail(kOperation, 132, E_FAIL);
    }
    if (!out.writeU32(requestId)) {
        return Fail(kOperation, 134, E_FAIL);
    }
    struct Item {
        NetAnswerTag tag;
        const std::u16string* text;
        int firstSite;
    };
    // Each item carries its first failure site; its length and text writes log at firstSite + 1
    // and firstSite + 2.
    const Item items[] = {{NetAnswerTag::Title, title, 139},
                          {NetAnswerTag::Artist, artist, 147},
                          {NetAnswerTag::Album, album, 155}};
    for (const Item& item : items) {
        // A text longer than 99 characters is left out, not cut, so an answer may carry fewer than
        // three items.
        if (item.text->size() > kMaxAnswerChars) {
            continue;
        }
        if (!out.writeU8(static_cast<uint8_t>(item.tag))) {
            return Fail(kOperation, item.firstSite, E_OUTOFMEMORY);
        }
        // The length is in bytes: a 4-character text gives 8, and 99 characters give 198, which
        // still fits the byte.
        if (!out.writeU8(static_cast<uint8_t>(2 * item.text->size()))) {
            return Fail(kOperation, item.firstSite + 1, E_OUTOFMEMORY);
        }
        // UTF-16 little-endian, as the units lie in memory here.
        if (!out.write(item.text->data(), 2 * item.text->size())) {
            return Fail(kOperation, item.firstSite + 2, E_OUTOFMEMORY);
        }
    }
    return FinishBody(out, kOperation, 157, E_OUTOFMEMORY);
}

HResult CNetParser::BuildBlank() {
    constexpr const char* kOperation = "CNetParser::BuildBlank";
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(NetMessageType::Blank))) {
        return Fail(kOperation, 471, E_UNEXPECTED);
    }
    // A blank body is the type byte and a zero u32, 5 bytes.
    if (!out.writeU32(0)) {
        return Fail(kOperation, 472, E_UNEXPECTED);
    }
    return FinishBody(out, kOperation, 472, E_UNEXPECTED);
}

HResult CNetParser::BuildStop() {
    constexpr const char* kOperation = "CNetParser::BuildStop";
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(NetMessageType::Stop))) {
        return Fail(kOperation, 486, E_UNEXPECTED);
    }
    // A stop body is the type byte alone.
    return FinishBody(out, kOperation, 486, E_UNEXPECTED);
}

HResult CNetParser::BuildFind(uint32_t requestId, const uint8_t* data, size_t length) {
    constexpr const char* kOperation = "CNetParser::BuildFind";
    // The length must fit the u16 prefix; a full search of kFindDataSize = 3600 bytes makes a 7 +
    // 3600 = 3607-byte body, which fits in one 4088-byte chunk.
    if ((data == nullptr && length > 0) || length > UINT16_MAX) {
        return Fail(kOperation, 500, E_INVALIDARG);
    }
    CNetOut out(m_host.GetChunkPool());
    if (!out.writeU8(static_cast<uint8_t>(NetMessageType::Find))) {
        return Fail(kOperation, 500, E_UNEXPECTED);
    }
    if (!out.writeU32(requestId)) {
        return Fail(kOperation, 501, E_UNEXPECTED);
    }
    if (!out.writeU16(static_cast<uint16_t>(length))) {
        return Fail(kOperation, 502, E_UNEXPECTED);
    }
    // With a zero length nothing follows the prefix, so a null data pointer is accepted.
    if (length > 0 && !out.write(data, length)) {
        return Fail(kOperation, 503, E_UNEXPECTED);
    }
    return FinishBody(out, kOperation, 503, E_UNEXPECTED);
}
