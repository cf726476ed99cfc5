// Crash capture and the reporter's record checks, driven through the crash-test program. Runs unsanitised.
#include "ChildProcess.h"
#include "app/crash/Minidump.h"
#include "platform/CrashRecord.h"
#include "support/MinidumpReader.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace {

// Path of the crash-test program. The tests run it with a scenario name and options.
const std::string kProgram = KES_CRASHTEST_PATH;

class CrashCaptureTest : public ::testing::Test {
protected:
    // A reporter that stores each record it is given and counts its starts.
    std::string WriteFakeReporter(const std::string& body) {
        // Each start appends a line to starts under KES_FAKE_DIR, so Starts() counts launches, and
        // then body runs.
        const std::string path = m_folder.Path() + "/fake-reporter.sh";
        std::ofstream(path) << "#!/bin/sh\necho start >> \"$KES_FAKE_DIR/starts\"\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }
    std::string RecordingReporter() {
        // Stores the standard input in record.<pid>, so each start leaves its own file, then
        // sleeps briefly before exiting.
        return WriteFakeReporter("cat > \"$KES_FAKE_DIR/record.$$\"\nsleep 0.3");
    }

    ChildResult Run(const std::string& scenario, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{kProgram, scenario};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildOptions options;
        // KES_FAKE_DIR tells the fake reporter where to write. XDG_DATA_HOME makes the program's
        // dumps land under data/Kestrovane in the scratch folder.
        options.environment = {{"KES_FAKE_DIR", m_folder.Path()},
                               {"XDG_DATA_HOME", m_folder.Path() + "/data"}};
        return RunChild(args, options);
    }

    // A missing starts file reads as empty and gives 0.
    int Starts() {
        const std::string text = ReadFileBytes(m_folder.Path() + "/starts");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    // Reads each record.* file in name order. A file shorter than crashrec::kRecordSize stays a
    // default CrashRecord, so it still counts but fails the field checks. sizes receives each
    // file's length.
    std::vector<CrashRecord> Records(std::vector<size_t>* sizes = nullptr) {
        std::vector<CrashRecord> records;
        std::vector<std::string> names = ListFolder(m_folder.Path());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.rfind("record.", 0) != 0) {
                continue;
            }
            const std::string bytes = ReadFileBytes(m_folder.Path() + "/" + name);
            if (sizes != nullptr) {
                sizes->push_back(bytes.size());
            }
            CrashRecord record;
            if (bytes.size() >= crashrec::kRecordSize) {
                DecodeCrashRecord(reinterpret_cast<const uint8_t*>(bytes.data()), record);
            }
            records.push_back(record);
        }
        return records;
    }

    std::vector<std::string> Dumps() {
        std::vector<std::string> names = ListFolder(m_folder.Path() + "/data/Kestrovane");
        std::sort(names.begin(), names.end());
        for (std::string& name : names) {
            name = m_folder.Path() + "/data/Kestrovane/" + name;
        }
        return names;
    }

    TempFolder m_folder;
};

TEST_F(CrashCaptureTest, RecoverableCrashHandsTheContextToTheReporterAndGoesOn) {
    // worker-segv crashes a worker twice. The process must go on, print both recovered lines and
    // exit with 0, and each crash must reach the reporter as its own record.
    const ChildResult result = Run("worker-segv", {"--reporter=" + RecordingReporter()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("recovered worker\n"), std::string::npos);
    EXPECT_NE(result.output.find("recovered again\n"), std::string::npos)
        << "a later crash must be reported too";
    EXPECT_NE(result.output.find("done\n"), std::string::npos);

    std::vector<size_t> sizes;
    const std::vector<CrashRecord> records = Records(&sizes);
    ASSERT_EQ(records.size(), 2u);
    // The first record must be exactly one record long. It must describe the worker's file
    // context, the signal and the crashing thread.
    EXPECT_EQ(sizes[0], crashrec::kRecordSize);
    const CrashRecord& record = records[0];
    EXPECT_EQ(record.size, crashrec::kRecordSize);
    EXPECT_TRUE(record.recoverable);
    EXPECT_EQ(record.context.state, CrashContext::kFile);
    EXPECT_EQ(std::u16string(record.context.path), u"/music/Bad \u00fc file.mp3");
    EXPECT_EQ(std::u16string(record.context.decoder), u"Test decoder (synthesised)");
    EXPECT_NE(record.flags & crashrec::kFlagAddsToSkipList, 0u);
    EXPECT_EQ(record.signal, SIGSEGV);
    EXPECT_EQ(record.faultAddress, 0u);
    EXPECT_NE(record.contextAddress, 0u);
    // On Linux the main thread's kernel id equals the process id, so a different id means another
    // thread crashed. threadId must hold its low 32 bits.
    EXPECT_NE(record.kernelThreadId, record.processId) << "the worker, not the main thread, crashed";
    EXPECT_EQ(record.threadId, static_cast<uint32_t>(record.kernelThreadId));
}

// One scenario with its expected exit status, the signal in its record, and whether the process
// recovers.
struct ExitCase {
    const char* scenario;
    int status;
    int signal;
    bool recoverable;
};

// Lets gtest print a case by its scenario name instead of its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.scenario;
}

