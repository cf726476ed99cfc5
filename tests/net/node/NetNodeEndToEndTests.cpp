// Whole nodes against the bootstrap stand-in on loopback: the real protocol, directory and crypto.
#include "app/Config.h"
#include "app/Logger.h"
#include "net/NetFindPeers.h"
#include "net/NetParser.h"
#include "net/NetParserHost.h"
#include "net/node/NetServer.h"
#include "platform/Text.h"
#include "tests/net/node/NodeTestSupport.h"
#include "tests/net/support/BlockedLookup.h"
#include "tests/net/support/StandInServer.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace standin = kes::standin;

namespace {

// Builds bodies on a node's pool, as its callers hand them over; nothing is parsed through it.
class BuilderHost final : public INetParserHost {
public:
    explicit BuilderHost(CNetServer& node) : m_node(node) {}

    ChunkPool& GetChunkPool() override { return m_node.GetChunkPool(); }
    CNetUsers& GetUsers() override { return m_node.GetUsers(); }
    CNetFindPeers& GetFindPeers() override { return m_findPeers; }
    uint16_t GetAdvertisedPort() override { return m_node.GetAdvertisedPort(); }
    HResult QueueFind(uint32_t, uint32_t, std::span<const uint8_t>) override { return E_UNEXPECTED; }
    HResult AcceptStop() override { return E_UNEXPECTED; }
    HResult SignalWork() override { return E_UNEXPECTED; }
    void AddAnswer(uint32_t, std::u16string_view, std::u16string_view, std::u16string_view) override {}

private:
    CNetServer& m_node;
    CNetFindPeers m_findPeers;
};

class NetNodeEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())));
        CLogger::SetFolder(kes::Utf8ToUtf16(m_folder.Path()));
        ASSERT_TRUE(server.Start());
        UseServers("127.0.0.1:" + std::to_string(server.Port()));
        ASSERT_EQ(S_OK, CConfig::SetString("NetServerKey", kes::Utf8ToUtf16(server.ServerKeyHex())));
        config.listenPort = standin::FreeLoopbackPort();
        config.exchangeTimeout = 1s;
    }
    void TearDown() override {
        node.reset();
        if (m_shortLived) {
            m_shortLived->Stop();
        }
        server.Stop();
        CLogger::Close();
        CLogger::SetFolder(u"");
        CConfig::Close();
    }

    void UseServers(const std::string& list) {
        ASSERT_EQ(S_OK, CConfig::SetString("NetServers", kes::Utf8ToUtf16(list)));
    }

    // Starts `other` and makes it the node's one server.
    void UseStandIn(standin::CStandInServer& other) {
        ASSERT_TRUE(other.Start());
        UseServers("127.0.0.1:" + std::to_string(other.Port()));
        ASSERT_EQ(S_OK, CConfig::SetString("NetServerKey", kes::Utf8ToUtf16(other.ServerKeyHex())));
    }

    // A stand-in whose records live `seconds`, made the node's one server; it goes with the test.
    standin::CStandInServer& UseShortLived(uint32_t seconds) {
        standin::StandInOptions options;
        options.lifetime = seconds;
        m_shortLived = std::make_unique<standin::CStandInServer>(options);
        UseStandIn(*m_shortLived);
        return *m_shortLived;
    }

    // What is left of the own record's life: E_ACCESSDENIED once it has run out, S_OK with `pastHalf`.
    HResult SelfLifetime(bool& pastHalf) {
        int32_t total = 0;
        int32_t remaining = 0;
        const HResult hr = node->GetUsers().GetSelfLifetime(total, remaining);
        pastHalf = Succeeded(hr) && remaining * 2 < total;
        return hr;
    }

    // A fresh node on the data folder, started.
    CNetServer& StartNode() {
        node.reset();
        node = std::make_unique<CNetServer>(nullptr, &notify);
        EXPECT_EQ(S_OK, node->Init());
        EXPECT_EQ(S_OK, node->Start(config));
        return *node;
    }

    int Register() {
        uint32_t id = 0;
        EXPECT_EQ(S_OK, node->RequestRegister(&id));
        return notify.WaitForResult(id);
    }

    bool Logged(const std::string& text) {
        CLogger::Close();
        for (const std::string& entry : ReadLogEntryTexts(m_folder.Path())) {
            if (entry == text) {
                return true;
            }
        }
        return false;
    }

    TempFolder m_folder;
    standin::CStandInServer server;
    RecordingNotify notify;
    NetServerConfig config;
    std::unique_ptr<CNetServer> node;
    std::unique_ptr<standin::CStandInServer> m_shortLived;
};

