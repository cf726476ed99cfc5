// The node's connections on loopback with raw socket clients and servers; the peer protocol is a fake.
#include "app/Logger.h"
#include "net/HttpHeads.h"
#include "net/NetOut.h"
#include "net/NetResultCodes.h"
#include "net/node/NetServer.h"
#include "platform/Text.h"
#include "tests/net/node/NodeTestSupport.h"
#include "tests/net/support/StandInWire.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace standin = kes::standin;

namespace {

class FakeStage final : public INetMessageStage {
public:
    HResult Parse(ChunkIterator body, bool, NetExchange, Outcome& outcome) override {
        std::string bytes(body.remaining(), '\0');
        body.read(bytes.data(), bytes.size());
        {
            std::lock_guard guard(m_lock);
            m_bodies.push_back(bytes);
        }
        if (Failed(parseResult)) {
            return parseResult;
        }
        outcome.senderId = 1000;
        if (queueFind) {
            outcome.findQueued = true;
            outcome.requestId = 7;
        }
        if (replyChunks > 0) {
            CNetOut out(*pool);
            const std::string chunk(MemChunk::kCapacity, 'x');
            for (size_t i = 0; i < replyChunks; ++i) {
                out.write(chunk.data(), chunk.size());
            }
            outcome.reply = out.finish();
        }
        return S_OK;
    }
    HResult BuildHeader(CNetOut& out, uint32_t) override { return out.write("FAKE", 4) ? S_OK : E_FAIL; }
    HResult BuildBlank(ChunkChain& body) override {
        CNetOut out(*pool);
        out.write("blank", 5);
        body = out.finish();
        return S_OK;
    }
    void RegisterFailure(uint32_t) override { ++failures; }

    std::vector<std::string> Bodies() {
        std::lock_guard guard(m_lock);
        return m_bodies;
    }

    ChunkPool* pool = nullptr;
    std::atomic<HResult> parseResult{S_OK};
    std::atomic<size_t> replyChunks{0};
    std::atomic<bool> queueFind{false};
    std::atomic<int> failures{0};

private:
    std::mutex m_lock;
    std::vector<std::string> m_bodies;
};

// Everything the peer sends until it closes (or `timeoutMs` passes); `closed` tells which.
std::string ReadAll(int fd, bool& closed, int timeoutMs = 5000) {
    std::string all;
    closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return all;
        }
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            closed = true;
            return all;
        }
        all.append(buffer, static_cast<size_t>(got));
    }
}

std::string Post(const std::string& body, const std::string& agent = "Kestrovane/1.5.2.970") {
    return standin::RequestHead("127.0.0.1", body.size(), false, agent) + body;
}

// A raw peer on loopback for the node's outgoing connections.
class RawPeer {
public:
    RawPeer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 8);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~RawPeer() {
        for (int fd : accepted) {
            close(fd);
        }
        close(m_fd);
    }
    int Accept(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) {
            return -1;
        }
        const int fd = accept(m_fd, nullptr, nullptr);
        accepted.push_back(fd);
        return fd;
    }
    UserRecord Destination(uint32_t id = 1234) const {
        UserRecord record;
        record.id = id;
        record.address = {127, 0, 0, 1};
        record.port = port;
        record.flags = kUserReachable;
        return record;
    }

    uint16_t port = 0;
    std::vector<int> accepted;

private:
    int m_fd = -1;
};

ChunkChain Body(ChunkPool& pool, const std::string& text) {
    CNetOut out(pool);
    out.write(text.data(), text.size());
    return out.finish();
}

class NetServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogger::SetFolder(kes::Utf8ToUtf16(m_logs.Path()));
        stage.pool = &node.GetChunkPool();
        ASSERT_EQ(S_OK, node.Init());
        config.listenPort = standin::FreeLoopbackPort();
        ASSERT_EQ(S_OK, node.Start(config));
    }

    void TearDown() override {
        node.Shutdown();
        CLogger::Close();
        CLogger::SetFolder(u"");
    }

    int Connect() { return standin::ConnectLoopback(node.GetListeningPort(), 5000); }

    int CountAcceptFailures() { return node.AcceptFailuresForTesting(); }

    int CountLogged(const std::string& text) {
        CLogger::Close();
        const std::vector<std::string> entries = ReadLogEntryTexts(m_logs.Path());
        return static_cast<int>(std::count(entries.begin(), entries.end(), text));
    }

    TempFolder m_logs;
    RecordingNotify notify;
    FakeStage stage;
    CNetServer node{nullptr, &notify, &stage};
    NetServerConfig config;
};

TEST_F(NetServerConnectionTest, RefusedRequestsGetTheirCannedReplyAndTheConnectionCloses) {
    struct Case {
        const char* name;
        std::string request;
        HResult stageResult;
        std::string reply;
    };
    const std::string bad =
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n"
        "400 Bad Request";
    const Case cases[] = {
        {"no content type", "POST / HTTP/1.1\r\nContent-Length: 4\r\nUser-Agent: Kestrovane/1\r\n\r\nabcd",
         S_OK, bad},
        {"an answer on an incoming connection", standin::AnswerHead(4, false) + "abcd", S_OK, bad},
        {"a browser", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n\r\n", S_OK,
         std::string(kes::CannedErrorReply(E_HTTP_AGENT))},
        {"a sender the protocol refuses", Post("body"), E_ACCESSDENIED,
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nContent-Type: text/plain\r\n\r\n403 Forbidden"},
        {"a message the protocol cannot read", Post("body"), E_UNEXPECTED, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage.parseResult = c.stageResult;
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(standin::SendText(fd, c.request));
        bool closed = false;
        EXPECT_EQ(c.reply, ReadAll(fd, closed));
        EXPECT_TRUE(closed);
        close(fd);
    }
    EXPECT_EQ(0u, std::string(kes::CannedErrorReply(E_HTTP_AGENT)).find("HTTP/1.1 302 Found\r\n"));
    // Only the two well-framed requests reached the protocol.
    EXPECT_EQ(2u, stage.Bodies().size());
}

TEST_F(NetServerConnectionTest, AHeadSplitOverManyReadsIsParsedOnceWhole) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = Post("the body");
    for (char c : request) {
        ASSERT_TRUE(standin::SendAll(fd, &c, 1));
        std::this_thread::sleep_for(1ms);
    }
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    EXPECT_EQ(200, answer.status);
    EXPECT_EQ("FAKEblank", std::string(answer.body.begin(), answer.body.end()));
    EXPECT_EQ(std::vector<std::string>{"the body"}, stage.Bodies());
    close(fd);
}

TEST_F(NetServerConnectionTest, AMessageOfMoreThanTwentySegmentsIsNotSent) {
    // The HTTP head and the sealed head take one segment each, the body the rest.
    struct Case {
        size_t bodyChunks;
        bool sent;
    };
    for (const Case c : {Case{18, true}, Case{19, false}}) {
        SCOPED_TRACE(c.bodyChunks);
        stage.replyChunks = c.bodyChunks;
        const int fd = Connect();
        ASSERT_TRUE(standin::SendText(fd, Post("x")));
        standin::HttpMessage answer;
        EXPECT_EQ(c.sent, standin::ReadHttpMessage(fd, answer, 5000));
        if (c.sent) {
            EXPECT_EQ(4 + c.bodyChunks * MemChunk::kCapacity, answer.body.size());
        } else {
            bool closed = false;
            ReadAll(fd, closed);
            EXPECT_TRUE(closed);
        }
        close(fd);
    }
}

TEST_F(NetServerConnectionTest, APeerThatClosesReportsItsRequestsDisconnected) {
    RawPeer peer;
    ASSERT_EQ(S_OK,
              node.SendRequestToForTesting(Body(node.GetChunkPool(), "first"), peer.Destination(), 77, true));
    ASSERT_EQ(S_OK, node.SendRequestToForTesting(Body(node.GetChunkPool(), "second"), peer.Destination(), 78,
                                                 true));
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    EXPECT_EQ("FAKEfirst", std::string(request.body.begin(), request.body.end()));
    EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port), request.headers["host"]);
    shutdown(fd, SHUT_RDWR);
    EXPECT_EQ(1, notify.WaitForResult(77));
    EXPECT_EQ(1, notify.WaitForResult(78));
    EXPECT_TRUE(WaitUntil([&] { return node.ConnectionCountForTesting() == 1; })); // the pending accept
    EXPECT_EQ(0, stage.failures.load());
}

