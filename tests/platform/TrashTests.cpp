// The Trash for names of any bytes.
#include "platform/Trash.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name that is not UTF-8 goes into the user's Trash under its bytes, with its path percent-encoded beside
// it so the desktop can put it back; a second file of that name takes another entry, and a file that is not
// there fails and leaves no info behind.
TEST(TrashTest, ANameOfAnyBytesGoesToTheTrashAndCanBePutBack) {
    const TempFolder folder;
    const ScopedEnv data("XDG_DATA_HOME", folder.Path() + "/data");
    const std::string music = folder.Path() + "/music";
    fs::create_directories(music);
    const std::string file = music + "/caf\xE9 #1.mp3";
    std::ofstream(file) << "first";
    ASSERT_EQ(kes::MoveToTrash(file), 0);
    EXPECT_FALSE(fs::exists(file));
    const std::string trash = folder.Path() + "/data/Trash";
    EXPECT_EQ(Read(trash + "/files/caf\xE9 #1.mp3"), "first");
    const std::string info = Read(trash + "/info/caf\xE9 #1.mp3.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + music + "/caf%E9%20%231.mp3\nDeletionDate=", 0), 0u) << info;
    EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << "a date as 2026-12-13T15:30:00";

    std::ofstream(file) << "second";
    ASSERT_EQ(kes::MoveToTrash(file), 0);
    EXPECT_EQ(Read(trash + "/files/caf\xE9 #1.mp3.2"), "second");
    EXPECT_TRUE(fs::exists(trash + "/info/caf\xE9 #1.mp3.2.trashinfo"));

    EXPECT_EQ(kes::MoveToTrash(music + "/missing.mp3"), ENOENT);
    EXPECT_FALSE(fs::exists(trash + "/info/missing.mp3.trashinfo"));
    EXPECT_EQ(kes::MoveToTrash("relative.mp3"), EINVAL);
}

// On another file system the administrator's Trash at its top ("$topdir/.Trash", a real folder with the
// sticky bit) takes the file into the user's own folder inside it, made when missing. A ".Trash" that is no
// such folder, or a user's folder inside it that is a link or another's, is passed over for
// "$topdir/.Trash-$uid" and left as it was.
TEST(TrashTest, AnotherFileSystemUsesTheAdministratorsTrashOnlyWhenItIsValid) {
    enum class Shared {
        None,
        Valid,
        ValidWithOwnFolder,
        NotSticky,
        Link,
        File,
        OwnFolderIsLink,
        OthersFolder
    };
    struct Case {
        const char* what;
        Shared shared;
        bool used;
    };
    const Case cases[] = {
        {"no .Trash", Shared::None, false},
        {"a valid .Trash", Shared::Valid, true},
        {"a valid .Trash with the user's folder", Shared::ValidWithOwnFolder, true},
        {".Trash without the sticky bit", Shared::NotSticky, false},
        {".Trash a link to a valid one", Shared::Link, false},
        {".Trash a file", Shared::File, false},
        {"the user's folder in it a link", Shared::OwnFolderIsLink, false},
        {"the user's folder in it another's", Shared::OthersFolder, false},
    };
    const std::string uid = std::to_string(::getuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder;
        const std::string top = folder.Path() + "/top";
        const std::string shared = top + "/.Trash";
        const std::string elsewhere = folder.Path() + "/elsewhere";
        fs::create_directories(top + "/music");
        fs::create_directories(elsewhere);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 01777), 0);
        switch (c.shared) {
        case Shared::None:
            break;
        case Shared::Valid:
        case Shared::NotSticky:
        case Shared::OwnFolderIsLink:
        case Shared::OthersFolder:
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), c.shared == Shared::NotSticky ? 0777 : 01777), 0);
            break;
        case Shared::ValidWithOwnFolder:
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(::mkdir((shared + "/" + uid).c_str(), 0700), 0);
            break;
        case Shared::Link:
            fs::create_directory_symlink(elsewhere, shared);
            break;
        case Shared::File:
            std::ofstream(shared) << "not a folder";
            break;
        }
        if (c.shared == Shared::OwnFolderIsLink) {
            fs::create_directory_symlink(elsewhere, shared + "/" + uid);
        }
        if (c.shared == Shared::OthersFolder) {
            ASSERT_EQ(::mkdir((shared + "/" + uid).c_str(), 0777), 0);
            if (::chown((shared + "/" + uid).c_str(), ::getuid() + 1, ::getgid()) != 0) {
                continue; // only root can give a folder to another user
            }
        }
        const std::string file = top + "/music/caf\xE9.mp3";
        std::ofstream(file) << "song";

        ASSERT_EQ(kes::MoveToTrashAtTop(file, top), 0);
        EXPECT_FALSE(fs::exists(file));
        const std::string trash = c.used ? shared + "/" + uid : top + "/.Trash-" + uid;
        EXPECT_EQ(Read(trash + "/files/caf\xE9.mp3"), "song");
        const std::string info = Read(trash + "/info/caf\xE9.mp3.trashinfo");
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=music/caf%E9.mp3\nDeletionDate=", 0), 0u) << info;
        struct stat status {};
        ASSERT_EQ(::lstat(trash.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u) << "the user's Trash is the user's alone";
        EXPECT_EQ(fs::exists(top + "/.Trash-" + uid), !c.used);
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing went through a link";
        if (c.shared == Shared::NotSticky) {
            EXPECT_TRUE(fs::is_empty(shared)) << "a .Trash that is not valid is not used";
        }
        if (c.shared == Shared::File) {
            EXPECT_EQ(Read(shared), "not a folder");
        }
        if (c.shared == Shared::OthersFolder) {
            EXPECT_TRUE(fs::is_empty(shared + "/" + uid)) << "another's folder is not used";
        }
    }
}

// The path must lie below the top it is kept relative to.
TEST(TrashTest, APathOutsideTheTopIsRefused) {
    const TempFolder folder;
    const std::string top = folder.Path() + "/top";
    fs::create_directories(top);
    const std::string file = folder.Path() + "/topper.mp3";
    std::ofstream(file) << "song";
    EXPECT_EQ(kes::MoveToTrashAtTop(file, top), EINVAL);
    EXPECT_EQ(kes::MoveToTrashAtTop(top, top), EINVAL);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(top + "/.Trash-" + std::to_string(::getuid())));
}

} // namespace
