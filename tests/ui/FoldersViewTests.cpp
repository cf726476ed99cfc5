// The folders tab on a temporary folder tree: the lazy tree, its check boxes, the selected-folders list
// and the saved selection.
#include "app/Config.h"
#include "app/Translator.h"
#include "platform/AppMessages.h"
#include "platform/FileStamp.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/support/RewriteInPlace.h"
#include "tests/support/ScopedEnv.h"
#include "ui/AppEvent.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/QtText.h"
#include "ui/SelectedFoldersModel.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FoldersSetting.h"
#include "ui/core/OwnChanges.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kes::test::RewriteInPlace;

// Each test gets its own temporary folder holding the config, the translator files and a "music"
// tree: two numbered discs, nested folders, a hidden folder and two links into Music, one as the
// only entry of OnlyLinks and one beside the others.
class FoldersViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config is opened portable inside the temporary folder, so the "Folders" setting the
        // view reads and writes stays within the test; a non-zero result stops the test in setup.
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir.Path())), 0);
        CTranslator::InitAt(m_dir.Path());
        m_root = m_dir.Path() + "/music";
        for (const char* folder :
             {"Disc 10", "Disc 2", "Music/Rock/Live", "Music/Jazz", "OnlyLinks", ".hidden"}) {
            fs::create_directories(m_root + "/" + folder);
        }
        fs::create_directory_symlink(m_root + "/Music", m_root + "/OnlyLinks/Linked");
        fs::create_directory_symlink(m_root + "/Music", m_root + "/Linked music");
    }
    // The view is destroyed first, before the translator and config it was built on are reset and
    // closed.
    void TearDown() override {
        m_view.reset();
        CTranslator::ResetForTesting();
        CConfig::Close();
    }

    // Builds the view over m_selection with the music folder as its only root and routes the user
    // messages into m_messages. It is shown at a fixed size so item rectangles and click positions
    // are real, and the splitters are set up after it is shown.
    CFoldersView& Open() {
        m_view = std::make_unique<CFoldersView>(m_selection, std::vector<std::u16string>{Path("")});
        m_view->SetMessageSink([this](const QString& text) { m_messages.push_back(text); });
        m_view->resize(900, 600);
        m_view->show();
        m_view->InitSplitters();
        return *m_view;
    }

    // An empty argument gives the root itself; anything else is appended after a slash. The result
    // is UTF-16, like the paths the models hold.
    std::u16string Path(const std::string& below) const {
        return kes::Utf8ToUtf16(below.empty() ? m_root : m_root + "/" + below);
    }
    // The index is invalid when the folder is not loaded in the tree, for example under a
    // collapsed parent, or is not shown at all.
    QModelIndex Item(const std::string& below) const { return m_view->TreeModel().Find(Path(below)); }
    std::vector<std::string> Children(const QModelIndex& parent) const {
        std::vector<std::string> names;
        const CFolderTreeModel& model = m_view->TreeModel();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            names.push_back(model.index(row, 0, parent).data().toString().toStdString());
        }
        return names;
    }
    // Clicks the centre of the check box inside the item's row, so the tree's own hit test decides
    // what the click does.
    void ClickBox(const QModelIndex& index) {
        CCheckTreeCtrl& tree = m_view->Tree();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          tree.CheckBoxRect(tree.visualRect(index)).center());
    }
    std::vector<std::string> Entries() const { return ReadLogEntryTexts(m_dir.Path()); }

    TempFolder m_dir;
    std::string m_root;
    CFolderSelection m_selection;
    std::unique_ptr<CFoldersView> m_view;
    std::vector<QString> m_messages;
};

// The music root is expanded on open and made current.
TEST_F(FoldersViewTest, TreeListsRealFoldersInNaturalOrderAndLearnsWhatIsEmpty) {
    CFoldersView& view = Open();
    CFolderTreeModel& model = view.TreeModel();
    const QModelIndex root = model.index(0, 0);
    EXPECT_TRUE(view.Tree().isExpanded(root)) << "the first root opens expanded";
    EXPECT_EQ(view.Tree().currentIndex(), root);
    // Natural order puts "Disc 2" before "Disc 10". The hidden folder and the link "Linked music"
    // are not listed.
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Disc 2", "Disc 10", "Music", "OnlyLinks"}));

    // A folder holding only a link to a folder shows an expander until it is opened.
    const QModelIndex onlyLinks = Item("OnlyLinks");
    // Before it is opened, OnlyLinks counts as having children because it holds an entry.
    // Expanding it drops the link, and then both the expander and the rows go.
    EXPECT_TRUE(model.hasChildren(onlyLinks));
    view.Tree().expand(onlyLinks);
    EXPECT_FALSE(model.hasChildren(onlyLinks));
    EXPECT_EQ(model.rowCount(onlyLinks), 0);
}

