// The selection rules of the folders view, its check states and the "Folders" setting.
#include "app/Config.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FolderSelection.h"
#include "ui/core/FoldersSetting.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace fs = std::filesystem;

// Every folder exists and is selectable except the ones named.
struct FakeFolders {
    // Paths listed here probe as not existing; paths in the other set exist but cannot be
    // selected.
    std::set<std::u16string> missing;
    std::set<std::u16string> unselectable;

    // The returned prober captures this, so the FakeFolders must outlive every selection that uses
    // it.
    FolderProber Prober() const {
        return [this](std::u16string_view path) {
            const std::u16string key(path);
            FolderProbe probe;
            probe.exists = missing.count(key) == 0;
            // A missing folder is never selectable, even when it is not in the unselectable set.
            probe.selectable = probe.exists && unselectable.count(key) == 0;
            return probe;
        };
    }
};

// Each folder is written as its path, then "*" when it is selected without subfolders, then its
// group and a space; for example "/d/Audio*1 ".
std::string Describe(const std::vector<SelectedFolder>& folders) {
    std::string text;
    for (const SelectedFolder& folder : folders) {
        text +=
            kes::Utf16ToUtf8(folder.path) + (folder.recurse ? "" : "*") + std::to_string(folder.group) + " ";
    }
    return text;
}

// Each test opens a portable configuration in its own temporary folder, so the log entries read
// back come from that test alone.
class FolderSelectionTest : public ::testing::Test {
protected:
    // A nonzero result from opening the configuration stops the test in SetUp.
    void SetUp() override { ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir.Path())), 0); }
    void TearDown() override { CConfig::Close(); }

    // The failure entries written since the last call.
    std::vector<std::string> NewEntries() {
        // The whole log is read every time; m_seen skips the entries already returned.
        const std::vector<std::string> all = ReadLogEntryTexts(m_dir.Path());
        std::vector<std::string> fresh;
        for (size_t i = m_seen; i < all.size(); ++i) {
            if (all[i].find("failed") != std::string::npos) {
                // Only the text before " failed" is kept, so entries are compared by the place
                // they name.
                fresh.push_back(all[i].substr(0, all[i].find(" failed")));
            }
        }
        // Every entry, failed or not, counts as seen from now on.
        m_seen = all.size();
        return fresh;
    }

    TempFolder m_dir;
    size_t m_seen = 0;
};

// A parent is a whole leading folder of the child: either it ends with a slash, or the child
// continues with a slash after it. The comparison is case-sensitive. A path is not its own parent,
// the root is the parent of everything, and an empty path is the parent of nothing.
TEST(FolderRulesTest, ParentIsAWholeLeadingFolder) {
    struct Case {
        const char16_t* parent;
        const char16_t* child;
        bool expected;
    };
    const Case cases[] = {
        {u"/d/Audio", u"/d/Audio/Rock", true},
        {u"/d/Aud", u"/d/Audio", false},
        {u"/", u"/d", true},
        {u"/d/", u"/d/Audio", true},
        {u"/d/Audio", u"/d/Audio", false},
        {u"/d/audio", u"/d/Audio/Rock", false},
        {u"/d/Audio/Rock", u"/d/Audio", false},
        {u"", u"/d", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsParentFolder(c.parent, c.child), c.expected)
            << kes::Utf16ToUtf8(c.parent) << " over " << kes::Utf16ToUtf8(c.child);
    }
}

