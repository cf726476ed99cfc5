/*
 * Runs CHttpParser's byte-at-a-time state machine over a chunk chain. Parse clears the object and
 * starts it, and Resume walks the Stage values, taking each head byte through Next so that the
 * total stays within kMaxHeadBytes. The first line is kept in m_text, each header name in m_name
 * and its value in m_text again. When a header line ends, TakeHeader checks it and records it in
 * flags. The empty line hands over to EndHead, which checks the required headers and marks
 * bodyStart, and Finish decides whether a result ends the parse or leaves it open to resume.
 */
#include "net/HttpParser.h"

#include "app/Logger.h"
#include "net/DecimalText.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* kOp = "CHttpParser::Parse";

HResult Fail(int site, HResult code) {
    LogFailure(kOp, site, code);
    return code;
}

// A value over 49 characters is refused, so only stored bytes are ever compared and truncation of
// the text never matters.
template <typename T> bool IsOwnAgent(const T& value) {
    static constexpr size_t kMaxAgent = 49;
    return value.length <= kMaxAgent && (value.StartsWith("Kestrovane/") || value.StartsWith("KesServer/"));
}

// Matches the whole value without regard to case: "Close" or "CLOSE" count, "close, x" does not.
template <typename T> bool IsClose(const T& value) {
    static constexpr std::string_view kClose = "close";
    if (value.length != kClose.size()) {
        return false;
    }
    for (size_t i = 0; i < kClose.size(); ++i) {
        char c = value.bytes[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kClose[i]) {
            return false;
        }
    }
    return true;
}

// "HTTP/1.x nnn " on an answer's first line.
template <typename T> HResult CheckStatusLine(const T& line, int32_t& status) {
    // Text<100> keeps 100 bytes, so a line of at most 99 is stored whole and can be read through
    // View.
    static constexpr size_t kMaxLine = 99;
    if (line.length > kMaxLine) {
        return Fail(269, E_HTTP_STATUS);
    }
    const std::string_view text = line.View();
    const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // Needs at least 13 characters: "HTTP/1.1 " is 9, then three digits and a space. "HTTP/1.1 200
    // OK" passes with status 2*100+0*10+0 = 200, while "HTTP/1.1 20 OK" fails.
    if (text.size() < 13 || (text.substr(0, 9) != "HTTP/1.0 " && text.substr(0, 9) != "HTTP/1.1 ") ||
        !digit(9) || !digit(10) || !digit(11) || text[12] != ' ') {
        return Fail(273, E_HTTP_STATUS);
    }
    status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    if (status == 406) {
        return E_HTTP_VERSION_REFUSED;
    }
    // A well-formed refusal: whoever reads the answer tells it as one, with its status.
    if (status != 200) {
        return E_HTTP_STATUS;
    }
    return S_OK;
}

} // namespace

// A text longer than N never matches, since only its first N bytes were stored.
template <size_t N> bool CHttpParser::Text<N>::Is(std::string_view text) const {
    return length == text.size() && length <= N && std::memcmp(bytes, text.data(), length) == 0;
}

template <size_t N> bool CHttpParser::Text<N>::StartsWith(std::string_view text) const {
    return length >= text.size() && text.size() <= N && std::memcmp(bytes, text.data(), text.size()) == 0;
}

// The count rises before the check, so the byte that would be number kMaxHeadBytes+1 is refused
// rather than returned. An empty current segment only asks for more data and counts nothing.
HResult CHttpParser::Next(uint8_t*& byte) {
    const std::span<uint8_t> bytes = m_at.segment();
    if (bytes.empty()) {
        return E_HTTP_HEAD_INCOMPLETE;
    }
    if (++m_taken > kMaxHeadBytes) {
        return Fail(261, E_HTTP_MALFORMED);
    }
    byte = bytes.data();
    m_at.advanceInSegment(1);
    return S_OK;
}

bool CHttpParser::Peek(uint8_t& byte) {
    const std::span<uint8_t> bytes = m_at.segment();
    if (bytes.empty()) {
        return false;
    }
    byte = bytes[0];
    return true;
}

HResult CHttpParser::TakeLineFeed(int site) {
    uint8_t* byte = nullptr;
    if (const HResult hr = Next(byte); hr != S_OK) {
        return hr;
    }
    return *byte == '\n' ? S_OK : Fail(site, E_HTTP_MALFORMED);
}

