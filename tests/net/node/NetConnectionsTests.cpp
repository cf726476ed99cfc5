// The node's connection layer on loopback, under a fake session: accepting with its backoff, its cap in
// all and per sender, the bound on bytes held by incoming connections, and closing.
#include "app/Logger.h"
#include "net/node/NetConnections.h"
#include "platform/Text.h"
#include "tests/net/node/NodeLayerSupport.h"
#include "tests/net/node/NodeTestSupport.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

namespace standin = kes::standin;

namespace {

// The session above the connections in miniature: a whole message goes to the protocol, makes its sender
// known and is answered with a blank, or parked when it is a search; a malformed one gets its canned reply.
class FakeSession final : public INetConnectionEvents {
public:
    explicit FakeSession(INetMessageStage& stage) : m_stage(stage) {}

    void OnMessage(const NetConnectionPtr& connection, HResult framing) override {
        INetMessageStage::Outcome outcome;
        HResult hr = framing;
        if (Succeeded(hr)) {
            hr = m_stage.Parse(connection->http.bodyStart, connection->Incoming(), connection->exchange,
                               outcome);
        }
        connection->chain.reset();
        if (Failed(hr)) {
            connections->CloseOnFailure(connections->SendError(hr, connection), connection, "FakeSession", 1);
            return;
        }
        connection->userId = outcome.senderId;
        if (outcome.findQueued) {
            connection->parked = true;
            connection->operation = NetConnection::Operation::None;
            return;
        }
        if (!connections->CloseOnFailure(m_stage.BuildBlank(connection->chain), connection, "FakeSession",
                                         2)) {
            connections->CloseOnFailure(connections->Send(connection), connection, "FakeSession", 3);
        }
    }
    void OnConnected(const NetConnectionPtr&) override {}
    void OnParkedTimeout(const NetConnectionPtr&) override {}
    void OnDisconnecting(NetConnection&) override {}
    void OnClosing(NetConnection&, int) override {}
    void OnClosed(const NetConnectionPtr&, int) override {}

    CNetConnections* connections = nullptr;

private:
    INetMessageStage& m_stage;
};

class NetConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogger::SetFolder(kes::Utf8ToUtf16(m_logs.Path()));
        stage.pool = &pool;
        session.connections = &connections;
    }

    void TearDown() override {
        net.Run([this] {
            connections.CloseAll();
            connections.Detach();
            return true;
        });
        net.Stop();
        CLogger::Close();
        CLogger::SetFolder(u"");
    }

    // Listens on a free loopback port with `with` and keeps one accept pending.
    void Listen(const NetServerConfig& with) {
        ASSERT_EQ(S_OK, net.Run([&] {
            auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(
                net.Io(), asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
            m_port = acceptor->local_endpoint().port();
            connections.Attach(net.Io(), with, std::move(acceptor));
            return connections.CreateAccept();
        }));
    }

    int Connect() { return standin::ConnectLoopback(m_port, 5000); }
    int ConnectFrom(const char* source) { return standin::ConnectLoopbackFrom(source, m_port, 5000); }

    size_t Count() {
        return net.Run([this] { return connections.Count(); });
    }

    int PendingAccepts() {
        return net.Run([this] { return connections.PendingAccepts(); });
    }

    // A connection that the layer has accepted: the live count is one more than before (the pending
    // accept stays counted).
    int ConnectAccepted(const char* source = nullptr) {
        const size_t before = Count();
        const int fd = ConnectFrom(source);
        if (fd < 0 || !WaitUntil([&] { return Count() == before + 1; })) {
            return -1;
        }
        return fd;
    }

    size_t HeldBytes() {
        return net.Run([this] { return connections.HeldBytes(); });
    }

    static bool ClosedByTheNode(int fd) {
        bool closed = false;
        ReadAll(fd, closed);
        return closed;
    }

    int CountLogged(const std::string& text) { return ::CountLogged(m_logs.Path(), text); }

    TempFolder m_logs;
    TestNetworkThread net;
    ChunkPool pool{kChunkPoolName};
    FakeStage stage;
    FakeSession session{stage};
    CNetConnections connections{pool, stage, session};
    NetServerConfig config;
    uint16_t m_port = 0;
};

TEST_F(NetConnectionsTest, AFailedAcceptLeavesOneAcceptPending) {
    Listen(config);
    net.Run([this] {
        connections.FailNextAccept();
        return true;
    });
    const int first = Connect();
    ASSERT_GE(first, 0);
    bool closed = false;
    ReadAll(first, closed);
    EXPECT_TRUE(closed);
    close(first);
    EXPECT_TRUE(WaitUntil([&] { return PendingAccepts() == 1; }));

    const int second = Connect();
    ASSERT_TRUE(standin::SendText(second, Post("again")));
    standin::HttpMessage answer;
    EXPECT_TRUE(standin::ReadHttpMessage(second, answer, 5000));
    EXPECT_EQ(200, answer.status);
    EXPECT_EQ(1, PendingAccepts());
    close(second);
}

