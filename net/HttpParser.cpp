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

// Byte by byte through the head, counting what it has taken so that an endless head is refused.
class HeadReader {
public:
    explicit HeadReader(ChunkIterator at) : m_at(at) {}

    // The next byte, where it lies in the chain.
    HResult Next(uint8_t*& byte) {
        const std::span<uint8_t> bytes = m_at.segment();
        if (bytes.empty()) {
            return E_HTTP_HEAD_INCOMPLETE;
        }
        if (++m_taken > CHttpParser::kMaxHeadBytes) {
            return Fail(261, E_HTTP_MALFORMED);
        }
        byte = bytes.data();
        m_at.advanceInSegment(1);
        return S_OK;
    }

    // The next byte without taking it; false at the end of the chain.
    bool Peek(uint8_t& byte) {
        const std::span<uint8_t> bytes = m_at.segment();
        if (bytes.empty()) {
            return false;
        }
        byte = bytes[0];
        return true;
    }

    size_t Taken() const { return m_taken; }
    ChunkIterator Position() const { return m_at; }

private:
    ChunkIterator m_at;
    size_t m_taken = 0;
};

// The first bytes of a text of any length, and its whole length.
template <size_t N> struct Prefix {
    char bytes[N];
    size_t length = 0;

    void Append(uint8_t c) {
        if (length < N) {
            bytes[length] = static_cast<char>(c);
        }
        ++length;
    }
    // Whole text, when it fits.
    bool Is(std::string_view text) const {
        return length == text.size() && length <= N && std::memcmp(bytes, text.data(), length) == 0;
    }
    bool StartsWith(std::string_view text) const {
        return length >= text.size() && text.size() <= N && std::memcmp(bytes, text.data(), text.size()) == 0;
    }
    std::string_view View() const { return {bytes, length < N ? length : N}; }
};

bool IsOwnAgent(const Prefix<64>& value) {
    static constexpr size_t kMaxAgent = 49;
    return value.length <= kMaxAgent && (value.StartsWith("Kestrovane/") || value.StartsWith("KesServer/"));
}

// User-Agent belongs to requests and Server to answers, each once, naming this network's software.
HResult TakeAgent(uint32_t& flags, uint32_t flag, bool rightDirection, int directionSite, int repeatSite,
                  const Prefix<64>& value) {
    if (!rightDirection) {
        return Fail(directionSite, E_HTTP_MALFORMED);
    }
    if ((flags & flag) != 0) {
        return Fail(repeatSite, E_HTTP_MALFORMED);
    }
    if (!IsOwnAgent(value)) {
        return E_HTTP_AGENT;
    }
    flags |= flag;
    return S_OK;
}

bool IsClose(const Prefix<64>& value) {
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
HResult CheckStatusLine(const Prefix<100>& line) {
    static constexpr size_t kMaxLine = 99;
    if (line.length > kMaxLine) {
        return Fail(269, E_HTTP_STATUS);
    }
    const std::string_view text = line.View();
    const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() < 13 || (text.substr(0, 9) != "HTTP/1.0 " && text.substr(0, 9) != "HTTP/1.1 ") ||
        !digit(9) || !digit(10) || !digit(11) || text[12] != ' ') {
        return Fail(273, E_HTTP_STATUS);
    }
    const int status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    if (status == 406) {
        return E_HTTP_VERSION_REFUSED;
    }
    if (status != 200) {
        return Fail(280, E_HTTP_STATUS);
    }
    return S_OK;
}

} // namespace