TEST_F(FoldersViewTest, CollapsingForgetsSoExpandingShowsNewFolders) {
    CFoldersView& view = Open();
    const QModelIndex music = Item("Music");
    view.Tree().expand(music);
    EXPECT_EQ(Children(music), (std::vector<std::string>{"Jazz", "Rock"}));
    // Collapsing forgets the loaded children, so the next expand reads the disk again: Pop appears
    // and Jazz is gone.
    view.Tree().collapse(music);
    fs::create_directories(m_root + "/Music/Pop");
    fs::remove(m_root + "/Music/Jazz");
    view.Tree().expand(music);
    EXPECT_EQ(Children(music), (std::vector<std::string>{"Pop", "Rock"}));
}

TEST_F(FoldersViewTest, CheckBoxClicksLeaveTheCurrentItemAndSelectionAlone) {
    CFoldersView& view = Open();
    CCheckTreeCtrl& tree = view.Tree();
    const QModelIndex disc2 = Item("Disc 2");
    const QModelIndex music = Item("Music");
    tree.setCurrentIndex(disc2);
    tree.expand(music);

    // Ticking Music marks it Checked, marks its loaded subfolders Covered and marks the root
    // Mixed, while the selected-folders list gains one row.
    ClickBox(music);
    EXPECT_EQ(tree.currentIndex(), disc2);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{disc2});
    EXPECT_EQ(view.TreeModel().StateOf(music), CheckState::Checked);
    EXPECT_EQ(view.TreeModel().StateOf(Item("Music/Rock")), CheckState::Covered);
    EXPECT_EQ(view.TreeModel().StateOf(view.TreeModel().index(0, 0)), CheckState::Mixed);
    EXPECT_EQ(view.SelectedModel().rowCount(), 1);

    // A covered folder's box does nothing; Space acts on the current item like a click on its box.
    ClickBox(Item("Music/Rock"));
    // Space ticks Disc 2, the current item; the click on Rock's covered box added nothing.
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(tree.currentIndex(), disc2);
    // Each selected folder is written quoted and followed by ":group;". Both are in the default
    // group 1, in path order.
    EXPECT_EQ(BuildFoldersSetting(m_selection.Folders()),
              u"\"" + Path("Disc 2") + u"\":1;\"" + Path("Music") + u"\":1;");
    // Row 1 of the list is Music, so the list follows the same path order as the setting.
    EXPECT_EQ(view.SelectedModel().index(1, 0).data().toString(), ToQString(Path("Music")));

    // A click on the text still makes an item current; a second click on a box unselects.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(music).center());
    EXPECT_EQ(tree.currentIndex(), music);
    ClickBox(music);
    EXPECT_EQ(view.TreeModel().StateOf(music), CheckState::Unchecked);
    // Unticking Music leaves only Disc 2 in the list.
    EXPECT_EQ(view.SelectedModel().rowCount(), 1);
}

