// The folders tab's file list: size texts and which popup a selection gets.
#include "platform/Text.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The expected texts show the size divided by 1024 and truncated (1234567 bytes is 1205.6, shown
// as 1 205), any nonzero size under 1024 raised to 1 kB, thousands grouped by spaces, and an empty
// text both for zero and for 4294967296, the first size that needs more than 32 bits.
TEST(FileListTest, SizesInWholeKilobytes) {
    const struct {
        uint64_t bytes;
        const char16_t* text;
    } cases[] = {
        {0, u""},
        {500, u"1 kB"},
        {1023, u"1 kB"},
        {1024, u"1 kB"},
        {1048576, u"1 024 kB"},
        {1234567, u"1 205 kB"},
        {4294967295ull, u"4 194 303 kB"},
        {4294967296ull, u""},
    };
    for (const auto& c : cases) {
        // Streaming the byte count into the failure message tells which row failed.
        EXPECT_EQ(FormatSizeKB(c.bytes), c.text) << c.bytes;
    }
}

// As the expectations read, a popup comes only when exactly one of the first two arguments is
// nonzero. With only the second one it holds the single network search item. With only the first
// it starts with the filename-to-tags command. The network search item is enabled only when the
// first argument is nonzero and the flag is true.
TEST(FileListTest, PopupFollowsWhatIsSelected) {
    // Kept alive for the whole test so that every menu below is built while it exists.
    SettingsAndEnglish environment;
    EXPECT_TRUE(FileListMenu(0, 0, true).items.empty());
    EXPECT_TRUE(FileListMenu(2, 1, true).items.empty());

    const Menu folders = FileListMenu(0, 3, true);
    ASSERT_EQ(folders.items.size(), 1u);
    EXPECT_EQ(folders.items[0].id, cmd::kNetFind);
    EXPECT_EQ(folders.items[0].enabled, false);

    const Menu files = FileListMenu(2, 0, false);
    ASSERT_FALSE(files.items.empty());
    EXPECT_EQ(files.items[0].id, cmd::kFilenameToTags);
    EXPECT_EQ(files.items.back().id, cmd::kNetFind);
    EXPECT_EQ(files.items.back().enabled, false);
    EXPECT_EQ(FileListMenu(1, 0, true).items.back().enabled, true);
}

// The view menu has one top item whose four children are the modes, in a fixed order; only the
// mode passed in is checked.
TEST(FileListTest, ViewMenuChecksTheCurrentMode) {
    SettingsAndEnglish environment;
    const Menu menu = FileListViewMenu(cmd::kViewList);
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].text, u"View");
    std::vector<std::pair<uint32_t, bool>> modes;
    for (const MenuItem& item : menu.items[0].items) {
        // A mode whose check state is left unset counts as unchecked.
        modes.emplace_back(item.id, item.checked.value_or(false));
    }
    EXPECT_EQ(modes, (std::vector<std::pair<uint32_t, bool>>{{cmd::kViewMediumIcons, false},
                                                             {cmd::kViewSmallIcons, false},
                                                             {cmd::kViewList, true},
                                                             {cmd::kViewDetails, false}}));
    // Reading one child's text confirms that the menu texts come out in English.
    EXPECT_EQ(menu.items[0].items[3].text, u"Details");
}

// Only a path that starts with a slash and has something after it is a file; the bare root, a
// relative name and an empty path are not.
TEST(FileListTest, OnlyAbsolutePathsAreFiles) {
    EXPECT_TRUE(IsFileSystemPath(u"/m/a.mp3"));
    EXPECT_FALSE(IsFileSystemPath(u"/"));
    EXPECT_FALSE(IsFileSystemPath(u"a.mp3"));
    EXPECT_FALSE(IsFileSystemPath(u""));
}

// A name is listed whatever bytes it holds: by its bytes, for the commands, and shown with the replacement
// mark where a byte is not UTF-8. Hidden entries, the program's own copies among them, are not listed.
TEST(FileListTest, ListsEveryNameByItsBytes) {
    // The fixture folder gives each run its own place to create names in.
    const TempFolder folder;
    const std::string root = folder.Path();
    // The names cover a byte that is not valid UTF-8, a three-byte run that is not valid UTF-8, a
    // 9 and a 10 to test number order, and two names starting with a dot that must stay out of the
    // list.
    for (const std::string name : {"b.mp3", "caf\xE9.mp3", "\xED\xB3\xA9.mp3", "A10.mp3", "A9.mp3",
                                   ".kes-tags-Ab12Cd.mp3", ".hidden.mp3"}) {
        // One byte of contents, so the listed size of each file is 1.
        std::ofstream(root + "/" + name) << "x";
    }
    std::filesystem::create_directory(root + "/z folder");
    // The link points at a folder and is expected to be listed as a folder.
    std::filesystem::create_directory_symlink(root + "/z folder", root + "/linked");
    const std::vector<ListedEntry> listed = ListFolder(kes::Utf8ToUtf16(root));
    std::vector<std::string> paths;
    std::vector<std::u16string> shown;
    for (const ListedEntry& entry : listed) {
        paths.push_back(kes::Utf16ToUtf8(entry.path));
        shown.push_back(entry.shown);
    }
    // Folders come before files, and digit runs compare by value, so A9 comes before A10.
    EXPECT_EQ(paths, (std::vector<std::string>{root + "/linked", root + "/z folder", root + "/A9.mp3",
                                               root + "/A10.mp3", root + "/b.mp3", root + "/caf\xE9.mp3",
                                               root + "/\xED\xB3\xA9.mp3"}));
    // Each byte that is not valid UTF-8 is shown as one U+FFFD, so the three-byte run shows as
    // three marks.
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"linked", u"z folder", u"A9.mp3", u"A10.mp3", u"b.mp3",
                                                  u"caf\uFFFD.mp3", u"\uFFFD\uFFFD\uFFFD.mp3"}));
    // Index 5 is the file whose name holds the single invalid byte.
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_TRUE(listed[0].folder) << "a link to a folder";
    EXPECT_FALSE(listed[5].folder);
    EXPECT_EQ(listed[5].size, 1u);
    // A folder that does not exist lists as empty rather than failing.
    EXPECT_TRUE(ListFolder(kes::Utf8ToUtf16(root + "/missing")).empty());
}

// Shown names keep a valid surrogate pair. A lone second half, or a lone first half, whether or
// not anything follows, becomes one U+FFFD.
TEST(FileListTest, ShownNamesMarkWhatIsNoCharacter) {
    const struct {
        std::u16string name;
        std::u16string shown;
    } cases[] = {
        {u"plain", u"plain"},
        {u"\U0001D11E clef", u"\U0001D11E clef"}, // a pair stays
        {std::u16string(u"caf") + char16_t(0xDCE9), u"caf\uFFFD"},
        {std::u16string(1, char16_t(0xD834)) + u"x", u"\uFFFDx"}, // a first half alone
        {std::u16string(1, char16_t(0xD834)), u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << kes::Utf16ToUtf8(c.name);
    }
}

} // namespace
