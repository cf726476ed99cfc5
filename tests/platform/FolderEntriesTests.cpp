// Which folders the tree shows and which may be selected and scanned.
#include "platform/FolderEntries.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Only "Rock" is listed: the hidden folder, the link and the file are left out. The hidden folder
// is still selectable, while the link to a real folder is not.
TEST(FolderEntriesTest, ShowsRealFoldersOnlyAndSelectsReadableOnes) {
    TempFolder dir;
    const std::string root = dir.Path();
    fs::create_directories(root + "/Rock");
    fs::create_directories(root + "/.cache");
    fs::create_directory_symlink(root + "/Rock", root + "/Linked");
    std::ofstream(root + "/song.mp3") << "x";

    std::vector<std::string> names;
    ASSERT_TRUE(kes::ListShownSubfolders(root, names));
    EXPECT_EQ(names, std::vector<std::string>{"Rock"});
    // The second call must replace the earlier result, not add a second "Rock".
    ASSERT_TRUE(kes::ListShownSubfolders(root + "/", names)) << "a trailing separator is fine";
    EXPECT_EQ(names, std::vector<std::string>{"Rock"});
    // A failed listing empties names.
    EXPECT_FALSE(kes::ListShownSubfolders(root + "/missing", names));
    EXPECT_TRUE(names.empty());

    struct Case {
        std::string path;
        bool selectable;
    };
    const Case cases[] = {
        {root + "/Rock", true},      {root + "/.cache", true},   {root + "/Linked", false},
        {root + "/song.mp3", false}, {root + "/missing", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kes::IsSelectableFolder(c.path), c.selectable) << c.path;
    }
}

} // namespace
