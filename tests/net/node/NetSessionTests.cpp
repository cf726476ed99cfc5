// The node's session over real connections on loopback, with a fake peer protocol: the peer queues, their
// reports and deadlines, and requests through a proxy.
#include "app/Logger.h"
#include "engine/ports/WorkSubmitter.h"
#include "net/NetCollector.h"
#include "net/NetFindPeers.h"
#include "net/NetMessage.h"
#include "net/NetUsers.h"
#include "net/node/NetSession.h"
#include "net/node/NetStopWait.h"
#include "platform/Text.h"
#include "tests/net/node/NodeLayerSupport.h"
#include "tests/net/node/NodeTestSupport.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
namespace standin = kes::standin;

namespace {

class NetSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogger::SetFolder(kes::Utf8ToUtf16(m_logs.Path()));
        stage.pool = &pool;
    }

    void TearDown() override {
        Detach();
        net.Stop();
        CLogger::Close();
        CLogger::SetFolder(u"");
    }

    // Binds the session to the test's network thread as a started node without a listening port does.
    void Attach(const NetServerConfig& with, bool throughProxy = false,
                const std::array<uint8_t, 4>& proxyAddress = {}) {
        ASSERT_EQ(S_OK, net.Run([&] {
            session.Connections().Attach(net.Io(), with, nullptr);
            if (throughProxy) {
                session.Connections().UseProxy(proxyAddress);
            }
            session.Attach(net.Io(), with);
            return session.Begin();
        }));
    }

    // As a node shuts down: the connections close quietly, then the session forgets its queues.
    void Detach() {
        net.Run([this] {
            session.Connections().CloseAll();
            session.Detach();
            session.Connections().Detach();
            return true;
        });
    }

    HResult SendTo(const std::string& body, const UserRecord& destination, uint32_t requestId, bool report) {
        return net.Run([&] {
            return session.InnerSendRequest(Body(pool, body), destination, requestId, report,
                                            NetExchange::None);
        });
    }

    size_t Connections() {
        return net.Run([this] { return session.Connections().Count(); });
    }

    int CountLogged(const std::string& text) { return ::CountLogged(m_logs.Path(), text); }

    TempFolder m_logs;
    TestNetworkThread net;
    ChunkPool pool{kChunkPoolName};
    CNetUsers users;
    CNetFindPeers findPeers;
    CNetCollector collector;
    NetNodeStatus status;
    CNetStopWait stop;
    RecordingNotify notify;
    FakeStage stage;
    CNetSession session{NetSessionParts{pool, users, findPeers, collector, status, stop}, nullptr, &notify,
                        &stage};
    NetServerConfig config;
};

TEST_F(NetSessionTest, APeerThatClosesReportsItsRequestsDisconnected) {
    Attach(config);
    RawPeer peer;
    ASSERT_EQ(S_OK, SendTo("first", peer.Destination(), 77, true));
    ASSERT_EQ(S_OK, SendTo("second", peer.Destination(), 78, true));
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    EXPECT_EQ("FAKEfirst", std::string(request.body.begin(), request.body.end()));
    EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port), request.headers["host"]);
    shutdown(fd, SHUT_RDWR);
    EXPECT_EQ(1, notify.WaitForResult(77));
    EXPECT_EQ(1, notify.WaitForResult(78));
    // Without a listening port no accept is pending: the closed connection was the only one.
    EXPECT_TRUE(WaitUntil([&] { return Connections() == 0; }));
    EXPECT_EQ(0, stage.failures.load());
}

TEST_F(NetSessionTest, SearchesWhoseConnectionClosesCountAsThePeersBlankAtOnce) {
    Attach(config);
    struct Case {
        const char* what;
        std::string before; // what the peer sends before it closes
    };
    uint32_t search = 500;
    for (const Case& c : {Case{"closes after reading", ""},
                          Case{"closes mid-answer", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nFAKE"}}) {
        RawPeer peer;
        const UserRecord destination = peer.Destination();
        const uint32_t inFlight = search++;
        const uint32_t queued = search++;
        const int told = notify.NewAnswers();
        for (const uint32_t id : {inFlight, queued}) {
            const std::array<uint32_t, 1> asked{destination.id};
            ASSERT_EQ(S_OK, findPeers.Register(id, asked));
            ASSERT_EQ(S_OK, net.Run([&] {
                return session.InnerSendRequest(Body(pool, "find"), destination, id, false,
                                                NetExchange::Find);
            }));
        }
        // The peer reads the first search and closes: the one in flight and the one queued behind it are
        // both heard, without waiting out the exchange's time.
        const int fd = peer.Accept();
        ASSERT_GE(fd, 0) << c.what;
        standin::HttpMessage request;
        ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000)) << c.what;
        ASSERT_TRUE(c.before.empty() || standin::SendText(fd, c.before)) << c.what;
        shutdown(fd, SHUT_RDWR);
        EXPECT_TRUE(WaitUntil([&] { return findPeers.Heard(inFlight) == 1 && findPeers.Heard(queued) == 1; }))
            << c.what;
        EXPECT_TRUE(WaitUntil([&] { return Connections() == 0; })) << c.what;
        // Each search is told once, however many ways its connection ended.
        EXPECT_EQ(told + 2, notify.NewAnswers()) << c.what;
    }
}