TEST_F(NetNodeEndToEndTest, RegisterPassesTheReachabilityTestAndTheNextRunLogsIn) {
    StartNode();
    EXPECT_EQ(3, Register());
    EXPECT_EQ(NetState::Working, node->GetState());
    EXPECT_TRUE(server.WaitForEvent("reach " + std::to_string(config.listenPort) + " ok", 0));
    UserRecord self;
    ASSERT_EQ(S_OK, node->GetUsers().GetSelf(self));
    EXPECT_EQ(1000u, self.id);
    EXPECT_TRUE(self.IsReachable());
    EXPECT_EQ(116u, std::filesystem::file_size(m_folder.Path() + "/user.key"));

    // A new run reads its identity from "user.key" and logs in.
    StartNode();
    ASSERT_TRUE(node->GetUsers().HasIdentity());
    uint32_t id = 0;
    ASSERT_EQ(S_OK, node->RequestLogin(&id));
    EXPECT_EQ(3, notify.WaitForResult(id));
    EXPECT_EQ(NetState::Working, node->GetState());
    EXPECT_EQ(1, server.CountEvents("login 1000"));
    EXPECT_TRUE(Logged("Login request #" + std::to_string(id)));
}

TEST_F(NetNodeEndToEndTest, AnExchangeThatEndsWithoutSuccessLeavesTheNodeDisconnected) {
    struct Case {
        standin::Refusal refusal;
        int result;
    };
    const Case cases[] = {
        {standin::Refusal::Http406, 5},
        {standin::Refusal::Http500, 4},
        {standin::Refusal::Close, 1},
        {standin::Refusal::Silence, 2},
        {standin::Refusal::BadSignature, 4},
        {standin::Refusal::OtherKey, 4},
        // A server that said a whole head and went away mid-body is a lost connection, not garbage.
        {standin::Refusal::CutShort, 1},
    };
    StartNode();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusal));
        server.Refuse(c.refusal);
        EXPECT_EQ(c.result, Register());
        EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Disconnected; }));
        EXPECT_FALSE(node->GetUsers().HasIdentity());
    }
    // The refused version is told to the interface once, and logged.
    EXPECT_EQ(1, notify.ProtocolChanged());
    EXPECT_TRUE(Logged("Network protocol changed"));
    EXPECT_EQ(3, Register());
}

TEST_F(NetNodeEndToEndTest, ARefusedConnectFailsWithResult2AndTheNextAddressServes) {
    UseServers("127.0.0.1:" + std::to_string(standin::FreeLoopbackPort()) +
               ";127.0.0.1:" + std::to_string(server.Port()));
    StartNode();
    EXPECT_EQ(2, Register());
    EXPECT_EQ(NetState::Disconnected, node->GetState());
    EXPECT_EQ(3, Register());
    EXPECT_EQ(NetState::Working, node->GetState());
}

TEST_F(NetNodeEndToEndTest, TheEleventhRequestBehindASilentServerIsRefused) {
    StartNode();
    ASSERT_EQ(3, Register());
    server.Refuse(standin::Refusal::Silence);
    uint32_t login = 0;
    ASSERT_EQ(S_OK, node->RequestLogin(&login));
    ASSERT_TRUE(server.WaitForEvent("refused silence", 5000));
    BuilderHost builder(*node);
    for (int i = 0; i < 10; ++i) {
        CNetParser parser(builder);
        ASSERT_EQ(S_OK, parser.BuildLogin());
        EXPECT_EQ(S_OK, node->SendRequest(parser.TakeReply(), kServerUserId, 0, false)) << i;
    }
    CNetParser parser(builder);
    ASSERT_EQ(S_OK, parser.BuildLogin());
    EXPECT_EQ(CNetServer::kQueueFull, node->SendRequest(parser.TakeReply(), kServerUserId, 0, false));
    // The silent exchange times out, and the queue behind it goes with its connection.
    EXPECT_EQ(2, notify.WaitForResult(login));
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Disconnected; }));
}

