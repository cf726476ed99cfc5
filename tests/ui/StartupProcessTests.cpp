#include "tests/app/TestFolder.h"
#include "tests/support/LogReader.h"
#include "tests/ui/FrameSteps.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

const std::vector<std::string> kPhases = {
    "Config init...",    "Config init complete",    "Module init...",     "Module init complete",
    "Externals init...", "Externals init complete", "Translator init...", "Translator init complete",
    "Comparer init...",  "Comparer init complete",  "Start program",      "Shutdown program"};

std::vector<std::string> OnlyPhases(const std::vector<std::string>& texts) {
    std::vector<std::string> phases;
    for (const std::string& text : texts) {
        if (Contains(kPhases, text)) {
            phases.push_back(text);
        }
    }
    return phases;
}

// Runs the program with a home, settings and data folders of its own and only the given variables.
class ProgramRun {
public:
    ProgramRun() {
        m_home = m_folder.Path() + "/home";
        fs::create_directories(m_home);
        fs::create_directories(m_folder.Path() + "/runtime");
        fs::permissions(m_folder.Path() + "/runtime", fs::perms::owner_all);
        m_environment = {"HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/.config",
                         "XDG_DATA_HOME=" + m_home + "/.local/share",
                         "XDG_RUNTIME_DIR=" + m_folder.Path() + "/runtime"};
    }

    void Set(const std::string& assignment) { m_environment.push_back(assignment); }
    // The program's standard input: a file to open, or null for none at all (closed). /dev/null unless set.
    void SetStandardInput(const char* path) { m_stdin = path; }

    // A copy of `original` in a folder of its own, for what it writes beside itself.
    std::string CopyProgram(const char* original = KES_PROGRAM_PATH) {
        const std::string folder = m_folder.Path() + "/bin";
        fs::create_directories(folder);
        const std::string program = folder + "/kestrovane";
        fs::copy_file(original, program, fs::copy_options::overwrite_existing);
        return program;
    }

    // The exit status (0..255); -1 when the program did not end by itself within a minute.
    int Run(const std::string& program, std::vector<std::string> arguments) {
        return RunAndSignal(program, std::move(arguments), nullptr, 0);
    }

    // The same, sending `signal` once `ready` (given the child) has returned.
    template <class Ready>
    int RunAndSignal(const std::string& program, std::vector<std::string> arguments, Ready ready,
                     int signal) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : m_environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (m_stdin == nullptr) {
            ::posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        } else {
            ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, m_stdin, O_RDONLY, 0);
        }
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            return -1;
        }
        if constexpr (!std::is_same_v<Ready, std::nullptr_t>) {
            ::kill(ready(child), signal);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits (bounded) until the data folder's log holds `text` at least `count` times.
    void WaitForEntry(const std::string& text, long count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> log = DataLog();
            if (std::count(log.begin(), log.end(), text) >= count) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> DataLog() const {
        return ReadLogEntryTexts(m_home + "/.local/share/Kestrovane");
    }
    const std::string& Folder() const { return m_folder.Path(); }
    const std::string& Home() const { return m_home; }

private:
    TempFolder m_folder;
    std::string m_home;
    std::vector<std::string> m_environment;
    const char* m_stdin = "/dev/null";
};

// The main frame's creation, between "Start program" and "Shutdown program".
const std::vector<std::string> kFrameSteps = FrameSteps(kFrameStepsToWorkers, kFrameStepsAfterWorkers);

bool IsPluginEntry(const std::string& text) {
    return text.rfind("Loading dll \"", 0) == 0 || text.rfind("Loaded dll \"", 0) == 0 ||
           text.rfind("Skipped loading dll \"", 0) == 0 || text.rfind("Decoder \"", 0) == 0 ||
           text.rfind("Tagger \"", 0) == 0;
}

// The phases and the frame's steps in their order, with nothing between them but failure entries (a
// missing language file, for one) and the entries of the plug-ins built beside the program (each worker
// thread sets up its own decoders, the tag editor pane its own taggers).
void ExpectOneWholeRun(const std::vector<std::string>& log) {
    EXPECT_EQ(OnlyPhases(log), kPhases);
    std::vector<std::string> steps;
    for (const std::string& text : log) {
        if (Contains(kFrameSteps, text)) {
            steps.push_back(text);
        } else {
            EXPECT_TRUE(Contains(kPhases, text) || text.find(" failed [") != std::string::npos ||
                        IsPluginEntry(text))
                << text;
        }
    }
    EXPECT_EQ(steps, kFrameSteps);
    const auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text); };
    EXPECT_LT(at("Start program"), at("Net init..."));
    EXPECT_LT(at("Mainframe initialized..."), at("Shutdown program"));
}

