// The node's connections on loopback with raw socket clients and servers; the peer protocol is a fake.
#include "app/Logger.h"
#include "net/HttpHeads.h"
#include "net/NetMessage.h"
#include "net/NetOut.h"
#include "net/NetResultCodes.h"
#include "net/node/NetServer.h"
#include "platform/Text.h"
#include "tests/net/node/NodeLayerSupport.h"
#include "tests/net/node/NodeTestSupport.h"
#include "tests/net/support/StandInWire.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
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

// Tests the node's server on loopback: the fixture starts a CNetServer on a free port with a
// recording notify and a FakeStage, and each test talks to it over raw sockets. Setup order
// matters: the log folder is set first so that Init and Start log into m_logs, and the stage is
// given the node's chunk pool before Init because it builds its replies and blanks from it. Tests
// then check canned replies, connection closing, message size limits, restarts, port and proxy
// handling, cross-thread calls, lock-free notification, rating bounds and exchange deadlines.
// TearDown shuts the node down before closing the log, so the node's last entries are written.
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

    // CountLogged closes the log before reading it, and it counts only entries that equal `text`
    // whole.
    int CountLogged(const std::string& text) { return ::CountLogged(m_logs.Path(), text); }

    TempFolder m_logs;
    RecordingNotify notify;
    FakeStage stage;
    // Declared after notify and stage, so the node is destroyed before the objects it was given.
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
    // The length 15 is that of "400 Bad Request"; the 403 reply below declares 13, the length of
    // "403 Forbidden".
    const std::string bad =
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n"
        "400 Bad Request";
    // The first three requests are refused before the protocol sees them: a missing content type,
    // an answer head sent to an incoming connection, and a browser agent. The last two reach the
    // stage, which then fails them with the result set for the case.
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
        // Set before connecting, so the node's thread already reads this case's result when it
        // parses the body.
        stage.parseResult = c.stageResult;
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(standin::SendText(fd, c.request));
        bool closed = false;
        // ReadAll reads until the node closes, so any extra bytes after the canned reply would
        // make the comparison fail.
        EXPECT_EQ(c.reply, ReadAll(fd, closed));
        EXPECT_TRUE(closed);
        close(fd);
    }
    EXPECT_EQ(0u, std::string(kes::CannedErrorReply(E_HTTP_AGENT)).find("HTTP/1.1 302 Found\r\n"));
    // Only the two well-framed requests reached the protocol.
    EXPECT_EQ(2u, stage.Bodies().size());
}

// Checks that a head arriving in many small pieces is parsed once and whole.
TEST_F(NetServerConnectionTest, AHeadSplitOverManyReadsIsParsedOnceWhole) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const int one = 1;
    // With Nagle off and a 1ms pause per byte, the request reaches the node as many separate
    // one-byte reads rather than being coalesced.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = Post("the body");
    for (char c : request) {
        ASSERT_TRUE(standin::SendAll(fd, &c, 1));
        std::this_thread::sleep_for(1ms);
    }
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    EXPECT_EQ(200, answer.status);
    // The stage gives no reply here, so the answer is its header "FAKE" followed by its blank
    // "blank".
    EXPECT_EQ("FAKEblank", std::string(answer.body.begin(), answer.body.end()));
    // Exactly one body proves the head was parsed once, not once per read.
    EXPECT_EQ(std::vector<std::string>{"the body"}, stage.Bodies());
    close(fd);
}

