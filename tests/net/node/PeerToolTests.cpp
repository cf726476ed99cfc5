// kes-peer's word on what went wrong: a taken port, an identity that could not be saved, a node that never
// joined, a refresh that was refused, searches that no known peer could take, and blank answers that end a
// search as well as answers do; and its stop on SIGTERM.
#include "tests/net/support/StandInServer.h"
#include "tests/net/support/TestTune.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace standin = kes::standin;

namespace {

class PeerToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        servers = "127.0.0.1:" + std::to_string(server.Port());
    }

    // Runs kes-peer on data folder `name` with `extra` arguments; its exit status, its output in `out`.
    int Run(const std::string& name, std::vector<std::string> extra, std::string& out,
            std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::vector<std::string> arguments = {KES_PEER_PROGRAM,
                                              "--data",
                                              folder.Path() + "/" + name,
                                              "--servers",
                                              servers,
                                              "--server-key",
                                              serverKey.empty() ? server.ServerKeyHex() : serverKey};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::string output = folder.Path() + "/" + name + ".out";
        ChildProcess child(arguments, ChildOptions::WritingTo(output));
        const int status = child.Wait(bound);
        out = ReadChildOutput(output);
        return status;
    }

    // Whether the output file of a running kes-peer says `text` within `bound` (looked at every 20 ms).
    static bool Says(const std::string& output, const std::string& text, std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (ReadChildOutput(output).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    TempFolder folder;
    standin::CStandInServer server;
    std::string servers;
    std::string serverKey; // empty: the key of `server`
};

TEST_F(PeerToolTest, APortTakenByAnotherProgramIsSaidAndFails) {
    const uint16_t port = standin::FreeLoopbackPort();
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ASSERT_EQ(0, bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(other, 4));
    std::string out;
    EXPECT_EQ(1, Run("a", {"--port", std::to_string(port), "--wait", "5"}, out));
    EXPECT_NE(std::string::npos, out.find("port " + std::to_string(port) + " is in use by another program"))
        << out;
    close(other);
}

TEST_F(PeerToolTest, AnIdentityThatCouldNotBeSavedFailsWithTheReason) {
    // A folder where "user.key" goes stands in for a full disk.
    std::filesystem::create_directories(folder.Path() + "/a/user.key");
    std::string out;
    EXPECT_EQ(1, Run("a", {"--wait", "5"}, out));
    EXPECT_NE(std::string::npos, out.find("STATE 5\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\"user.key\" could not be saved: Is a directory")) << out;
}

TEST_F(PeerToolTest, AnIdentityTheServersNoLongerKnowIsSaidAndRegisteredAnewOnRequest) {
    std::string out;
    ASSERT_EQ(0, Run("a", {"--wait", "2"}, out)) << out;
    // The servers lose their registry: same key, no users.
    standin::StandInOptions options;
    options.fixedKey = true;
    options.privateKey = server.ServerPrivateKey();
    options.firstUserId = 2000;
    standin::CStandInServer forgetful(options);
    ASSERT_TRUE(forgetful.Start());
    servers = "127.0.0.1:" + std::to_string(forgetful.Port());
    EXPECT_EQ(1, Run("a", {"--wait", "10"}, out));
    EXPECT_NE(std::string::npos, out.find("the servers no longer know this identity; --register-anew"))
        << out;
    EXPECT_EQ(0, forgetful.CountEvents("register"));

    EXPECT_EQ(0, Run("a", {"--wait", "2", "--register-anew"}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("STATE 5\n")) << out;
    EXPECT_EQ(1, forgetful.CountEvents("success 2000"));
}

TEST_F(PeerToolTest, SigtermStopsARunningNodeAsTheEndOfItsWaitDoes) {
    const std::string output = folder.Path() + "/a.out";
    ChildProcess peer({KES_PEER_PROGRAM, "--data", folder.Path() + "/a", "--servers", servers, "--server-key",
                       server.ServerKeyHex(), "--port", std::to_string(standin::FreeLoopbackPort()), "--wait",
                       "100"},
                      ChildOptions::WritingTo(output));
    // The node itself took the servers' answer: the servers taking the registration is not enough, since
    // a node stopped before it took their answer has no record to sign a stop with.
    ASSERT_TRUE(Says(output, "STATE 5\n", std::chrono::seconds(40))) << ReadChildOutput(output);
    // The servers are asked to take the node off their lists, and it ends as having worked.
    EXPECT_EQ(0, peer.Stop(SIGTERM, std::chrono::seconds(20))) << ReadChildOutput(output);
    EXPECT_TRUE(server.WaitForEvent("stop 1000", 1000)) << ReadChildOutput(output);
}

TEST_F(PeerToolTest, ANodeThatNeverJoinsSaysWhyAndARefusalIsLoggedOnceAsOne) {
    struct Case {
        standin::Refusal refusal;
        const char* said;
        const char* logged; // null: nothing was refused
    };
    const Case cases[] = {
        {standin::Refusal::Http500,
         "kes-peer: the node did not join: the servers' answer could not be used\n",
         "Register refused by the servers: HTTP 500"},
        {standin::Refusal::Silence,
         "kes-peer: the node did not join: the servers did not answer within 3 s\n", nullptr},
    };
    for (const Case& c : cases) {
        standin::CStandInServer refusing;
        ASSERT_TRUE(refusing.Start());
        refusing.Refuse(c.refusal, 1000);
        servers = "127.0.0.1:" + std::to_string(refusing.Port());
        serverKey = refusing.ServerKeyHex();
        std::filesystem::remove_all(folder.Path() + "/a");
        std::string out;
        EXPECT_EQ(1, Run("a", {"--wait", "3"}, out));
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        const std::vector<std::string> entries = ReadLogEntryTexts(folder.Path() + "/a");
        const auto count = [&](const std::string& prefix) {
            return std::count_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        };
        if (c.logged != nullptr) {
            EXPECT_EQ(1, count(c.logged)) << out;
        }
        EXPECT_EQ(0, count("CHttpParser::Parse:")) << out;
        EXPECT_EQ(0, count("CNetServer::HandlerTcpIoRead:979")) << out;
    }
}

TEST_F(PeerToolTest, ARunningNodeWhoseRefreshIsRefusedSaysWhy) {
    standin::StandInOptions options;
    options.lifetime = 4;
    standin::CStandInServer shortLived(options);
    ASSERT_TRUE(shortLived.Start());
    const std::string output = folder.Path() + "/a.out";
    ChildProcess peer({KES_PEER_PROGRAM, "--data", folder.Path() + "/a", "--servers",
                       "127.0.0.1:" + std::to_string(shortLived.Port()), "--server-key",
                       shortLived.ServerKeyHex(), "--port", std::to_string(standin::FreeLoopbackPort()),
                       "--wait", "100"},
                      ChildOptions::WritingTo(output));
    ASSERT_TRUE(shortLived.WaitForEvent("success 1000", 40000)) << ReadChildOutput(output);
    // The servers forget it: the refresh at half of the record's life is refused, and that is said.
    shortLived.Forget();
    ASSERT_TRUE(shortLived.WaitForEvent("bad request unknown sender 1000", 10000)) << ReadChildOutput(output);
    const std::string said = "kes-peer: the refresh failed: the servers no longer know this identity\n";
    EXPECT_TRUE(Says(output, said, std::chrono::seconds(10))) << ReadChildOutput(output);
    EXPECT_NE(std::string::npos, ReadChildOutput(output).find("STATE 1\n")) << ReadChildOutput(output);
    // The run failed, though the node had worked; the refusal is in the log once, as what it is.
    EXPECT_EQ(1, peer.Stop(SIGTERM, std::chrono::seconds(20))) << ReadChildOutput(output);
    shortLived.Stop();
    const std::vector<std::string> entries = ReadLogEntryTexts(folder.Path() + "/a");
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(),
                            "Login refused: the servers do not know this identity"));
    for (const std::string& entry : entries) {
        EXPECT_NE(0u, entry.rfind("CHttpParser::Parse:", 0)) << entry;
    }
}

