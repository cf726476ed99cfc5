#pragma once

#include "net/ChunkIterator.h"
#include "net/NetResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the HTTP head at the start of a received chain, in place (header names are lower-cased where
// they lie). One head frames exactly one body: no chunked coding, no pipelining. A head that arrives in
// pieces is parsed once: Resume goes on from the byte where the last call ran out.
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
    // An answer's status code once its first line has been read; 0 for a request.
    int32_t status = 0;

    // Parses the head at `begin` (the object is cleared first). 0 when the head and exactly
    // contentLength body bytes are in the chain; E_HTTP_HEAD_INCOMPLETE or E_HTTP_BODY_INCOMPLETE to read
    // more; E_INVALIDARG for no chain; the other E_HTTP_* codes for a head to refuse.
    HResult Parse(ChunkIterator begin);
    // After Parse or Resume gave E_HTTP_HEAD_INCOMPLETE or E_HTTP_BODY_INCOMPLETE and more bytes were
    // appended to the same chain: goes on where it stopped, with the same results as Parse.
    HResult Resume();
    // Whether the last Parse or Resume stopped for more bytes, so that Resume goes on.
    bool InProgress() const { return m_stage != Stage::Done; }
    // After E_HTTP_BODY_INCOMPLETE: counts the body again. The same results as Parse for the body.
    HResult ContinueBody() const;

    // How many head bytes have been looked at, over all calls; each byte once.
    size_t HeadBytesTaken() const { return m_taken; }

private:
    // Where the head's scan stands between two calls.
    enum class Stage : uint8_t {
        Start,
        FirstLine,
        FirstLineEnd,
        LineStart,
        Name,
        HeadEnd,
        Blanks,
        Value,
        ValueEnd,
        ValueNext,
        Body,
        Done,
    };

    // The first bytes of a text of any length, and its whole length.
    template <size_t N> struct Text {
        char bytes[N];
        size_t length = 0;

        void Append(uint8_t c) {
            if (length < N) {
                bytes[length] = static_cast<char>(c);
            }
            ++length;
        }
        bool Is(std::string_view text) const;
        bool StartsWith(std::string_view text) const;
        std::string_view View() const { return {bytes, length < N ? length : N}; }
    };

    HResult Next(uint8_t*& byte);
    bool Peek(uint8_t& byte);
    // Takes the line feed after a carriage return; anything else fails at `site`.
    HResult TakeLineFeed(int site);
    HResult TakeHeader();
    HResult EndHead();
    HResult TakeAgent(uint32_t flag, bool rightDirection, int directionSite, int repeatSite);
    HResult Finish(HResult hr);

    ChunkIterator m_at{};
    size_t m_taken = 0;
    size_t m_lineStart = 0;
    Stage m_stage = Stage::Done;
    // The first line, then the value of each header in turn.
    Text<100> m_text;
    Text<16> m_name;
};
