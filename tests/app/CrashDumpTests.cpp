#include "app/crash/CrashReporter.h"
#include "app/crash/Minidump.h"
#include "crash/ChildProcess.h"
#include "support/MinidumpReader.h"
#include "support/SelfCrashRecord.h"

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
    const std::string target = folder.Path() + "/new/Kestrovane";
    ASSERT_EQ(reporter.WriteCrashDump(target), S_OK);
    EXPECT_EQ(reporter.GetStatus(), S_OK);
    ASSERT_GE(reporter.GetDumpFd(), 0);

    const std::vector<std::string> names = ListFolder(target);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("crash_[0-9A-F]{16}\\.dmp"))) << names[0];
    EXPECT_EQ(target + "/" + names[0], reporter.GetDumpPath());
    struct stat st {};
    ASSERT_EQ(::fstat(reporter.GetDumpFd(), &st), 0);
    EXPECT_GE(st.st_size, static_cast<off_t>(minidump::kMinDumpSize));
    EXPECT_LE(st.st_size, static_cast<off_t>(minidump::kMaxDumpSize));

    const ParsedDump dump = ParseDump(ReadFileBytes(reporter.GetDumpPath()));
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(dump.exceptionThread, static_cast<uint32_t>(::gettid()));
    EXPECT_EQ(dump.exceptionCode, 11u);
    ASSERT_FALSE(dump.threads.empty());
    EXPECT_EQ(dump.threads[0].id, dump.exceptionThread);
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
    EXPECT_TRUE(ListFolder(folder.Path()).empty()) << "a failed dump leaves no file behind";
}

} // namespace