TEST_F(PeerToolTest, UnsentSearchesAreSaidAndBlankAnswersEndTheWait) {
    if (!CanMakeTestTunes()) {
        GTEST_SKIP() << "the ffmpeg tool makes the test music";
    }
    const std::string index = folder.Path() + "/index";
    std::filesystem::create_directories(index);
    ASSERT_TRUE(MakeTestTune(1, index + "/amber.flac", "Amber Road"));
    const std::string query = folder.Path() + "/glass.flac";
    ASSERT_TRUE(MakeTestTune(2, query, "Glass Garden"));

    // The first node of a network knows nobody: its search goes nowhere, and it says so at once.
    std::string out;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Run("a", {"--find", query, "--wait", "100"}, out, std::chrono::seconds(90)));
    EXPECT_NE(std::string::npos, out.find("UNSENT\t1\tno peer is known yet\n")) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    // A peer that holds nothing like it answers blank, and that ends the asker's wait too.
    const std::string portB = std::to_string(standin::FreeLoopbackPort());
    ChildProcess answering({KES_PEER_PROGRAM, "--data", folder.Path() + "/b", "--servers", servers,
                            "--server-key", server.ServerKeyHex(), "--port", portB, "--index", index,
                            "--wait", "100"},
                           ChildOptions::WritingTo(folder.Path() + "/b.out"));
    ASSERT_TRUE(server.WaitForEvent("success 1001", 40000)) << ReadChildOutput(folder.Path() + "/b.out");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Run("a", {"--find", query, "--wait", "100"}, out, std::chrono::seconds(90)));
    EXPECT_EQ(std::string::npos, out.find("UNSENT")) << out;
    EXPECT_EQ(std::string::npos, out.find("ANSWER")) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(60)) << out;
    answering.Stop(SIGTERM, std::chrono::seconds(10));
}

