#pragma once

#include "net/ChunkIterator.h"
#include "net/NetResultCodes.h"

#include <cstddef>
#include <cstdint>

// Parses the HTTP head at the start of a received chain, in place (header names are lower-cased where
// they lie). One head frames exactly one body: no chunked coding, no pipelining.
class CHttpParser {
public:
    enum Flags : uint32_t {
        kContentType = 0x01,
        kContentLength = 0x02,
        kUserAgent = 0x04,
        kServer = 0x08,
        kClose = 0x20,
        kRequest = 0x40,
    };

    // A head longer than this is refused, complete or not, so a peer cannot make a connection hold or
    // re-scan an endless head.
    static constexpr size_t kMaxHeadBytes = 8 * 1024;
    // Far above the largest message a peer can send (a send gathers at most 20 chunks, about 80 KB) and
    // room for thousands of peer entries in a server's answer.
    static constexpr int32_t kMaxBodyBytes = 1024 * 1024;

    ChunkIterator bodyStart{};
    int32_t contentLength = 0;
    uint32_t flags = 0;

    // Parses the head at `begin` (the object is cleared first). 0 when the head and exactly
    // contentLength body bytes are in the chain; E_HTTP_HEAD_INCOMPLETE or E_HTTP_BODY_INCOMPLETE to read
    // more; E_INVALIDARG for no chain; the other E_HTTP_* codes for a head to refuse.
    HResult Parse(ChunkIterator begin);
    // After Parse gave E_HTTP_BODY_INCOMPLETE and more bytes were appended to the same chain: counts the
    // body again without parsing the head anew. The same results as Parse for the body.
    HResult ContinueBody() const;
};
