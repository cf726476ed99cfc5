// The tag editor pane as a widget over a fake tagger, and the folders tab's file list that feeds it.
#include "app/Config.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/FakeTagAccess.h"
#include "ui/CommandActions.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/StringList.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Writes = std::vector<FakeTagAccess::Write>;

// Box slots in the pane, not the fake tagger's field ids: the expected writes below show the title
// box (slot 0) writing field 1 and the artist box (slot 1) writing field 2.
constexpr int kTitle = 0;
constexpr int kArtist = 1;
constexpr int kTrack = 5;

// Points the config and the translator at a temporary folder for one test. The destructor undoes
// them in the reverse order of the constructor.
class SettingsFolder {
public:
    SettingsFolder() {
        CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir.Path()));
        CTranslator::InitAt(m_dir.Path());
    }
    ~SettingsFolder() {
        CTranslator::ResetForTesting();
        CConfig::Close();
    }
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempFolder m_dir;
};

class TagEditorPaneTest : public ::testing::Test {
protected:
    // Selecting all first makes the keystrokes replace whatever the box shows, such as the
    // unchanged marker, rather than add to it.
    void TypeInto(int slot, const QString& text) {
        QLineEdit* edit = m_pane->Box(slot).lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Declared first, so the config exists before the pane reads its histories. It is also
    // destroyed last, after the pane's destructor has stored them.
    SettingsFolder m_settings;
    FakeTagAccess m_tags;
    std::unique_ptr<CTagEditorPane> m_pane = std::make_unique<CTagEditorPane>(m_tags, nullptr);
};

// A comment the tagger hands back cut to its buffer cannot be edited in place. Typing into it is
// dropped; only picking a whole entry from the list makes the box writable again.
TEST_F(TagEditorPaneTest, AFieldLongerThanTheTaggersGiveIsOnlyReplacedWhole) {
    constexpr int kComment = 3;
    // What the taggers hand for a longer comment: their buffer's worth.
    const std::u16string cut(kTagFieldCapacity - 1, u'c');
    // Field 6 is what the comment box (slot 3) shows. Both files hold the same cut text, so the
    // box shows it rather than the marker.
    m_tags.files[u"/m/a.mp3"] = {{6, cut}};
    m_tags.files[u"/m/b.mp3"] = {{6, cut}, {1, u"B"}};
    ASSERT_EQ(m_pane->AddFile(u"/m/a.mp3"), S_OK);
    ASSERT_EQ(m_pane->AddFile(u"/m/b.mp3"), S_OK);
    QComboBox& comment = m_pane->Box(kComment);
    // The cut comment makes its box read-only, while the title box beside it stays editable.
    EXPECT_TRUE(comment.lineEdit()->isReadOnly());
    EXPECT_FALSE(m_pane->Box(kTitle).lineEdit()->isReadOnly());
    TypeInto(kComment, QStringLiteral("typed"));
    m_pane->Apply();
    // Keystrokes into the read-only edit change nothing, so Apply has nothing to write.
    EXPECT_TRUE(m_tags.writes.empty());

    // A whole entry replaces it: the unchanged marker here, which writes nothing.
    comment.setCurrentIndex(comment.count() - 1);
    // setCurrentIndex does not emit activated, so the signal is sent by hand to act as the user's
    // pick.
    Q_EMIT comment.activated(comment.count() - 1);
    EXPECT_FALSE(comment.lineEdit()->isReadOnly());
    m_pane->Apply();
    EXPECT_TRUE(m_tags.writes.empty());
}

// The two files hold different titles, so the title box shows the marker, kept as its last item.
TEST_F(TagEditorPaneTest, TypingOverTheMarkerWritesEveryFile) {
    m_tags.files[u"/m/a.mp3"] = {{1, u"A"}};
    m_tags.files[u"/m/b.mp3"] = {{1, u"B"}};
    ASSERT_EQ(m_pane->AddFile(u"/m/a.mp3"), S_OK);
    ASSERT_EQ(m_pane->AddFile(u"/m/b.mp3"), S_OK);
    QComboBox& title = m_pane->Box(kTitle);
    EXPECT_EQ(title.currentText(), QStringLiteral("<unchanged>"));
    EXPECT_EQ(title.currentIndex(), title.count() - 1);

    // The combo box keeps the marker as its current index while the user types.
    TypeInto(kTitle, QStringLiteral("C"));
    EXPECT_EQ(title.currentIndex(), title.count() - 1);
    m_pane->Apply();
    // One write per file, in the order the files were added.
    EXPECT_EQ(m_tags.writes, (Writes{{u"/m/a.mp3", 1, u"C"}, {u"/m/b.mp3", 1, u"C"}}));
    EXPECT_EQ(title.currentText(), QStringLiteral("C"));
    // After the write, the typed text heads the box's history list at index 0.
    EXPECT_EQ(title.itemText(0), QStringLiteral("C"));
}

// A full artist history whose oldest entry is current when the user types: the entry is cut while
// the box still points at it, yet the typed text must survive.
TEST_F(TagEditorPaneTest, RemovingTheCurrentEntryKeepsTheTypedText) {
    std::u16string stored;
    // Builds 15 quoted entries "va" to "vo", each followed by a semicolon; i = 14 gives "vo", the
    // oldest.
    for (int i = 0; i < 15; ++i) {
        stored += u"\"v" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\";";
    }
    CConfig::SetString("HelperArtists", stored);
    // The fixture's pane read the histories before SetString, so a new pane is built to load this
    // list.
    m_pane = std::make_unique<CTagEditorPane>(m_tags, nullptr);
    // Field 2 is the artist, shown in slot 1.
    m_tags.files[u"/m/a.mp3"] = {{2, u"va"}};
    ASSERT_EQ(m_pane->AddFile(u"/m/a.mp3"), S_OK);
    QComboBox& artist = m_pane->Box(kArtist);
    // The user picks the oldest entry, then types over it: the cut of the full history removes the entry
    // the combo box still has as its current one.
    artist.setCurrentIndex(14);
    Q_EMIT artist.activated(14);
    TypeInto(kArtist, QStringLiteral("Typed"));
    m_pane->Apply();
    EXPECT_EQ(m_tags.writes, (Writes{{u"/m/a.mp3", 2, u"Typed"}}));
    EXPECT_EQ(artist.currentText(), QStringLiteral("Typed"));
    // "Typed" joins the history and "vo" is cut, so the box still holds 16 items and "vo" is no
    // longer among them.
    EXPECT_EQ(artist.count(), 16);
    EXPECT_EQ(artist.findText(QStringLiteral("vo")), -1);
    // Shown as written: applying again writes nothing.
    m_tags.writes.clear();
    m_pane->Apply();
    // The box now matches what the file holds, so nothing counts as changed.
    EXPECT_TRUE(m_tags.writes.empty());
}

// One writable file and one the fake refuses: the good file is still written, the refused one is
// named in the report with its reason, and ApplyAndClear empties the boxes.
TEST_F(TagEditorPaneTest, FailedFilesAreReported) {
    QString report;
    m_pane->SetReportSink([&report](const QString& text) { report = text; });
    // An empty field map is a file with no tags.
    m_tags.files[u"/m/a.mp3"] = {};
    m_tags.files[u"/m/locked.mp3"] = {};
    m_tags.readOnly.insert(u"/m/locked.mp3");
    m_pane->AddFile(u"/m/a.mp3");
    m_pane->AddFile(u"/m/locked.mp3");
    TypeInto(kTitle, QStringLiteral("T"));
    m_pane->ApplyAndClear();
    EXPECT_EQ(report,
              QStringLiteral("The tags of these files could not be written (%1); the files were left as they "
                             "were:\nlocked.mp3")
                  .arg(QString::fromStdU16String(ErrorText(EACCES))));
    EXPECT_EQ(m_tags.writes, (Writes{{u"/m/a.mp3", 1, u"T"}}));
    // After ApplyAndClear, the title box is empty.
    EXPECT_EQ(m_pane->Box(kTitle).currentText(), QString());
}

// At a width of 385, the track box's edit must still be wide enough for the whole marker text, and
// the box must end inside the pane.
TEST_F(TagEditorPaneTest, NarrowPaneShowsTheWholeMarker) {
    m_tags.files[u"/m/a.mp3"] = {{5, u"1"}};
    m_tags.files[u"/m/b.mp3"] = {{5, u"2"}};
    ASSERT_EQ(m_pane->AddFile(u"/m/a.mp3"), S_OK);
    ASSERT_EQ(m_pane->AddFile(u"/m/b.mp3"), S_OK);
    // The pane is shown before resizing, so its layout places the boxes.
    m_pane->show();
    m_pane->resize(385, 200);
    QComboBox& track = m_pane->Box(kTrack);
    ASSERT_EQ(track.currentText(), ToQString(UnchangedMarker()));
    EXPECT_GE(track.lineEdit()->width(),
              track.lineEdit()->fontMetrics().horizontalAdvance(track.currentText()));
    EXPECT_LE(track.geometry().right(), m_pane->width());
}

TEST_F(TagEditorPaneTest, HistoriesOutliveThePane) {
    m_tags.files[u"/m/a.mp3"] = {};
    m_pane->AddFile(u"/m/a.mp3");
    TypeInto(kArtist, QStringLiteral("Band"));
    // Destroying the pane applies the typed artist and saves the history as a quoted,
    // semicolon-ended list.
    m_pane.reset(); // writes the pending edit and stores the histories
    EXPECT_EQ(m_tags.writes, (Writes{{u"/m/a.mp3", 2, u"Band"}}));
    EXPECT_EQ(CConfig::GetString("HelperArtists", u""), u"\"Band\";");
}

// A fake shell for the file list's commands.
class RecordingShell final : public IFileShell {
public:
    // These point at vectors the test owns; errors may stay null, in which case error texts are
    // dropped.
    std::vector<std::u16string>* opened;
    std::vector<std::u16string>* trashed;
    QStringList* errors = nullptr;
    bool confirm = true;