TEST_F(NetNodeEndToEndTest, AStopIsSentOnlyByAWorkingReachableNodeAndItsWaitIsBounded) {
    StartNode();
    EXPECT_EQ(E_FAIL, node->RequestStop());
    ASSERT_EQ(3, Register());
    ASSERT_EQ(S_OK, node->RequestStop());
    EXPECT_TRUE(node->WaitForStopAccepted(5s));
    EXPECT_EQ(1, server.CountEvents("stop accepted 1000"));
    EXPECT_TRUE(Logged("Net shutdown accepted"));

    StartNode();
    uint32_t login = 0;
    ASSERT_EQ(S_OK, node->RequestLogin(&login));
    ASSERT_EQ(3, notify.WaitForResult(login));
    server.Refuse(standin::Refusal::Silence);
    ASSERT_EQ(S_OK, node->RequestStop());
    EXPECT_FALSE(node->WaitForStopAccepted(100ms));
    node->Shutdown();
    EXPECT_EQ(NetState::Closed, node->GetState());
}

// Everything the node sends back on `fd` until it closes.
std::string Exchange(int fd, const standin::Bytes& body) {
    std::string reply;
    if (!standin::SendText(fd, standin::RequestHead("127.0.0.1", body.size(), false, "Kestrovane/1")) ||
        !standin::SendAll(fd, body.data(), body.size())) {
        return reply;
    }
    standin::HttpMessage answer;
    if (standin::ReadHttpMessage(fd, answer, 5000)) {
        return "200:" + std::string(answer.body.begin(), answer.body.end());
    }
    return reply;
}

std::string ReadToClose(int fd) {
    std::string reply;
    char buffer[256];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        reply.append(buffer, static_cast<size_t>(got));
    }
    return reply;
}

TEST_F(NetNodeEndToEndTest, RefusedPeersGetTheirCannedReply) {
    StartNode();
    ASSERT_EQ(3, Register());
    const std::string forbidden =
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 13\r\nContent-Type: text/plain\r\n\r\n403 Forbidden";
    const std::string bad =
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\nContent-Type: text/plain\r\n\r\n"
        "400 Bad Request";

    // A peer with a record the servers signed, speaking to the node for the first time.
    standin::KeyPair peer;
    ASSERT_TRUE(standin::GenerateKeyPair(peer));
    standin::WireRecord record;
    record.address = {127, 0, 0, 1};
    record.port = 1;
    record.id = 4000;
    record.expiry = static_cast<uint32_t>(std::time(nullptr)) + 3600;
    record.flags = 1;
    record.publicKey = peer.publicKey;
    ASSERT_TRUE(standin::SignRecord(record, server.ServerPrivateKey()));
    standin::AesKey key{};
    ASSERT_TRUE(standin::AgreeKey(peer.privateKey, node->GetUsers().GetPublicKey(), key));
    auto find = [&](uint32_t requestId) {
        standin::Bytes plain;
        standin::EncodeRecord(record, plain);
        standin::PutU8(plain, 11);
        standin::PutU32(plain, requestId);
        standin::PutU16(plain, 3600);
        plain.resize(plain.size() + 3600, 7);
        standin::Bytes body;
        EXPECT_TRUE(standin::BuildMessage(0, &peer.publicKey, key, plain, body));
        return body;
    };

    // This node has no worker pool: the search is answered with a blank at once.
    int fd = standin::ConnectLoopback(node->GetListeningPort(), 5000);
    const std::string answer = Exchange(fd, find(77));
    close(fd);
    ASSERT_EQ(0u, answer.find("200:"));
    standin::Bytes sealed(answer.begin() + 4, answer.end());
    standin::MessageHead head;
    standin::Bytes opened;
    ASSERT_TRUE(standin::SplitMessage(sealed, head));
    EXPECT_EQ(1000u, head.senderId);
    ASSERT_TRUE(standin::Open(key, head.sealed, head.sealedSize, opened));
    EXPECT_EQ((standin::Bytes{21, 0, 0, 0, 0}), opened);

    // The same search id again is refused as a repeat.
    const standin::Bytes again = find(77);
    fd = standin::ConnectLoopback(node->GetListeningPort(), 5000);
    ASSERT_TRUE(
        standin::SendText(fd, standin::RequestHead("127.0.0.1", again.size(), false, "Kestrovane/1")));
    ASSERT_TRUE(standin::SendAll(fd, again.data(), again.size()));
    EXPECT_EQ(forbidden, ReadToClose(fd));
    close(fd);

    // A sender with a reserved id learns nothing beyond a bad request.
    standin::Bytes reserved;
    standin::PutU32(reserved, 500);
    reserved.resize(4 + 48, 0);
    fd = standin::ConnectLoopback(node->GetListeningPort(), 5000);
    ASSERT_TRUE(
        standin::SendText(fd, standin::RequestHead("127.0.0.1", reserved.size(), false, "Kestrovane/1")));
    ASSERT_TRUE(standin::SendAll(fd, reserved.data(), reserved.size()));
    EXPECT_EQ(bad, ReadToClose(fd));
    close(fd);
}