TEST_F(FolderSelectionTest, SelectingCoversReplacesAndRefuses) {
    struct Step {
        const char16_t* path;
        bool recurse;
        HResult expected;
        const char* entry; // the failure entry written, or null
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string after; // Describe() of the selection afterwards
    };
    // Each case starts from an empty selection; each step gives the expected result and at most
    // one failure entry.
    const Case cases[] = {
        {"a folder with subfolders replaces the selections inside it",
         {{u"/d/Audio/Rock", true, S_OK, nullptr},
          {u"/d/Audio/Jazz", false, S_OK, nullptr},
          {u"/d/Audio", true, S_OK, nullptr}},
         "/d/Audio1 "},
        {"a folder without subfolders keeps the selections inside it",
         {{u"/d/Audio/Rock", true, S_OK, nullptr}, {u"/d/Audio", false, S_OK, nullptr}},
         "/d/Audio*1 /d/Audio/Rock1 "},
        {"inside a folder with subfolders is covered",
         {{u"/d/Audio", true, S_OK, nullptr}, {u"/d/Audio/Rock", true, E_FAIL, "CFoldersView::Select:1070"}},
         "/d/Audio1 "},
        {"inside a folder without subfolders may be selected",
         {{u"/d/Audio", false, S_OK, nullptr}, {u"/d/Audio/Rock", false, S_OK, nullptr}},
         "/d/Audio*1 /d/Audio/Rock*1 "},
        {"a prefix that is not a parent covers nothing",
         {{u"/d/Aud", true, S_OK, nullptr}, {u"/d/Audio", true, S_OK, nullptr}},
         "/d/Aud1 /d/Audio1 "},
        {"the same path twice",
         {{u"/m/Rock", true, S_OK, nullptr}, {u"/m/Rock", false, E_FAIL, "CFoldersView::Select:1068"}},
         "/m/Rock1 "},
        {"paths differing in case are two folders",
         {{u"/m/Rock", true, S_OK, nullptr}, {u"/m/rock", true, S_OK, nullptr}},
         "/m/Rock1 /m/rock1 "},
        {"the root covers everything and replaces everything",
         {{u"/a/b", false, S_OK, nullptr},
          {u"/c", true, S_OK, nullptr},
          {u"/", true, S_OK, nullptr},
          {u"/x", true, E_FAIL, "CFoldersView::Select:1070"}},
         "/1 "},
        {"kept in path order",
         {{u"/m/b", true, S_OK, nullptr}, {u"/m/a b", true, S_OK, nullptr}, {u"/m/a", true, S_OK, nullptr}},
         "/m/a1 /m/a b1 /m/b1 "},
        {"no path, a missing, an unselectable and an unstorable folder",
         {{u"", true, E_INVALIDARG, "CFoldersView::Select:1051"},
          {u"/gone", true, E_FAIL, "CFoldersView::Select:1033"},
          {u"/locked", true, E_FAIL, "CFoldersView::Select:1063"},
          {u"/m/say \"hi\"", true, E_INVALIDARG, "CFoldersView::Select:1064"},
          {u"/m/two\nlines", true, E_INVALIDARG, "CFoldersView::Select:1064"}},
         ""},
    };
    // All cases share one set of fakes: "/gone" is missing and "/locked" cannot be selected.
    FakeFolders folders;
    folders.missing = {u"/gone"};
    folders.unselectable = {u"/locked"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh selection for each case, with every step in group 1.
        CFolderSelection selection(folders.Prober());
        // Discards the entries left by earlier cases, so each step sees only its own.
        NewEntries();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(kes::Utf16ToUtf8(step.path));
            EXPECT_EQ(selection.Select(step.path, 1, step.recurse), step.expected);
            // A step must write exactly its expected entry, or none at all.
            const std::vector<std::string> entries = NewEntries();
            EXPECT_EQ(entries,
                      step.entry ? std::vector<std::string>{step.entry} : std::vector<std::string>{});
        }
        // Folders() comes back sorted by path, as the "kept in path order" case shows: "/m/a",
        // then "/m/a b", then "/m/b".
        EXPECT_EQ(Describe(selection.Folders()), c.after);
    }
}

