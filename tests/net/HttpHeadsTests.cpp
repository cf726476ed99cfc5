/*
 * Checks the HTTP heads the program writes and the canned error replies it sends. Written runs a
 * head writer on a fresh CNetOut and returns the finished chain's bytes, so each head is compared
 * byte for byte. The written heads are then fed back through CHttpParser to confirm they parse
 * with the expected flags and body position. A pool with no blocks allowed makes every write fail,
 * and each failing step leaves its own log entry.
 */
#include "net/HttpHeads.h"
#include "net/HttpParser.h"
#include "tests/net/support/NetTestSupport.h"

#include <arpa/inet.h>

namespace {

class HttpHeadsTest : public NetTest {
protected:
    // Expects S_OK from the writer; on any other code the returned bytes are what was written
    // before the failure.
    std::string Written(const std::function<HResult(CNetOut&)>& write) {
        CNetOut out(m_pool);
        EXPECT_EQ(write(out), S_OK);
        return ChainBytes(out.finish().begin());
    }
};

uint32_t Address(const char* text) {
    in_addr address{};
    // inet_pton's result is not checked, so text it cannot parse gives address 0.
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST_F(HttpHeadsTest, RequestAndAnswerHeadsByteForByte) {
    const struct {
        uint16_t port;
        bool proxy;
        bool close;
        int32_t length;
        std::string head;
    } requests[] = {
        {9699, false, false, 180,
         "POST / HTTP/1.1\r\nHost: 10.1.2.3:9699\r\nConnection: Keep-Alive\r\n"
         "Content-Type: application/octet-stream\r\nContent-Length: 180\r\n"
         "User-Agent: Kestrovane/1.5.2.970\r\n\r\n"},
        {80, false, true, 7,
         "POST / HTTP/1.1\r\nHost: 10.1.2.3\r\nConnection: Close\r\n"
         "Content-Type: application/octet-stream\r\nContent-Length: 7\r\n"
         "User-Agent: Kestrovane/1.5.2.970\r\n\r\n"},
        {9699, true, false, 180,
         "POST http://10.1.2.3:9699/ HTTP/1.1\r\nHost: 10.1.2.3:9699\r\nConnection: Keep-Alive\r\n"
         "Content-Type: application/octet-stream\r\nContent-Length: 180\r\n"
         "User-Agent: Kestrovane/1.5.2.970\r\n\r\n"},
        {80, true, true, 3807,
         "POST http://10.1.2.3/ HTTP/1.1\r\nHost: 10.1.2.3\r\nConnection: Close\r\n"
         "Content-Type: application/octet-stream\r\nContent-Length: 3807\r\n"
         "User-Agent: Kestrovane/1.5.2.970\r\n\r\n"},
    };
    for (const auto& r : requests) {
        EXPECT_EQ(Written([&](CNetOut& out) {
                      return kes::HttpRequest(r.port, out, r.proxy, r.length, Address("10.1.2.3"), r.close);
                  }),
                  r.head);
    }

    // The answer head has a fixed header order and only the length and close flag vary.
    EXPECT_EQ(Written([](CNetOut& out) { return kes::HttpAnswer(out, 52, false); }),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 52\r\n"
              "Server: Kestrovane/1.5.2.970\r\nPragma: no-cache\r\n"
              "Cache-Control: private, no-cache, proxy-revalidate\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(Written([](CNetOut& out) { return kes::HttpAnswer(out, 1, true); }),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1\r\n"
              "Server: Kestrovane/1.5.2.970\r\nPragma: no-cache\r\n"
              "Cache-Control: private, no-cache, proxy-revalidate\r\nConnection: Close\r\n\r\n");
}

TEST_F(HttpHeadsTest, WrittenHeadsParse) {
    const std::string body = "0123456789";
    const struct {
        bool request;
        bool close;
        uint32_t flags;
    } cases[] = {
        {true, false,
         CHttpParser::kRequest | CHttpParser::kContentType | CHttpParser::kContentLength |
             CHttpParser::kUserAgent},
        {false, true,
         CHttpParser::kContentType | CHttpParser::kContentLength | CHttpParser::kServer |
             CHttpParser::kClose},
    };
    for (const auto& c : cases) {
        const std::string head = Written([&](CNetOut& out) {
            return c.request ? kes::HttpRequest(9699, out, false, 10, Address("127.0.0.1"), c.close)
                             : kes::HttpAnswer(out, 10, c.close);
        });
        // The body lies in its own chunk, so bodyStart must move past the end of the head chunk
        // into the next one.
        ChunkChain chain = MakeChain(m_pool, {head, body});
        CHttpParser parser;
        EXPECT_EQ(parser.Parse(chain.begin()), S_OK);
        EXPECT_EQ(parser.flags, c.flags);
        EXPECT_EQ(ChainBytes(parser.bodyStart), body);
    }
}

TEST_F(HttpHeadsTest, FailedWritesReportTheirStep) {
    // A block limit of 0 means no chunk can be allocated, so the first byte of every head fails to
    // write.
    m_pool.core().SetBlockLimitForTesting(0);
    CNetOut out(m_pool);
    // The proxy and direct requests fail at different sites, as the two HttpRequest entries show.
    EXPECT_EQ(kes::HttpRequest(80, out, true, 1, 0, false), E_OUTOFMEMORY);
    EXPECT_EQ(kes::HttpRequest(80, out, false, 1, 0, false), E_OUTOFMEMORY);
    EXPECT_EQ(kes::HttpAnswer(out, 1, false), E_OUTOFMEMORY);
    EXPECT_TRUE(Logged("CNetServer::HttpRequest:1242 failed [-2147024882]"));
    EXPECT_TRUE(Logged("CNetServer::HttpRequest:1247 failed [-2147024882]"));
    EXPECT_TRUE(Logged("CNetServer::HttpAnswer:1284 failed [-2147024882]"));
}

TEST(CannedReplyTest, RepliesByteForByte) {
    const struct {
        HResult code;
        std::string reply;
    } cases[] = {
        {E_HTTP_AGENT, "HTTP/1.1 302 Found\r\nLocation: https://www.kestrovane.com/\r\n\r\n"},
        {E_ACCESSDENIED,
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nContent-Type: text/plain\r\n\r\n403 Forbidden"},
        {E_HTTP_STATUS, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 25\r\nContent-Type: text/plain"
                        "\r\n\r\n500 Internal Server Error"},
        {E_HTTP_MALFORMED,
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n400 Bad Request"},
        {E_UNEXPECTED,
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n400 Bad Request"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kes::CannedErrorReply(c.code), c.reply);
    }
    // The sizes pin the whole reply; for 403 that is 24 + 20 + 26 + 2 bytes of head plus the
    // 13-byte body that Content-Length names.
    EXPECT_EQ(kes::CannedErrorReply(E_ACCESSDENIED).size(), 85u);
    EXPECT_EQ(kes::CannedErrorReply(E_HTTP_STATUS).size(), 109u);
    EXPECT_EQ(kes::CannedErrorReply(E_HTTP_MALFORMED).size(), 89u);
}

} // namespace