    RecordingShell(std::vector<std::u16string>& o, std::vector<std::u16string>& t)
        : opened(&o), trashed(&t) {}
    bool Open(const std::u16string& path) override {
        opened->push_back(path);
        return true;
    }
    // Records the path and really deletes it, so a refreshed list no longer finds the file. It
    // returns true only if something was removed.
    bool MoveToTrash(const std::u16string& path) override {
        trashed->push_back(path);
        std::error_code ignored;
        return fs::remove_all(kes::Utf16ToUtf8(path), ignored) > 0;
    }
    // Defaults to true, so delete commands proceed without a dialog.
    bool Confirm(QWidget*, const QString&) override { return confirm; }
    std::optional<std::u16string> ChooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<std::u16string> ChoosePlaylistFile(QWidget*) override { return std::nullopt; }
    void ShowNotice(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString& text) override {
        if (errors != nullptr) {
            *errors << text;
        }
    }
};

// A view over a real folder, with the tags coming from the fake. The command callbacks record
// their calls into the fixture's members.
class FolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_settings.Path() + "/music";
        // Album gets a subfolder and files created out of order, so the list's sorting is visible.
        fs::create_directories(m_root + "/Album/Disc 2");
        for (const char* name : {"Album/02. Band - Two.mp3", "Album/01. Band - One.mp3",
                                 "Album/10. Band - Ten.mp3", "Album/cover.txt"}) {
            WriteTextFile(m_root + "/" + name, "x");
        }
        // Only the three MP3 files are known to the fake, each with artist "Band" in field 2;
        // cover.txt is not.
        for (const char* name : {"02. Band - Two.mp3", "01. Band - One.mp3", "10. Band - Ten.mp3"}) {
            m_tags.files[Path("Album/" + std::string(name))] = {{2, u"Band"}};
        }
        m_view = std::make_unique<CFoldersView>(m_selection, std::vector<std::u16string>{Path("")});
        m_view->UseTagAccess(m_tags);
        FolderFileServices services;
        auto shell = std::make_unique<RecordingShell>(m_opened, m_trashed);
        shell->errors = &m_errors;
        services.shell = std::move(shell);
        services.networkWorking = [] { return true; };
        services.findInNetwork = [this](const std::u16string& path) { m_found.push_back(path); };
        // Returning m_pattern lets a test cancel the prompt by leaving it empty.
        services.askPattern = [this](uint32_t, const std::vector<std::u16string>&) { return m_pattern; };
        m_view->SetFileServices(std::move(services));
        m_view->resize(1000, 700);
        m_view->show();
        m_view->InitSplitters();
        m_view->FillListView(Path("Album"));
    }
    // The view and its shell hold pointers to m_opened, m_trashed and m_errors, and a callback
    // captures this. Those members are declared after m_view and would be destroyed before it, so
    // the view goes first.
    void TearDown() override { m_view.reset(); }

    std::u16string Path(const std::string& below) const {
        // An empty argument gives the root itself.
        return kes::Utf8ToUtf16(below.empty() ? m_root : m_root + "/" + below);
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < m_view->FileList().topLevelItemCount(); ++row) {
            names << m_view->FileList().topLevelItem(row)->text(0);
        }
        return names;
    }
    void Select(std::initializer_list<int> rows) {
        m_view->FileList().clearSelection();
        for (const int row : rows) {
            m_view->FileList().topLevelItem(row)->setSelected(true);
        }
    }
    // The pane follows the selection once the list's events have run.
    void Settle() {
        // Waits up to one second until the pane shows or the fake has opened a file, then runs the
        // remaining events so the pane is filled.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !m_view->TagPane().isHidden() || m_tags.opened.size() > 0; }, 1000));
        QCoreApplication::processEvents();
    }

    SettingsFolder m_settings;
    std::string m_root;
    CFolderSelection m_selection;
    FakeTagAccess m_tags;
    std::unique_ptr<CFoldersView> m_view;
    std::vector<std::u16string> m_opened;
    std::vector<std::u16string> m_trashed;
    std::vector<std::u16string> m_found;
    std::optional<std::u16string> m_pattern;
    QStringList m_errors;
};