TEST_F(PeerToolTest, ASearcherWaitsOnlyForThePeersItsSearchWentTo) {
    if (!CanMakeTestTunes()) {
        GTEST_SKIP() << "the ffmpeg tool makes the test music";
    }
    const std::string query = folder.Path() + "/glass.flac";
    ASSERT_TRUE(MakeTestTune(2, query, "Glass Garden"));
    const auto start = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> arguments = {KES_PEER_PROGRAM,     "--data", folder.Path() + "/" + name,
                                              "--servers",          servers,  "--server-key",
                                              server.ServerKeyHex()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return ChildProcess(arguments, ChildOptions::WritingTo(folder.Path() + "/" + name + ".out"));
    };
    // B joins and then hangs: a search to it is over only when its connection times out.
    ChildProcess hanging =
        start("b", {"--port", std::to_string(standin::FreeLoopbackPort()), "--wait", "200"});
    ASSERT_TRUE(server.WaitForEvent("success 1000", 40000)) << ReadChildOutput(folder.Path() + "/b.out");
    hanging.Signal(SIGSTOP);
    // A's search goes to B alone; while A waits, a node without a port of its own searches through A, so
    // A comes to know one more peer than its search went to.
    const auto asked = std::chrono::steady_clock::now();
    ChildProcess searcher =
        start("a", {"--port", std::to_string(standin::FreeLoopbackPort()), "--find", query, "--wait", "150"});
    ASSERT_TRUE(server.WaitForEvent("success 1001", 40000)) << ReadChildOutput(folder.Path() + "/a.out");
    ChildProcess newcomer = start("n", {"--find", query, "--wait", "5"});
    EXPECT_TRUE(server.WaitForEvent("success 1002", 40000)) << ReadChildOutput(folder.Path() + "/n.out");
    // A is done once B's connection has timed out, long before its wait is up.
    EXPECT_EQ(0, searcher.Wait(std::chrono::seconds(200))) << ReadChildOutput(folder.Path() + "/a.out");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(110))
        << ReadChildOutput(folder.Path() + "/a.out");
    newcomer.Stop(SIGTERM, std::chrono::seconds(20));
    hanging.Signal(SIGCONT);
    hanging.Stop(SIGTERM, std::chrono::seconds(20));
}

} // namespace