TEST_F(FoldersViewTest, MenusSelectWithoutSubfoldersAndSetGroups) {
    CFoldersView& view = Open();
    view.Tree().expand(Item("Music"));
    // kSelectFolderAlone selects Music without its subfolders, so Rock can be selected on its own
    // and Jazz stays Unchecked instead of Covered.
    view.OnTreeCommand(cmd::kSelectFolderAlone, Item("Music"));
    view.OnTreeCommand(cmd::kSelectFolder, Item("Music/Rock"));
    view.OnTreeCommand(cmd::kSelectFolder, Item("Disc 10"));
    // A folder selected without subfolders is shown with "* " in front of its path.
    EXPECT_EQ(view.SelectedModel().index(1, 0).data().toString(),
              QStringLiteral("* ") + ToQString(Path("Music")));
    EXPECT_EQ(view.TreeModel().StateOf(Item("Music/Jazz")), CheckState::Unchecked);
    // While every folder is in group 1, no group icons are shown.
    EXPECT_FALSE(view.SelectedModel().GroupIconsShown());

    // Rows 0 and 2 into group 3: the group icons appear for every row.
    QItemSelectionModel& rows = *view.SelectedList().selectionModel();
    rows.select(view.SelectedModel().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    rows.select(view.SelectedModel().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // kGroup1 + 2 is group 3, as the setting below shows. Rows 0 and 2 are Disc 10 and Music/Rock
    // in path order, so Music alone keeps group 1, written "*1" for a folder without subfolders.
    view.OnListCommand(cmd::kGroup1 + 2);
    EXPECT_TRUE(view.SelectedModel().GroupIconsShown());
    EXPECT_EQ(BuildFoldersSetting(m_selection.Folders()), u"\"" + Path("Disc 10") + u"\":3;\"" +
                                                              Path("Music") + u"\":*1;\"" +
                                                              Path("Music/Rock") + u"\":3;");
    // kRemoveFolders drops the rows still selected in the list, 0 and 2, and unticks them in the
    // tree.
    view.OnListCommand(cmd::kRemoveFolders);
    EXPECT_EQ(BuildFoldersSetting(m_selection.Folders()), u"\"" + Path("Music") + u"\":*1;");
    EXPECT_EQ(view.TreeModel().StateOf(Item("Music/Rock")), CheckState::Unchecked);
    // kClearFolders empties the list whatever is selected, and Music goes back to Unchecked.
    view.OnListCommand(cmd::kClearFolders);
    EXPECT_EQ(view.SelectedModel().rowCount(), 0);
    EXPECT_EQ(view.TreeModel().StateOf(Item("Music")), CheckState::Unchecked);
}

TEST_F(FoldersViewTest, ReadsTheSavedSelectionAndRefusesWhatCannotBeSaved) {
    // The saved setting names a folder that no longer exists and a link, beside Disc 2 and Music.
    // Only Disc 2 and Music survive the load, still in path order, and each refusal leaves its own
    // log entry.
    CConfig::SetString("Folders", u"\"" + Path("Music") + u"\":*2;\"" + Path("Gone") + u"\":1;\"" +
                                      Path("Linked music") + u"\":1;\"" + Path("Disc 2") + u"\":1;");
    // The double quote in this folder's name cannot be carried by the quoted setting format.
    fs::create_directories(m_root + "/Say \"hi\"");
    CFoldersView& view = Open();
    EXPECT_EQ(BuildFoldersSetting(m_selection.Folders()),
              u"\"" + Path("Disc 2") + u"\":1;\"" + Path("Music") + u"\":*2;");
    // Music's saved group 2 differs from group 1, which turns the group icons on.
    EXPECT_TRUE(view.SelectedModel().GroupIconsShown());
    const std::vector<std::string> entries = Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "CFoldersView::Select:1033 failed [-2147467259]"),
              entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "CFoldersView::Select:1063 failed [-2147467259]"),
              entries.end());
    EXPECT_FALSE(Item("Linked music").isValid()) << "links are not shown";

    // A folder whose path the setting cannot carry is refused with a word to the user.
    const QModelIndex quoted = Item("Say \"hi\"");
    ASSERT_TRUE(quoted.isValid());
    // The click leaves the count at 2, sends exactly one message to the sink and writes one more
    // log entry.
    ClickBox(quoted);
    EXPECT_EQ(m_selection.Count(), 2u);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("double quote"))) << m_messages[0].toStdString();
    EXPECT_EQ(Entries().back(), "CFoldersView::Select:1064 failed [-2147024809]");
}