TEST_F(NetNodeEndToEndTest, TheLoginIsRefreshedOnlyWhileWorkingAndNoFailedOneStartsAnother) {
    standin::CStandInServer& shortLived = UseShortLived(3);
    config.wakeUpInterval = 100ms;
    StartNode();
    ASSERT_EQ(3, Register());

    // Past half of its record's life, a wake-up logs the node in again.
    ASSERT_TRUE(shortLived.WaitForEvent("success 1000", 10000, 2));
    EXPECT_EQ(1, shortLived.CountEvents("login 1000"));
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Working; }));

    // A refused refresh leaves the node disconnected, and nothing follows it.
    shortLived.Refuse(standin::Refusal::Http500);
    ASSERT_TRUE(shortLived.WaitForEvent("refused 500", 10000));
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Disconnected; }));
    EXPECT_FALSE(shortLived.WaitForEvent("login 1000", 1000, 3));
}

TEST_F(NetNodeEndToEndTest, ARecordPastHalfItsLifeIsRefreshedAfterANetworkEvent) {
    standin::CStandInServer& shortLived = UseShortLived(4);
    // The wake-up alone would look again only in half an hour, the record's own timer only an hour after
    // half of its life: what refreshes it here is the event.
    config.refreshLateBy = 1h;
    StartNode();
    ASSERT_EQ(3, Register());
    bool pastHalf = false;
    ASSERT_TRUE(WaitUntil([&] { return Succeeded(SelfLifetime(pastHalf)) && pastHalf; }));
    EXPECT_EQ(0, shortLived.CountEvents("login 1000"));

    // Any connection is an event: a stranger's junk is enough.
    const int stranger = standin::ConnectLoopback(node->GetListeningPort(), 5000);
    ASSERT_TRUE(standin::SendText(stranger, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(shortLived.WaitForEvent("login 1000", 5000));
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Working; }));
    close(stranger);
}

TEST_F(NetNodeEndToEndTest, AnIdleNodeRefreshesAtHalfItsRecordsLifeAndIsToldWhenForgotten) {
    standin::CStandInServer& shortLived = UseShortLived(4);
    // No traffic at all, and the wake-up would look only in half an hour: the record's own time calls.
    StartNode();
    ASSERT_EQ(3, Register());
    EXPECT_TRUE(shortLived.WaitForEvent("login 1000", 5000));
    ASSERT_TRUE(shortLived.WaitForEvent("success 1000", 5000, 2));
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Working; }));

    // The servers forget the node: its next refresh is refused, and the node says so instead of working.
    shortLived.Forget();
    EXPECT_TRUE(shortLived.WaitForEvent("bad request unknown sender 1000", 5000));
    EXPECT_TRUE(WaitUntil([&] { return node->GetLastFailure() == NetFailure::IdentityRefused; }));
    EXPECT_EQ(NetState::Disconnected, node->GetState());
}