// These expectations show how states are chosen. A folder inside one selected with subfolders is
// Covered, whatever its own flag. A selected folder is Checked. A folder holding selections inside
// it is Mixed, or MixedDisabled when it cannot be selected. Anything else is Unchecked, or
// Unselectable.
TEST_F(FolderSelectionTest, CheckStatesAndClicks) {
    FakeFolders folders;
    // The fake marks only these exact paths, so "/x/Locked/In" can still be selected below them.
    folders.unselectable = {u"/d", u"/x/Locked"};
    CFolderSelection selection(folders.Prober());
    ASSERT_EQ(selection.Select(u"/d/Audio", 1, false), S_OK);
    ASSERT_EQ(selection.Select(u"/d/Audio/Rock", 1, false), S_OK);
    ASSERT_EQ(selection.Select(u"/e/Jazz", 1, true), S_OK);
    ASSERT_EQ(selection.Select(u"/x/Locked/In", 1, true), S_OK);
    struct Case {
        const char16_t* path;
        bool selectable;
        CheckState expected;
    };
    // "/d/Audio/Pop" is Unchecked because its parent is selected without subfolders. "/e/Jaz" is
    // Unchecked because a prefix that is not a whole folder covers nothing.
    const Case cases[] = {
        {u"/d/Audio", true, CheckState::Checked},         {u"/d/Audio/Rock", true, CheckState::Checked},
        {u"/d/Audio/Pop", true, CheckState::Unchecked},   {u"/e", true, CheckState::Mixed},
        {u"/d", false, CheckState::MixedDisabled},        {u"/e/Jazz/Live", true, CheckState::Covered},
        {u"/e/Jazz/Live", false, CheckState::Covered},    {u"/e/Jazz", false, CheckState::Covered},
        {u"/x/Locked", false, CheckState::MixedDisabled}, {u"/y", false, CheckState::Unselectable},
        {u"/e/Jaz", true, CheckState::Unchecked},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selection.StateOf(c.path, c.selectable), c.expected) << kes::Utf16ToUtf8(c.path);
    }

    // Clicks: covered and unselectable do nothing; unchecked and mixed select with subfolders in
    // group 1, a mixed one replacing what lies inside; checked unselects.
    EXPECT_FALSE(selection.ToggleByClick(u"/e/Jazz/Live", true));
    EXPECT_FALSE(selection.ToggleByClick(u"/y", false));
    // Clicking a checked folder unselects it.
    EXPECT_TRUE(selection.ToggleByClick(u"/d/Audio/Rock", true));
    EXPECT_EQ(selection.StateOf(u"/d/Audio/Rock", true), CheckState::Unchecked);
    // Clicking the mixed "/e" selects it with subfolders, and "/e/Jazz" drops out of the
    // selection.
    EXPECT_TRUE(selection.ToggleByClick(u"/e", true));
    EXPECT_EQ(Describe(selection.Folders()), "/d/Audio*1 /e1 /x/Locked/In1 ");
    // Unselecting a path that is not selected gives E_NOTIMPL; an empty path gives E_INVALIDARG.
    EXPECT_EQ(selection.Unselect(u"/nothing"), E_NOTIMPL);
    EXPECT_EQ(selection.Unselect(u""), E_INVALIDARG);
}

TEST_F(FolderSelectionTest, ListRowsGroupsAndRemoval) {
    FakeFolders folders;
    CFolderSelection selection(folders.Prober());
    for (const char16_t* path : {u"/a", u"/b", u"/c", u"/d"}) {
        // Every folder except "/b" is selected with subfolders.
        ASSERT_EQ(selection.Select(path, 1, path != std::u16string_view(u"/b")), S_OK);
    }
    EXPECT_EQ(SelectedFolderRowText(selection.Folders()[0]), u"/a");
    // A folder without subfolders gets a leading "* " in its row text.
    EXPECT_EQ(SelectedFolderRowText(selection.Folders()[1]), u"* /b");
    // Reads false while every folder is in group 1.
    EXPECT_FALSE(selection.GroupsInUse());
    // Only row 2 ("/c") exists among these indexes; 9 and -1 are out of range and are passed over.
    selection.SetGroup({2, 9, -1}, 3);
    EXPECT_TRUE(selection.GroupsInUse());
    // Rows 0 ("/a") and 3 ("/d") are removed. The repeated 3 and the out-of-range 7 change
    // nothing, and the unsorted order does no harm.
    selection.RemoveRows({3, 0, 3, 7});
    EXPECT_EQ(Describe(selection.Folders()), "/b*1 /c3 ");
    selection.Clear();
    EXPECT_EQ(selection.Count(), 0u);
}

// Unchecked and Mixed folders offer the two select commands, a Checked folder offers unselect
// only, and the three states that ignore clicks get no popup.
TEST(FolderTreeMenuTest, OffersWhatTheStateAllows) {
    SettingsAndEnglish english;
    const auto ids = [](const Menu& menu) {
        std::vector<uint32_t> out;
        for (const MenuItem& item : menu.items) {
            out.push_back(item.id);
        }
        return out;
    };
    const std::vector<uint32_t> select{cmd::kSelectFolder, cmd::kSelectFolderAlone};
    EXPECT_EQ(ids(CreateFolderTreeMenu(CheckState::Unchecked)), select);
    EXPECT_EQ(ids(CreateFolderTreeMenu(CheckState::Mixed)), select);
    EXPECT_EQ(ids(CreateFolderTreeMenu(CheckState::Checked)), std::vector<uint32_t>{cmd::kUnselectFolder});
    for (const CheckState state :
         {CheckState::Unselectable, CheckState::Covered, CheckState::MixedDisabled}) {
        EXPECT_TRUE(CreateFolderTreeMenu(state).items.empty());
    }
    // The second item's English text shows the one-folder variant.
    EXPECT_EQ(CreateFolderTreeMenu(CheckState::Mixed).items[1].text, u"Select folder (without subfolders)");
}

