// The tag editor pane's decisions over a fake tagger: which fields differ, which changed, what is written
// and how the histories move.
#include "app/Config.h"
#include "tests/ui/core/FakeTagAccess.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/StringList.h"
#include "ui/core/tags/TagPaneModel.h"

#include <gtest/gtest.h>

namespace {

// Box indexes of the pane; the writes below show them reaching fields 1, 2, 4, 5 and 7 in the
// fake, so kGenre 6 writes field 7.
constexpr int kTitle = 0;
constexpr int kArtist = 1;
constexpr int kYear = 4;
constexpr int kTrack = 5;
constexpr int kGenre = 6;

using Writes = std::vector<FakeTagAccess::Write>;

class TagPaneModelTest : public ::testing::Test {
protected:
    // Every fake entry is stored before the first AddFile, then files are added in list order,
    // which is the order their writes appear in m_tags.writes.
    void
    AddFiles(std::initializer_list<std::pair<const char16_t*, std::map<TagFieldId, std::u16string>>> files) {
        for (const auto& [path, fields] : files) {
            m_tags.files[path] = fields;
        }
        for (const auto& file : files) {
            ASSERT_EQ(m_model->AddFile(file.first), S_OK);
        }
    }

    SettingsAndEnglish m_environment;
    FakeTagAccess m_tags;
    // Held by pointer so a test can rebuild the model after changing a history setting, since a
    // new model is what picks the stored history up.
    std::unique_ptr<CTagPaneModel> m_model = std::make_unique<CTagPaneModel>(m_tags);
};

TEST_F(TagPaneModelTest, FilesThatDifferShowTheMarkerAndWriteNothing) {
    AddFiles({{u"/m/a.mp3", {{1, u"A"}, {2, u"X"}}}, {u"/m/b.mp3", {{1, u"B"}, {2, u"X"}}}});
    // The titles differ (A and B), so the box shows the marker text; the artists agree and show
    // "X".
    EXPECT_TRUE(m_model->Box(kTitle).ShowsMarker());
    EXPECT_EQ(m_model->Box(kTitle).text, u"<unchanged>");
    EXPECT_FALSE(m_model->Box(kArtist).ShowsMarker());
    EXPECT_EQ(m_model->Box(kArtist).text, u"X");
    // An untouched marker means nothing is written, and the empty result means no file was
    // refused.
    EXPECT_TRUE(m_model->Apply().empty());
    EXPECT_TRUE(m_tags.writes.empty());

    // Typing over the marker writes the new title to both files, in the order they were added.
    m_model->Type(kTitle, u"C");
    EXPECT_TRUE(m_model->Apply().empty());
    const Writes both = {{u"/m/a.mp3", 1, u"C"}, {u"/m/b.mp3", 1, u"C"}};
    EXPECT_EQ(m_tags.writes, both);
    // Applied once: a second Apply has nothing new to write.
    m_tags.writes.clear();
    // The applied value becomes the new baseline, so a second Apply writes nothing.
    m_model->Apply();
    EXPECT_TRUE(m_tags.writes.empty());
}

TEST_F(TagPaneModelTest, AFieldOnceDifferentIsNotReadAgain) {
    AddFiles({{u"/m/1.mp3", {{2, u"X"}}}, {u"/m/2.mp3", {{2, u"X"}}}});
    EXPECT_EQ(m_model->Box(kArtist).text, u"X");
    // The opens are counted only after the first two files are in.
    const size_t opensBefore = m_tags.opened.size();
    m_tags.files[u"/m/3.mp3"] = {{2, u"Y"}};
    m_tags.files[u"/m/4.mp3"] = {{2, u"X"}};
    ASSERT_EQ(m_model->AddFile(u"/m/3.mp3"), S_OK);
    ASSERT_EQ(m_model->AddFile(u"/m/4.mp3"), S_OK);
    // Adding 3.mp3 with "Y" makes the artists differ; 4.mp3 agrees with the first two, yet the
    // marker stays.
    EXPECT_TRUE(m_model->Box(kArtist).ShowsMarker());
    // Each of the two AddFile calls opens its file exactly once.
    EXPECT_EQ(m_tags.opened.size(), opensBefore + 2);
    EXPECT_EQ(m_model->Files().size(), 4u);
}

TEST_F(TagPaneModelTest, ChoosingAnEntryWritesIt) {
    AddFiles({{u"/m/a.mp3", {{7, u"Jazz"}}}, {u"/m/b.mp3", {{7, u"Pop"}}}});
    const FieldBoxState& genre = m_model->Box(kGenre);
    EXPECT_TRUE(genre.ShowsMarker());
    // The genre entries begin with "Acapella", which neither file holds, so the genre list is a
    // built-in one.
    EXPECT_EQ(genre.entries.front(), u"Acapella");
    const auto rock = std::find(genre.entries.begin(), genre.entries.end(), u"Rock") - genre.entries.begin();
    // Choosing by index finds "Rock" in the entries and sets it as the box's value, which Apply
    // then writes to both files.
    m_model->Choose(kGenre, static_cast<int>(rock));
    m_model->Apply();
    const Writes both = {{u"/m/a.mp3", 7, u"Rock"}, {u"/m/b.mp3", 7, u"Rock"}};
    EXPECT_EQ(m_tags.writes, both);
}

TEST_F(TagPaneModelTest, AClearedYearWritesEmptyAndLeavesTheHistory) {
    AddFiles({{u"/m/a.mp3", {{4, u"1999"}}}, {u"/m/b.mp3", {{4, u"1999"}}}});
    // Typing empty over "1999", which both files share, counts as a change, so an empty year is
    // written to each file.
    m_model->Type(kYear, u"");
    m_model->Apply();
    const Writes cleared = {{u"/m/a.mp3", 4, u""}, {u"/m/b.mp3", 4, u""}};
    EXPECT_EQ(m_tags.writes, cleared);
    // The empty value is not added to the history, so the marker remains the only entry.
    EXPECT_EQ(m_model->Box(kYear).entries, std::vector<std::u16string>{u"<unchanged>"});
}

TEST_F(TagPaneModelTest, TrimmedTextMovesToTheTopOfTheHistory) {
    // The stored history is a run of quoted values, each ended by a semicolon.
    CConfig::SetString("HelperTitles", u"\"Pop\";\"Rock\";\"Jazz\";");
    // Rebuilt so the new model reads the history just stored.
    m_model = std::make_unique<CTagPaneModel>(m_tags);
    AddFiles({{u"/m/a.mp3", {{1, u"Old"}}}});
    // Leading spaces and the trailing tab are trimmed before the value is written or kept.
    m_model->Type(kTitle, u"  Rock\t");
    m_model->Apply();
    const Writes trimmed = {{u"/m/a.mp3", 1, u"Rock"}};
    EXPECT_EQ(m_tags.writes, trimmed);
    // "Rock" moves from second to first instead of being added twice, and the marker stays last.
    const std::vector<std::u16string> history = {u"Rock", u"Pop", u"Jazz", u"<unchanged>"};
    EXPECT_EQ(m_model->Box(kTitle).entries, history);
    EXPECT_EQ(m_model->Box(kTitle).text, u"Rock");
    m_model->SaveHistories();
    // The saved setting holds the reordered values without the marker.
    EXPECT_EQ(CConfig::GetString("HelperTitles", u""), u"\"Rock\";\"Pop\";\"Jazz\";");
}

TEST_F(TagPaneModelTest, AFullHistoryDropsTheOldest) {
    // Builds fifteen values, "va" through "vo".
    std::u16string stored;
    for (int i = 0; i < 15; ++i) {
        stored += u"\"v" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\";";
    }
    CConfig::SetString("HelperArtists", stored);
    m_model = std::make_unique<CTagPaneModel>(m_tags);
    // Fifteen stored values plus the marker make 16 entries.
    ASSERT_EQ(m_model->Box(kArtist).entries.size(), 16u);
    AddFiles({{u"/m/a.mp3", {}}});
    m_model->Type(kArtist, u"new");
    m_model->Apply();
    const std::vector<std::u16string>& entries = m_model->Box(kArtist).entries;
    // Adding "new" keeps 16 entries: "new" comes first, "va" to "vn" fill indexes 1 to 14, "vo"
    // (the oldest) is dropped, and the marker stays last.
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries.front(), u"new");
    EXPECT_EQ(entries[14], u"vn");
    EXPECT_EQ(entries.back(), u"<unchanged>");
}

