// Two real nodes, each a kes-peer process with its own data folder, worker pool and file table, and the
// bootstrap stand-in in this process: a search from one is answered by the other from its prepared files.
#include "tests/net/node/NodeTestSupport.h"
#include "tests/net/support/StandInServer.h"
#include "tests/net/support/TestTune.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace standin = kes::standin;

namespace {

TEST(TwoNodesTest, ASearchIsAnsweredByThePeerFromItsPreparedFilesOnTheParkedConnection) {
    if (!CanMakeTestTunes()) {
        GTEST_SKIP() << "the ffmpeg tool makes the test music";
    }
    TempFolder folder;
    const std::string index = folder.Path() + "/index";
    std::filesystem::create_directories(index);
    ASSERT_TRUE(MakeTestTune(1, index + "/amber.flac", "Amber Road"));
    ASSERT_TRUE(MakeTestTune(2, index + "/glass.flac", "Glass Garden"));
    // The asker's copy of one of them, in a file of its own.
    const std::string query = folder.Path() + "/query.flac";
    std::filesystem::copy_file(index + "/amber.flac", query);

    standin::CStandInServer server;
    ASSERT_TRUE(server.Start());
    const std::string servers = "127.0.0.1:" + std::to_string(server.Port());
    const std::string portB = std::to_string(standin::FreeLoopbackPort());
    std::string portA = std::to_string(standin::FreeLoopbackPort());
    while (portA == portB) {
        portA = std::to_string(standin::FreeLoopbackPort());
    }

    ChildProcess answering({KES_PEER_PROGRAM, "--data", folder.Path() + "/b", "--servers", servers,
                            "--server-key", server.ServerKeyHex(), "--port", portB, "--index", index,
                            "--wait", "50"},
                           ChildOptions::WritingTo(folder.Path() + "/b.out"));
    ASSERT_TRUE(server.WaitForEvent("success 1000 reachable", 40000))
        << ReadChildOutput(folder.Path() + "/b.out");
    ASSERT_NE(std::string::npos, ReadChildOutput(folder.Path() + "/b.out").find("INDEXED 2\n"));

    ChildProcess asking({KES_PEER_PROGRAM, "--data", folder.Path() + "/a", "--servers", servers,
                         "--server-key", server.ServerKeyHex(), "--port", portA, "--find", query, "--wait",
                         "40"},
                        ChildOptions::WritingTo(folder.Path() + "/a.out"));
    EXPECT_EQ(0, asking.Wait(std::chrono::seconds(60)));
    const std::string out = ReadChildOutput(folder.Path() + "/a.out");
    // B logs the answer after sending it, so A may have ended before the line is written.
    std::string logs = ReadLogs(folder.Path() + "/b");
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         logs.find("Send answer") == std::string::npos && std::chrono::steady_clock::now() < end;
         logs = ReadLogs(folder.Path() + "/b")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(std::string::npos, out.find("STATE 5\n")) << out;
    EXPECT_NE(std::string::npos, out.find("ANSWER\t1\tSynth Player\tAmber Road\tGenerated\t" + query + "\n"))
        << out << ReadLogs(folder.Path() + "/a") << ReadChildOutput(folder.Path() + "/b.out") << logs;

    // The answer went back on the asker's own connection, parked while the worker pool searched.
    EXPECT_NE(std::string::npos, logs.find("Send answer #")) << logs;
    EXPECT_EQ(std::string::npos, logs.find("Send answer (connect)")) << logs;
    EXPECT_EQ(1, server.CountEvents("stop accepted 1001"));
}

} // namespace