TEST_F(NetSessionTest, TenRequestsWaitBehindTheOneInFlightAndTheEleventhIsRefused) {
    Attach(config);
    RawPeer peer;
    ASSERT_EQ(S_OK, SendTo("0", peer.Destination(), 100, true));
    const int fd = peer.Accept();
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    for (uint32_t i = 1; i <= 10; ++i) {
        ASSERT_EQ(S_OK, SendTo(std::to_string(i), peer.Destination(), 100 + i, true));
    }
    EXPECT_EQ(CNetSession::kQueueFull, SendTo("11", peer.Destination(), 111, true));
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

// Counts the searches handed to the worker pool.
class CountingSubmitter final : public IWorkSubmitter {
public:
    bool QueueRequest(std::unique_ptr<WorkItem>& item) override {
        item.reset();
        ++queued;
        return true;
    }
    const std::atomic<bool>& StopFlag() const override { return m_stop; }

    size_t queued = 0;

private:
    std::atomic<bool> m_stop{false};
};

TEST_F(NetSessionTest, OneSenderHasOnlyAFewSearchesInTheWorkerPoolAtOnce) {
    // A search stays queued when its connection goes, and an identity's newer connections close its
    // oldest: without a bound of their own, one identity could fill the pool as fast as it connects.
    CountingSubmitter workers;
    CNetSession searched(NetSessionParts{pool, users, findPeers, collector, status, stop}, &workers, &notify,
                         &stage);
    const std::vector<uint8_t> data(kFindDataSize);
    const size_t allowance = config.maxPerSender;
    for (uint32_t requestId = 1; requestId <= allowance + 2; ++requestId) {
        EXPECT_EQ(S_OK, searched.QueueFind(2000, requestId, data));
    }
    EXPECT_EQ(allowance, workers.queued);
    // Another sender is not held up by it, and each answer makes room for one more.
    EXPECT_EQ(S_OK, searched.QueueFind(3000, 1, data));
    EXPECT_EQ(allowance + 1, workers.queued);
    ChunkChain blank;
    EXPECT_EQ(S_FALSE, searched.AnswerParked(2000, 1, false, blank));
    EXPECT_EQ(S_OK, searched.QueueFind(2000, 10, data));
    EXPECT_EQ(S_OK, searched.QueueFind(2000, 11, data));
    EXPECT_EQ(allowance + 2, workers.queued);
}

TEST_F(NetSessionTest, ARequestAfterTheSessionWasDetachedIsRefused) {
    Attach(config);
    RawPeer peer;
    Detach();
    EXPECT_EQ(E_FAIL, SendTo("late", peer.Destination(), 1, false));
}

TEST_F(NetSessionTest, ThroughAProxyRequestsGoToTheProxy) {
    RawPeer proxy;
    NetServerConfig viaProxy = config;
    viaProxy.proxyPort = proxy.port;
    Attach(viaProxy, true, {127, 0, 0, 1});

    UserRecord elsewhere;
    elsewhere.id = 1234;
    elsewhere.address = {127, 0, 0, 2};
    elsewhere.port = 4321;
    elsewhere.flags = kUserReachable;
    ASSERT_EQ(S_OK, SendTo("hello", elsewhere, 9, true));
    const int fd = proxy.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    ASSERT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
    EXPECT_EQ("POST http://127.0.0.2:4321/ HTTP/1.1", request.firstLine);
    EXPECT_EQ("127.0.0.2:4321", request.headers["host"]);
}

class NetSessionDeadlineTest : public NetSessionTest {
protected:
    void SetUp() override {
        NetSessionTest::SetUp();
        config.exchangeTimeout = 300ms;
        Attach(config);
    }
};

TEST_F(NetSessionDeadlineTest, ASilentPeerFailsItsRequestAndTheNextOneConnectsAnew) {
    RawPeer peer;
    ASSERT_EQ(S_OK, SendTo("hello", peer.Destination(), 5, true));
    ASSERT_GE(peer.Accept(), 0);
    EXPECT_EQ(2, notify.WaitForResult(5));
    EXPECT_EQ(1, stage.failures.load());

    ASSERT_EQ(S_OK, SendTo("again", peer.Destination(), 6, true));
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    standin::HttpMessage request;
    EXPECT_TRUE(standin::ReadHttpMessage(fd, request, 5000));
}

TEST_F(NetSessionDeadlineTest, AnIdleKeptAliveConnectionIsClosedWithoutCountingAFailure) {
    RawPeer peer;
    ASSERT_EQ(S_OK, SendTo("hello", peer.Destination(), 5, true));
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

} // namespace
