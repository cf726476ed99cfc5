// The connection layer's caps against peers that hold an identity: driven directly on the test's thread,
// with raw loopback clients and a session stand-in that takes the sender from the body ("from <id>").
#include "app/Logger.h"
#include "net/NetOut.h"
#include "net/node/NetConnections.h"
#include "platform/Text.h"
#include "tests/net/support/StandInWire.h"
#include "tests/support/TempFolder.h"

#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace standin = kes::standin;

namespace {

class HeaderStage final : public INetMessageStage {
public:
    HResult Parse(ChunkIterator, bool, NetExchange, Outcome&) override { return E_NOTIMPL; }
    HResult BuildHeader(CNetOut& out, uint32_t) override { return out.write("HEAD", 4) ? S_OK : E_FAIL; }
    HResult BuildBlank(ChunkChain&) override { return E_NOTIMPL; }
    void RegisterFailure(uint32_t) override {}
};

// Answers every message with "ok"; a connection's sender is the number after "from ".
class SenderSession final : public INetConnectionEvents {
public:
    explicit SenderSession(ChunkPool& pool) : m_pool(pool) {}

    void OnMessage(const NetConnectionPtr& connection, HResult framing) override {
        if (Failed(framing)) {
            connections->Close(connection, 4);
            return;
        }
        std::string body(connection->http.bodyStart.remaining(), '\0');
        connection->http.bodyStart.read(body.data(), body.size());
        if (connection->userId == 0 && body.rfind("from ", 0) == 0) {
            connection->userId = static_cast<uint32_t>(std::stoul(body.substr(5)));
        }
        CNetOut out(m_pool);
        out.write("ok", 2);
        connection->chain = out.finish();
        connections->CloseOnFailure(connections->Send(connection), connection, "test", 1);
    }
    void OnConnected(const NetConnectionPtr&) override {}
    void OnParkedTimeout(const NetConnectionPtr&) override {}
    void OnDisconnecting(NetConnection&) override {}
    void OnClosing(NetConnection&, int) override {}
    void OnClosed(const NetConnectionPtr&, int) override {}

    CNetConnections* connections = nullptr;

private:
    ChunkPool& m_pool;
};

class NetConnectionLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogger::SetFolder(kes::Utf8ToUtf16(m_logs.Path()));
        session.connections = &connections;
        config.exchangeTimeout = 60s;
    }
    void TearDown() override {
        for (int fd : m_clients) {
            close(fd);
        }
        connections.CloseAll();
        connections.Detach();
        CLogger::Close();
        CLogger::SetFolder(u"");
    }

    void Listen() {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(
            io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        m_port = acceptor->local_endpoint().port();
        connections.Attach(io, config, std::move(acceptor));
        ASSERT_EQ(S_OK, connections.CreateAccept());
    }

    // Runs the connections' handlers on this thread until `done` holds.
    template <typename Done> bool RunUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            io.run_for(2ms);
        }
        return true;
    }

    int Connect() {
        const int fd = standin::ConnectLoopback(m_port, 5000);
        m_clients.push_back(fd);
        return fd;
    }

    // What the client has been sent so far without waiting; `closed` once the node closed it.
    static std::string Take(int fd, bool& closed) {
        std::string all;
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                all.append(buffer, static_cast<size_t>(got));
                continue;
            }
            closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            return all;
        }
    }

    // Sends `body` as one request and runs until the answer came (true) or the node closed the client.
    bool Served(int fd, const std::string& body) {
        if (!standin::SendText(fd, standin::RequestHead("127.0.0.1", body.size(), false) + body)) {
            return false;
        }
        std::string answer;
        bool closed = false;
        RunUntil([&] {
            answer += Take(fd, closed);
            return closed || answer.find("HEADok") != std::string::npos;
        });
        return answer.find("HEADok") != std::string::npos;
    }

    bool RunUntilClosed(int fd) {
        bool closed = false;
        return RunUntil([&] {
            Take(fd, closed);
            return closed;
        });
    }

    bool StillOpen(int fd) {
        io.run_for(20ms);
        bool closed = false;
        Take(fd, closed);
        return !closed;
    }

    TempFolder m_logs;
    asio::io_context io{1};
    ChunkPool pool{"test chunks"};
    HeaderStage stage;
    SenderSession session{pool};
    CNetConnections connections{pool, stage, session};
    NetServerConfig config;

private:
    uint16_t m_port = 0;
    std::vector<int> m_clients;
};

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

TEST_F(NetConnectionLimitsTest, OneSenderHoldsAFewConnectionsAndTheCapLeavesRoomForNewcomers) {
    config.maxIncoming = 4;
    config.maxPerSender = 3;
    Listen();
    // A fourth connection of one identity closes its first.
    std::vector<int> attacker;
    for (int i = 0; i < 4; ++i) {
        attacker.push_back(Connect());
        ASSERT_TRUE(Served(attacker.back(), "from 2000")) << i;
    }
    EXPECT_TRUE(RunUntilClosed(attacker[0]));
    const int peer = Connect();
    ASSERT_TRUE(Served(peer, "from 3000"));
    // At the cap with every sender known, the oldest of the identity that holds most makes room: the
    // servers' test gets in, and so does the next stranger.
    const int serversTest = Connect();
    EXPECT_TRUE(Served(serversTest, "from 1"));
    EXPECT_TRUE(RunUntilClosed(attacker[1]));
    const int stranger = Connect();
    EXPECT_TRUE(Served(stranger, "from 4000"));
    EXPECT_TRUE(RunUntilClosed(attacker[2]));
    EXPECT_TRUE(StillOpen(peer));
    EXPECT_TRUE(StillOpen(serversTest));
    EXPECT_TRUE(Served(attacker[3], "again"));
}

TEST_F(NetConnectionLimitsTest, BytesHeldByKnownSendersAreBoundedLargestFirst) {
    config.maxHeldBytes = 16 * sizeof(MemChunk);
    Listen();
    // Two known senders each begin a message that never ends: the older holds less.
    const int small = Connect();
    ASSERT_TRUE(Served(small, "from 2000"));
    ASSERT_TRUE(
        standin::SendText(small, standin::RequestHead("127.0.0.1", 200000, false) + std::string(16000, 's')));
    ASSERT_TRUE(RunUntil([&] { return connections.HeldBytes() >= 4 * sizeof(MemChunk); }));
    const int large = Connect();
    ASSERT_TRUE(Served(large, "from 3000"));
    ASSERT_TRUE(
        standin::SendText(large, standin::RequestHead("127.0.0.1", 200000, false) + std::string(40000, 'l')));
    ASSERT_TRUE(RunUntil([&] { return connections.HeldBytes() >= 14 * sizeof(MemChunk); }));
    // A whole message that needs room past the bound closes the largest holder, not the oldest.
    const int peer = Connect();
    EXPECT_TRUE(Served(peer, "from 4000" + std::string(20000, 'p')));
    EXPECT_TRUE(RunUntilClosed(large));
    EXPECT_TRUE(StillOpen(small));
    EXPECT_LE(connections.HeldBytes(), config.maxHeldBytes);
}

} // namespace