HResult CHttpParser::Parse(ChunkIterator begin) {
    *this = CHttpParser{};
    if (begin.chunk == nullptr) {
        return Fail(251, E_INVALIDARG);
    }
    uint8_t start[4];
    if (begin.peek4(start) < 4) {
        return E_HTTP_HEAD_INCOMPLETE;
    }
    const bool request = std::memcmp(start, "HTTP", 4) != 0;
    if (request) {
        flags |= kRequest;
    }

    HeadReader reader(begin);
    uint8_t* byte = nullptr;
    HResult hr = S_OK;

    Prefix<100> line;
    for (;;) {
        if ((hr = reader.Next(byte)) != S_OK) {
            return hr;
        }
        if (*byte == '\r') {
            break;
        }
        line.Append(*byte);
    }
    if (!request && (hr = CheckStatusLine(line)) != S_OK) {
        return hr;
    }
    if ((hr = reader.Next(byte)) != S_OK) {
        return hr;
    }
    if (*byte != '\n') {
        return Fail(285, E_HTTP_MALFORMED);
    }

    for (;;) {
        const size_t lineStart = reader.Taken();
        Prefix<16> name;
        for (;;) {
            if ((hr = reader.Next(byte)) != S_OK) {
                return hr;
            }
            if (*byte == ':' || *byte == '\r') {
                break;
            }
            if (*byte >= 'A' && *byte <= 'Z') {
                *byte = static_cast<uint8_t>(*byte - 'A' + 'a');
            }
            name.Append(*byte);
        }
        if (*byte == '\r') {
            if (reader.Taken() - 1 != lineStart) {
                return Fail(299, E_HTTP_MALFORMED);
            }
            if ((hr = reader.Next(byte)) != S_OK) {
                return hr;
            }
            if (*byte != '\n') {
                return Fail(298, E_HTTP_MALFORMED);
            }
            break;
        }

        uint8_t peeked = 0;
        for (;;) {
            if (!reader.Peek(peeked)) {
                return E_HTTP_HEAD_INCOMPLETE;
            }
            if (peeked != ' ' && peeked != '\t') {
                break;
            }
            if ((hr = reader.Next(byte)) != S_OK) {
                return hr;
            }
        }
        // The value runs to the end of its line and through any folded lines after it.
        Prefix<64> value;
        for (;;) {
            if ((hr = reader.Next(byte)) != S_OK) {
                return hr;
            }
            if (*byte != '\r') {
                value.Append(*byte);
                continue;
            }
            if ((hr = reader.Next(byte)) != S_OK) {
                return hr;
            }
            if (*byte != '\n') {
                return Fail(324, E_HTTP_MALFORMED);
            }
            if (!reader.Peek(peeked)) {
                return E_HTTP_HEAD_INCOMPLETE;
            }
            if (peeked != ' ' && peeked != '\t') {
                break;
            }
            value.Append('\r');
            value.Append('\n');
        }

        if (name.Is("user-agent")) {
            if ((hr = TakeAgent(flags, kUserAgent, request, 352, 354, value)) != S_OK) {
                return hr;
            }
        } else if (name.Is("server")) {
            if ((hr = TakeAgent(flags, kServer, !request, 367, 369, value)) != S_OK) {
                return hr;
            }
        } else if (name.Is("connection")) {
            if ((flags & kClose) != 0) {
                return Fail(382, E_HTTP_MALFORMED);
            }
            if (IsClose(value)) {
                flags |= kClose;
            }
        } else if (name.Is("content-length")) {
            if ((flags & kContentLength) != 0) {
                return Fail(341, E_HTTP_MALFORMED);
            }
            if (value.length > 49) {
                return Fail(344, E_HTTP_MALFORMED);
            }
            contentLength = kes::ReadDecimalPrefix(value.View());
            flags |= kContentLength;
        } else if (name.Is("content-type")) {
            if ((flags & kContentType) != 0 || !value.Is("application/octet-stream")) {
                return E_HTTP_MALFORMED;
            }
            flags |= kContentType;
        }
    }

    const uint32_t required = kContentType | kContentLength | (request ? kUserAgent : kServer);
    if ((flags & required) != required) {
        return Fail(400, E_HTTP_MALFORMED);
    }
    if (contentLength <= 0) {
        return Fail(401, E_HTTP_MALFORMED);
    }
    if (contentLength > kMaxBodyBytes) {
        return Fail(402, E_HTTP_MALFORMED);
    }
    bodyStart = reader.Position();
    return ContinueBody();
}

HResult CHttpParser::ContinueBody() const {
    if (bodyStart.atEnd()) {
        return E_HTTP_BODY_INCOMPLETE;
    }
    const size_t received = bodyStart.remaining();
    if (received < static_cast<size_t>(contentLength)) {
        return E_HTTP_BODY_INCOMPLETE;
    }
    if (received > static_cast<size_t>(contentLength)) {
        return Fail(407, E_HTTP_MALFORMED);
    }
    return S_OK;
}
