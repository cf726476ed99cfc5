/*
 * Checks the file helpers against real files in a fresh temporary folder per test. Atomic
 * replacement must leave exactly the new content with the requested mode, or keep the old content
 * untouched, and never leave a temporary behind. Whole-file reads accept only regular files up to
 * a bound and clear their output on failure. Further tests cover an exclusive lock between two
 * descriptors of one file, private parent folders and the XDG data folder.
 */
#include "platform/Files.h"
#include "platform/Folders.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path means the temporary folder could not be made, and every test would then
        // write outside it.
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path();
    }
    TempFolder m_folder{"kes-files"};
    std::string m_dir;
};

TEST_F(FilesTest, ReplaceWritesNewContentAndLeavesNoTemporary) {
    const std::string path = m_dir + "/list";
    ASSERT_EQ(kes::ReplaceFileAtomically(path, "old"), 0);
    // The mode is given only on the replacing call, so the check below shows the new file takes
    // that call's mode.
    ASSERT_EQ(kes::ReplaceFileAtomically(path, "new content", 0600), 0);
    std::string data;
    ASSERT_EQ(kes::ReadWholeFile(path, data), 0);
    EXPECT_EQ(data, "new content");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One entry left means the temporary used for the replace did not remain in the folder.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(FilesTest, FailedReplaceKeepsOldContent) {
    const std::string path = m_dir + "/sub/list";
    EXPECT_NE(kes::ReplaceFileAtomically(path, "x"), 0); // folder missing
    const std::string kept = m_dir + "/kept";
    ASSERT_EQ(kes::ReplaceFileAtomically(kept, "old"), 0);
    {
        // A write that comes up short; a refusing folder mode would not stop root.
        FileSizeLimit limit(1);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_EQ(kes::ReplaceFileAtomically(kept, "new"), EFBIG);
    }
    std::string data;
    ASSERT_EQ(kes::ReadWholeFile(kept, data), 0);
    EXPECT_EQ(data, "old");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(FilesTest, ReadMissingFileReportsEnoent) {
    // Preset so the test sees that a failed read empties its output.
    std::string data = "stale";
    EXPECT_EQ(kes::ReadWholeFile(m_dir + "/none", data), ENOENT);
    EXPECT_TRUE(data.empty());
}

TEST_F(FilesTest, WholeReadsTakeOnlyRegularFilesUpToTheirBound) {
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string exact = m_dir + "/exact";
    ASSERT_EQ(kes::ReplaceFileAtomically(exact, "12345678"), 0);
    // The bound includes its value: the 8-byte file reads with a bound of 8 and fails with EFBIG
    // at 7.
    const struct {
        std::string path;
        size_t max;
        int expected;
    } cases[] = {
        {fifo, 100, EINVAL},        // would wait for a writer
        {"/dev/zero", 100, EINVAL}, // would never end
        {m_dir, 100, EINVAL},       {exact, 8, 0}, {exact, 7, EFBIG},
    };
    for (const auto& c : cases) {
        std::string data = "stale";
        EXPECT_EQ(kes::ReadWholeFile(c.path, data, c.max), c.expected) << c.path << " " << c.max;
        // Every refused case leaves data empty, not "stale".
        EXPECT_EQ(data, c.expected == 0 ? "12345678" : "") << c.path;
    }
    // A file that is there but refused is never replaced.
    EXPECT_EQ(kes::UpdateFileAtomically(fifo, 0600, [](const std::string&) { return std::string("x"); }),
              EINVAL);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // Still a FIFO: the refused file was not swapped for a regular one.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FilesTest, ExclusiveLockKeepsOutASecondOpenFile) {
    const std::string path = m_dir + "/cache";
    // Two separate opens, so a lock held through one descriptor can conflict with the other.
    kes::UniqueFd a(::open(path.c_str(), O_RDWR | O_CREAT, 0600));
    kes::UniqueFd b(::open(path.c_str(), O_RDWR));
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    {
        kes::FileLockGuard held(a.Get(), kes::FileLockGuard::Mode::Exclusive);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_FALSE(kes::FileLockGuard::TryLock(b.Get(), kes::FileLockGuard::Mode::Shared).IsHeld());
    }
    // The guard went out of scope above, which released the lock, so b can now take it
    // exclusively.
    EXPECT_TRUE(kes::FileLockGuard::TryLock(b.Get(), kes::FileLockGuard::Mode::Exclusive).IsHeld());
}

TEST_F(FilesTest, CreateFoldersMakesPrivateParents) {
    const std::string path = m_dir + "/a/b/c";
    ASSERT_TRUE(kes::CreateFolders(path));
    EXPECT_TRUE(kes::CreateFolders(path)); // existing is fine
    struct stat st {};
    ASSERT_EQ(::stat((m_dir + "/a").c_str(), &st), 0);
    // Checked on the first new parent, not just the last folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(kes::CreateFolders(""));
}

TEST_F(FilesTest, XdgFoldersFollowTheVariables) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedData ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    // An absolute value is used as given; below, a relative one falls back to HOME plus
    // .local/share.
    EXPECT_EQ(kes::UserDataHome(), "/x/data");
    ::setenv("XDG_DATA_HOME", "relative", 1); // ignored
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(kes::UserDataHome(), "/home/u/.local/share");
    if (savedData) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_FALSE(kes::ProgramFolder().empty());
}

} // namespace