// The folder comes first; "01" and "02" come before "10" under the natural order the test name
// states; cover.txt comes last.
TEST_F(FolderFilesTest, ListsFoldersFirstInNaturalOrder) {
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Disc 2"), QStringLiteral("01. Band - One.mp3"),
                                    QStringLiteral("02. Band - Two.mp3"),
                                    QStringLiteral("10. Band - Ten.mp3"), QStringLiteral("cover.txt")}));
    // The one-byte file shows "1 kB", and the folder row shows no size.
    EXPECT_EQ(m_view->FileList().topLevelItem(1)->text(1), QStringLiteral("1 kB"));
    EXPECT_EQ(m_view->FileList().topLevelItem(0)->text(1), QString());
}

TEST_F(FolderFilesTest, SelectingThreeFilesLoadsThePaneOnce) {
    Select({1, 2, 3});
    // The pane loads from queued events, not within the selection change.
    EXPECT_TRUE(m_tags.opened.empty()); // nothing until the list's events have run
    Settle();
    EXPECT_FALSE(m_view->TagPane().isHidden());
    // Three opens for three files: the pane loaded once, not once per selection step.
    EXPECT_EQ(m_tags.opened.size(), 3u);
    EXPECT_EQ(m_view->TagPane().Model().Files().size(), 3u);
    EXPECT_EQ(m_view->TagPane().Box(kArtist).currentText(), QStringLiteral("Band"));

    // A folder and a file the taggers refuse leave the pane hidden.
    Select({0, 4});
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_view->TagPane().isHidden(); }, 1000));
}

