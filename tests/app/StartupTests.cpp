/*
 * Tests the start-up sequence through FakeSteps, an IStartupSteps that records every call and can
 * be set to fail, throw or report no SSE. Each test drives InnerRun or ProgramEntry and then
 * checks the order of calls, the exit code and which log the phase entries reach. SetUp points
 * HOME and the XDG folders into a temporary folder, so the data log under XDG_DATA_HOME/Kestrovane
 * stays inside it. Entries logged before the store opens go to the "early" folder. CConfig and
 * CTranslator are global, so they are reset both before and after each test.
 */
#include "app/Config.h"
#include "app/Logger.h"
#include "app/Startup.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/support/LogReader.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the order of the steps and stands in for the interface.
class FakeSteps : public IStartupSteps {
public:
    // Each step appends its name, and a message box appends its kind, title and text, so a test
    // can compare the whole sequence at once.
    std::vector<std::string> calls;
    // Setting this to a failure code makes start-up stop right after InitModule.
    HResult moduleResult = S_OK;
    int runResult = 1;
    bool runThrows = false;
    int runShowCommand = 0;
    bool sse = true;

    bool ProcessorHasSse() override { return sse; }
    void ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) override {
        calls.push_back(std::string("box ") + (kind == MessageBoxKind::Error ? "error " : "warning ") +
                        title + ": " + text);
    }
    // The distinct -200 shows that ProgramEntry returns the crash reporter's own code.
    int RunCrashReporter() override {
        calls.emplace_back("RunCrashReporter");
        return -200;
    }
    void InstallCrashHandlers(bool) override { calls.emplace_back("InstallCrashHandlers"); }
    void ReportMainThreadCrash() override { calls.emplace_back("ReportMainThreadCrash"); }
    HResult InitModule() override {
        calls.emplace_back("InitModule");
        return moduleResult;
    }
    HResult InitExternals() override {
        calls.emplace_back("InitExternals");
        return E_FAIL; // ignored by start-up
    }
    HResult InitComparer() override {
        calls.emplace_back("InitComparer");
        return E_FAIL; // ignored by start-up
    }
    int Run(int showCommand) override {
        calls.emplace_back("Run");
        runShowCommand = showCommand;
        if (runThrows) {
            throw std::runtime_error("escaped");
        }
        return runResult;
    }
    void ShutdownExternals() override { calls.emplace_back("ShutdownExternals"); }
    void TermModule() override { calls.emplace_back("TermModule"); }
};

// The complete data log of a run that goes all the way to shutdown, in order.
const std::vector<std::string> kPhases = {
    "Config init...",    "Config init complete",    "Module init...",     "Module init complete",
    "Externals init...", "Externals init complete", "Translator init...", "Translator init complete",
    "Comparer init...",  "Comparer init complete",  "Start program",      "Shutdown program"};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_data = m_folder.Path() + "/data";
        ::setenv("HOME", m_folder.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_folder.Path() + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        // Entries written before the store opens would go beside the test program.
        CLogger::SetFolder(kes::Utf8ToUtf16(m_folder.Path() + "/early"));
        CConfig::Close();
        CTranslator::ResetForTesting();
    }
    void TearDown() override {
        CConfig::Close();
        CTranslator::ResetForTesting();
        // An empty folder undoes the early-log redirection made in SetUp.
        CLogger::SetFolder(u"");
    }

    std::vector<std::string> DataLog() const { return ReadLogEntryTexts(m_data + "/Kestrovane"); }
    std::vector<std::string> EarlyLog() const { return ReadLogEntryTexts(m_folder.Path() + "/early"); }

    TempFolder m_folder;
    std::string m_data;
};