TEST_F(FoldersViewTest, ALanguageChangeRetitlesTheColumns) {
    // A small language file holding only SELECTED_FOLDERS and FILES_SIZE; every other key is
    // missing from it.
    std::ofstream(m_dir.Path() + "/Deutsch.lng", std::ios::binary)
        << "\xEF\xBB\xBF[Deutsch]\nSELECTED_FOLDERS = \"Gew\xC3\xA4hlte Ordner\"\nFILES_SIZE = "
           "\"Gr\xC3\xB6\xC3\x9F"
           "e\"\n";
    CTranslator::InitAt(m_dir.Path());
    CFoldersView& view = Open();
    // Setting the language alone does not retitle the view; it changes its headers only when the
    // WM_LANGUAGECHANGED event posted next is processed.
    ASSERT_EQ(CTranslator::SetLanguage(u"Deutsch"), S_OK);
    QCoreApplication::postEvent(&view, new AppEvent(WM_LANGUAGECHANGED, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.SelectedModel().headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Gewählte Ordner"));
    // The file list is found by its object name; column 1 uses the translated key, while column 0
    // has no key in the file.
    const auto* files = view.findChild<QTreeWidget*>(QStringLiteral("ctlFileList"));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->headerItem()->text(1), QStringLiteral("Größe"));
    EXPECT_EQ(files->headerItem()->text(0), QStringLiteral("Name"))
        << "untranslated keys fall back to English";
}

// The file list's shell: the Trash unlinks, questions are answered as the test says, messages are kept.
class UnlinkShell final : public CDesktopFileShell {
public:
    // Always reports failure, so activating a file takes the no-program error path.
    bool Open(const std::u16string&) override { return false; }
    // Deletes from disk in place of the Trash and reports success only when something was removed.
    bool MoveToTrash(const std::u16string& path) override {
        return std::filesystem::remove_all(kes::Utf16ToUtf8(path)) > 0;
    }
    // Records each question and runs whileAsked before answering, so a test can change the disk
    // between the question and the act; the answer is `confirm`.
    bool Confirm(QWidget*, const QString& question) override {
        questions << question;
        if (whileAsked) {
            whileAsked();
        }
        return confirm;
    }
    bool confirm = true;
    // Runs while the question is open.
    std::function<void()> whileAsked;
    // Errors and notices both go into `errors`, so one list holds everything shown to the user.
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    void ShowNotice(QWidget*, const QString& text) override { errors << text; }
    QStringList questions;
    QStringList errors;
};

class FolderChangesTest : public FoldersViewTest {
protected:
    // Two files are created in Disc 2 before the view opens. filesGone collects each reported path
    // into m_gone, and ownChanges keeps each record in m_own. The root is expanded and Disc 2 made
    // current, so the file list shows a.mp3 and b.mp3.
    void SetUp() override {
        FoldersViewTest::SetUp();
        WriteTextFile(m_root + "/Disc 2/a.mp3", "a");
        WriteTextFile(m_root + "/Disc 2/b.mp3", "b");
        Open();
        FolderFileServices services;
        auto shell = std::make_unique<UnlinkShell>();
        m_shell = shell.get();
        services.shell = std::move(shell);
        services.filesGone = [this](const std::vector<std::u16string>& gone) {
            m_gone.insert(m_gone.end(), gone.begin(), gone.end());
        };
        services.ownChanges = [this](const COwnChanges& changes) { m_own.push_back(changes); };
        m_view->SetFileServices(std::move(services));
        m_view->Tree().expand(Item(""));
        m_view->Tree().setCurrentIndex(Item("Disc 2"));
    }

    // Column 0 of each top-level row, in display order.
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < m_view->FileList().topLevelItemCount(); ++row) {
            names << m_view->FileList().topLevelItem(row)->text(0);
        }
        return names;
    }

    UnlinkShell* m_shell = nullptr;
    std::vector<std::u16string> m_gone;
    std::vector<COwnChanges> m_own;
};

TEST_F(FolderChangesTest, TheListAndTreeFollowChanges) {
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    m_view->FileList().topLevelItem(1)->setSelected(true);

    // Made by the program elsewhere: a move out of the listed folder into a folder new to the tree.
    fs::create_directories(m_root + "/Moved");
    fs::rename(m_root + "/Disc 2/a.mp3", m_root + "/Moved/a.mp3");
    // The view is told of the move with the path that went and the folder it went to. It drops
    // a.mp3 from the list, keeps b.mp3 selected though it moved to row 0, and adds Moved to the
    // tree.
    m_view->OnFilesChanged({Path("Disc 2/a.mp3")}, Path("Moved"));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("b.mp3")});
    EXPECT_TRUE(m_view->FileList().topLevelItem(0)->isSelected()) << "the selection stays on its file";
    EXPECT_TRUE(Item("Moved").isValid());

    // Made outside the program: shown on F5, with folders that went gone from the tree.
    WriteTextFile(m_root + "/Disc 2/c.mp3", "c");
    // These changes are not reported to the view; only F5 in the file list makes it read the disk
    // again, both the list and the tree.
    fs::remove(m_root + "/Disc 10");
    m_view->Tree().expand(Item("Music"));
    ASSERT_TRUE(m_view->Tree().isExpanded(Item("Music")));
    QTest::keyClick(&m_view->FileList(), Qt::Key_F5);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("b.mp3"), QStringLiteral("c.mp3")}));
    EXPECT_FALSE(Item("Disc 10").isValid());
    // Levels that stay keep what is open in them.
    EXPECT_TRUE(Item("Music/Jazz").isValid());
    EXPECT_TRUE(m_view->Tree().isExpanded(Item("Music")));
    EXPECT_EQ(m_view->TreeModel().PathOf(m_view->Tree().currentIndex()), Path("Disc 2"));
}