TEST(StartupProcess, ClosingTheMainWindowEndsWithZeroAndLogsEveryPhase) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    run.Set("KES_TEST_CLOSE_AFTER_SHOW=1");
    EXPECT_EQ(run.Run(KES_SEAMED_PROGRAM_PATH, {"kestrovane"}), 0);
    ExpectOneWholeRun(run.DataLog());
}

// The program has no switch for tests: what a test program is built with, the user's environment cannot
// turn on.
TEST(StartupProcess, TestSwitchesInTheEnvironmentChangeNothing) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    for (const char* variable :
         {"KES_TEST_NO_SSE=1", "KES_TEST_FAIL_FRAME_CREATE=1", "KES_TEST_CLOSE_AFTER_SHOW=1"}) {
        run.Set(variable);
    }
    const auto whenUp = [&run](pid_t child) {
        run.WaitForEntry("Mainframe initialized...", 1);
        return child;
    };
    EXPECT_EQ(run.RunAndSignal(KES_PROGRAM_PATH, {"kestrovane"}, whenUp, SIGTERM), 0);
    ExpectOneWholeRun(run.DataLog());
}

// The end of the session closes the program as closing its window does.
TEST(StartupProcess, EndOfSessionSignalsCloseLikeTheWindow) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ProgramRun run;
        run.Set("QT_QPA_PLATFORM=offscreen");
        const auto whenUp = [&run](pid_t child) {
            run.WaitForEntry("Mainframe initialized...", 1);
            return child;
        };
        EXPECT_EQ(run.RunAndSignal(KES_PROGRAM_PATH, {"kestrovane"}, whenUp, signal), 0);
        ExpectOneWholeRun(run.DataLog());
    }
}

TEST(StartupProcess, MainWindowThatCannotBeCreatedEndsWithTwo) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    run.Set("KES_TEST_FAIL_FRAME_CREATE=1");
    EXPECT_EQ(run.Run(KES_SEAMED_PROGRAM_PATH, {"kestrovane"}), 2);
    EXPECT_EQ(OnlyPhases(run.DataLog()), kPhases);
}

TEST(StartupProcess, NoDisplayEndsInModuleInitWithMinusEleven) {
    ProgramRun run; // no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY
    EXPECT_EQ(run.Run(KES_PROGRAM_PATH, {"kestrovane"}), 245);
    EXPECT_EQ(run.DataLog(), (std::vector<std::string>{"Config init...", "Config init complete",
                                                       "Module init...", "InnerRun:87 failed [-11]"}));
}

TEST(StartupProcess, UnreachableDisplayEndsInModuleInitWithMinusEleven) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=xcb");
    run.Set("DISPLAY=:87");
    EXPECT_EQ(run.Run(KES_PROGRAM_PATH, {"kestrovane"}), 245);
    const std::vector<std::string> log = run.DataLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "InnerRun:87 failed [-11]");
}

TEST(StartupProcess, NoSseEndsWithMinusNineAndLogsBesideTheProgram) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    run.Set("KES_TEST_NO_SSE=1");
    const std::string program = run.CopyProgram(KES_SEAMED_PROGRAM_PATH);
    EXPECT_EQ(run.Run(program, {"kestrovane"}), 247);
    EXPECT_EQ(
        ReadLogEntryTexts(run.Folder() + "/bin"),
        (std::vector<std::string>{"CheckEnvironment:63 failed [-2147467259]", "InnerRun:77 failed [-9]"}));
    // The store never opened: nothing in the data folder.
    EXPECT_TRUE(run.DataLog().empty());
}