TEST_F(NetNodeEndToEndTest, NoRefreshIsSentOnceTheStopHasBegun) {
    standin::CStandInServer& shortLived = UseShortLived(4);
    StartNode();
    ASSERT_EQ(3, Register());
    ASSERT_EQ(S_OK, node->RequestStop());
    ASSERT_TRUE(node->WaitForStopAccepted(5000ms));
    // Past half of the record's life, and past its end, with events coming in: no login follows.
    bool pastHalf = false;
    ASSERT_TRUE(WaitUntil([&] { return SelfLifetime(pastHalf) == E_ACCESSDENIED; }));
    const int stranger = standin::ConnectLoopback(node->GetListeningPort(), 5000);
    ASSERT_TRUE(standin::SendText(stranger, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(ReadToClose(stranger).size() > 0);
    close(stranger);
    EXPECT_FALSE(shortLived.WaitForEvent("login", 1000));
}

TEST_F(NetNodeEndToEndTest, SearchesAndAnswersWithNobodyToGoToSendNothing) {
    StartNode();
    ASSERT_EQ(3, Register());
    const std::vector<uint8_t> search(3600, 1);
    EXPECT_EQ(E_FAIL, node->RequestFind(u"/music/a.flac", search));
    EXPECT_EQ(0u, node->GetCollector().Count());
    EXPECT_EQ(E_INVALIDARG, node->RequestFind(u"/music/a.flac", std::vector<uint8_t>(3599, 1)));

    // The asker's connection is gone and it is not in the directory: a blank is dropped quietly, an
    // answer with texts cannot go.
    EXPECT_EQ(S_OK, node->SendAnswer(nullptr, nullptr, nullptr, 5555, 1));
    const std::u16string title = u"Title";
    EXPECT_TRUE(Failed(node->SendAnswer(&title, &title, &title, 5555, 1)));
    NetStatistics statistics;
    node->GetStatistics(statistics);
    EXPECT_EQ(0u, statistics.findsSent);
    EXPECT_EQ(1u, statistics.answersSent);
    EXPECT_EQ(0u, statistics.activePeers);
}

TEST_F(NetNodeEndToEndTest, AFailedRefreshIsTriedAgainAfterAGrowingWaitUntilItSucceeds) {
    standin::CStandInServer& shortLived = UseShortLived(3);
    config.wakeUpInterval = 100ms;
    config.retryDelay = 1s;
    config.retryDelayLimit = 2s;
    StartNode();
    ASSERT_EQ(3, Register());
    EXPECT_EQ(NetFailure::None, node->GetLastFailure());

    // The refresh and the next attempt are refused; each failure says when the next attempt is due, the
    // second one later than the first.
    shortLived.Refuse(standin::Refusal::Http500, 2);
    ASSERT_TRUE(shortLived.WaitForEvent("refused 500", 10000));
    ASSERT_TRUE(WaitUntil([&] { return node->GetNextAttempt() != 0; }));
    EXPECT_EQ(NetState::Disconnected, node->GetState());
    EXPECT_EQ(NetFailure::ServersRefused, node->GetLastFailure());
    const int64_t firstWait = node->GetNextAttempt() - std::time(nullptr);
    EXPECT_GE(firstWait, 0);
    EXPECT_LE(firstWait, 1);
    ASSERT_TRUE(shortLived.WaitForEvent("refused 500", 10000, 2));
    ASSERT_TRUE(WaitUntil([&] { return node->GetNextAttempt() != 0; }));
    const int64_t secondWait = node->GetNextAttempt() - std::time(nullptr);
    EXPECT_GE(secondWait, 1);
    EXPECT_LE(secondWait, 2);

    // The third attempt goes through: working again, nothing due, no failure to show.
    ASSERT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Working; }));
    EXPECT_EQ(NetFailure::None, node->GetLastFailure());
    EXPECT_EQ(0, node->GetNextAttempt());
    EXPECT_TRUE(Logged("Login retry"));
}

TEST_F(NetNodeEndToEndTest, NoAttemptFollowsARefusedVersionOrAStop) {
    config.retryDelay = 50ms;
    StartNode();
    server.Refuse(standin::Refusal::Http406);
    EXPECT_EQ(5, Register());
    EXPECT_EQ(NetFailure::VersionRefused, node->GetLastFailure());
    EXPECT_EQ(0, node->GetNextAttempt());
    EXPECT_FALSE(server.WaitForEvent("register", 500, 2));

    // A node the user stopped is left alone.
    ASSERT_EQ(3, Register());
    ASSERT_EQ(S_OK, node->SignalStop());
    EXPECT_EQ(NetState::Stopped, node->GetState());
    EXPECT_EQ(0, node->GetNextAttempt());
}