TEST_F(TagPaneModelTest, NothingToWriteOpensNoFile) {
    // With no files there is nothing to apply and no file is opened.
    EXPECT_TRUE(m_model->Apply().empty());
    EXPECT_TRUE(m_tags.opened.empty());
    AddFiles({{u"/m/a.mp3", {{1, u"Same"}}}});
    m_tags.opened.clear();
    // Typing the value the file already holds is no change, so Apply opens no file.
    m_model->Type(kTitle, u"Same");
    m_model->Apply();
    EXPECT_TRUE(m_tags.opened.empty());
}

TEST_F(TagPaneModelTest, RefusedFilesAreReportedAndTheOthersWritten) {
    // Not added at all when no tagger takes it.
    EXPECT_EQ(m_model->AddFile(u"/m/none.txt"), E_FAIL);
    // A file the fake has no entry for returns E_FAIL and is not added to the list.
    EXPECT_TRUE(m_model->Files().empty());

    AddFiles({{u"/m/a.mp3", {}},
              {u"/m/locked.mp3", {}},
              {u"/m/gone.mp3", {}},
              {u"/m/c.mp3", {}},
              {u"/m/m4a.m4a", {{1, u"Old"}}},
              {u"/m/people.mp3", {}}});
    // Each of these files fails in a different way: read-only, gone, refusing field 5, and an item
    // that would be lost.
    m_tags.readOnly.insert(u"/m/locked.mp3");
    m_tags.wouldLose[u"/m/people.mp3"] = u"IPLS";
    // The file is removed from the fake after it was added, so it vanishes between reading and
    // writing.
    m_tags.files.erase(u"/m/gone.mp3");
    m_tags.refuses[u"/m/m4a.m4a"] = 5;
    m_model->Type(kTitle, u"T");
    m_model->Type(kTrack, u"B-side");
    // Failures come back in the order the files were added; only the vanished file sets the fourth
    // member.
    const std::vector<TagsLeft> failed = m_model->ApplyAndClear();
    // A file that refuses one field gets none of them.
    EXPECT_EQ(failed, (std::vector<TagsLeft>{{u"/m/locked.mp3", E_ACCESSDENIED},
                                             {u"/m/gone.mp3", E_FAIL, 0, true},
                                             {u"/m/m4a.m4a", E_FAIL, 5},
                                             {u"/m/people.mp3", KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"}}));
    // m4a.m4a refuses only the track field, yet its title keeps "Old".
    EXPECT_EQ(m_tags.files[u"/m/m4a.m4a"][1], u"Old");
    // Only a.mp3 and c.mp3 are written, title then track for each.
    const Writes written = {{u"/m/a.mp3", 1, u"T"},
                            {u"/m/a.mp3", 5, u"B-side"},
                            {u"/m/c.mp3", 1, u"T"},
                            {u"/m/c.mp3", 5, u"B-side"}};
    EXPECT_EQ(m_tags.writes, written);
    // ApplyAndClear also empties the file list and resets the boxes, so the title shows neither
    // text nor marker.
    EXPECT_TRUE(m_model->Files().empty());
    EXPECT_EQ(m_model->Box(kTitle).text, u"");
    EXPECT_FALSE(m_model->Box(kTitle).ShowsMarker());
}

TEST_F(TagPaneModelTest, UnreadableFieldCountsAsEmpty) {
    // Field 2 cannot be read from any file, so both files count as empty, agree and show no
    // marker.
    m_tags.unreadable.insert(2);
    AddFiles({{u"/m/a.mp3", {{2, u"X"}}}, {u"/m/b.mp3", {{2, u"Y"}}}});
    EXPECT_FALSE(m_model->Box(kArtist).ShowsMarker());
    EXPECT_EQ(m_model->Box(kArtist).text, u"");
}

TEST(TagPaneLayoutTest, RightColumnKeepsRoomForTheMarker) {
    struct Case {
        int paneWidth;
        int minSecond;
        TagPaneColumns expected;
    };
    const Case cases[] = {
        {745, 120, {543, 180}},  // a quarter is enough
        {1400, 120, {734, 244}}, // wider panes lay out at 1000
        {385, 120, {243, 120}},  // narrow: the quarter (90) would cut the marker
        {120, 120, {158, 120}},  // narrower than the layout's 300: the boxes run past the edge
        {300, 200, {139, 139}},  // a huge marker never takes more than half
    };
    // The second column is at least minSecond (385 keeps 120), but when minSecond exceeds what
    // fits, the two columns come out equal (300 with 200 gives 139 each).
    for (const Case& c : cases) {
        const TagPaneColumns columns = LayoutTagPane(c.paneWidth, c.minSecond);
        EXPECT_EQ(columns.first, c.expected.first) << c.paneWidth;
        EXPECT_EQ(columns.second, c.expected.second) << c.paneWidth;
    }
}

} // namespace