// The show command reaches Run unchanged, Run's result becomes the exit code, and the shutdown
// steps follow Run.
TEST_F(StartupTest, NormalRunLogsEveryPhaseAndReturnsTheLoopCode) {
    FakeSteps steps;
    steps.runResult = 1;
    EXPECT_EQ(InnerRun(kShowMaximized, false, steps), 1);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"InitModule", "InitExternals", "InitComparer", "Run",
                                                     "ShutdownExternals", "TermModule"}));
    EXPECT_EQ(steps.runShowCommand, kShowMaximized);
    EXPECT_EQ(DataLog(), kPhases);
    EXPECT_TRUE(EarlyLog().empty());
}

// Run returning 0 still goes through every shutdown step and logs every phase.
TEST_F(StartupTest, FrameNotCreatedStillShutsDown) {
    FakeSteps steps;
    steps.runResult = 0;
    EXPECT_EQ(InnerRun(kShowNormal, false, steps), 0);
    EXPECT_EQ(steps.calls.back(), "TermModule");
    EXPECT_EQ(DataLog(), kPhases);
}

// A failed module init returns -11 at once: no later step runs, and the data log ends with an
// entry naming InnerRun and that code.
TEST_F(StartupTest, ModuleFailureStopsAtOnce) {
    FakeSteps steps;
    steps.moduleResult = E_FAIL;
    EXPECT_EQ(InnerRun(kShowNormal, false, steps), -11);
    EXPECT_EQ(steps.calls, std::vector<std::string>{"InitModule"});
    EXPECT_EQ(DataLog(), (std::vector<std::string>{"Config init...", "Config init complete", "Module init...",
                                                   "InnerRun:87 failed [-11]"}));
}

// The SSE check fails before the config store opens, so the error box is the only call, the config
// mode stays None and both failures land in the early log.
TEST_F(StartupTest, NoSseShowsTheBoxAndLogsBeforeTheStoreOpens) {
    FakeSteps steps;
    steps.sse = false;
    EXPECT_EQ(InnerRun(kShowNormal, false, steps), -9);
    EXPECT_EQ(steps.calls,
              std::vector<std::string>{"box error Error: Kestrovane cannot run on this computer because the "
                                       "processor does not support the SSE instruction set."});
    EXPECT_EQ(EarlyLog(), (std::vector<std::string>{"CheckEnvironment:63 failed [-2147467259]",
                                                    "InnerRun:77 failed [-9]"}));
    EXPECT_EQ(CConfig::GetMode(), CConfig::Mode::None);
    EXPECT_TRUE(DataLog().empty());
}

// With /dump only the crash reporter runs: the config is never opened and neither log gets an
// entry.
TEST_F(StartupTest, DumpRunsOnlyTheCrashReporter) {
    FakeSteps steps;
    const char* argv[] = {"kestrovane", "/portable", "/dump"};
    EXPECT_EQ(ProgramEntry(3, argv, steps), -200);
    EXPECT_EQ(steps.calls, std::vector<std::string>{"RunCrashReporter"});
    EXPECT_EQ(CConfig::GetMode(), CConfig::Mode::None);
    EXPECT_TRUE(DataLog().empty());
    EXPECT_TRUE(EarlyLog().empty());
}

// When Run throws, ProgramEntry returns -1 after ReportMainThreadCrash, the crash handlers having
// been installed first. Neither shutdown step runs, so "Start program" stays the last data log
// entry.
TEST_F(StartupTest, EscapedExceptionSkipsTheShutdownPhases) {
    FakeSteps steps;
    steps.runThrows = true;
    const char* argv[] = {"kestrovane"};
    EXPECT_EQ(ProgramEntry(1, argv, steps), -1);
    EXPECT_EQ(steps.calls.front(), "InstallCrashHandlers");
    ASSERT_GE(steps.calls.size(), 2u);
    EXPECT_EQ(steps.calls[steps.calls.size() - 2], "Run");
    EXPECT_EQ(steps.calls.back(), "ReportMainThreadCrash"); // reported before -1, no shutdown phases
    const std::vector<std::string> log = DataLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Start program");
}

} // namespace
