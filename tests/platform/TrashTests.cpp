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

} // namespace
