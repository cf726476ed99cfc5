/*
 * Writes the HTTP/1.1 heads that frame a sealed message, and chooses whole canned replies for
 * failed incoming requests. HttpRequest and HttpAnswer append their head to a CNetOut as a fixed
 * series of small writes. The first write that fails logs E_OUTOFMEMORY with a site number and
 * ends the call, leaving in place whatever was already written. Each head closes with an empty
 * line, after which the caller's body follows.
 */
#include "net/HttpHeads.h"

#include "app/BuildVersion.h"
#include "app/Logger.h"
#include "net/NetResultCodes.h"

#include <cstdio>
#include <cstring>

namespace kes {

namespace {

bool Write(CNetOut& out, std::string_view text) {
    return out.write(text.data(), text.size());
}

std::string_view VersionText(char (&buffer)[32]) {
    BuildVersion version{};
    GetBuildVersion(version);
    const int n = std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", version.major, version.minor,
                                version.build, version.revision);
    return {buffer, static_cast<size_t>(n)};
}

std::string_view HostText(char (&buffer)[32], uint32_t address, uint16_t port) {
    uint8_t octets[4];
    std::memcpy(octets, &address, sizeof octets);
    const int n = port == 80 ? std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", octets[0], octets[1],
                                             octets[2], octets[3])
                             : std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d:%d", octets[0], octets[1],
                                             octets[2], octets[3], port);
    return {buffer, static_cast<size_t>(n)};
}

std::string_view DecimalText(char (&buffer)[16], int32_t value) {
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    return {buffer, static_cast<size_t>(n)};
}

// Any failed write is reported as out of memory, whatever CNetOut's reason was.
HResult Fail(const char* operation, int site) {
    LogFailure(operation, site, E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
}

constexpr std::string_view kFound = "HTTP/1.1 302 Found\r\nLocation: https://www.kestrovane.com/\r\n\r\n";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nContent-Type: text/plain\r\n\r\n403 Forbidden";
constexpr std::string_view kServerError = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 25\r\n"
                                          "Content-Type: text/plain\r\n\r\n500 Internal Server Error";
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n400 Bad Request";

} // namespace

HResult HttpRequest(uint16_t port, CNetOut& out, bool throughProxy, int32_t bodyLength, uint32_t address,
                    bool close) {
    static constexpr const char* kOp = "CNetServer::HttpRequest";
    char hostBuffer[32];
    const std::string_view host = HostText(hostBuffer, address, port);
    if (throughProxy) {
        if (!Write(out, "POST http://") || !Write(out, host) || !Write(out, "/ HTTP/1.1\r\nHost: ") ||
            !Write(out, host)) {
            return Fail(kOp, 1242);
        }
    } else if (!Write(out, "POST / HTTP/1.1\r\nHost: ") || !Write(out, host)) {
        return Fail(kOp, 1247);
    }
    if (close ? !Write(out, "\r\nConnection: Close") : !Write(out, "\r\nConnection: Keep-Alive")) {
        return Fail(kOp, close ? 1252 : 1256);
    }
    char lengthBuffer[16];
    char versionBuffer[32];
    // Content-Type, Content-Length and the agent prefix are the headers CHttpParser demands of a
    // request. The closing CRLF pair ends the last line and adds the empty line.
    if (!Write(out, "\r\nContent-Type: application/octet-stream\r\nContent-Length: ") ||
        !Write(out, DecimalText(lengthBuffer, bodyLength)) || !Write(out, "\r\nUser-Agent: Kestrovane/") ||
        !Write(out, VersionText(versionBuffer)) || !Write(out, "\r\n\r\n")) {
        return Fail(kOp, 1264);
    }
    return S_OK;
}

HResult HttpAnswer(CNetOut& out, int32_t bodyLength, bool close) {
    static constexpr const char* kOp = "CNetServer::HttpAnswer";
    char lengthBuffer[16];
    char versionBuffer[32];
    if (!Write(out, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ") ||
        !Write(out, DecimalText(lengthBuffer, bodyLength)) || !Write(out, "\r\nServer: Kestrovane/") ||
        !Write(out, VersionText(versionBuffer)) ||
        !Write(out, "\r\nPragma: no-cache\r\nCache-Control: private, no-cache, proxy-revalidate")) {
        return Fail(kOp, 1284);
    }
    if (close ? !Write(out, "\r\nConnection: Close") : !Write(out, "\r\nConnection: Keep-Alive")) {
        return Fail(kOp, close ? 1288 : 1292);
    }
    if (!Write(out, "\r\n\r\n")) {
        return Fail(kOp, 1294);
    }
    return S_OK;
}

// The Content-Length numbers count the body text after the empty line, e.g. 13 for "403
// Forbidden". Any code without its own case, S_OK included, gets 400.
std::string_view CannedErrorReply(HResult code) {
    switch (code) {
    case E_HTTP_AGENT:
        return kFound;
    case E_ACCESSDENIED:
        return kForbidden;
    case E_HTTP_STATUS:
        return kServerError;
    default:
        return kBadRequest;
    }
}

} // namespace kes
