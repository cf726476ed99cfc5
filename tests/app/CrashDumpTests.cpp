/*
 * Tests the crash reporter's dump writing and record reading. ReadSelfCrashRecord prepares a
 * CCrashReporter and a context from the test's own process. WriteCrashDump then writes a minidump
 * into a folder, which is parsed back and compared with the live thread. A record whose context
 * cannot be read gives E_FAIL and no file. ReadRecord tells a descriptor that is not open apart
 * from one that ends before a full record.
 */
#include "app/crash/CrashReporter.h"
#include "app/crash/Minidump.h"
#include "app/crash/SelfCrashRecord.h"
#include "crash/ChildProcess.h"
#include "support/MinidumpReader.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CrashDumpTest, DumpOfALiveProcessReadsBack) {
    TempFolder folder;
    CCrashReporter reporter;
    ucontext_t context;
    ASSERT_EQ(ReadSelfCrashRecord(reporter, context, true, nullptr, 0), 0);
    // The "new" folder does not exist yet, so WriteCrashDump has to create it before the single
    // dump file can appear there.
    const std::string target = folder.Path() + "/new/Kestrovane";
    ASSERT_EQ(reporter.WriteCrashDump(target), S_OK);
    EXPECT_EQ(reporter.GetStatus(), S_OK);
    ASSERT_GE(reporter.GetDumpFd(), 0);

    const std::vector<std::string> names = ListFolder(target);
    ASSERT_EQ(names.size(), 1u);
    // The name is "crash_" followed by 16 uppercase hex digits and ".dmp".
    EXPECT_TRUE(std::regex_match(names[0], std::regex("crash_[0-9A-F]{16}\\.dmp"))) << names[0];
    EXPECT_EQ(target + "/" + names[0], reporter.GetDumpPath());
    struct stat st {};
    ASSERT_EQ(::fstat(reporter.GetDumpFd(), &st), 0);
    // The size is read through the reporter's open descriptor and must lie within the minidump
    // limits.
    EXPECT_GE(st.st_size, static_cast<off_t>(minidump::kMinDumpSize));
    EXPECT_LE(st.st_size, static_cast<off_t>(minidump::kMaxDumpSize));

    const ParsedDump dump = ParseDump(ReadFileBytes(reporter.GetDumpPath()));
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(dump.exceptionThread, static_cast<uint32_t>(::gettid()));
    EXPECT_EQ(dump.exceptionCode, 11u);
    ASSERT_FALSE(dump.threads.empty());
    EXPECT_EQ(dump.threads[0].id, dump.exceptionThread);
    // The first listed thread is the faulting one, and its instruction pointer equals the one in
    // the captured context.
    EXPECT_EQ(dump.threads[0].rip, static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]));
    EXPECT_GT(dump.threads[0].stackSize, 0u);
    EXPECT_FALSE(dump.modules.empty());
}

TEST(CrashDumpTest, AProcessThatCannotBeReadGivesNoDump) {
    TempFolder folder;
    CCrashReporter reporter;
    ucontext_t context;
    // A context address that is not mapped.
    ASSERT_EQ(ReadSelfCrashRecord(reporter, context, false, nullptr, 0, 8), 0);
    EXPECT_EQ(reporter.WriteCrashDump(folder.Path()), E_FAIL);
    EXPECT_LT(reporter.GetDumpFd(), 0);
    // Nothing may be left behind, not even a partly written file.
    EXPECT_TRUE(ListFolder(folder.Path()).empty()) << "a failed dump leaves no file behind";
}

TEST(CrashDumpTest, NoInputAndAShortRecordAreToldApart) {
    TempFolder folder;
    const std::string shortFile = folder.Path() + "/short";
    {
        std::FILE* file = std::fopen(shortFile.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("too short for a record", file);
        std::fclose(file);
    }
    int emptyPipe[2];
    ASSERT_EQ(::pipe(emptyPipe), 0);
    ::close(emptyPipe[1]); // the writer went away without a record
    // A descriptor that is not open, as standard input is when the starter closed it.
    constexpr int closedFd = 987;
    // fcntl failing here confirms the descriptor is closed before it is used.
    ASSERT_EQ(::fcntl(closedFd, F_GETFD), -1);
    const struct {
        const char* what;
        int fd;
        int expected;
    } cases[] = {
        {"closed", closedFd, kReporterNoInput},
        {"/dev/null", ::open("/dev/null", O_RDONLY), kReporterShortRecord},
        {"short file", ::open(shortFile.c_str(), O_RDONLY), kReporterShortRecord},
        {"empty pipe", emptyPipe[0], kReporterShortRecord},
    };
    for (const auto& c : cases) {
        CCrashReporter reporter;
        EXPECT_EQ(reporter.ReadRecord(c.fd, static_cast<uint32_t>(::getpid())), c.expected) << c.what;
        // The closed number was never opened, so it is skipped.
        if (c.fd != closedFd) {
            ::close(c.fd);
        }
    }
}

} // namespace