TEST_F(NetServerConnectionTest, AMessageOfMoreThanTwentySegmentsIsNotSent) {
    // The HTTP head and the sealed head take one segment each, the body the rest.
    struct Case {
        size_t bodyChunks;
        bool sent;
    };
    // With the two heads, 18 body chunks make 20 segments and are sent; 19 make 21 and are not.
    for (const Case c : {Case{18, true}, Case{19, false}}) {
        SCOPED_TRACE(c.bodyChunks);
        stage.replyChunks = c.bodyChunks;
        const int fd = Connect();
        ASSERT_TRUE(standin::SendText(fd, Post("x")));
        standin::HttpMessage answer;
        EXPECT_EQ(c.sent, standin::ReadHttpMessage(fd, answer, 5000));
        if (c.sent) {
            // For example, with 18 chunks the body is 4 header bytes plus 18 full chunks of
            // kCapacity bytes.
            EXPECT_EQ(4 + c.bodyChunks * MemChunk::kCapacity, answer.body.size());
        } else {
            // An oversized reply is never sent; the node closes the connection instead.
            bool closed = false;
            ReadAll(fd, closed);
            EXPECT_TRUE(closed);
        }
        close(fd);
    }
}

TEST_F(NetServerConnectionTest, CallsFromOtherThreadsReturnWhenTheNodeShutsDownUnderThem) {
    // Each call waits for the network thread; one caught by the shutdown must come back all the same.
    constexpr int kCallers = 4;
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    std::atomic<bool> down{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        // Each caller uses its own sender, 2000 + t, and a growing request id, so the calls never
        // pile onto one sender.
        callers.emplace_back([&, t] {
            for (int32_t i = 0; !down; ++i) {
                // A blank for a search that nobody parked, and a stop that a node not working refuses.
                node.SendAnswer(nullptr, nullptr, nullptr, 2000 + t, i);
                node.RequestStop();
                ++calls;
            }
            ++finished;
        });
    }
    // Waits for an average of four calls per caller, so the callers are running when Shutdown
    // lands in the middle of their calls.
    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 4 * kCallers; }));
    node.Shutdown();
    // Raised only after Shutdown returns, so calls keep arriving throughout the shutdown.
    down = true;
    const bool returned = WaitUntil([&] { return finished.load() == kCallers; });
    EXPECT_TRUE(returned);
    for (std::thread& caller : callers) {
        if (returned) {
            caller.join();
        } else {
            // A caller still stuck is detached so that the test ends with the failure above
            // instead of hanging in join.
            caller.detach();
        }
    }
}

TEST_F(NetServerConnectionTest, StartShutdownStartListensAgainOnTheSamePort) {
    const uint16_t port = node.GetListeningPort();
    const int before = Connect();
    ASSERT_TRUE(standin::SendText(before, Post("one")));
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(before, answer, 5000));

    node.Shutdown();
    // After Shutdown the state is Closed, the open connection is closed by the node, and the port
    // refuses new connections.
    EXPECT_EQ(NetState::Closed, node.GetState());
    bool closed = false;
    ReadAll(before, closed);
    EXPECT_TRUE(closed);
    close(before);
    EXPECT_LT(standin::ConnectLoopback(port, 1000), 0);

    // The same config is reused, so a second Start listens again on the port the first one used.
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
    // Each value lies outside the range of a 16-bit port; every rejection leaves the running
    // listener as it was.
    for (const int32_t port : {-1, 65536, 100000}) {
        NetServerConfig bad = config;
        bad.listenPort = port;
        EXPECT_EQ(E_INVALIDARG, node.Start(bad)) << port;
        EXPECT_EQ(running, node.GetListeningPort());
    }
    // One log entry per rejected port; the bracketed value is E_INVALIDARG written as a signed
    // decimal.
    EXPECT_EQ(3, CountLogged("CNetServer::Start:124 failed [-2147024809]"));
    NetServerConfig none = config;
    none.listenPort = 0;
    // Port 0 is accepted as not listening at all, and the earlier listener is closed: its port now
    // refuses connections.
    ASSERT_EQ(S_OK, node.Start(none));
    EXPECT_EQ(0, node.GetListeningPort());
    EXPECT_LT(standin::ConnectLoopback(static_cast<uint16_t>(config.listenPort), 1000), 0);
}

