// Moving files into a folder: numbered names, never replacing, across file systems.
#include "platform/FileMove.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "ui/core/FileMoves.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Binary mode writes the text unchanged, and the temporary stream is flushed and closed at the end
// of the statement.
void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::u16string Wide(const std::string& text) {
    return kes::Utf8ToUtf16(text);
}

// The number goes before the last extension only ("a.b.c" becomes "a.b.1.c"), a name without a dot
// gets ".1" appended, and numbering starts at 1 and takes the first free number ("song.2.mp3" when
// 1 is taken).
TEST(FileMovesTest, TakenNamesGetTheNextNumber) {
    struct Case {
        const char* name;
        std::vector<const char*> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"song.mp3", {}, "song.mp3"},
        {"song.mp3", {"song.mp3", "song.1.mp3"}, "song.2.mp3"},
        {"readme", {"readme"}, "readme.1"},
        {"a.b.c", {"a.b.c"}, "a.b.1.c"},
    };
    for (const Case& c : cases) {
        // Fresh folders for each case keep the files of one case from taking names in the next.
        TempFolder from;
        TempFolder to;
        WriteFileText(from.Path() + "/" + c.name, "moved");
        for (const char* taken : c.taken) {
            WriteFileText(to.Path() + "/" + taken, "kept");
        }
        std::u16string target;
        // One trailing slash on the folder is dropped.
        ASSERT_EQ(MoveIntoFolder(Wide(from.Path() + "/" + c.name), Wide(to.Path() + "/"), target, "Test", 1),
                  0);
        EXPECT_EQ(target, Wide(to.Path() + "/" + c.expected)) << c.name;
        // The moved contents at the numbered name, together with "kept" in every taken name, show
        // that nothing was replaced.
        EXPECT_EQ(ReadTextFile(to.Path() + "/" + c.expected), "moved");
        for (const char* taken : c.taken) {
            EXPECT_EQ(ReadTextFile(to.Path() + "/" + taken), "kept") << taken;
        }
        // A move leaves nothing at the source.
        EXPECT_FALSE(std::filesystem::exists(from.Path() + "/" + c.name));
    }
}

// With the plain name and x.1 through x.999 all taken, the move gives up with EEXIST instead of
// trying further numbers.
TEST(FileMovesTest, AllNamesTakenOrAMissingFolderLeaveTheFile) {
    TempFolder from;
    TempFolder to;
    WriteFileText(from.Path() + "/x", "moved");
    WriteFileText(to.Path() + "/x", "kept");
    for (int i = 1; i <= 999; ++i) {
        WriteFileText(to.Path() + "/x." + std::to_string(i), "kept");
    }
    std::u16string target;
    EXPECT_EQ(MoveIntoFolder(Wide(from.Path() + "/x"), Wide(to.Path()), target, "Test", 1), EEXIST);
    // A target folder that does not exist yields ENOENT. Neither failure touches the source or the
    // files already there.
    EXPECT_EQ(MoveIntoFolder(Wide(from.Path() + "/x"), Wide(to.Path() + "/none"), target, "Test", 1), ENOENT);
    EXPECT_EQ(ReadTextFile(from.Path() + "/x"), "moved");
    EXPECT_EQ(ReadTextFile(to.Path() + "/x"), "kept");
}

// The move is tested between two file systems. /dev/shm serves as the second one only when its
// device differs from the temporary folder's; otherwise the test is skipped.
TEST(FileMovesTest, AcrossFileSystemsCopiesThenRemovesAndNeverReplaces) {
    TempFolder local;
    struct stat localStatus {};
    struct stat shmStatus {};
    if (::stat(local.Path().c_str(), &localStatus) != 0 || ::stat("/dev/shm", &shmStatus) != 0 ||
        localStatus.st_dev == shmStatus.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    char pattern[] = "/dev/shm/kes-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string other = pattern;
    const std::string source = local.Path() + "/song.mp3";
    // 200000 bytes, so the comparison after the copy checks far more than a single block of
    // contents.
    const std::string contents(200000, 'x');
    WriteFileText(source, contents);
    ::chmod(source.c_str(), 0640);
    WriteFileText(other + "/taken.mp3", "kept");

    // An existing target is refused with EEXIST, and both files keep their contents.
    EXPECT_EQ(MoveFileNoReplace(source, other + "/taken.mp3"), EEXIST);
    EXPECT_EQ(ReadTextFile(other + "/taken.mp3"), "kept");
    EXPECT_EQ(ReadTextFile(source), contents);

    ASSERT_EQ(MoveFileNoReplace(source, other + "/song.mp3"), 0);
    EXPECT_EQ(ReadTextFile(other + "/song.mp3"), contents);
    EXPECT_FALSE(std::filesystem::exists(source));
    struct stat moved {};
    ASSERT_EQ(::stat((other + "/song.mp3").c_str(), &moved), 0);
    // Masking with 0777 compares only the permission bits.
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    // The /dev/shm folder is not managed by TempFolder, so it is removed here.
    std::filesystem::remove_all(other);
}

} // namespace
