// The frame's network commands with the node and the frame faked.
#include "app/Config.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/support/LogReader.h"
#include "tests/ui/core/FakeNetwork.h"
#include "ui/core/NetCommands.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Host final : public INetCommandHost {
public:
    bool joinOk = false;
    int joins = 0;
    int timer = 0;
    void StartRetryTimer(int milliseconds) override { timer = milliseconds; }
    void StopRetryTimer() override { timer = 0; }
    bool ShowJoin() override {
        ++joins;
        return joinOk;
    }
    void ReloadSettings() override {}
};

std::time_t Now() {
    return 1000;
}

class NetCommandControlTest : public ::testing::Test {
protected:
    FakeNetwork network;
    Host host;
    FrameNetSettings settings;
    CNetCommands commands{network, host, settings};
};

TEST_F(NetCommandControlTest, TheTabOffersToJoinOnceASessionAndStartJoinsAfterwards) {
    commands.OnNetworkTabShown();
    commands.OnNetworkTabShown();
    EXPECT_EQ(host.joins, 1) << "declined once, not asked again by the tab";
    EXPECT_TRUE(network.calls.empty());
    // Start still lets the user join.
    EXPECT_TRUE(commands.Commands().start);
    host.joinOk = true;
    commands.OnStart();
    EXPECT_EQ(host.joins, 2);
    EXPECT_EQ(network.calls, (std::vector<std::string>{"Start 0 - 3128", "Register"}));

    // The registration failed for good: Start registers again without asking.
    network.calls.clear();
    commands.OnStart();
    EXPECT_EQ(host.joins, 2);
    EXPECT_EQ(network.calls, (std::vector<std::string>{"Start 0 - 3128", "Register"}));
}

TEST_F(NetCommandControlTest, AnIdentityTheServersNoLongerKnowIsJoinedAgain) {
    network.identity = true;
    network.standing.failure = NetFailure::IdentityRefused;
    commands.OnNetworkTabShown();
    EXPECT_EQ(host.joins, 1);
    EXPECT_TRUE(network.calls.empty()) << "declined";
    host.joinOk = true;
    commands.OnStart();
    EXPECT_EQ(host.joins, 2);
    EXPECT_EQ(network.calls, (std::vector<std::string>{"Start 0 - 3128", "Register"}));
}

TEST_F(NetCommandControlTest, StartFollowsWhatTheNodeLacks) {
    const struct {
        const char* what;
        NetState state;
        bool identity;
        std::vector<std::string> calls;
    } cases[] = {
        {"stopped", NetState::Stopped, true, {"SignalWork"}},
        {"disconnected with an identity", NetState::Disconnected, true, {"Start 0 - 3128", "Login"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        network.calls.clear();
        network.state = c.state;
        network.identity = c.identity;
        commands.OnStart();
        EXPECT_EQ(network.calls, c.calls);
    }
    EXPECT_EQ(host.joins, 0);
}

TEST_F(NetCommandControlTest, TheNextAttemptIsTheEarlierOfTheFramesResendAndTheNodes) {
    CNetCommands timed(network, host, settings, Now);
    network.identity = true;
    timed.OnRelogin();
    const uint32_t id = network.nextId;
    network.standing.nextAttempt = 2000;
    EXPECT_EQ(timed.Standing().nextAttempt, 2000);
    timed.OnRequestResult(id, 2);
    EXPECT_EQ(host.timer, CRequestRetry::kRetryDelayMs);
    EXPECT_EQ(timed.Standing().nextAttempt, 1005);
    timed.OnRetryTimer();
    EXPECT_EQ(timed.Standing().nextAttempt, 2000);
    // Nothing is due for a node that works.
    network.state = NetState::Working;
    network.standing.nextAttempt = 0;
    EXPECT_EQ(timed.Standing().nextAttempt, 0);
}

TEST_F(NetCommandControlTest, AStoredPortPast16BitsIsRefusedNotCut) {
    TempFolder folder;
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(folder.Path())), 0);
    network.identity = true;
    settings.proxy = u"proxy.lan";
    const struct {
        const char* what;
        bool openPort;
        int32_t port;
        bool useProxy;
        int32_t proxyPort;
        std::vector<std::string> calls;
    } cases[] = {
        {"listening port past 16 bits", true, 70000, false, 3128, {}},
        {"proxy port past 16 bits", false, 9699, true, 65536, {}},
        {"negative proxy port", false, 9699, true, -1, {}},
        {"unused listening port", false, 70000, false, 3128, {"Start 0 - 3128", "Login"}},
        {"both at their bounds", true, 65535, true, 65535, {"Start 65535 proxy.lan 65535", "Login"}},
    };
    size_t entries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.openPort = c.openPort;
        settings.port = c.port;
        settings.useProxy = c.useProxy;
        settings.proxyPort = c.proxyPort;
        network.calls.clear();
        commands.OnRelogin();
        EXPECT_EQ(network.calls, c.calls);
        const std::vector<std::string> log = ReadLogEntryTexts(folder.Path());
        const size_t expected = c.calls.empty() ? 1 : 0;
        ASSERT_EQ(log.size(), entries + expected);
        if (expected != 0) {
            EXPECT_EQ(log.back(), "CNetCommands::StartNode:126 failed [-2147024809]");
        }
        entries = log.size();
    }
    CConfig::Close();
}

} // namespace