TEST_F(FolderFilesTest, PopupFollowsTheSelection) {
    // A folder alone gives one disabled item; a folder together with a file gives none; two files
    // put FilenameToTags first.
    Select({0});
    ASSERT_EQ(m_view->FileListPopup().items.size(), 1u);
    EXPECT_EQ(m_view->FileListPopup().items[0].enabled, false);
    Select({0, 1});
    EXPECT_TRUE(m_view->FileListPopup().items.empty());
    Select({1, 2});
    EXPECT_EQ(m_view->FileListPopup().items.front().id, cmd::kFilenameToTags);
}

TEST_F(FolderFilesTest, TagsToFileNameRenamesAndRefreshes) {
    // Field 1 is the title used by the pattern below.
    m_tags.files[Path("Album/01. Band - One.mp3")][1] = u"Uno";
    m_tags.files[Path("Album/02. Band - Two.mp3")][1] = u"Dos";
    Select({1, 2});
    m_pattern.reset();
    m_view->OnFileCommand(cmd::kTagsToFilename);
    // A cancelled prompt stores no pattern history.
    EXPECT_EQ(CConfig::GetString("HelperConvert2", u""), u""); // cancelled: nothing kept

    m_pattern = u"<artist> - <title>";
    m_view->OnFileCommand(cmd::kTagsToFilename);
    EXPECT_TRUE(fs::exists(m_root + "/Album/Band - Uno.mp3"));
    EXPECT_TRUE(fs::exists(m_root + "/Album/Band - Dos.mp3"));
    EXPECT_TRUE(Names().contains(QStringLiteral("Band - Uno.mp3")));
    EXPECT_EQ(CConfig::GetString("HelperConvert2", u""), u"\"<artist> - <title>\";");

    // A pattern that fails for every file leaves the list as it is.
    m_view->FileList().topLevelItem(0)->setText(0, QStringLiteral("marked"));
    Select({1});
    m_pattern = u"no placeholder";
    m_view->OnFileCommand(cmd::kTagsToFilename);
    EXPECT_EQ(m_view->FileList().topLevelItem(0)->text(0), QStringLiteral("marked"));
}