TEST_F(NetConnectionsTest, WithoutAListeningSocketNothingIsAccepted) {
    EXPECT_EQ(S_OK, net.Run([this] {
        connections.Attach(net.Io(), config, nullptr);
        return connections.CreateAccept();
    }));
    EXPECT_EQ(0u, Count());
    EXPECT_EQ(0, PendingAccepts());
}

TEST_F(NetConnectionsTest, ClosingAllLeavesNoConnectionAndThePeersSeeIt) {
    Listen(config);
    const int fd = ConnectAccepted();
    ASSERT_TRUE(Served(fd, "one"));
    net.Run([this] {
        connections.CloseAll();
        return true;
    });
    EXPECT_EQ(0u, Count());
    bool closed = false;
    ReadAll(fd, closed);
    EXPECT_TRUE(closed);
    close(fd);
}

TEST_F(NetConnectionsTest, RunningOutOfDescriptorsBacksOffLogsOnceAndServesTheWaitingPeer) {
    Listen(config);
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
    address.sin_port = htons(m_port);
    const int connected = connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Every accept fails while the peer waits in the queue; a few tries must have been made. The count is
    // read without a task posted to the network thread, which the sanitizers could not make safely
    // without a descriptor to spare.
    const bool retried = WaitUntil([&] { return connections.AcceptFailures() >= 4; });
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

TEST_F(NetConnectionsTest, AtTheCapTheOldestUnknownConnectionMakesRoom) {
    NetServerConfig capped = config;
    capped.maxIncoming = 3;
    Listen(capped);
    ASSERT_TRUE(WaitUntil([&] { return PendingAccepts() == 1; }));
    const int known = ConnectAccepted();
    ASSERT_TRUE(Served(known, "hello")); // its sender is known from now on
    const int oldest = ConnectAccepted();
    const int older = ConnectAccepted();
    ASSERT_GE(older, 0);
    const int newest = Connect();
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

TEST_F(NetConnectionsTest, BytesHeldForUnknownSendersAreBoundedLargestFirst) {
    NetServerConfig bounded = config;
    bounded.maxHeldBytes = 16 * sizeof(MemChunk);
    Listen(bounded);
    ASSERT_TRUE(WaitUntil([&] { return PendingAccepts() == 1; }));
    // Ten chunks of a body that never ends, then a whole message of ten chunks on a newer connection.
    const int hoarder = ConnectAccepted();
    const std::string partial = standin::RequestHead("127.0.0.1", 200000, false) + std::string(40000, 'h');
    ASSERT_TRUE(standin::SendText(hoarder, partial));
    const int peer = ConnectAccepted();
    ASSERT_TRUE(Served(peer, std::string(40000, 'p')));
    bool closed = false;
    ReadAll(hoarder, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(1u, stage.Bodies().size());
    close(hoarder);
    close(peer);
}

TEST(NetIncomingCapTest, FollowsTheDescriptorLimitAtEverySize) {
    struct Case {
        size_t descriptors;
        size_t cap;
    };
    for (const Case c :
         {Case{4, 1}, Case{40, 10}, Case{100, 25}, Case{128, 32}, Case{1024, 480}, Case{2048, 992}}) {
        EXPECT_EQ(c.cap, NetIncomingCap(c.descriptors)) << c.descriptors;
    }
}

TEST_F(NetConnectionsTest, OneSenderHoldsAFewConnectionsAndTheCapLeavesRoomForNewcomers) {
    NetServerConfig capped = config;
    capped.maxIncoming = 4;
    capped.maxPerSender = 3;
    Listen(capped);
    // A fourth connection of one identity closes its first.
    std::vector<int> attacker;
    for (int i = 0; i < 4; ++i) {
        attacker.push_back(ConnectAccepted());
        ASSERT_TRUE(Served(attacker.back(), "from 2000")) << i;
    }
    EXPECT_TRUE(ClosedByTheNode(attacker[0]));
    const int peer = ConnectAccepted();
    ASSERT_TRUE(Served(peer, "from 3000"));
    // At the cap with every sender known, all from one address, the identity that holds most makes room
    // with its newest, its longest-held spared: the servers' test gets in, and so does the next stranger.
    const int serversTest = Connect();
    EXPECT_TRUE(Served(serversTest, "from 1"));
    EXPECT_TRUE(ClosedByTheNode(attacker[3]));
    const int stranger = Connect();
    EXPECT_TRUE(Served(stranger, "from 4000"));
    EXPECT_TRUE(ClosedByTheNode(attacker[2]));
    EXPECT_TRUE(Served(peer, "again"));
    EXPECT_TRUE(Served(serversTest, "again"));
    EXPECT_TRUE(Served(attacker[1], "again"));
    for (int fd : attacker) {
        close(fd);
    }
    for (int fd : {peer, serversTest, stranger}) {
        close(fd);
    }
}

TEST_F(NetConnectionsTest, ManyIdentitiesAtTheCapLeaveAQuarterToThoseNotKnownYet) {
    NetServerConfig capped = config;
    capped.maxIncoming = 8;
    capped.maxPerSender = 4;
    Listen(capped);
    // Two identities hold the whole cap, four connections each.
    std::vector<int> held;
    for (const char* sender : {"from 2000", "from 3000"}) {
        for (int i = 0; i < 4; ++i) {
            held.push_back(ConnectAccepted());
            ASSERT_TRUE(Served(held.back(), sender)) << sender << i;
        }
    }
    // At the cap a newcomer is accepted as another connection closes: the count stays, so the closed
    // ones are looked for instead.
    const auto closedNow = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        return poll(&p, 1, 0) > 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    };
    const auto closedHeld = [&] { return std::count_if(held.begin(), held.end(), closedNow); };
    // Two newcomers that have not spoken yet (a quarter of eight) both stay: known senders make room.
    const int first = Connect();
    ASSERT_TRUE(WaitUntil([&] { return closedHeld() == 1; }));
    const int second = Connect();
    ASSERT_TRUE(WaitUntil([&] { return closedHeld() == 2; }));
    EXPECT_FALSE(closedNow(first));
    // Past the share the oldest of them goes, not a known sender's.
    const int third = Connect();
    EXPECT_TRUE(ClosedByTheNode(first));
    EXPECT_TRUE(Served(second, "from 1"));
    EXPECT_TRUE(Served(third, "from 4000"));
    EXPECT_EQ(2, closedHeld());
    for (int fd : held) {
        close(fd);
    }
    for (int fd : {first, second, third}) {
        close(fd);
    }
}

TEST_F(NetConnectionsTest, BytesHeldByKnownSendersAreBoundedLargestFirst) {
    NetServerConfig bounded = config;
    bounded.maxHeldBytes = 16 * sizeof(MemChunk);
    Listen(bounded);
    // Two known senders each begin a message that never ends: the older holds less.
    const auto hoard = [](int fd, size_t bytes) {
        return standin::SendText(fd,
                                 standin::RequestHead("127.0.0.1", 200000, false) + std::string(bytes, 'h'));
    };
    const int small = ConnectAccepted();
    ASSERT_TRUE(Served(small, "from 2000"));
    ASSERT_TRUE(hoard(small, 16000));
    ASSERT_TRUE(WaitUntil([&] { return HeldBytes() >= 4 * sizeof(MemChunk); }));
    const int large = ConnectAccepted();
    ASSERT_TRUE(Served(large, "from 3000"));
    ASSERT_TRUE(hoard(large, 40000));
    ASSERT_TRUE(WaitUntil([&] { return HeldBytes() >= 14 * sizeof(MemChunk); }));
    // A whole message that needs room past the bound closes the largest holder, not the oldest.
    const int peer = ConnectAccepted();
    EXPECT_TRUE(Served(peer, "from 4000" + std::string(20000, 'p')));
    EXPECT_TRUE(ClosedByTheNode(large));
    // The older, smaller holder is still open: its chunks are all that is held now.
    EXPECT_GE(HeldBytes(), 4 * sizeof(MemChunk));
    EXPECT_LE(HeldBytes(), bounded.maxHeldBytes);
    for (int fd : {small, large, peer}) {
        close(fd);
    }
}

TEST_F(NetConnectionsTest, ACrowdOfIdentitiesOnOneAddressMakesRoomForPeersOnAnother) {
    NetServerConfig capped = config;
    capped.maxIncoming = 12;
    Listen(capped);
    // On 127.0.0.3 an honest peer holds two connections, more than any identity of the crowd, and another
    // waits for the answer to its search.
    const char* honest = "127.0.0.3";
    const int keptAlive = ConnectAccepted(honest);
    ASSERT_TRUE(Served(keptAlive, "from 3000"));
    const int second = ConnectAccepted(honest);
    ASSERT_TRUE(Served(second, "from 3000"));
    const int searcher = ConnectAccepted(honest);
    ASSERT_TRUE(standin::SendText(searcher, Post("from 3001 find")));
    ASSERT_TRUE(WaitUntil([&] { return stage.Bodies().size() == 3; }));
    // On 127.0.0.2 nine identities of one connection each fill the cap.
    std::vector<int> crowd;
    for (int i = 0; i < 9; ++i) {
        crowd.push_back(ConnectAccepted("127.0.0.2"));
        ASSERT_TRUE(Served(crowd.back(), "from " + std::to_string(2000 + i))) << i;
    }
    // Newcomers from the honest address get in; the crowd makes room, its newest first.
    std::vector<int> newcomers;
    for (int i = 0; i < 3; ++i) {
        newcomers.push_back(ConnectFrom(honest));
        EXPECT_TRUE(Served(newcomers.back(), "from " + std::to_string(4000 + i))) << i;
        EXPECT_TRUE(ClosedByTheNode(crowd[8 - static_cast<size_t>(i)])) << i;
    }
    EXPECT_TRUE(Served(keptAlive, "again"));
    EXPECT_TRUE(Served(second, "again"));
    pollfd p{searcher, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "the parked search's connection was closed or answered";
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(Served(crowd[i], "again")) << i;
    }
    for (int fd : crowd) {
        close(fd);
    }
    for (int fd : newcomers) {
        close(fd);
    }
    for (int fd : {keptAlive, second, searcher}) {
        close(fd);
    }
}

} // namespace