// User-Agent belongs to requests and Server to answers, each once, naming this network's software.
HResult CHttpParser::TakeAgent(uint32_t flag, bool rightDirection, int directionSite, int repeatSite) {
    if (!rightDirection) {
        return Fail(directionSite, E_HTTP_MALFORMED);
    }
    if ((flags & flag) != 0) {
        return Fail(repeatSite, E_HTTP_MALFORMED);
    }
    if (!IsOwnAgent(m_text)) {
        return E_HTTP_AGENT;
    }
    flags |= flag;
    return S_OK;
}

HResult CHttpParser::TakeHeader() {
    const bool request = (flags & kRequest) != 0;
    if (m_name.Is("user-agent")) {
        return TakeAgent(kUserAgent, request, 352, 354);
    }
    if (m_name.Is("server")) {
        return TakeAgent(kServer, !request, 367, 369);
    }
    // A second Connection header is refused only after one that said close; after any other value
    // it is taken.
    if (m_name.Is("connection")) {
        if ((flags & kClose) != 0) {
            return Fail(382, E_HTTP_MALFORMED);
        }
        if (IsClose(m_text)) {
            flags |= kClose;
        }
    } else if (m_name.Is("content-length")) {
        if ((flags & kContentLength) != 0) {
            return Fail(341, E_HTTP_MALFORMED);
        }
        if (m_text.length > 49) {
            return Fail(344, E_HTTP_MALFORMED);
        }
        contentLength = kes::ReadDecimalPrefix(m_text.View());
        flags |= kContentLength;
    } else if (m_name.Is("content-type")) {
        // A repeat, or any type other than the single accepted one, is refused.
        if ((flags & kContentType) != 0 || !m_text.Is("application/octet-stream")) {
            return E_HTTP_MALFORMED;
        }
        flags |= kContentType;
    }
    return S_OK;
}

// A request needs Content-Type, Content-Length and User-Agent; an answer needs Server in place of
// User-Agent. The length must lie in 1..kMaxBodyBytes.
HResult CHttpParser::EndHead() {
    const uint32_t required =
        kContentType | kContentLength | ((flags & kRequest) != 0 ? kUserAgent : kServer);
    if ((flags & required) != required) {
        return Fail(400, E_HTTP_MALFORMED);
    }
    if (contentLength <= 0) {
        return Fail(401, E_HTTP_MALFORMED);
    }
    if (contentLength > kMaxBodyBytes) {
        return Fail(402, E_HTTP_MALFORMED);
    }
    // m_at now stands on the first byte after the empty line.
    bodyStart = m_at;
    return S_OK;
}

// A result that ends the parse stops every later Resume at the same answer's kind.
HResult CHttpParser::Finish(HResult hr) {
    // Only the two incomplete codes leave the stage as it was, so the next Resume repeats the step
    // that ran out.
    if (hr != E_HTTP_HEAD_INCOMPLETE && hr != E_HTTP_BODY_INCOMPLETE) {
        m_stage = Stage::Done;
    }
    return hr;
}

HResult CHttpParser::Parse(ChunkIterator begin) {
    *this = CHttpParser{};
    // Checked after the clear, so a failed Parse leaves the object in Stage::Done, and Resume
    // refuses it.
    if (begin.chunk == nullptr) {
        return Fail(251, E_INVALIDARG);
    }
    m_at = begin;
    m_stage = Stage::Start;
    return Resume();
}

