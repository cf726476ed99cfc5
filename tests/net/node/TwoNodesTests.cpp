// Two real nodes, each a kes-peer process with its own data folder, worker pool and file table, and the
// bootstrap stand-in in this process: a search from one is answered by the other from its prepared files.
#include "tests/net/node/NodeTestSupport.h"
#include "tests/net/support/StandInServer.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace standin = kes::standin;

namespace {

// A child process whose standard output goes to a file.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::string& output) {
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    all.erase(std::remove(all.begin(), all.end(), '\0'), all.end());
    return all;
}

std::string Logs(const std::string& data) {
    std::string logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(data + "/logs", error)) {
        logs += ReadFile(entry.path().string());
    }
    return logs;
}

// 48 s of a little tune, mono at 22050 Hz, with tags; the piece number changes tempo and melody.
bool MakePiece(int piece, const std::string& path, const std::string& title) {
    const std::string expression = "st(0,t*" + std::to_string(1.5 + 0.3 * piece) +
                                   ");st(1,floor(ld(0)));st(2,ld(0)-ld(1));st(3,220*pow(2,mod(ld(1)*" +
                                   std::to_string(3 + 2 * piece) +
                                   "+1,12)/12));0.4*exp(-4*ld(2))*sin(2*PI*ld(3)*t)+0.1*sin(2*PI*82*t)";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc='" + expression +
                                "':s=22050:d=48\" -ac 1 -metadata title=\"" + title +
                                "\" -metadata artist=\"Synth Player\" -metadata album=\"Generated\" \"" +
                                path + "\"";
    return std::system(command.c_str()) == 0;
}

TEST(TwoNodesTest, ASearchIsAnsweredByThePeerFromItsPreparedFilesOnTheParkedConnection) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the ffmpeg tool makes the test music";
    }
    TempFolder folder;
    const std::string index = folder.Path() + "/index";
    std::filesystem::create_directories(index);
    ASSERT_TRUE(MakePiece(1, index + "/amber.flac", "Amber Road"));
    ASSERT_TRUE(MakePiece(2, index + "/glass.flac", "Glass Garden"));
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

    Child answering({KES_PEER_PROGRAM, "--data", folder.Path() + "/b", "--servers", servers, "--server-key",
                     server.ServerKeyHex(), "--port", portB, "--index", index, "--wait", "50"},
                    folder.Path() + "/b.out");
    ASSERT_TRUE(server.WaitForEvent("success 1000 reachable", 40000)) << ReadFile(folder.Path() + "/b.out");
    ASSERT_NE(std::string::npos, ReadFile(folder.Path() + "/b.out").find("INDEXED 2\n"));

    Child asking({KES_PEER_PROGRAM, "--data", folder.Path() + "/a", "--servers", servers, "--server-key",
                  server.ServerKeyHex(), "--port", portA, "--find", query, "--wait", "40"},
                 folder.Path() + "/a.out");
    EXPECT_EQ(0, asking.Wait());
    const std::string out = ReadFile(folder.Path() + "/a.out");
    const std::string logs = Logs(folder.Path() + "/b");
    EXPECT_NE(std::string::npos, out.find("STATE 5\n")) << out;
    EXPECT_NE(std::string::npos, out.find("ANSWER\t1\tSynth Player\tAmber Road\tGenerated\t" + query + "\n"))
        << out << Logs(folder.Path() + "/a") << ReadFile(folder.Path() + "/b.out") << logs;

    // The answer went back on the asker's own connection, parked while the worker pool searched.
    EXPECT_NE(std::string::npos, logs.find("Send answer #")) << logs;
    EXPECT_EQ(std::string::npos, logs.find("Send answer (connect)")) << logs;
    EXPECT_EQ(1, server.CountEvents("stop accepted 1001"));
}

} // namespace