TEST_F(NetServerConnectionTest, APortInUseFailsTheStartAndLeavesNothingOpen) {
    // The RawPeer keeps its port bound and listening, so the node cannot bind to it.
    RawPeer holder;
    NetServerConfig taken = config;
    taken.listenPort = holder.port;
    EXPECT_EQ(E_FAIL, node.Start(taken));
    // The bracketed value is E_FAIL written as a signed decimal, matching the result returned
    // above.
    EXPECT_EQ(1, CountLogged("CNetServer::Start:198 failed [-2147467259]"));
    EXPECT_EQ(0, node.GetListeningPort());
    // Nothing is left that looks started: a call from another thread is not posted to a thread that never
    // runs, and comes back at once.
    std::future<HResult> call = std::async(std::launch::async, [&] { return node.RequestStop(); });
    ASSERT_EQ(std::future_status::ready, call.wait_for(5s));
    EXPECT_EQ(E_FAIL, call.get());
    // The failed Start does not prevent a later Start on a free port from serving requests.
    ASSERT_EQ(S_OK, node.Start(config));
    const int fd = Connect();
    ASSERT_TRUE(standin::SendText(fd, Post("after")));
    standin::HttpMessage answer;
    EXPECT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    close(fd);
}

TEST_F(NetServerConnectionTest, BehindAProxyThatResolvesNoPortIsAdvertised) {
    // Where the requests then go is the session's test.
    RawPeer proxy;
    NetServerConfig viaProxy = config;
    viaProxy.proxyHost = "127.0.0.1";
    viaProxy.proxyPort = proxy.port;
    ASSERT_EQ(S_OK, node.Start(viaProxy));
    // With a proxy set, the advertised port is 0 while the node still listens on its own port.
    EXPECT_EQ(0, node.GetAdvertisedPort());
    EXPECT_EQ(config.listenPort, node.GetListeningPort());
}

TEST_F(NetServerConnectionTest, AProxyThatCannotBeResolvedIsLoggedAndLeftOut) {
    NetServerConfig viaProxy = config;
    // Longer than a host name may be here, so it fails without asking the network.
    viaProxy.proxyHost = std::string(120, 'p');
    viaProxy.proxyPort = 3128;
    EXPECT_EQ(S_OK, node.Start(viaProxy));
    // The proxy is dropped and Start still succeeds, so the node advertises its listening port as
    // usual.
    EXPECT_EQ(config.listenPort, node.GetAdvertisedPort());
    EXPECT_EQ(1, CountLogged("Proxy discovery \"" + viaProxy.proxyHost + "\" : 3128 failed"));
}

TEST_F(NetServerConnectionTest, AnswersWhoseAskerHasGoneAreSummarisedAsTheAskersTraffic) {
    // The worker pool answers searches on threads of its own; an asker that hangs up before the answer
    // and cannot be reached makes one failure per search, which must not flood the log.
    const std::u16string text = u"song";
    for (int32_t requestId = 1; requestId <= 5; ++requestId) {
        // Sender 4242 has no connection, so each of the five answers fails.
        EXPECT_TRUE(Failed(node.SendAnswer(&text, &text, &text, 4242, requestId)));
    }
    // The node is shut down and the log closed first, so that the whole log is in the file when it
    // is read.
    node.Shutdown();
    CLogger::Close();
    const std::vector<std::string> entries = ReadLogEntryTexts(m_logs.Path());
    // Counts entries that begin with `start`, since the summary entry carries more text after its
    // prefix.
    const auto count = [&](const std::string& start) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& e) { return e.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(1, count("CNetServer::SendAnswer:813 failed"));
    // Five failures are logged as one entry plus one summary of the other four.
    EXPECT_EQ(1, count("repeated 4 times: CNetServer::SendAnswer:813 failed"));
}