TEST_F(NetServerConnectionTest, CallsFromOtherThreadsReturnWhenTheNodeShutsDownUnderThem) {
    // Each call waits for the network thread; one caught by the shutdown must come back all the same.
    RawPeer peer;
    constexpr int kCallers = 4;
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            HResult hr = S_OK;
            for (uint32_t i = 0; hr != E_FAIL; ++i) {
                hr =
                    node.SendRequestToForTesting(Body(node.GetChunkPool(), "x"),
                                                 peer.Destination(2000 + static_cast<uint32_t>(t)), i, false);
                node.ConnectionCountForTesting();
                ++calls;
            }
            ++finished;
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 4 * kCallers; }));
    node.Shutdown();
    const bool returned = WaitUntil([&] { return finished.load() == kCallers; });
    EXPECT_TRUE(returned);
    for (std::thread& caller : callers) {
        if (returned) {
            caller.join();
        } else {
            caller.detach();
        }
    }
    EXPECT_EQ(E_FAIL,
              node.SendRequestToForTesting(Body(node.GetChunkPool(), "late"), peer.Destination(), 1, false));
}

TEST_F(NetServerConnectionTest, TenRequestsWaitBehindTheOneInFlightAndTheEleventhIsRefused) {
    RawPeer peer;
    ChunkPool& pool = node.GetChunkPool();
    ASSERT_EQ(S_OK, node.SendRequestToForTesting(Body(pool, "0"), peer.Destination(), 100, true));
    const int fd = peer.Accept();
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    for (uint32_t i = 1; i <= 10; ++i) {
        ASSERT_EQ(S_OK, node.SendRequestToForTesting(Body(pool, std::to_string(i)), peer.Destination(),
                                                     100 + i, true));
    }
    EXPECT_EQ(CNetServer::kQueueFull,
              node.SendRequestToForTesting(Body(pool, "11"), peer.Destination(), 111, true));
    // The ten go out one after the other on the same connection as each answer arrives.
    for (int i = 1; i <= 11; ++i) {
        const std::string answer = standin::AnswerHead(2, false) + "ok";
        ASSERT_TRUE(standin::SendText(fd, answer));
        EXPECT_EQ(3, notify.WaitForResult(static_cast<uint32_t>(99 + i)));
        if (i <= 10) {
            ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
            EXPECT_EQ("FAKE" + std::to_string(i), std::string(request.body.begin(), request.body.end()));
        }
    }
    EXPECT_EQ(1u, peer.accepted.size());
    EXPECT_EQ(0, notify.WaitForResult(111, 50ms));
}

TEST_F(NetServerConnectionTest, AFailedAcceptLeavesOneAcceptPending) {
    node.FailNextAcceptForTesting();
    const int first = Connect();
    ASSERT_GE(first, 0);
    bool closed = false;
    ReadAll(first, closed);
    EXPECT_TRUE(closed);
    close(first);
    EXPECT_TRUE(WaitUntil([&] { return node.PendingAcceptsForTesting() == 1; }));

    const int second = Connect();
    ASSERT_TRUE(standin::SendText(second, Post("again")));
    standin::HttpMessage answer;
    EXPECT_TRUE(standin::ReadHttpMessage(second, answer, 5000));
    EXPECT_EQ(200, answer.status);
    EXPECT_EQ(1, node.PendingAcceptsForTesting());
    close(second);
}