TEST_F(NetNodeEndToEndTest, AnIdentityTheServersNoLongerKnowIsSaidSoAndARegisterMakesANewOne) {
    config.retryDelay = 50ms;
    StartNode();
    ASSERT_EQ(3, Register());
    // The servers lose their registry: same key, no users.
    standin::StandInOptions options;
    options.fixedKey = true;
    options.privateKey = server.ServerPrivateKey();
    options.firstUserId = 2000;
    standin::CStandInServer forgetful(options);
    UseStandIn(forgetful);
    StartNode();
    uint32_t id = 0;
    ASSERT_EQ(S_OK, node->RequestLogin(&id));
    EXPECT_EQ(4, notify.WaitForResult(id));
    EXPECT_TRUE(forgetful.WaitForEvent("bad request unknown sender 1000", 5000));
    EXPECT_EQ(NetState::Disconnected, node->GetState());
    EXPECT_EQ(NetFailure::IdentityRefused, node->GetLastFailure());
    // Logging in again cannot help: nothing is tried by itself.
    EXPECT_EQ(0, node->GetNextAttempt());
    EXPECT_FALSE(forgetful.WaitForEvent("bad request unknown sender", 500, 2));
    EXPECT_TRUE(Logged("Login refused: the servers do not know this identity"));

    // A register gives the old identity up and the new one is kept.
    EXPECT_EQ(3, Register());
    EXPECT_EQ(NetState::Working, node->GetState());
    UserRecord self;
    ASSERT_EQ(S_OK, node->GetUsers().GetSelf(self));
    EXPECT_EQ(2000u, self.id);
    // The next run logs in with it.
    StartNode();
    ASSERT_EQ(S_OK, node->RequestLogin(&id));
    EXPECT_EQ(3, notify.WaitForResult(id));
    EXPECT_EQ(1, forgetful.CountEvents("login 2000"));
    forgetful.Stop();
}

TEST_F(NetNodeEndToEndTest, ALookUpThatHangsHoldsUpNeitherTheCallersNorTheNetworkThread) {
    BlockLookupsAgain();
    UseServers(std::string(kBlockedHost) + ";127.0.0.1:" + std::to_string(server.Port()));
    // Each call below returns while the name server keeps silent; the ones that the network thread
    // runs show that it is free too. The names are looked up side by side: the register goes to the
    // second server, ready at once, while the first name still hangs.
    StartNode();
    uint32_t id = 0;
    EXPECT_EQ(S_OK, node->RequestRegister(&id));
    EXPECT_EQ(E_FAIL, node->RequestFind(u"song", std::vector<uint8_t>(3600)));
    EXPECT_EQ(1u, node->GetUnsentSearches());
    EXPECT_EQ(3, notify.WaitForResult(id));
    EXPECT_EQ(NetState::Working, node->GetState());
    EXPECT_TRUE(WaitUntil([] { return BlockedLookups() == 1; }));
    // The name fails at last; the node goes on with the address it has.
    ReleaseBlockedLookups();
    EXPECT_TRUE(WaitUntil([] { return BlockedLookups() == 0; }));
    ASSERT_EQ(S_OK, node->RequestLogin(&id));
    EXPECT_EQ(3, notify.WaitForResult(id));

    // A start with a proxy whose name hangs as well, and a stop, both while the look-up waits.
    BlockLookupsAgain();
    config.proxyHost = kBlockedHost;
    config.proxyPort = 3128;
    StartNode();
    ASSERT_TRUE(WaitUntil([] { return BlockedLookups() == 1; }));
    EXPECT_EQ(0, node->GetAdvertisedPort());
    node->Shutdown();
    EXPECT_EQ(1, BlockedLookups());
    ReleaseBlockedLookups();
    EXPECT_TRUE(WaitUntil([] { return BlockedLookups() == 0; }));

    // Two server names hang, each on a thread of its own, and the node is gone before either ends: what
    // they bring finds nothing of it.
    BlockLookupsAgain();
    config.proxyHost.clear();
    config.proxyPort = 0;
    UseServers(std::string(kBlockedHost) + ";" + kBlockedHost +
               ":9;127.0.0.1:" + std::to_string(server.Port()));
    StartNode();
    ASSERT_EQ(S_OK, node->RequestLogin(&id));
    EXPECT_EQ(3, notify.WaitForResult(id));
    ASSERT_TRUE(WaitUntil([] { return BlockedLookups() == 2; }));
    node.reset();
    ReleaseBlockedLookups();
    EXPECT_TRUE(WaitUntil([] { return BlockedLookups() == 0; }));
}

