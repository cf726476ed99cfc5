// The update check: judging the server's answer, the request it sends and the version line.
#include "app/Config.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"
#include "ui/core/UpdateAnswer.h"
#include "ui/core/UpdateFetch.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr BuildVersion kOwn{1, 5, 2, 970, 2024, 3, 0, 14, 12, 0, 0, 0};

TEST(UpdateAnswerTest, JudgesTheAnswer) {
    struct Case {
        std::string answer;
        UpdateCheckResult expected;
    };
    // The prefix and ":OK" must match in case and both be present; a higher version is Present, an
    // equal or lower one is UpToDate, and a space before the number is accepted.
    const Case cases[] = {
        {"Kestrovane:1.5.3:OK", UpdateCheckResult::Present},
        {"Kestrovane:1.5.2.970:OK", UpdateCheckResult::UpToDate},
        {"Kestrovane:1.5.2.971:OK\r\nmore", UpdateCheckResult::Present},
        {"Kestrovane:1.4.9.9999:OK", UpdateCheckResult::UpToDate},
        {"Kestrovane:2:OK", UpdateCheckResult::Present},
        {"Kestrovane: 1.6.0.0:OK", UpdateCheckResult::Present},
        {"kestrovane:1.5.3:OK", UpdateCheckResult::Error},
        {"Kestrovane:1.5.3", UpdateCheckResult::Error},
        {"Kestrovane:1.5.3:ok", UpdateCheckResult::Error},
        {"Kestrovane:1.5.3:", UpdateCheckResult::Error},
        {"", UpdateCheckResult::Error},
        {"Kestrovan", UpdateCheckResult::Error},
        // Each number keeps its low 16 bits: 65537 is 1, 65541 is 5.
        {"Kestrovane:65537.5.2.970:OK", UpdateCheckResult::UpToDate},
        {"Kestrovane:1.65541.0:OK", UpdateCheckResult::UpToDate},
        {"Kestrovane:1.65542.0:OK", UpdateCheckResult::Present},
        // A minus wraps to a large word.
        {"Kestrovane:1.-1:OK", UpdateCheckResult::Present},
        // The answer is text: a zero byte ends it before ":OK".
        {std::string("Kestrovane:1.5.3\0:OK", 20), UpdateCheckResult::Error},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeUpdateAnswer(c.answer, kOwn), c.expected) << c.answer;
    }
}

TEST(UpdateAnswerTest, OnlyTheFirstBytesCount) {
    // ":OK" inside the first 1014 bytes is seen; one byte later it is not.
    const std::string version = "Kestrovane:1.5.3";
    // 16 bytes of version, limit minus 19 spaces and 3 bytes of ":OK" make exactly
    // kUpdateAnswerLimit bytes, so ":OK" ends on the last byte that counts; the resize pads the
    // rest with 'x'.
    std::string inside = version + std::string(kUpdateAnswerLimit - version.size() - 3, ' ') + ":OK";
    inside.resize(2000, 'x');
    EXPECT_EQ(JudgeUpdateAnswer(inside, kOwn), UpdateCheckResult::Present);
    // One more space pushes the final 'K' to byte kUpdateAnswerLimit + 1, past what is read.
    std::string outside = version + std::string(kUpdateAnswerLimit - version.size() - 2, ' ') + ":OK";
    outside.resize(2000, 'x');
    EXPECT_EQ(JudgeUpdateAnswer(outside, kOwn), UpdateCheckResult::Error);
}

// Returns each key unchanged as its text, so the version line shows the keys it uses.
const char16_t* Keys(const char16_t* key) {
    return key;
}

TEST(UpdateAnswerTest, TextsForResultsAndVersionLine) {
    // Codes 1 to 3 have their own keys, while 0 and the out-of-range 7 both fall back to
    // UPDATE_ERROR.
    EXPECT_EQ(std::u16string(UpdateResultKey(1)), u"UPDATE_PRESENT");
    EXPECT_EQ(std::u16string(UpdateResultKey(2)), u"UPDATE_CONNECTION");
    EXPECT_EQ(std::u16string(UpdateResultKey(3)), u"UPDATE_NO");
    EXPECT_EQ(std::u16string(UpdateResultKey(0)), u"UPDATE_ERROR");
    EXPECT_EQ(std::u16string(UpdateResultKey(7)), u"UPDATE_ERROR");
    EXPECT_EQ(AboutVersionLine(kOwn, Keys, u"14/03/2024"),
              u"ABOUT_VERSION 1.5.2 ABOUT_BUILD 970 (14/03/2024)");
    BuildVersion release = kOwn;
    release.revision = 0;
    // With revision zeroed, the build number and the date are left out of the line.
    EXPECT_EQ(AboutVersionLine(release, Keys, u"14/03/2024"), u"ABOUT_VERSION 1.5.2");
}

