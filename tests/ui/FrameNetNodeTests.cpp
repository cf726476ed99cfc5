// The frame's network node over the real node and the bootstrap stand-in on loopback: what the frame and
// the network tab see of a registration.
#include "app/Config.h"
#include "app/Logger.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "tests/net/support/StandInServer.h"
#include "tests/support/TempFolder.h"
#include "ui/NetworkView.h"
#include "ui/core/FrameNetNode.h"
#include "ui/core/NetViewModel.h"

#include <QApplication>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace standin = kes::standin;

namespace {

// Records every post under a lock and wakes any waiter, because the node posts from its own
// threads while the test thread reads. Post always reports success; Send does nothing and returns
// 0.
class RecordingPoster final : public IMessagePoster {
public:
    struct Posted {
        PostTarget target;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(m_lock);
        m_posts.push_back({target, message, wParam, lParam});
        // Waking all waiters on each post makes WaitForResult rescan the whole list.
        m_changed.notify_all();
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }
    // The lParam of the request result for `id`; 0 when none came in time.
    intptr_t WaitForResult(uint32_t id) {
        std::unique_lock lock(m_lock);
        intptr_t result = 0;
        // The predicate scans all posts from the start on each wake, so a result posted before the
        // wait began is still found.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const Posted& p : m_posts) {
                if (p.message == WM_NETREQUESTRESULT && p.wParam == id) {
                    result = p.lParam;
                    return true;
                }
            }
            return false;
        });
        return result;
    }
    // Returns a copy taken under the lock, so the caller can loop over it while the node keeps
    // posting.
    std::vector<Posted> Posts() {
        std::lock_guard lock(m_lock);
        return m_posts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Posted> m_posts;
};

// Gives each translation key back unchanged, so the header texts below show the raw keys.
const char16_t* Keys(const char16_t* key) {
    return key;
}

// A portable data folder whose settings name the stand-in, which runs for the test.
class FrameNetNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())));
        CLogger::SetFolder(kes::Utf8ToUtf16(m_folder.Path()));
        ASSERT_TRUE(m_server.Start());
        CConfig::SetString("NetServers", kes::Utf8ToUtf16("127.0.0.1:" + std::to_string(m_server.Port())));
        CConfig::SetString("NetServerKey", kes::Utf8ToUtf16(m_server.ServerKeyHex()));
    }
    // Stops the server before the logger and the config close, the reverse of SetUp.
    void TearDown() override {
        m_server.Stop();
        CLogger::Close();
        CLogger::SetFolder(u"");
        CConfig::Close();
    }

    TempFolder m_folder{"kes-netnode"};
    standin::CStandInServer m_server;
};

TEST_F(FrameNetNodeTest, RegistrationReachesTheFrameAndTheNetworkTab) {
    RecordingPoster poster;
    CFrameNetNode node(nullptr);
    ASSERT_EQ(S_OK, node.Init());
    // Every post from the node should carry 7, the target given here.
    node.SetNotifyTarget(&poster, 7);
    EXPECT_FALSE(node.HasIdentity());
    EXPECT_EQ(node.GetStanding().state, NetState::Disconnected);
    const uint16_t port = standin::FreeLoopbackPort();
    // A free loopback port is taken so the standing can be checked to report exactly this port.
    ASSERT_EQ(S_OK, node.Start(port, nullptr, 0));
    uint32_t id = 0;
    ASSERT_EQ(S_OK, node.RequestRegister(id));
    EXPECT_EQ(poster.WaitForResult(id), 3);
    // Every post, not only the request result, must go to the target set above.
    for (const auto& post : poster.Posts()) {
        EXPECT_EQ(post.target, 7u);
    }

    const NetStanding standing = node.GetStanding();
    EXPECT_EQ(standing.state, NetState::Working);
    EXPECT_TRUE(standing.hasIdentity);
    EXPECT_TRUE(standing.signedValid);
    EXPECT_TRUE(standing.selfKnown);
    EXPECT_EQ(standing.userId, 1000u);
    EXPECT_EQ(standing.port, port);
    EXPECT_TRUE(standing.reachable);
    EXPECT_EQ(BuildNetHeader(standing, Keys).state.text, u"NET_STATE_WORKING (NET_STATE_HIGH)");
    EXPECT_EQ(BuildNetHeader(standing, Keys).rating.text, u"0.0");

    // A search of this node appears in the tab once the frame refreshes it.
    CNetworkView view(node, nullptr);
    // A search registered under 41 with one set of tags shows up only after Refresh; the list then
    // has one row, with "Artist" in column 2 and "1 (1)" in column 5.
    node.Collector().Register(41, u"/music/a.mp3");
    node.Collector().Add(41, u"Title", u"Artist", u"Album");
    view.Refresh();
    ASSERT_EQ(view.List()->model()->rowCount(), 1);
    EXPECT_EQ(view.List()->model()->index(0, 2).data().toString(), QStringLiteral("Artist"));
    EXPECT_EQ(view.List()->model()->index(0, 5).data().toString(), QStringLiteral("1 (1)"));
}

TEST_F(FrameNetNodeTest, AServerThatRefusesTheProtocolVersionReachesTheFrameAsOneNotice) {
    m_server.Refuse(standin::Refusal::Http406);
    RecordingPoster poster;
    CFrameNetNode node(nullptr);
    ASSERT_EQ(S_OK, node.Init());
    node.SetNotifyTarget(&poster, 7);
    // Port 0 here, since this test does not check the port.
    ASSERT_EQ(S_OK, node.Start(0, nullptr, 0));
    uint32_t id = 0;
    ASSERT_EQ(S_OK, node.RequestRegister(id));
    EXPECT_EQ(poster.WaitForResult(id), 5);

    int notices = 0;
    // Counts protocol notices among all posts; a refusal must give exactly one, however many posts
    // the node makes.
    for (const auto& post : poster.Posts()) {
        EXPECT_EQ(post.target, 7u);
        notices += post.message == WM_NETPROTOCOL ? 1 : 0;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(node.GetStanding().state, NetState::Disconnected) << "back to disconnected";
}

} // namespace