TEST_F(NetServerConnectionTest, StartShutdownStartListensAgainOnTheSamePort) {
    const uint16_t port = node.GetListeningPort();
    const int before = Connect();
    ASSERT_TRUE(standin::SendText(before, Post("one")));
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(before, answer, 5000));

    node.Shutdown();
    EXPECT_EQ(NetState::Closed, node.GetState());
    EXPECT_EQ(0u, node.ConnectionCountForTesting());
    bool closed = false;
    ReadAll(before, closed);
    EXPECT_TRUE(closed);
    close(before);
    EXPECT_LT(standin::ConnectLoopback(port, 1000), 0);

    ASSERT_EQ(S_OK, node.Start(config));
    EXPECT_EQ(NetState::Disconnected, node.GetState());
    EXPECT_EQ(port, node.GetListeningPort());
    const int after = Connect();
    ASSERT_TRUE(standin::SendText(after, Post("two")));
    EXPECT_TRUE(standin::ReadHttpMessage(after, answer, 5000));
    EXPECT_EQ(200, answer.status);
    close(after);
}

TEST_F(NetServerConnectionTest, OnlyPortsUpTo65535AreListenedOn) {
    const uint16_t running = node.GetListeningPort();
    for (const int32_t port : {-1, 65536, 100000}) {
        NetServerConfig bad = config;
        bad.listenPort = port;
        EXPECT_EQ(E_INVALIDARG, node.Start(bad)) << port;
        EXPECT_EQ(running, node.GetListeningPort());
    }
    EXPECT_EQ(3, CountLogged("CNetServer::Start:124 failed [-2147024809]"));
    NetServerConfig none = config;
    none.listenPort = 0;
    ASSERT_EQ(S_OK, node.Start(none));
    EXPECT_EQ(0, node.GetListeningPort());
    EXPECT_TRUE(WaitUntil([&] { return node.ConnectionCountForTesting() == 0; }));
    EXPECT_EQ(0, node.PendingAcceptsForTesting());
}

TEST_F(NetServerConnectionTest, APortInUseFailsTheStartAndLeavesNothingOpen) {
    RawPeer holder;
    NetServerConfig taken = config;
    taken.listenPort = holder.port;
    EXPECT_EQ(E_FAIL, node.Start(taken));
    EXPECT_EQ(1, CountLogged("CNetServer::Start:198 failed [-2147467259]"));
    EXPECT_EQ(0, node.GetListeningPort());
    EXPECT_EQ(0u, node.ConnectionCountForTesting());
    ASSERT_EQ(S_OK, node.Start(config));
    const int fd = Connect();
    ASSERT_TRUE(standin::SendText(fd, Post("after")));
    standin::HttpMessage answer;
    EXPECT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    close(fd);
}

TEST_F(NetServerConnectionTest, ThroughAProxyRequestsGoToTheProxyAndNoPortIsAdvertised) {
    RawPeer proxy;
    NetServerConfig viaProxy = config;
    viaProxy.proxyHost = "127.0.0.1";
    viaProxy.proxyPort = proxy.port;
    ASSERT_EQ(S_OK, node.Start(viaProxy));
    EXPECT_EQ(0, node.GetAdvertisedPort());
    EXPECT_EQ(config.listenPort, node.GetListeningPort());

    UserRecord elsewhere;
    elsewhere.id = 1234;
    elsewhere.address = {127, 0, 0, 2};
    elsewhere.port = 4321;
    elsewhere.flags = kUserReachable;
    ASSERT_EQ(S_OK, node.SendRequestToForTesting(Body(node.GetChunkPool(), "hello"), elsewhere, 9, true));
    const int fd = proxy.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    EXPECT_EQ("POST http://127.0.0.2:4321/ HTTP/1.1", request.firstLine);
    EXPECT_EQ("127.0.0.2:4321", request.headers["host"]);
}