TEST(StartupProcess, DumpWinsOverPortableAndRunsNothingElse) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    const std::string program = run.CopyProgram();
    // The reporter without standard input: -200. With one that holds no record: -201.
    run.SetStandardInput(nullptr);
    EXPECT_EQ(run.Run(program, {"kestrovane", "-PORTABLE", "/Dump"}), 56);
    run.SetStandardInput("/dev/null");
    EXPECT_EQ(run.Run(program, {"kestrovane", "-PORTABLE", "/Dump"}), 55);
    EXPECT_FALSE(fs::exists(run.Folder() + "/bin/config.ini"));
    EXPECT_FALSE(fs::exists(run.Folder() + "/bin/logs"));
    EXPECT_TRUE(run.DataLog().empty());
}

TEST(StartupProcess, ProgramNameItselfCanSelectPortableMode) {
    ProgramRun run;
    run.Set("QT_QPA_PLATFORM=offscreen");
    run.Set("KES_TEST_CLOSE_AFTER_SHOW=1");
    const std::string program = run.CopyProgram(KES_SEAMED_PROGRAM_PATH);
    EXPECT_EQ(run.Run(program, {"Portable"}), 0);
    EXPECT_EQ(OnlyPhases(ReadLogEntryTexts(run.Folder() + "/bin")), kPhases);
    EXPECT_TRUE(run.DataLog().empty());
}

// Every file under `folder` with its size and change time: what a copy wrote shows as a difference.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info = {};
        if (::lstat(entry.path().c_str(), &info) == 0) {
            files[entry.path().string()] = std::to_string(info.st_size) + " " +
                                           std::to_string(info.st_mtim.tv_sec) + "." +
                                           std::to_string(info.st_mtim.tv_nsec);
        }
    }
    return files;
}

// A second copy on the same profile finds the first, writes nothing and ends with 0; once the first was
// killed (its lock goes with it), a new copy runs as the owner. Per-user and portable alike.
TEST(StartupProcess, OneCopyPerProfileAndAKilledCopyLeavesNoLock) {
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "per-user");
        ProgramRun run;
        run.Set("QT_QPA_PLATFORM=offscreen");
        const std::string program = portable ? run.CopyProgram() : std::string(KES_PROGRAM_PATH);
        const std::vector<std::string> arguments = {"kestrovane", portable ? "/portable" : "-"};
        const auto log = [&] { return portable ? ReadLogEntryTexts(run.Folder() + "/bin") : run.DataLog(); };
        const auto waitFor = [&](const std::string& text, long count) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                const std::vector<std::string> texts = log();
                if (std::count(texts.begin(), texts.end(), text) >= count) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        };
        int second = -1;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
        const auto secondCopy = [&](pid_t first) {
            waitFor("Mainframe initialized...", 1);
            // The first copy settles (its working state restored) before the second one starts.
            before = Snapshot(run.Folder());
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::map<std::string, std::string> now = Snapshot(run.Folder());
                if (now == before) {
                    break;
                }
                before = std::move(now);
            }
            second = run.Run(program, arguments);
            after = Snapshot(run.Folder());
            return first;
        };
        EXPECT_EQ(run.RunAndSignal(program, arguments, secondCopy, SIGKILL), -1)
            << "the first copy was killed";
        EXPECT_EQ(second, 0);
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(after, before) << "the second copy wrote something";

        // The killed copy's lock is gone: the next copy owns the profile and closes cleanly.
        const auto closeWhenUp = [&](pid_t child) {
            waitFor("Mainframe initialized...", 2);
            return child;
        };
        EXPECT_EQ(run.RunAndSignal(program, arguments, closeWhenUp, SIGTERM), 0);
        const std::vector<std::string> texts = log();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Shutdown program"), 1);
    }
}

} // namespace