// Tells whether the node's run lock was free when a state change was notified on the test's own thread: a
// call from another thread that takes that lock must then get through.
class LockProbeNotify final : public INetNotify {
public:
    // Probes only on the thread that built this object, and only while `node` is set. A
    // RequestStop on another thread that is not ready within 2s is counted as blocked by the run
    // lock.
    void NetStateChanged(bool) override {
        if (std::this_thread::get_id() != m_caller || node == nullptr) {
            return;
        }
        ++probed;
        std::future<HResult> call = std::async(std::launch::async, [this] { return node->RequestStop(); });
        if (call.wait_for(2s) != std::future_status::ready) {
            ++underLock;
        }
        // Waited for when the test ends, by which time the lock is free.
        m_calls.push_back(std::move(call));
    }
    void NetRequestDone(uint32_t, NetRequestResult) override {}
    void NetProtocolChanged() override {}

    void WaitForCalls() {
        for (std::future<HResult>& call : m_calls) {
            call.wait();
        }
    }

    CNetServer* node = nullptr;
    int probed = 0;
    int underLock = 0;

private:
    // Captured when the probe is constructed, which is the test's own thread.
    std::thread::id m_caller = std::this_thread::get_id();
    std::vector<std::future<HResult>> m_calls;
};

// Each case must trigger at least one state notification on the test thread, and no probe may find
// the run lock taken.
TEST(NetServerNotifyTest, TheInterfaceIsNeverToldWhileTheNodeHoldsItsRunLock) {
    TempFolder logs;
    CLogger::SetFolder(kes::Utf8ToUtf16(logs.Path()));
    LockProbeNotify probe;
    FakeStage stage;
    {
        // Scoped so that the node is destroyed before the log is closed.
        CNetServer node(nullptr, &probe, &stage);
        stage.pool = &node.GetChunkPool();
        ASSERT_EQ(S_OK, node.Init());
        probe.node = &node;
        RawPeer holder;
        NetServerConfig config;
        struct Case {
            const char* name;
            std::function<void()> call;
        };
        const Case cases[] = {
            {"start",
             [&] {
                 config.listenPort = standin::FreeLoopbackPort();
                 EXPECT_EQ(S_OK, node.Start(config));
             }},
            {"a port in use",
             [&] {
                 config.listenPort = holder.port;
                 EXPECT_EQ(E_FAIL, node.Start(config));
             }},
            {"a search while the node is down",
             [&] {
                 node.Shutdown();
                 EXPECT_EQ(E_FAIL, node.RequestFind(u"song", std::vector<uint8_t>(kFindDataSize)));
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const int probedBefore = probe.probed;
            const int underLockBefore = probe.underLock;
            c.call();
            EXPECT_GT(probe.probed, probedBefore);
            EXPECT_EQ(underLockBefore, probe.underLock);
        }
        // The probes' calls use the node, so they are waited for before the node goes out of
        // scope.
        probe.WaitForCalls();
        probe.node = nullptr;
    }
    CLogger::Close();
    CLogger::SetFolder(u"");
}

TEST(NetRatingTest, LeansTowardsTheNodeThatAnswersMoreAndNeverPassesTen) {
    struct Case {
        uint32_t received;
        uint32_t sent;
        float rating;
    };
    // Equal counts give 0; 200 received against none gives 5, the reverse gives -5, and 100
    // received against 300 sent also gives -5.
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
    // Repeats the base SetUp rather than calling it, because the timeout has to be in the config
    // before Start.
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
    // Nothing is sent, so the node closes the connection once the 300ms timeout passes, well
    // within ReadAll's 5s.
    EXPECT_EQ("", ReadAll(fd, closed));
    EXPECT_TRUE(closed);
    close(fd);
}

TEST_F(NetServerDeadlineTest, AParkedSearchIsAnsweredWithABlankInTime) {
    // Every message is parked as a search nobody answers, so the reply can only come from the
    // node's blank when the deadline passes.
    stage.queueFind = true;
    const int fd = Connect();
    ASSERT_TRUE(standin::SendText(fd, Post("find")));
    standin::HttpMessage answer;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, answer, 5000));
    EXPECT_EQ("FAKEblank", std::string(answer.body.begin(), answer.body.end()));
    close(fd);
}

} // namespace