TEST_F(NetServerConnectionTest, AProxyThatCannotBeResolvedIsLoggedAndLeftOut) {
    NetServerConfig viaProxy = config;
    // Longer than a host name may be here, so it fails without asking the network.
    viaProxy.proxyHost = std::string(120, 'p');
    viaProxy.proxyPort = 3128;
    EXPECT_EQ(S_OK, node.Start(viaProxy));
    EXPECT_EQ(config.listenPort, node.GetAdvertisedPort());
    EXPECT_EQ(1, CountLogged("Proxy discovery \"" + viaProxy.proxyHost + "\" : 3128 failed"));
}

// A connection that the node has accepted: the live count is one more than before (the pending accept
// stays counted).
int ConnectAccepted(CNetServer& node) {
    const size_t before = node.ConnectionCountForTesting();
    const int fd = standin::ConnectLoopback(node.GetListeningPort(), 5000);
    if (fd < 0 || !WaitUntil([&] { return node.ConnectionCountForTesting() == before + 1; })) {
        return -1;
    }
    return fd;
}

bool Served(int fd, const std::string& body) {
    standin::HttpMessage answer;
    return standin::SendText(fd, Post(body)) && standin::ReadHttpMessage(fd, answer, 5000) &&
           answer.status == 200;
}

TEST_F(NetServerConnectionTest, RunningOutOfDescriptorsBacksOffLogsOnceAndServesTheWaitingPeer) {
    LogText("the log file is open before descriptors run out");
    const int waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(waiting, 0);
    std::vector<int> filler;
    for (int fd = dup(waiting); fd >= 0; fd = dup(waiting)) {
        filler.push_back(fd);
    }
    ASSERT_EQ(EMFILE, errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(node.GetListeningPort());
    const int connected = connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Every accept fails while the peer waits in the queue; a few tries must have been made.
    const bool retried = WaitUntil([&] { return CountAcceptFailures() >= 4; });
    for (int fd : filler) {
        close(fd);
    }
    ASSERT_EQ(0, connected);
    ASSERT_TRUE(retried);
    EXPECT_TRUE(Served(waiting, "after"));
    close(waiting);
    EXPECT_EQ(1, CountLogged("System error [24]: Too many open files"));
    EXPECT_EQ(1, CountLogged("General system error"));
    CLogger::Close();
    const std::vector<std::string> entries = ReadLogEntryTexts(m_logs.Path());
    EXPECT_EQ(1, std::count_if(entries.begin(), entries.end(), [](const std::string& e) {
                  return e.rfind("Accepting connections again after ", 0) == 0;
              }));
}

TEST_F(NetServerConnectionTest, AtTheCapTheOldestUnknownConnectionMakesRoom) {
    NetServerConfig capped = config;
    capped.maxIncoming = 3;
    ASSERT_EQ(S_OK, node.Start(capped));
    ASSERT_TRUE(WaitUntil([&] { return node.PendingAcceptsForTesting() == 1; }));
    const int known = ConnectAccepted(node);
    ASSERT_TRUE(Served(known, "hello")); // its sender is known from now on
    const int oldest = ConnectAccepted(node);
    const int older = ConnectAccepted(node);
    ASSERT_GE(older, 0);
    const int newest = standin::ConnectLoopback(node.GetListeningPort(), 5000);
    bool closed = false;
    ReadAll(oldest, closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Served(newest, "late"));
    EXPECT_TRUE(Served(known, "again"));
    EXPECT_TRUE(Served(older, "still here"));
    for (int fd : {known, oldest, older, newest}) {
        close(fd);
    }
}

TEST_F(NetServerConnectionTest, BytesHeldForUnknownSendersAreBoundedLargestFirst) {
    NetServerConfig bounded = config;
    bounded.maxHeldBytes = 16 * sizeof(MemChunk);
    ASSERT_EQ(S_OK, node.Start(bounded));
    ASSERT_TRUE(WaitUntil([&] { return node.PendingAcceptsForTesting() == 1; }));
    // Ten chunks of a body that never ends, then a whole message of ten chunks on a newer connection.
    const int hoarder = ConnectAccepted(node);
    const std::string partial = standin::RequestHead("127.0.0.1", 200000, false) + std::string(40000, 'h');
    ASSERT_TRUE(standin::SendText(hoarder, partial));
    const int peer = ConnectAccepted(node);
    ASSERT_TRUE(Served(peer, std::string(40000, 'p')));
    bool closed = false;
    ReadAll(hoarder, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(1u, stage.Bodies().size());
    close(hoarder);
    close(peer);
}

TEST(NetRatingTest, LeansTowardsTheNodeThatAnswersMoreAndNeverPassesTen) {
    struct Case {
        uint32_t received;
        uint32_t sent;
        float rating;
    };
    for (const Case c : {Case{0, 0, 0.0f}, Case{7, 7, 0.0f}, Case{200, 0, 5.0f}, Case{0, 200, -5.0f},
                         Case{100, 300, -5.0f}}) {
        EXPECT_NEAR(c.rating, ComputeRating(c.received, c.sent), 1e-4f) << c.received << " " << c.sent;
    }
    // In 32-bit floats the far ends round to the bounds themselves.
    EXPECT_LE(ComputeRating(4000000000u, 0), 10.0f);
    EXPECT_GE(ComputeRating(0, 4000000000u), -10.0f);
}

class NetServerDeadlineTest : public NetServerConnectionTest {
protected:
    void SetUp() override {
        CLogger::SetFolder(kes::Utf8ToUtf16(m_logs.Path()));
        config.exchangeTimeout = 300ms;
        stage.pool = &node.GetChunkPool();
        ASSERT_EQ(S_OK, node.Init());
        config.listenPort = standin::FreeLoopbackPort();
        ASSERT_EQ(S_OK, node.Start(config));
    }
};

TEST_F(NetServerDeadlineTest, AnIdleIncomingConnectionIsClosed) {
    const int fd = Connect();
    bool closed = false;
    EXPECT_EQ("", ReadAll(fd, closed));
    EXPECT_TRUE(closed);
    close(fd);
}

TEST_F(NetServerDeadlineTest, ASilentPeerFailsItsRequestAndTheNextOneConnectsAnew) {
    RawPeer peer;
    ASSERT_EQ(S_OK,
              node.SendRequestToForTesting(Body(node.GetChunkPool(), "hello"), peer.Destination(), 5, true));
    ASSERT_GE(peer.Accept(), 0);
    EXPECT_EQ(2, notify.WaitForResult(5));
    EXPECT_EQ(1, stage.failures.load());

    ASSERT_EQ(S_OK,
              node.SendRequestToForTesting(Body(node.GetChunkPool(), "again"), peer.Destination(), 6, true));
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    EXPECT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
}

TEST_F(NetServerDeadlineTest, AnIdleKeptAliveConnectionIsClosedWithoutCountingAFailure) {
    RawPeer peer;
    ASSERT_EQ(S_OK,
              node.SendRequestToForTesting(Body(node.GetChunkPool(), "hello"), peer.Destination(), 5, true));
    const int fd = peer.Accept();
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    ASSERT_TRUE(standin::SendText(fd, standin::AnswerHead(2, false) + "ok"));
    EXPECT_EQ(3, notify.WaitForResult(5));
    bool closed = false;
    ReadAll(fd, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(0, stage.failures.load());
    EXPECT_EQ(0, CountLogged("Connection timed out"));
}

TEST_F(NetServerDeadlineTest, AParkedSearchIsAnsweredWithABlankInTime) {
    stage.queueFind = true;
    const int fd = Connect();
    ASSERT_TRUE(standin::SendText(fd, Post("find")));
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    EXPECT_EQ("FAKEblank", std::string(answer.body.begin(), answer.body.end()));
    close(fd);
}

} // namespace