// A port on loopback that nothing listens on: bound, then closed.
int ClosedPort() {
    // The value-initialised address has port 0, so bind takes a free port; getsockname reads it
    // back, and once the socket is closed, connecting there is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST(UpdateFetchTest, RequestLineHeadersAndResults) {
    LoopbackHttpServer server;
    server.SetBody("Kestrovane:1.5.3:OK");
    // firstCheck false asks for plain /version; the later true adds "?new" to the request line.
    UpdateRequest request{server.BaseAddress(), false, kOwn};
    EXPECT_EQ(FetchUpdateResult(request, nullptr), UpdateCheckResult::Present);
    request.firstCheck = true;
    server.SetBody("Kestrovane:1.5.2.970:OK");
    EXPECT_EQ(FetchUpdateResult(request, nullptr), UpdateCheckResult::UpToDate);
    // A 404 status counts as Error, even though the body still holds an answer that would judge as
    // UpToDate.
    server.SetStatus(404);
    EXPECT_EQ(FetchUpdateResult(request, nullptr), UpdateCheckResult::Error);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string& head = requests[0].head;
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /version HTTP/1.0");
    EXPECT_EQ(requests[1].head.substr(0, requests[1].head.find("\r\n")), "GET /version?new HTTP/1.0");
    // The headers are checked on the first request only; a CRLF is appended so the last header
    // line also matches with its line end.
    for (const char* header : {"\r\nUser-Agent: Kestrovane\r\n", "\r\nAccept: text/*\r\n",
                               "\r\nPragma: no-cache\r\n", "\r\nCache-Control: no-cache\r\n"}) {
        EXPECT_NE((head + "\r\n").find(header), std::string::npos) << header;
    }
    EXPECT_EQ(head.find("Cookie"), std::string::npos);

    // A refused connection reports NoConnection, not Error.
    const UpdateRequest refused{"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", false, kOwn};
    EXPECT_EQ(FetchUpdateResult(refused, nullptr), UpdateCheckResult::NoConnection);
    // Only web addresses: a setting cannot make the check read a file.
    EXPECT_EQ(FetchUpdateResult({"file:///etc/", false, kOwn}, nullptr), UpdateCheckResult::NoConnection);
}

// Records each Post under a lock and wakes any waiter; Send just returns 0.
class RecordingPoster final : public IMessagePoster {
public:
    bool Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t) override {
        std::lock_guard lock(m_lock);
        m_posts.push_back({target, message, wParam});
        m_changed.notify_all();
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }

    struct Posted {
        PostTarget target;
        uint32_t message;
        uintptr_t wParam;
    };
    // Waits at most 20 seconds for the first post and returns a copy of all posts; on timeout it
    // returns an empty list, so the caller's size check fails instead of hanging.
    std::vector<Posted> WaitForPost() {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return !m_posts.empty(); });
        return m_posts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Posted> m_posts;
};

TEST(UpdateFetchTest, CheckThreadPostsItsResult) {
    LoopbackHttpServer server;
    server.SetBody("Kestrovane:9.0:OK");
    RecordingPoster poster;
    // Start returns a handle while the check runs on its own thread and reports back only through
    // the poster.
    auto check = CUpdateCheck::Start(poster, 42, {server.BaseAddress(), false, kOwn});
    ASSERT_NE(check, nullptr);
    const auto posts = poster.WaitForPost();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, 42u);
    EXPECT_EQ(posts[0].message, WM_UPDATECHECKED);
    // wParam carries the result code: 1 is the same code UpdateResultKey maps to UPDATE_PRESENT,
    // which 9.0 earns against 1.5.2.970.
    EXPECT_EQ(posts[0].wParam, 1u);
}

TEST(UpdateFetchTest, ServerBaseFromTheSetting) {
    TempFolder folder("kes-update");
    ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(folder.Path())), S_OK);
    // With no UpdateServer setting, the built-in address is used.
    EXPECT_EQ(UpdateServerBase(), "http://www.kestrovane.com/");
    CConfig::SetString("UpdateServer", u"http://127.0.0.1:8080/kv");
    // A configured base without a trailing slash gets one appended.
    EXPECT_EQ(UpdateServerBase(), "http://127.0.0.1:8080/kv/");
    CConfig::Close();
}

} // namespace