// Each folder is written as its quoted path, a colon, "*" when it has no subfolders, its group and
// a semicolon. Group 7 is written as 1, while groups 1, 2 and 4 are kept.
TEST(FoldersSettingTest, WritesAndReadsBack) {
    struct Case {
        const char* name;
        std::vector<SelectedFolder> folders;
        std::u16string text;
        std::vector<SelectedFolder> readBack;
    };
    const Case cases[] = {
        {"none", {}, u"", {}},
        {"two groups",
         {{u"/d/A", 2, true}, {u"/e/B", 1, false}},
         u"\"/d/A\":2;\"/e/B\":*1;",
         {{u"/d/A", 2, true}, {u"/e/B", 1, false}}},
        {"an unknown group is written as 1", {{u"/x", 7, true}}, u"\"/x\":1;", {{u"/x", 1, true}}},
        {"colons and semicolons in a name",
         {{u"/a:b;c", 4, false}},
         u"\"/a:b;c\":*4;",
         {{u"/a:b;c", 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildFoldersSetting(c.folders), c.text);
        EXPECT_EQ(Describe(ParseFoldersSetting(c.text)), Describe(c.readBack));
    }

    // On reading, a path with no colon after it gets subfolders and group 1. A group text of "9"
    // or a lone "*" falls back to group 1, and text outside quotes is skipped. A quote that is
    // never closed yields nothing.
    const struct {
        const char16_t* text;
        std::string expected;
    } reads[] = {
        {u"\"/e/B\"", "/e/B1 "},                          // no colon: with subfolders, group 1
        {u"\"/a\":9;\"/b\":*;\"/c\":3", "/a1 /b*1 /c3 "}, // other characters are group 1
        {u"junk\"/a\":2junk\"/b\";", "/a2 /b1 "},
        {u"\"/open", ""},
        {u"", ""},
    };
    for (const auto& read : reads) {
        EXPECT_EQ(Describe(ParseFoldersSetting(read.text)), read.expected) << kes::Utf16ToUtf8(read.text);
    }
    // A path containing a quote cannot be stored, since quotes delimit paths in the setting; this
    // is why such paths are refused when selected.
    EXPECT_FALSE(IsStorableFolderPath(u"/m/say \"hi\""));
}

// On the real file system: links and missing folders are refused with their entries, and a saved
// selection whose folder has gone comes back without it.
TEST_F(FolderSelectionTest, RealFoldersLinksAndAGoneFolder) {
    const std::string music = m_dir.Path() + "/music";
    fs::create_directories(music + "/Rock");
    fs::create_directories(music + "/Jazz");
    fs::create_directory_symlink(music + "/Rock", music + "/Linked");
    const std::u16string root = kes::Utf8ToUtf16(music);

    // Built without a fake, the selection probes the real folders, which refuses the link with the
    // same entry the fake gave for an unselectable folder.
    CFolderSelection selection;
    NewEntries();
    EXPECT_EQ(selection.Select(root + u"/Linked", 1, true), E_FAIL);
    EXPECT_EQ(NewEntries(), std::vector<std::string>{"CFoldersView::Select:1063"});
    // A real folder that is not a link can be selected.
    EXPECT_TRUE(ProbeFolder(root + u"/Rock").selectable);

    // The saved text holds a folder without subfolders in group 2, a folder that does not exist,
    // the link, and a folder in group 4.
    const std::u16string saved = u"\"" + root + u"/Jazz\":*2;\"" + root + u"/Gone\":3;\"" + root +
                                 u"/Linked\":1;\"" + root + u"/Rock\":4;";
    // Loading drops the missing folder and the link, writing the same two entries that a missing
    // and an unselectable folder write when selected.
    selection.Load(saved);
    EXPECT_EQ(Describe(selection.Folders()),
              kes::Utf16ToUtf8(root) + "/Jazz*2 " + kes::Utf16ToUtf8(root) + "/Rock4 ");
    EXPECT_EQ(NewEntries(),
              (std::vector<std::string>{"CFoldersView::Select:1033", "CFoldersView::Select:1063"}));
    // Writing the setting again leaves out the dropped folders.
    EXPECT_EQ(BuildFoldersSetting(selection.Folders()),
              u"\"" + root + u"/Jazz\":*2;\"" + root + u"/Rock\":4;");
}

} // namespace