TEST_F(NetNodeEndToEndTest, ServersThatCannotBeReachedAreSaidSoAndTriedAgain) {
    config.retryDelay = 100ms;
    UseServers("127.0.0.1:" + std::to_string(standin::FreeLoopbackPort()));
    StartNode();
    EXPECT_EQ(2, Register());
    EXPECT_EQ(NetFailure::ServersUnreachable, node->GetLastFailure());
    // The servers come back at the address: a later attempt registers without the user.
    UseServers("127.0.0.1:" + std::to_string(server.Port()));
    node->GetUsers().FillServer();
    EXPECT_TRUE(WaitUntil([&] { return node->GetState() == NetState::Working; }));
    EXPECT_TRUE(Logged("Register retry"));
}

// Something at the servers' address answers, but with bytes that are no HTTP: it was reached, and its answer
// could not be used, as with an HTTP error.
TEST_F(NetNodeEndToEndTest, AnAnswerOfGarbageBytesIsAnAnswerThatCouldNotBeUsed) {
    standin::CStandInServer garbage;
    UseStandIn(garbage);
    garbage.Refuse(standin::Refusal::Garbage);
    StartNode();
    EXPECT_NE(3, Register());
    EXPECT_TRUE(garbage.WaitForEvent("refused garbage", 10000));
    EXPECT_EQ(NetState::Disconnected, node->GetState());
    EXPECT_EQ(NetFailure::ServersRefused, node->GetLastFailure());
    garbage.Stop();
}

TEST_F(NetNodeEndToEndTest, AnOwnRecordThatArrivesExpiredFailsTheRegistration) {
    standin::StandInOptions options;
    options.lifetime = 0;
    standin::CStandInServer expired(options);
    UseStandIn(expired);
    StartNode();
    EXPECT_EQ(4, Register());
    EXPECT_EQ(NetState::Disconnected, node->GetState());
    EXPECT_FALSE(node->GetUsers().HasIdentity());
    EXPECT_EQ(NetFailure::ServersRefused, node->GetLastFailure());
    expired.Stop();
}

TEST_F(NetNodeEndToEndTest, APortTakenByAnotherProgramIsLoggedAndKeptForTheInterface) {
    // Another program listens on the port, with or without address reuse.
    for (const int reuse : {0, 1}) {
        SCOPED_TRACE(reuse);
        const int other = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(other, 0);
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(config.listenPort));
        ASSERT_EQ(0, bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(other, 4));

        node.reset();
        node = std::make_unique<CNetServer>(nullptr, &notify);
        ASSERT_EQ(S_OK, node->Init());
        EXPECT_TRUE(Failed(node->Start(config)));
        EXPECT_EQ(NetFailure::PortInUse, node->GetLastFailure());
        EXPECT_EQ(config.listenPort, node->GetFailedPort());
        // Nothing goes out from a node that did not start, and the reason stays.
        uint32_t id = 0;
        EXPECT_EQ(E_FAIL, node->RequestRegister(&id));
        EXPECT_EQ(NetState::Disconnected, node->GetState());
        EXPECT_EQ(NetFailure::PortInUse, node->GetLastFailure());
        close(other);
    }
    CLogger::Close();
    const std::string logs = ReadLogs(m_folder.Path());
    EXPECT_NE(std::string::npos, logs.find("Network error [98]")) << logs;
    EXPECT_NE(std::string::npos, logs.find("bind() failed")) << logs;
}

TEST_F(NetNodeEndToEndTest, ASearchWithNoKnownPeerIsCountedForTheUser) {
    StartNode();
    ASSERT_EQ(3, Register());
    EXPECT_EQ(E_FAIL, node->RequestFind(u"/music/a.flac", std::vector<uint8_t>(3600, 1)));
    EXPECT_EQ(1u, node->GetUnsentSearches());
    EXPECT_EQ(-1, node->RepliesTo(u"/music/a.flac"));
    CLogger::Close();
    EXPECT_NE(std::string::npos, ReadLogs(m_folder.Path()).find(": no peer known yet"));
}

} // namespace