class CrashExitTest : public CrashCaptureTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CrashExitTest, ReportsOnceAndEndsAsExpected) {
    const ExitCase& c = GetParam();
    const ChildResult result = Run(c.scenario, {"--reporter=" + RecordingReporter()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, c.status);
    // Only recoverable scenarios print a line containing recovered.
    EXPECT_EQ(result.output.find("recovered") != std::string::npos, c.recoverable);
    const std::vector<CrashRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signal, c.signal);
    EXPECT_EQ(records[0].recoverable, c.recoverable);
    if (!c.recoverable) {
        EXPECT_EQ(records[0].context.state, CrashContext::kNothing) << "fatal crashes report no context";
        EXPECT_EQ(records[0].context.path[0], u'\0');
    }
}

// Main-thread and other-thread crashes end the process with their own nonzero statuses, while
// worker crashes recover and exit 0. main-report records signal 0.
INSTANTIATE_TEST_SUITE_P(Scenarios, CrashExitTest,
                         ::testing::Values(ExitCase{"main-segv", 255, SIGSEGV, false},
                                           ExitCase{"main-overflow", 255, SIGSEGV, false},
                                           ExitCase{"main-throw", 255, SIGABRT, false},
                                           ExitCase{"main-report", 255, 0, false},
                                           ExitCase{"thread-segv", 156, SIGSEGV, false},
                                           ExitCase{"thread-throw", 156, SIGABRT, false},
                                           ExitCase{"worker-overflow", 0, SIGSEGV, true},
                                           ExitCase{"worker-throw", 0, SIGABRT, true}),
                         [](const auto& param) {
                             // gtest parameter names allow only letters, digits and '_', so each
                             // '-' becomes '_'.
                             std::string name = param.param.scenario;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrashCaptureTest, TwoCrashesAtOnceStartOneReporter) {
    const ChildResult result = Run("two-workers", {"--reporter=" + RecordingReporter()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("recovered first"), std::string::npos);
    EXPECT_NE(result.output.find("recovered second"), std::string::npos);
    // Two workers crash together, yet the reporter must start only once for both.
    EXPECT_EQ(Starts(), 1);
}

struct BrokenReporterCase {
    const char* scenario;
    int status;
};

void PrintTo(const BrokenReporterCase& c, std::ostream* os) {
    *os << c.scenario;
}

class BrokenReporterTest : public CrashCaptureTest,
                           public ::testing::WithParamInterface<BrokenReporterCase> {};

TEST_P(BrokenReporterTest, AReporterThatCannotStartNeitherHangsNorKills) {
    // The reporter path names no file, so it cannot start. The program must still end with the
    // scenario's usual status.
    const ChildResult result = Run(GetParam().scenario, {"--reporter=" + m_folder.Path() + "/missing"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, GetParam().status);
}

TEST_P(BrokenReporterTest, AReporterThatNeverReadsNeitherHangsNorKills) {
    const std::string reporter = WriteFakeReporter("exec sleep 60");
    // This reporter runs but never reads. With --read-timeout=300, the run must end before
    // RunChild's 60-second limit with the usual status.
    const ChildResult result = Run(GetParam().scenario, {"--reporter=" + reporter, "--read-timeout=300"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_GE(Starts(), 1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BrokenReporterTest,
                         ::testing::Values(BrokenReporterCase{"worker-segv", 0},
                                           BrokenReporterCase{"main-segv", 255}),
                         [](const auto& param) {
                             std::string name = param.param.scenario;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Encodes a record for processId, then overwrites its first four bytes with sizeField, least
// significant byte first. The size field can then disagree with the real length.
std::string RecordBytes(uint32_t sizeField, uint32_t processId) {
    CrashRecord record;
    record.processId = processId;
    std::string bytes(crashrec::kRecordSize, '\0');
    EncodeCrashRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(sizeField >> (8 * i));
    }
    return bytes;
}

TEST(CrashReporterRecordTest, ExitCodesForMissingShortAndWrongRecords) {
    struct Case {
        const char* what;
        std::optional<std::string> input;
        int status;
        bool closed = false;
    };
    // Each case runs the program with /dump and feeds a missing, short or wrong record on standard
    // input. Each kind of refusal has its own exit status and must write no dump.
    const Case cases[] = {
        {"no input at all", std::nullopt, 56, true},
        {"/dev/null as input: nothing to read", std::nullopt, 55},
        {"empty pipe", std::string(), 55},
        {"short record", std::string(100, 'x'), 55},
        {"size field of the classic record", RecordBytes(1148, static_cast<uint32_t>(::getpid())), 54},
        {"sender is not the parent", RecordBytes(crashrec::kRecordSize, 1), 54},
    };
    for (const Case& c : cases) {
        TempFolder data;
        ChildOptions options;
        options.input = c.input;
        options.closeInput = c.closed;
        options.environment = {{"XDG_DATA_HOME", data.Path()}};
        // The test process is the child's parent, so getpid() makes a valid sender and only the
        // 1148 size is wrong. processId 1 fails the sender check instead.
        const ChildResult result = RunChild({kProgram, "/dump"}, options);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(ListFolder(data.Path()).empty()) << c.what << ": no dump for a refused record";
    }
}

TEST_F(CrashCaptureTest, DumpOfARealCrashReadsBack) {
    const ChildResult result = Run("worker-segv");
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.status, 0);
    const std::vector<std::string> dumps = Dumps();
    // worker-segv crashes twice, so two dumps are expected. Each is named by 16 upper-case hex
    // digits, is readable only by its owner and lies within the minidump size limits.
    ASSERT_EQ(dumps.size(), 2u);
    for (const std::string& path : dumps) {
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(std::regex_match(name, std::regex("crash_[0-9A-F]{16}\\.dmp"))) << name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_GE(st.st_size, static_cast<off_t>(minidump::kMinDumpSize));
        EXPECT_LE(st.st_size, static_cast<off_t>(minidump::kMaxDumpSize));

        const ParsedDump dump = ParseDump(ReadFileBytes(path));
        ASSERT_TRUE(dump.ok) << dump.error;
        EXPECT_EQ(dump.architecture, minidump::kArchitectureAmd64);
        EXPECT_EQ(dump.exceptionCode, static_cast<uint32_t>(SIGSEGV));
        EXPECT_EQ(dump.exceptionAddress, 0u);
        EXPECT_NE(dump.exceptionRip, 0u);
        ASSERT_GE(dump.threads.size(), 2u) << "the crashing worker and the waiting main thread";
        const auto crashed = std::find_if(dump.threads.begin(), dump.threads.end(),
                                          [&dump](const auto& t) { return t.id == dump.exceptionThread; });
        ASSERT_NE(crashed, dump.threads.end());
        // The dump's exception address must be the crashing thread's instruction pointer, and that
        // thread's stack pointer must lie inside the stack range it recorded.
        EXPECT_EQ(crashed->rip, dump.exceptionRip);
        EXPECT_GT(crashed->stackSize, 0u);
        EXPECT_GE(crashed->rsp, crashed->stackStart);
        EXPECT_LT(crashed->rsp, crashed->stackStart + crashed->stackSize);
        for (const auto& thread : dump.threads) {
            EXPECT_NE(thread.rip, 0u) << "thread " << thread.id;
        }
        // The program's own path must be among the modules listed in the dump.
        EXPECT_NE(std::find(dump.modules.begin(), dump.modules.end(), kProgram), dump.modules.end());
    }
}

// The reporter is the running program itself, even after its file was deleted or replaced (an upgrade).
TEST_F(CrashCaptureTest, TheReporterStartsAfterTheProgramFileIsGone) {
    // The program runs from a copy that deletes itself or replaces its file with a fake reporter.
    // Both dumps must still appear, and the fake must never start.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        const std::string copy = m_folder.Path() + "/program";
        // Dumps from the previous pass are removed, so each pass counts only its own two.
        std::filesystem::remove_all(m_folder.Path() + "/data");
        ASSERT_TRUE(
            std::filesystem::copy_file(kProgram, copy, std::filesystem::copy_options::overwrite_existing));
        const std::string update = WriteFakeReporter("cat > /dev/null");
        ChildOptions options;
        options.environment = {{"KES_FAKE_DIR", m_folder.Path()},
                               {"XDG_DATA_HOME", m_folder.Path() + "/data"}};
        const ChildResult result =
            RunChild({copy, "worker-segv", replace ? "--replace-self=" + update : "--delete-self"}, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(Dumps().size(), 2u) << "the real reporter wrote both dumps";
        EXPECT_EQ(Starts(), 0) << "the file now at the program's path was not started";
    }
}

TEST_F(CrashCaptureTest, StackOverflowOnTheMainThreadLeavesADump) {
    const ChildResult result = Run("main-overflow");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 255);
    const std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const ParsedDump dump = ParseDump(ReadFileBytes(dumps[0]));
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(dump.exceptionCode, static_cast<uint32_t>(SIGSEGV));
    // On a main-thread overflow, the crashing thread must be the first thread in the dump.
    EXPECT_EQ(dump.exceptionThread, dump.threads.at(0).id);
}

} // namespace