HResult CHttpParser::Resume() {
    HResult hr = S_OK;
    uint8_t* byte = nullptr;
    uint8_t peeked = 0;
    for (;;) {
        switch (m_stage) {
        case Stage::Start: {
            uint8_t start[4];
            // The first four bytes alone decide the direction: anything other than "HTTP" is a
            // request. With fewer than four bytes the stage stays at Start, so Resume looks again.
            if (m_at.peek4(start) < 4) {
                return E_HTTP_HEAD_INCOMPLETE;
            }
            if (std::memcmp(start, "HTTP", 4) != 0) {
                flags |= kRequest;
            }
            m_stage = Stage::FirstLine;
            break;
        }
        case Stage::FirstLine:
            if ((hr = Next(byte)) != S_OK) {
                return Finish(hr);
            }
            if (*byte != '\r') {
                m_text.Append(*byte);
                break;
            }
            // A request's first line, method and target included, is not examined.
            if ((flags & kRequest) == 0 && (hr = CheckStatusLine(m_text, status)) != S_OK) {
                return Finish(hr);
            }
            m_stage = Stage::FirstLineEnd;
            break;
        case Stage::FirstLineEnd:
            if ((hr = TakeLineFeed(285)) != S_OK) {
                return Finish(hr);
            }
            m_stage = Stage::LineStart;
            break;
        case Stage::LineStart:
            // m_taken here counts up to the line's first byte, which lets Name tell an empty line
            // from a header name.
            m_lineStart = m_taken;
            m_name.length = 0;
            m_stage = Stage::Name;
            break;
        case Stage::Name:
            if ((hr = Next(byte)) != S_OK) {
                return Finish(hr);
            }
            if (*byte == ':') {
                m_text.length = 0;
                m_stage = Stage::Blanks;
            } else if (*byte == '\r') {
                // A CR as the line's first byte is the empty line that ends the head; a CR after
                // name bytes with no colon is refused.
                if (m_taken - 1 != m_lineStart) {
                    return Finish(Fail(299, E_HTTP_MALFORMED));
                }
                m_stage = Stage::HeadEnd;
            } else {
                // Lower-casing writes into the chain itself, changing the received bytes, so names
                // can be compared against lower-case literals.
                if (*byte >= 'A' && *byte <= 'Z') {
                    *byte = static_cast<uint8_t>(*byte - 'A' + 'a');
                }
                m_name.Append(*byte);
            }
            break;
        case Stage::HeadEnd:
            if ((hr = TakeLineFeed(298)) != S_OK) {
                return Finish(hr);
            }
            if ((hr = EndHead()) != S_OK) {
                return Finish(hr);
            }
            m_stage = Stage::Body;
            break;
        case Stage::Blanks:
            if (!Peek(peeked)) {
                return E_HTTP_HEAD_INCOMPLETE;
            }
            // Peek leaves the first value byte in place for Value to take.
            if (peeked != ' ' && peeked != '\t') {
                m_stage = Stage::Value;
            } else if ((hr = Next(byte)) != S_OK) {
                return Finish(hr);
            }
            break;
        case Stage::Value:
            if ((hr = Next(byte)) != S_OK) {
                return Finish(hr);
            }
            if (*byte == '\r') {
                m_stage = Stage::ValueEnd;
            } else {
                m_text.Append(*byte);
            }
            break;
        case Stage::ValueEnd:
            if ((hr = TakeLineFeed(324)) != S_OK) {
                return Finish(hr);
            }
            m_stage = Stage::ValueNext;
            break;
        case Stage::ValueNext:
            // The value runs through any folded lines after it.
            if (!Peek(peeked)) {
                return E_HTTP_HEAD_INCOMPLETE;
            }
            // A line starting with a blank continues this value and keeps its CRLF, so a folded
            // Content-Type can never equal the one accepted type.
            if (peeked == ' ' || peeked == '\t') {
                m_text.Append('\r');
                m_text.Append('\n');
                m_stage = Stage::Value;
            } else if ((hr = TakeHeader()) != S_OK) {
                return Finish(hr);
            } else {
                m_stage = Stage::LineStart;
            }
            break;
        case Stage::Body:
            // The body is counted again from bodyStart on each call, and an incomplete result
            // keeps the stage at Body.
            return Finish(ContinueBody());
        case Stage::Done:
            return Fail(251, E_INVALIDARG);
        }
    }
}

HResult CHttpParser::ContinueBody() const {
    if (bodyStart.atEnd()) {
        return E_HTTP_BODY_INCOMPLETE;
    }
    // With contentLength 100: 60 bytes received asks for more, 100 succeeds, and 101 is refused,
    // since one head frames exactly one body.
    const size_t received = bodyStart.remaining();
    if (received < static_cast<size_t>(contentLength)) {
        return E_HTTP_BODY_INCOMPLETE;
    }
    if (received > static_cast<size_t>(contentLength)) {
        return Fail(407, E_HTTP_MALFORMED);
    }
    return S_OK;
}