TEST_F(FolderChangesTest, DelDeletesAndTheResultsHearOfIt) {
    m_view->FileList().topLevelItem(0)->setSelected(true);
    m_view->FileList().setFocus();
    // With a.mp3 selected, Delete asks once, naming the file. The default answer is yes, so the
    // file goes and its path reaches filesGone.
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    ASSERT_EQ(m_shell->questions.size(), 1);
    EXPECT_EQ(m_shell->questions[0], QStringLiteral("Move “a.mp3” to the Trash?"));
    EXPECT_FALSE(fs::exists(m_root + "/Disc 2/a.mp3"));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("b.mp3")});
    EXPECT_EQ(m_gone, std::vector<std::u16string>{Path("Disc 2/a.mp3")});

    // A folder is called one, with the files it holds; the views hear of it as gone.
    fs::create_directories(m_root + "/Disc 2/Bonus/Live");
    WriteTextFile(m_root + "/Disc 2/Bonus/c.mp3", "c");
    WriteTextFile(m_root + "/Disc 2/Bonus/Live/d.mp3", "d");
    fs::create_directories(m_root + "/Disc 2/Empty");
    // Refresh picks up the new folders, which are listed before the files.
    m_view->Refresh();
    ASSERT_EQ(Names(),
              (QStringList{QStringLiteral("Bonus"), QStringLiteral("Empty"), QStringLiteral("b.mp3")}));
    m_view->FileList().clearSelection();
    m_view->FileList().topLevelItem(1)->setSelected(true);
    m_view->FileList().topLevelItem(2)->setSelected(true);
    // Three Deletes follow. Empty and b.mp3 are asked about together and refused, then Empty alone
    // is refused, then Bonus is accepted. Rows are reselected between them by index: 0 Bonus, 1
    // Empty, 2 b.mp3.
    m_shell->confirm = false;
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    m_view->FileList().topLevelItem(1)->setSelected(false);
    m_view->FileList().topLevelItem(2)->setSelected(false);
    m_view->FileList().topLevelItem(1)->setSelected(true);
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    m_view->FileList().topLevelItem(1)->setSelected(false);
    m_view->FileList().topLevelItem(0)->setSelected(true);
    m_shell->confirm = true;
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    ASSERT_EQ(m_shell->questions.size(), 4);
    EXPECT_EQ(m_shell->questions[1],
              QStringLiteral("Move 2 items to the Trash? The folders among them hold 0 files."));
    EXPECT_EQ(m_shell->questions[2], QStringLiteral("Move the empty folder “Empty” to the Trash?"));
    // Bonus counts 2 files because c.mp3 and Live/d.mp3 are both counted.
    EXPECT_EQ(m_shell->questions[3],
              QStringLiteral("Move the folder “Bonus” and the 2 files in it to the Trash?"));
    EXPECT_FALSE(fs::exists(m_root + "/Disc 2/Bonus"));
    // filesGone receives the folder's own path, not the files inside it.
    EXPECT_EQ(m_gone.back(), Path("Disc 2/Bonus"));

    // Opening a file without a program for it says so.
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("Empty"), QStringLiteral("b.mp3")}));
    // Activating b.mp3, now at row 1, calls the shell's Open, which fails here and yields exactly
    // one error.
    m_view->OnItemActivate(m_view->FileList().topLevelItem(1));
    ASSERT_EQ(m_shell->errors.size(), 1);
    EXPECT_EQ(m_shell->errors[0],
              QStringLiteral("“b.mp3” could not be opened: no program to open it was found."));
}