TEST_F(FolderFilesTest, FileNameToTagsWritesTheSelectedFiles) {
    // Rows 1 and 3 are the "01" and "10" files; row 2, "02", must keep its tags.
    Select({1, 3});
    m_pattern = std::u16string(u"<track>. <artist> - <title>");
    m_view->OnFileCommand(cmd::kFilenameToTags);
    EXPECT_EQ(m_tags.files[Path("Album/01. Band - One.mp3")][1], u"One");
    EXPECT_EQ(m_tags.files[Path("Album/10. Band - Ten.mp3")][5], u"10");
    EXPECT_EQ(m_tags.files[Path("Album/02. Band - Two.mp3")].count(1), 0u);
    EXPECT_TRUE(m_errors.isEmpty());

    // Names that do not fit keep their tags, and the user hears which.
    Select({1, 2});
    // Neither name holds brackets, so both misfit and are named in one error, each on its own
    // line.
    m_pattern = std::u16string(u"<title> [<year>]");
    m_view->OnFileCommand(cmd::kFilenameToTags);
    EXPECT_EQ(m_tags.files[Path("Album/01. Band - One.mp3")][1], u"One");
    EXPECT_EQ(m_tags.files[Path("Album/02. Band - Two.mp3")].count(1), 0u);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].endsWith(QStringLiteral("\n01. Band - One.mp3\n02. Band - Two.mp3")))
        << m_errors[0].toStdString();
}

// A tagger of the older kind that wrote part of the fields changed the file: the pane shows what the file
// holds now, not what it held before.
TEST_F(FolderFilesTest, ThePaneShowsWhatAWriteInPartLeftInTheFile) {
    const std::u16string one = Path("Album/01. Band - One.mp3");
    // Files marked in part make the fake write only some fields and report an error, which is why
    // one error is expected below.
    m_tags.inPart.insert(one);
    Select({1});
    Settle();
    ASSERT_EQ(m_view->TagPane().Box(kTrack).currentText(), QString());
    m_pattern = std::u16string(u"<track>. <artist> - <title>");
    m_view->OnFileCommand(cmd::kFilenameToTags);
    ASSERT_EQ(m_tags.files[one][5], u"01");
    ASSERT_EQ(m_errors.size(), 1);
    // The pane must reread the file after the command rather than keep what it loaded before.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return m_view->TagPane().Box(kTrack).currentText() == QStringLiteral("01"); }, 1000))
        << "the pane shows the old track";
}

TEST_F(FolderFilesTest, DeleteFindAndOpen) {
    // Rows 1 and 4 are "01. Band - One.mp3" and cover.txt, handed over in list order.
    Select({1, 4});
    m_view->OnFileCommand(cmd::kNetFind);
    EXPECT_EQ(m_found,
              (std::vector<std::u16string>{Path("Album/01. Band - One.mp3"), Path("Album/cover.txt")}));

    m_view->OnItemActivate(m_view->FileList().topLevelItem(1));
    EXPECT_EQ(m_opened, std::vector<std::u16string>{Path("Album/01. Band - One.mp3")});

    m_view->OnFileCommand(cmd::kTagDelete);
    EXPECT_EQ(m_trashed,
              (std::vector<std::u16string>{Path("Album/01. Band - One.mp3"), Path("Album/cover.txt")}));
    EXPECT_FALSE(Names().contains(QStringLiteral("cover.txt")));
    // The shell really deleted both files, leaving Disc 2, "02" and "10".
    EXPECT_EQ(Names().size(), 3);
}

// The icon view and the detail list share items and selection, and the view menu checks only the
// active mode.
TEST_F(FolderFilesTest, ViewModesShowTheSameItemsAndSelection) {
    CCommandActions actions;
    m_view->SetViewMenu(&actions);
    m_view->SetViewMode(cmd::kViewMediumIcons);
    EXPECT_TRUE(m_view->FileIcons().isVisible());
    EXPECT_FALSE(m_view->FileList().isVisible());
    EXPECT_TRUE(actions.Action(cmd::kViewMediumIcons)->isChecked());
    EXPECT_FALSE(actions.Action(cmd::kViewDetails)->isChecked());

    QListView& icons = m_view->FileIcons();
    // Selecting in the icon view must select the same row in the list and load that file into the
    // pane.
    icons.selectionModel()->select(icons.model()->index(2, 0), QItemSelectionModel::Select);
    EXPECT_TRUE(m_view->FileList().topLevelItem(2)->isSelected());
    Settle();
    EXPECT_EQ(m_view->TagPane().Model().Files(),
              std::vector<std::u16string>{Path("Album/02. Band - Two.mp3")});

    m_view->SetViewMode(cmd::kViewDetails);
    EXPECT_TRUE(m_view->FileList().isVisible());
    EXPECT_TRUE(actions.Action(cmd::kViewDetails)->isChecked());
    EXPECT_FALSE(actions.Action(cmd::kViewMediumIcons)->isChecked());
}

} // namespace
