// The tag editor dialog's decisions: its file list, the popup, the grey values and what APPLY writes.
#include "tests/ui/core/FakeTagAccess.h"
#include "tests/ui/core/FakeTagEditorHost.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/tags/TagEditorModel.h"

#include <gtest/gtest.h>

namespace {

// Collects each menu item's id in menu order, so a separator-like entry with id 0 shows up as a 0
// at its place in the expected list.
std::vector<uint32_t> Ids(const Menu& menu) {
    std::vector<uint32_t> ids;
    for (const MenuItem& item : menu.items) {
        ids.push_back(item.id);
    }
    return ids;
}

// Four paths are listed for the model: b and d have entries in the fake tagger (d with no fields),
// a has title and genre, and c has no entry at all.
class TagEditorModelTest : public ::testing::Test {
protected:
    TagEditorModelTest() {
        // The 1500-character value sits in field 6, which the editor shows at index 3.
        m_tags.files[u"/m/b.mp3"] = {{1, u"Song"}, {2, u"Band"}, {6, std::u16string(1500, u'c')}};
        m_tags.files[u"/m/a.mp3"] = {{1, u"Partner"}, {7, u"Rock"}};
        m_tags.files[u"/m/d.mp3"] = {};
    }

    SettingsAndEnglish m_environment;
    FakeTagAccess m_tags;
    FakeTagEditorHost m_host;
    // No edited index is passed, so the first path, b.mp3, is the edited one and Edited() reports
    // 0.
    CTagEditorModel m_model{m_tags, m_host, {u"/m/b.mp3", u"/m/a.mp3", u"/m/c.mp3", u"/m/d.mp3"}};
};

TEST_F(TagEditorModelTest, OpensOnTheEditedFileOrNotAtAll) {
    ASSERT_EQ(m_model.Load(), S_OK);
    EXPECT_EQ(m_model.Values()[0], u"Song");
    EXPECT_EQ(m_model.Values()[3].size(), 1500u);
    EXPECT_EQ(m_model.Edited(), 0);

    // The edited file here is c.mp3, which the fake cannot open, so Load fails even though a.mp3
    // would open.
    CTagEditorModel unopened(m_tags, m_host, {u"/m/c.mp3", u"/m/a.mp3"});
    EXPECT_EQ(unopened.Load(), E_FAIL);
}

TEST_F(TagEditorModelTest, ApplyWritesOnlyChangedFields) {
    // Field 4 fails only while Load reads it; afterwards the file gets a year the model never saw,
    // so writing a blank would show up as a changed year.
    m_tags.unreadable.insert(4);
    ASSERT_EQ(m_model.Load(), S_OK);
    m_tags.unreadable.clear();
    m_tags.files[u"/m/b.mp3"][4] = u"2001";

    // Unchanged: the long comment keeps its length and the unreadable year is not blanked.
    TagsLeft left;
    // Apply compares against what Load read, so handing back the loaded values produces no writes
    // at all.
    EXPECT_EQ(m_model.Apply(m_model.Values(), left), S_OK);
    EXPECT_TRUE(m_tags.writes.empty());

    // Index 1 maps to field 2 and index 5 to field 5; the 2000-character text reaches the file cut
    // to 1022 characters.
    EditorFields edited = m_model.Values();
    edited[1] = u"Other Band";
    edited[5] = std::u16string(2000, u't');
    EXPECT_EQ(m_model.Apply(edited, left), S_OK);
    const std::vector<FakeTagAccess::Write> writes = {{u"/m/b.mp3", 2, u"Other Band"},
                                                      {u"/m/b.mp3", 5, std::u16string(1022, u't')}};
    EXPECT_EQ(m_tags.writes, writes);
    EXPECT_EQ(m_tags.files[u"/m/b.mp3"][4], u"2001");
    EXPECT_EQ(m_tags.files[u"/m/b.mp3"][6].size(), 1500u);

    // A refused write is reported with its reason, not swallowed, and nothing of it reaches the file.
    m_tags.writes.clear();
    // Field 5 is refused for b.mp3, so the whole Apply is dropped: the title change at index 0 is
    // not written either.
    m_tags.refuses[u"/m/b.mp3"] = 5;
    edited[0] = u"New";
    edited[5] = u"B-side";
    EXPECT_EQ(m_model.Apply(edited, left), E_FAIL);
    EXPECT_EQ(left, (TagsLeft{u"/m/b.mp3", E_FAIL, 5}));
    EXPECT_TRUE(m_tags.writes.empty());
    EXPECT_EQ(m_tags.files[u"/m/b.mp3"][1], u"Song");
    m_tags.refuses.clear();
    // A read-only file reports E_ACCESSDENIED with no field number.
    m_tags.readOnly.insert(u"/m/b.mp3");
    EXPECT_EQ(m_model.Apply(edited, left), E_ACCESSDENIED);
    EXPECT_EQ(left, (TagsLeft{u"/m/b.mp3", E_ACCESSDENIED, 0}));
    m_tags.readOnly.clear();
    // The fake names "IPLS" as the item a write would drop, and the model passes that name through
    // in TagsLeft.
    m_tags.wouldLose[u"/m/b.mp3"] = u"IPLS";
    EXPECT_EQ(m_model.Apply(edited, left), KES_E_TAGS_WOULD_LOSE);
    EXPECT_EQ(left, (TagsLeft{u"/m/b.mp3", KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"})) << "the item is named";
    m_tags.wouldLose.clear();
    // What was read stays what a later Apply compares with.
    m_tags.readOnly.clear();
    // Values() and the baseline Apply compares with agree, so changing only index 0 writes only
    // field 1.
    edited = m_model.Values();
    edited[0] = u"New";
    EXPECT_EQ(m_model.Apply(edited, left), S_OK);
    EXPECT_EQ(m_tags.writes, (std::vector<FakeTagAccess::Write>{{u"/m/b.mp3", 1, u"New"}}));
}

TEST_F(TagEditorModelTest, PopupOfTheEditedFileOffersOnlyPlayAndBrowse) {
    using Ids_ = std::vector<uint32_t>;
    // The edited file (index 0) offers only Play and Browse; another file (index 2) adds Ignore
    // and Delete, each after a 0 entry.
    EXPECT_EQ(Ids(m_model.Popup(0)), (Ids_{CTagEditorModel::kPlay, CTagEditorModel::kBrowse}));
    EXPECT_EQ(Ids(m_model.Popup(2)), (Ids_{CTagEditorModel::kPlay, CTagEditorModel::kBrowse, 0,
                                           CTagEditorModel::kIgnore, 0, CTagEditorModel::kDelete}));
    EXPECT_EQ(m_model.Popup(0).items[0].text, u"Play");
}

TEST_F(TagEditorModelTest, RemovingAFileBeforeTheEditedOneShiftsIt) {
    // A group listed in its own order, the edited file second.
    CTagEditorModel model(m_tags, m_host, {u"/m/a.mp3", u"/m/b.mp3", u"/m/d.mp3"}, 1);
    ASSERT_EQ(model.Load(), S_OK);
    EXPECT_FALSE(model.Act(CTagEditorModel::kDelete, 1)); // never the edited file
    // With the host refusing, the delete is not done and all three files stay.
    m_host.allow = false;
    EXPECT_FALSE(model.Act(CTagEditorModel::kDelete, 0));
    EXPECT_EQ(model.Files().size(), 3u);
    m_host.allow = true;

    // Deleting index 0 moves the edited file from index 1 to index 0, and EditedFile still names
    // b.mp3.
    EXPECT_TRUE(model.Act(CTagEditorModel::kDelete, 0));
    EXPECT_EQ(m_host.deleted.back(), u"/m/a.mp3");
    EXPECT_EQ(model.Edited(), 0);
    EXPECT_EQ(model.EditedFile(), u"/m/b.mp3");
    // Ignoring passes the host the pair (edited file, ignored file), here b.mp3 and d.mp3.
    EXPECT_TRUE(model.Act(CTagEditorModel::kIgnore, 1));
    EXPECT_EQ(m_host.ignored.back(),
              std::make_pair(std::u16string(u"/m/b.mp3"), std::u16string(u"/m/d.mp3")));
    EXPECT_EQ(model.Files(), std::vector<std::u16string>{u"/m/b.mp3"});

    EditorFields edited = model.Values();
    edited[0] = u"Kept";
    TagsLeft left;
    // After the list has shrunk to one file, Apply still writes to the edited file.
    EXPECT_EQ(model.Apply(edited, left), S_OK);
    EXPECT_EQ(m_tags.files[u"/m/b.mp3"][1], u"Kept");
}

TEST_F(TagEditorModelTest, GreyValuesFallBackToDetails) {
    // Host details are set only for c.mp3, which the fake tagger cannot open.
    m_host.details[u"/m/c.mp3"] = {u"Cached", u"Artist", u"Album", 1000, 60000, 128000};
    // a.mp3 opens, so its own tags are used: title at index 0, and genre field 7 at index 6.
    EXPECT_EQ(m_model.SourceValues(1)[0], u"Partner");
    EXPECT_EQ(m_model.SourceValues(1)[6], u"Rock");
    // For c.mp3 the title, artist and album come from the host details at indexes 0 to 2, while
    // index 4 stays empty.
    const EditorFields cached = m_model.SourceValues(2);
    EXPECT_EQ(cached[0], u"Cached");
    EXPECT_EQ(cached[1], u"Artist");
    EXPECT_EQ(cached[2], u"Album");
    EXPECT_EQ(cached[4], u"");
    // An index of -1 gives default-constructed fields.
    EXPECT_EQ(m_model.SourceValues(-1), EditorFields{});

    // Column 0 of c.mp3's row holds its name and column 4 its folder; d.mp3, which has no host
    // details, shows "n/a" in column 0.
    const auto row = m_model.Row(2);
    EXPECT_EQ(row[0], u"c.mp3");
    EXPECT_EQ(row[4], u"/m");
    EXPECT_EQ(m_model.Row(3)[0], u"n/a");
}

} // namespace