// Another program changes the selected items while the question is open: the Delete takes what the
// question was about, leaves what is no longer that, and says so once it acted. A folder is the one the
// user saw whatever comes and goes inside it.
TEST_F(FolderChangesTest, WhatChangedUnderItsNameWhileAskedStays) {
    // Each case pairs a change, made while the question is open, with whether b.mp3 survives. The
    // case that keeps nothing makes b a folder, and a new file inside a folder does not count as a
    // change to it.
    struct Case {
        const char* what;
        std::function<void(const std::string& b)> change;
        bool bStays;
    };
    const Case cases[] = {
        {"another file saved under the name",
         [](const std::string& b) {
             WriteTextFile(b + ".new", "saved meanwhile");
             fs::rename(b + ".new", b);
         },
         true},
        {"the file rewritten in place with its times put back",
         [](const std::string& b) { RewriteInPlace(b); }, true},
        {"a file saved into the selected folder",
         [](const std::string& b) { WriteTextFile(b + "/new.mp3", "new"); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Only the case where b is expected to go uses a folder for b.
        const bool folder = !test.bStays;
        // Disc 2 is rebuilt from scratch each round, so no case sees what the one before left.
        fs::remove_all(m_root + "/Disc 2");
        fs::create_directories(m_root + "/Disc 2");
        WriteTextFile(m_root + "/Disc 2/a.mp3", "a");
        const std::string b = m_root + "/Disc 2/b.mp3";
        if (folder) {
            fs::create_directory(b);
        } else {
            WriteTextFile(b, "b");
        }
        m_view->Refresh();
        ASSERT_EQ(Names().size(), 2);
        m_view->FileList().selectAll();
        m_gone.clear();
        m_shell->errors.clear();
        // The change runs between the question and the Trash. It is cleared after the Delete, so
        // no later question reruns it.
        m_shell->whileAsked = [&] { test.change(b); };
        m_view->FileList().setFocus();
        QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
        m_shell->whileAsked = nullptr;
        EXPECT_FALSE(fs::exists(m_root + "/Disc 2/a.mp3"));
        EXPECT_EQ(fs::exists(b), test.bStays);
        if (test.bStays) {
            // Only a.mp3 is reported gone. b gets one notice and stays listed.
            EXPECT_EQ(m_gone, std::vector<std::u16string>{Path("Disc 2/a.mp3")});
            EXPECT_EQ(m_shell->errors, QStringList{QStringLiteral(
                                           "“b.mp3” was left alone: while you were asked, another file was "
                                           "saved under its name, or it changed. Delete it again to be "
                                           "asked about it as it is now.")});
            EXPECT_EQ(Names(), QStringList{QStringLiteral("b.mp3")});
        } else {
            // Folders are listed first.
            EXPECT_EQ(m_gone, (std::vector<std::u16string>{Path("Disc 2/b.mp3"), Path("Disc 2/a.mp3")}));
            EXPECT_TRUE(m_shell->errors.isEmpty()) << m_shell->errors.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Trashing one hard name of a file moves the change time of its other names: the Delete tells that as its
// own act, so that a stamp of another name taken before (as the results and the analysis hold one) takes
// the name as it is now instead of counting it changed.
TEST_F(FolderChangesTest, TrashingOneHardNameTellsWhatItDidToTheOthers) {
    // a and other are two names of one file. The stamp of other is taken before the Delete.
    const std::string a = m_root + "/Disc 2/a.mp3";
    const std::string other = m_root + "/Music/a.mp3";
    fs::create_hard_link(a, other);
    const std::optional<FileStamp> before = kes::LookAt(other);
    ASSERT_TRUE(before.has_value());
    m_view->FileList().topLevelItem(0)->setSelected(true);
    m_view->FileList().setFocus();
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    ASSERT_FALSE(fs::exists(a));
    const std::optional<FileStamp> now = kes::LookAt(other);
    ASSERT_TRUE(now.has_value());
    // The Delete reports exactly one record of its own changes. Restamping the old stamp with it
    // against the new look of other makes IsAsScanned accept the name, so it is not counted as
    // changed.
    ASSERT_EQ(m_own.size(), 1u);
    FileStamp stamp = *before;
    m_own[0].Restamp(kes::Utf8ToUtf16(other), stamp, *now);
    EXPECT_TRUE(IsAsScanned(*now, stamp));
    EXPECT_TRUE(m_shell->errors.isEmpty()) << m_shell->errors.join(QLatin1Char('\n')).toStdString();
}

// The Trash takes what holds the name whatever it is: a link that leads nowhere and a file nobody may read
// go as the question named them, not passed by as already gone.
TEST_F(FolderChangesTest, ALinkToNothingAndAnUnreadableFileGoToo) {
    const std::string folder = m_root + "/Disc 2";
    // A link to a file that does not exist, plus b.mp3 with every permission removed.
    fs::create_symlink(folder + "/nowhere.mp3", folder + "/dangling.mp3");
    fs::permissions(folder + "/b.mp3", fs::perms::none);
    m_view->Refresh();
    // The list holds a.mp3, b.mp3 and the dangling link.
    ASSERT_EQ(Names().size(), 3);
    m_view->FileList().selectAll();
    m_view->FileList().setFocus();
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    EXPECT_FALSE(fs::is_symlink(folder + "/dangling.mp3"));
    EXPECT_FALSE(fs::exists(folder + "/b.mp3"));
    // All three are reported gone, with no error, and the list is left empty.
    EXPECT_EQ(m_gone.size(), 3u);
    EXPECT_TRUE(m_shell->errors.isEmpty()) << m_shell->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Names().isEmpty());
}

// The desktop's Trash, in the test's own folder; every question answered yes.
class TrashShell final : public CDesktopFileShell {
public:
    bool Confirm(QWidget*, const QString& question) override {
        questions << question;
        return true;
    }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    QStringList questions;
    QStringList errors;
};

// A Latin-1 name and one holding an encoded surrogate are listed with the replacement mark, and the file
// commands act on their bytes: the Trash takes the right file. The program's own copies are not listed.
TEST_F(FolderChangesTest, NamesThatAreNotUtf8AreListedAndDeletedByTheirBytes) {
    // The desktop Trash is placed under data/Trash in the test's folder.
    const ScopedEnv data("XDG_DATA_HOME", m_dir.Path() + "/data");
    // The fixture's services are replaced. TrashShell keeps the Trash it inherits, and no
    // ownChanges callback is set.
    FolderFileServices services;
    auto shell = std::make_unique<TrashShell>();
    TrashShell& trash = *shell;
    services.shell = std::move(shell);
    services.filesGone = [this](const std::vector<std::u16string>& gone) {
        m_gone.insert(m_gone.end(), gone.begin(), gone.end());
    };
    m_view->SetFileServices(std::move(services));
    const std::string latin1 = m_root + "/Disc 2/caf\xE9.mp3";
    WriteTextFile(latin1, "latin-1");
    WriteTextFile(m_root + "/Disc 2/\xED\xB3\xA9.mp3", "surrogate");
    // A file named like the program's own copies, which must not be listed.
    WriteTextFile(m_root + "/Disc 2/.kes-tags-Ab12Cd.mp3", "copy");
    fs::create_directory(m_root + "/Caf\xE9 Live");
    m_view->Refresh();
    // The tree finds the folder by its raw bytes, while the text it shows carries the replacement
    // mark.
    const QModelIndex folder = m_view->TreeModel().Find(Path("Caf\xE9 Live"));
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(folder.data().toString(), QString::fromUtf16(u"Caf\uFFFD Live"));
    // Files are listed by name, with the odd names after a.mp3 and b.mp3; the copy is absent.
    ASSERT_EQ(Names(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3"),
                                    QString::fromUtf16(u"caf\uFFFD.mp3"),
                                    QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD.mp3")}));

    // Row 2 is the Latin-1 name. The Trash keeps its bytes unchanged in data/Trash/files, and
    // filesGone gets the path from those same bytes.
    m_view->FileList().topLevelItem(2)->setSelected(true);
    m_view->FileList().setFocus();
    QTest::keyClick(&m_view->FileList(), Qt::Key_Delete);
    ASSERT_EQ(trash.questions.size(), 1);
    EXPECT_EQ(trash.questions[0], QString::fromUtf16(u"Move \u201Ccaf\uFFFD.mp3\u201D to the Trash?"));
    EXPECT_TRUE(trash.errors.isEmpty()) << trash.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(fs::exists(latin1));
    EXPECT_EQ(ReadTextFile(m_dir.Path() + "/data/Trash/files/caf\xE9.mp3"), "latin-1");
    EXPECT_EQ(m_gone, std::vector<std::u16string>{kes::Utf8ToUtf16(latin1)});
    // The other three entries are still listed.
    EXPECT_EQ(Names().size(), 3);
}

} // namespace
