// The folders tab's file list: size texts and which popup a selection gets.
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"

#include <gtest/gtest.h>

namespace {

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
        EXPECT_EQ(FormatSizeKB(c.bytes), c.text) << c.bytes;
    }
}

TEST(FileListTest, PopupFollowsWhatIsSelected) {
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

TEST(FileListTest, ViewMenuChecksTheCurrentMode) {
    SettingsAndEnglish environment;
    const Menu menu = FileListViewMenu(cmd::kViewList);
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].text, u"View");
    std::vector<std::pair<uint32_t, bool>> modes;
    for (const MenuItem& item : menu.items[0].items) {
        modes.emplace_back(item.id, item.checked.value_or(false));
    }
    EXPECT_EQ(modes, (std::vector<std::pair<uint32_t, bool>>{{cmd::kViewMediumIcons, false},
                                                             {cmd::kViewSmallIcons, false},
                                                             {cmd::kViewList, true},
                                                             {cmd::kViewDetails, false}}));
    EXPECT_EQ(menu.items[0].items[3].text, u"Details");
}

TEST(FileListTest, OnlyAbsolutePathsAreFiles) {
    EXPECT_TRUE(IsFileSystemPath(u"/m/a.mp3"));
    EXPECT_FALSE(IsFileSystemPath(u"/"));
    EXPECT_FALSE(IsFileSystemPath(u"a.mp3"));
    EXPECT_FALSE(IsFileSystemPath(u""));
}

} // namespace
