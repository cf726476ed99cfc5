// The results tab as a widget: actions on real files in a temporary folder with a temporary Trash, the
// list's keys, popup, columns and sorting, and the queue from the engine.
#include "app/Config.h"
#include "engine/ports/ResultsEngine.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "platform/AppMessages.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/support/HeldFlush.h"
#include "tests/support/RewriteInPlace.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/TestFileShell.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/FileShell.h"
#include "ui/PostRegistry.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/dialogs/CriteriaDialogs.h"
#include "ui/results/ResultsTagEditor.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

class RecordingEngine final : public IResultsEngine {
public:
    HResult AddIgnore(std::u16string_view a, std::u16string_view b) override {
        ignored.emplace_back(a, b);
        return S_OK;
    }
    HResult UnmarkFile(std::u16string_view path) override {
        unmarked.emplace_back(path);
        return S_OK;
    }
    std::vector<ScannedName> ScannedNames(const std::vector<DiskFileId>& files) override {
        ++scannedCalls;
        std::vector<ScannedName> names;
        for (const DiskFileId& file : files) {
            for (const std::u16string& path : scanned) {
                names.push_back({file, path});
            }
        }
        return names;
    }
    std::vector<std::pair<std::u16string, std::u16string>> ignored;
    std::vector<std::u16string> scanned;
    int scannedCalls = 0;
    std::vector<std::u16string> unmarked;
};

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class ResultsViewTest : public ::testing::Test {
protected:
    ResultsViewTest() {
        std::filesystem::create_directories(m_folder.Path() + "/home");
        std::filesystem::create_directories(m_folder.Path() + "/music");
        ResultsViewServices services;
        auto shell = std::make_unique<TestFileShell>(TestFileShell::Trash::Desktop);
        m_shell = shell.get();
        services.shell = std::move(shell);
        auto details = std::make_unique<FakeDetails>();
        m_details = details.get();
        services.details = std::move(details);
        services.engine = &m_engine;
        m_view = std::make_unique<CResultsView>(m_registry, std::move(services));
        m_view->resize(900, 400);
    }

    std::u16string Music(const std::string& name, bool create = true) {
        const std::string path = m_folder.Path() + "/music/" + name;
        if (create) {
            WriteTextFile(path, name);
        }
        return kes::Utf8ToUtf16(path);
    }

    std::string Trashed(const std::string& name) const {
        return m_folder.Path() + "/data/Trash/files/" + name;
    }

    void Pairs(const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
        // The scan saw the files as they are now.
        for (const auto& [a, b] : pairs) {
            PairRecord pair{a, 0, b, 0, -1.0f, 0.95f, 0.9f};
            pair.scan = ScanOf(CDiskProbe(), a, b);
            m_view->Sink().AddPair(pair);
        }
        QCoreApplication::sendPostedEvents(m_view.get());
        EXPECT_EQ(m_view->Model().CheckInvariants(), "");
    }

    // One pair with its scores, as a scan that compared `methods` at the default sensitivities reports it
    // now.
    void Scanned(const std::u16string& a, const std::u16string& b, float tags, float content, float precise,
                 uint32_t methods = kMethodTags | kMethodContent | kMethodPrecise | kMethodDuration) {
        PairRecord pair{a, 0, b, 0, tags, content, precise};
        pair.scan = ScanOf(CDiskProbe(), a, b, methods);
        m_view->Sink().AddPair(pair);
        QCoreApplication::sendPostedEvents(m_view.get());
        EXPECT_EQ(m_view->Model().CheckInvariants(), "");
    }

    // Delete marked with the confirmation off; true when a question came (it is declined).
    bool DeleteMarkedAsks() {
        CConfig::SetInt32("ConfirmDelete", 0);
        m_view->LoadSettings();
        m_shell->confirm = false;
        const int before = m_shell->confirmations;
        m_view->OnCommand(cmd::kDeleteMarked);
        return m_shell->confirmations > before;
    }

    void Mark(const std::vector<std::u16string>& files) {
        for (const std::u16string& file : files) {
            m_view->SelectRows({RowOf(file)}, RowOf(file));
            m_view->OnCommand(cmd::kMarkUnmark);
        }
    }

    bool InMusic(const std::string& name) const { return Exists(m_folder.Path() + "/music/" + name); }

    // A restart: the pairs saved to the state file, the results emptied, and the pairs read back.
    void SaveAndRestore() {
        const StateParticipants results{nullptr, nullptr, &m_view->Sink(), nullptr};
        {
            CStateFile file;
            CStateSaver saver(file, results, nullptr);
            ASSERT_EQ(saver.Run(), S_OK);
        }
        m_view->Sink().ClearResults();
        QCoreApplication::sendPostedEvents(m_view.get());
        ASSERT_EQ(Rows(), "");
        {
            CStateFile file;
            CStateLoader loader(file, results, nullptr);
            ASSERT_EQ(loader.Run(), S_OK);
        }
        QCoreApplication::sendPostedEvents(m_view.get());
        EXPECT_EQ(m_view->Model().CheckInvariants(), "");
    }

    // The rows with the music folder cut off.
    std::string Rows() const {
        std::string layout = Layout(m_view->Model());
        const std::string prefix = m_folder.Path() + "/music/";
        for (size_t at; (at = layout.find(prefix)) != std::string::npos;) {
            layout.erase(at, prefix.size());
        }
        return layout;
    }

    int32_t RowOf(const std::u16string& file, int occurrence = 0) const {
        for (int32_t i = 0; i < m_view->Model().RowCount(); ++i) {
            if (m_view->Model().RowFile(i) == file && occurrence-- == 0) {
                return i;
            }
        }
        return -1;
    }

    SettingsAndEnglish m_environment;
    TempFolder m_folder;
    ScopedEnv m_home{"HOME", m_folder.Path() + "/home"};
    ScopedEnv m_data{"XDG_DATA_HOME", m_folder.Path() + "/data"};
    CPostRegistry m_registry;
    RecordingEngine m_engine;
    TestFileShell* m_shell = nullptr;
    FakeDetails* m_details = nullptr;
    std::unique_ptr<CResultsView> m_view;
};

TEST_F(ResultsViewTest, DeleteDeclinedThenAccepted) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Pairs({{a, b}, {a, c}, {b, c}});
    ASSERT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3 | [b.mp3] c.mp3");
    m_view->SelectRows({RowOf(b)}, RowOf(b));

    m_shell->confirm = false;
    m_view->OnCommand(cmd::kDelete);
    EXPECT_EQ(m_shell->confirmations, 1);
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3 | [b.mp3] c.mp3");
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/b.mp3"));

    m_shell->confirm = true;
    m_view->OnCommand(cmd::kDelete);
    EXPECT_FALSE(Exists(m_folder.Path() + "/music/b.mp3"));
    EXPECT_EQ(ReadTextFile(Trashed("b.mp3")), "b.mp3");
    EXPECT_EQ(Rows(), "[a.mp3] c.mp3");
    EXPECT_EQ(m_view->Model().CheckInvariants(), "");
    // The row that took the deleted one's place is selected.
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{1});

    // Without the confirmation setting nobody is asked.
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_view->SelectRows({0}, 0);
    m_view->OnCommand(cmd::kDelete);
    EXPECT_EQ(m_shell->confirmations, 2);
    EXPECT_EQ(Rows(), "");
}

// A file whose name is Latin-1, not UTF-8, goes to the Trash by its bytes.
TEST_F(ResultsViewTest, AFileNamedInLatin1GoesToTheTrash) {
    const std::u16string latin1 = Music("caf\xE9.mp3");
    const std::u16string other = Music("cafe.mp3");
    Pairs({{latin1, other}});
    m_view->SelectRows({RowOf(latin1)}, RowOf(latin1));
    m_view->OnCommand(cmd::kDelete);
    EXPECT_TRUE(m_shell->errors.isEmpty()) << m_shell->errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(InMusic("caf\xE9.mp3"));
    EXPECT_EQ(ReadTextFile(Trashed("caf\xE9.mp3")), "caf\xE9.mp3");
    EXPECT_EQ(Rows(), "");
}

TEST_F(ResultsViewTest, TheSelectionStaysOnItsFileWhilePairsArrive) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    const std::u16string d = Music("d.mp3");
    const std::u16string e = Music("e.mp3");
    Pairs({{a, b}, {c, d}});
    m_view->SelectRows({RowOf(d)}, RowOf(d));
    // A new pair joins the first group and shifts the rows below it.
    Pairs({{a, e}});
    ASSERT_EQ(Rows(), "[a.mp3] b.mp3 e.mp3 | [c.mp3] d.mp3");
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{RowOf(d)});
    EXPECT_EQ(m_view->FocusedRow(), RowOf(d));
    m_view->OnCommand(cmd::kDelete);
    EXPECT_FALSE(Exists(m_folder.Path() + "/music/d.mp3"));
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/c.mp3"));
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 e.mp3");

    // Sorting keeps it on its file as well.
    m_view->SelectRows({RowOf(e)}, RowOf(e));
    Q_EMIT m_view->List()->header()->sectionClicked(kSlotFile);
    Q_EMIT m_view->List()->header()->sectionClicked(kSlotFile);
    ASSERT_EQ(Rows(), "[a.mp3] e.mp3 b.mp3");
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{RowOf(e)});
    EXPECT_EQ(m_view->FocusedRow(), RowOf(e));
}

// Another tab removed files: the results follow at once, and the selection never passes to a file the user
// did not pick, as the next Delete would take it unasked.
TEST_F(ResultsViewTest, ARemovalMadeElsewhereLeavesNothingSelected) {
    std::filesystem::create_directories(m_folder.Path() + "/music/disc");
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    const std::u16string d = Music("disc/d.mp3");
    const std::u16string e = Music("disc/e.mp3");
    Pairs({{a, b}, {a, c}, {d, e}, {a, d}});
    ASSERT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3 disc/d.mp3 | [disc/d.mp3] disc/e.mp3");
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_view->SelectRows({RowOf(b)}, RowOf(b));
    std::filesystem::remove(m_folder.Path() + "/music/b.mp3");
    m_view->RemoveGone({b});
    EXPECT_EQ(Rows(), "[a.mp3] c.mp3 disc/d.mp3 | [disc/d.mp3] disc/e.mp3");
    EXPECT_TRUE(m_view->SelectedRows().empty());
    QTest::keyClick(m_view->List(), Qt::Key_Delete);
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/c.mp3"));
    EXPECT_EQ(m_shell->confirmations, 0);

    // A file that stays keeps its selection; a folder takes the rows of every file inside it.
    m_view->SelectRows({RowOf(c)}, RowOf(c));
    m_view->RemoveGone({kes::Utf8ToUtf16(m_folder.Path() + "/music/disc")});
    EXPECT_EQ(Rows(), "[a.mp3] c.mp3");
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{RowOf(c)});
    EXPECT_EQ(m_view->Model().CheckInvariants(), "");
}

TEST_F(ResultsViewTest, QuestionsNameTheFileOrCountFiles) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    const std::u16string d = Music("d.mp3");
    // b stands in two groups.
    Pairs({{a, b}, {c, b}, {c, d}});
    ASSERT_EQ(Rows(), "[a.mp3] b.mp3 | [c.mp3] b.mp3 d.mp3");
    m_shell->confirm = false;
    m_view->SelectRows({RowOf(b), RowOf(b, 1)}, RowOf(b));
    m_view->OnCommand(cmd::kDelete);
    m_view->SelectRows({RowOf(b), RowOf(d), RowOf(b, 1)}, RowOf(b));
    m_view->OnCommand(cmd::kDelete);
    m_view->OnCommand(cmd::kMarkUnmark);
    m_view->OnCommand(cmd::kDeleteMarked);
    ASSERT_EQ(m_shell->questions.size(), 3);
    EXPECT_EQ(m_shell->questions[0], QStringLiteral("Move “b.mp3” to the Trash?"));
    EXPECT_EQ(m_shell->questions[1], QStringLiteral("Move 2 files to the Trash?"));
    EXPECT_EQ(m_shell->questions[2], QStringLiteral("Move 2 files to the Trash?"));
    m_view->OnCommand(cmd::kMoveMarked);
    ASSERT_EQ(m_shell->folderTitles.size(), 1);
    EXPECT_EQ(m_shell->folderTitles[0], QStringLiteral("Move 2 files to"));

    // The marked commands count files, not the rows that show them.
    std::vector<std::u16string> texts;
    m_view->SetPopupRunner([&](const Menu& menu, const QPoint&) {
        for (const MenuItem& item : menu.items) {
            if (item.id == cmd::kDeleteMarked || item.id == cmd::kMoveMarked) {
                texts.push_back(item.text);
            }
        }
        return 0u;
    });
    m_view->ShowContextMenu(QPoint(10, 10));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Move marked (2)", u"Delete marked (2)"}));
}

TEST_F(ResultsViewTest, TheLastCopyOnDiskIsNeverTakenUnasked) {
    const std::u16string best = Music("best.mp3");
    const std::u16string worse = Music("worse.mp3");
    const std::u16string other = Music("other.mp3");
    m_details->Add(best, 320000);
    m_details->Add(worse, 128000);
    m_details->Add(other, 96000);
    Pairs({{best, worse}, {best, other}});
    // Details are cached; then the better copy goes, from outside the results.
    for (const std::u16string& file : {best, worse, other}) {
        m_view->Sink().GetInfo(file);
    }
    std::filesystem::remove(m_folder.Path() + "/music/best.mp3");
    m_view->Automark(AutomarkRules{});
    EXPECT_EQ(Rows(), "[best.mp3]* worse.mp3 other.mp3");

    // Deleting what is left of the group says so and asks, also without the delete confirmation.
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_view->SelectRows({RowOf(worse), RowOf(other)}, RowOf(worse));
    m_shell->confirm = false;
    m_view->OnCommand(cmd::kDelete);
    ASSERT_EQ(m_shell->questions.size(), 1);
    EXPECT_EQ(m_shell->questions[0],
              QStringLiteral("No copy of 2 of these files would be left on disk, among them "
                             "“other.mp3”.\n\nMove 2 files to the Trash?"));
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/worse.mp3"));
    // Delete marked takes only the rows of the file that has gone: nobody is asked, the copies stay.
    m_view->OnCommand(cmd::kDeleteMarked);
    EXPECT_EQ(m_shell->questions.size(), 1);
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/worse.mp3"));
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/other.mp3"));
    EXPECT_EQ(Rows(), "");

    // Moving the last copy asks too.
    const std::u16string x = Music("x.mp3");
    const std::u16string y = Music("y.mp3");
    Pairs({{x, y}});
    m_view->SelectRows({0, 1}, 0);
    m_view->OnCommand(cmd::kMove);
    ASSERT_EQ(m_shell->questions.size(), 2);
    EXPECT_EQ(m_shell->questions[1],
              QStringLiteral("No copy of 2 of these files would be left on disk, among "
                             "them “x.mp3”.\n\nMove them all the same?"));
    EXPECT_EQ(m_shell->folderQuestions, 0);
    EXPECT_EQ(Rows(), "[x.mp3] y.mp3");
}

// After an upgrade the pairs know no change times: a copy touched after its write (here rewritten in place
// with its times put back) may or may not still be the copy, and the question says that it could not be
// checked; a copy written anew is surely none, and the question says so.
TEST_F(ResultsViewTest, TheQuestionAfterAnUpgradeSaysWhatCouldNotBeChecked) {
    const struct {
        const char* name;
        std::function<void(const std::string& copy)> change;
        const char16_t* question;
    } cases[] = {
        {"touched after its write", [](const std::string& copy) { kes::test::RewriteInPlace(copy); },
         u"“x1.mp3” may be the last copy on disk: whether it and its copies are still what the older "
         u"version's "
         u"scan found could not be checked. A new scan checks them."},
        {"written anew", [](const std::string& copy) { WriteTextFile(copy, "another recording"); },
         u"No copy of “x2.mp3” would be left on disk."},
    };
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_shell->confirm = false;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = std::to_string(++n);
        const std::u16string x = Music("x" + number + ".mp3");
        const std::u16string y = Music("y" + number + ".mp3");
        PairRecord pair{x, 0, y, 0, -1.0f, 0.95f, 0.9f};
        pair.scan = ScanOf(CDiskProbe(), x, y);
        pair.scan.file1.changeTime = 0;
        pair.scan.file2.changeTime = 0;
        m_view->Sink().AddPair(pair);
        QCoreApplication::sendPostedEvents(m_view.get());
        c.change(kes::Utf16ToUtf8(y));
        m_shell->questions.clear();
        m_view->SelectRows({RowOf(x)}, RowOf(x));
        m_view->OnCommand(cmd::kDelete);
        ASSERT_EQ(m_shell->questions.size(), 1);
        EXPECT_TRUE(m_shell->questions[0].startsWith(QString::fromUtf16(c.question)))
            << m_shell->questions[0].toStdString();
        EXPECT_TRUE(InMusic("x" + number + ".mp3"));
    }
}

// A pair of a file and a link to it, as an older scan reported it: automark marks neither name, and
// Delete marked never trashes the file unasked, since the link is no copy once the file has gone.
TEST_F(ResultsViewTest, ALinkIsNoCopyOfTheFileItLeadsTo) {
    const std::u16string song = Music("song.flac");
    const std::u16string link = Music("song-link.flac", false);
    ASSERT_EQ(::symlink("song.flac", kes::Utf16ToUtf8(link).c_str()), 0);
    Pairs({{link, song}});
    m_view->Automark(AutomarkRules{});
    ASSERT_EQ(Rows(), "[song-link.flac] song.flac");
    m_view->SelectRows({1}, 1);
    m_view->OnCommand(cmd::kMarkUnmark);
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_shell->confirm = false;
    m_view->OnCommand(cmd::kDeleteMarked);
    ASSERT_EQ(m_shell->questions.size(), 1);
    EXPECT_TRUE(
        m_shell->questions[0].startsWith(QStringLiteral("No copy of “song.flac” would be left on disk.")));
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/song.flac"));
    // Deleting the link alone leaves the music: nobody is asked.
    m_view->SelectRows({0}, 0);
    m_view->OnCommand(cmd::kDelete);
    EXPECT_EQ(m_shell->questions.size(), 1);
    EXPECT_FALSE(Exists(m_folder.Path() + "/music/song-link.flac"));
    EXPECT_TRUE(Exists(m_folder.Path() + "/music/song.flac"));
}

// studio ~ live (78 %) and live ~ cover (77 %) at the default 75 %: marking studio and live and deleting
// them unasked would leave studio's group with nothing, as cover is no copy of studio. The same through a
// file already gone.
TEST_F(ResultsViewTest, AChainOfPartnersDoesNotSpareTheQuestion) {
    const std::u16string studio = Music("studio.flac");
    const std::u16string live = Music("live.flac");
    const std::u16string cover = Music("cover.flac");
    Scanned(studio, live, -1.0f, 0.78f, -1.0f);
    Scanned(live, cover, -1.0f, 0.77f, -1.0f);
    Mark({studio, live});
    EXPECT_TRUE(DeleteMarkedAsks());
    ASSERT_EQ(m_shell->questions.size(), 1);
    EXPECT_TRUE(m_shell->questions[0].contains(QStringLiteral("studio.flac")));
    EXPECT_TRUE(InMusic("studio.flac") && InMusic("live.flac"));
    // live alone keeps cover: nobody is asked.
    m_view->OnCommand(cmd::kUnmarkAll);
    Mark({live});
    EXPECT_FALSE(DeleteMarkedAsks());
    EXPECT_FALSE(InMusic("live.flac"));

    const std::u16string keep = Music("keep.flac");
    const std::u16string gone = Music("gone.flac");
    const std::u16string other = Music("other.flac");
    Scanned(keep, gone, -1.0f, 0.9f, -1.0f);
    Scanned(gone, other, -1.0f, 0.9f, -1.0f);
    std::filesystem::remove(m_folder.Path() + "/music/gone.flac");
    Mark({keep});
    EXPECT_TRUE(DeleteMarkedAsks());
    EXPECT_TRUE(InMusic("keep.flac"));
}

// b.mp3 was replaced by another recording after the scan: the marked name no longer leads to what the
// scan found. It is left alone and the user is told; a replaced partner counts as no copy.
TEST_F(ResultsViewTest, AFileReplacedSinceTheScanIsLeftAlone) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Scanned(a, b, -1.0f, 0.9f, -1.0f);
    Scanned(a, c, -1.0f, 0.9f, -1.0f);
    // A download under the same name: a new file.
    std::filesystem::remove(m_folder.Path() + "/music/b.mp3");
    WriteTextFile(m_folder.Path() + "/music/b.mp3", "another recording");
    Mark({b});
    EXPECT_FALSE(DeleteMarkedAsks());
    EXPECT_EQ(ReadTextFile(m_folder.Path() + "/music/b.mp3"), "another recording");
    ASSERT_EQ(m_shell->notices.size(), 1);
    EXPECT_EQ(m_shell->notices[0],
              QStringLiteral("“b.mp3” changed since the scan found it and was left alone. A "
                             "new scan compares it again."));
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3* c.mp3");

    // c rewritten in place is no copy of a any more: deleting a asks.
    WriteTextFile(m_folder.Path() + "/music/c.mp3", "c, longer than before");
    m_view->OnCommand(cmd::kUnmarkAll);
    Mark({a});
    EXPECT_TRUE(DeleteMarkedAsks());
    EXPECT_TRUE(InMusic("a.mp3"));
    // Moving asks the same way.
    m_view->SelectRows({RowOf(a)}, RowOf(a));
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    m_view->OnCommand(cmd::kMove);
    EXPECT_TRUE(InMusic("a.mp3"));
    EXPECT_EQ(m_shell->folderQuestions, 0);
}

// Delete and Move look at each file again once the question or the folder chooser closed, however long
// it stayed open: a file rewritten meanwhile (size and write time kept, as `cp -p` leaves them) stays and
// is told; a file whose only copy went meanwhile stays too, since nobody asked about it as a last copy.
TEST_F(ResultsViewTest, WhatChangesWhileTheUserIsAskedIsNotActedOn) {
    CConfig::SetInt32("ConfirmDelete", 1);
    m_view->LoadSettings();
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    const auto rewrite = [](const std::u16string& path) {
        kes::test::RewriteInPlace(kes::Utf16ToUtf8(path));
    };
    struct Case {
        const char* name;
        uint32_t command;
        bool partnerDeleted;
        const char* notice;
    };
    const Case cases[] = {
        {"delete, rewritten", cmd::kDelete, false, "changed since the scan found it and was left alone"},
        {"move, rewritten", cmd::kMove, false, "changed since the scan found it and was left alone"},
        {"delete, partner deleted", cmd::kDelete, true, "it is now the last one on disk"},
        {"move, partner deleted", cmd::kMove, true, "it is now the last one on disk"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "song" + std::to_string(n++);
        const std::u16string keep = Music(stem + "-keep.mp3");
        const std::u16string going = Music(stem + "-going.mp3");
        Pairs({{keep, going}});
        m_shell->notices.clear();
        m_shell->whileAsked = [&] {
            if (c.partnerDeleted) {
                std::filesystem::remove(kes::Utf16ToUtf8(keep));
            } else {
                rewrite(going);
            }
        };
        m_view->SelectRows({RowOf(going)}, RowOf(going));
        m_view->OnCommand(c.command);
        m_shell->whileAsked = nullptr;
        EXPECT_TRUE(InMusic(stem + "-going.mp3"));
        EXPECT_FALSE(Exists(Trashed(stem + "-going.mp3")));
        EXPECT_FALSE(Exists(m_folder.Path() + "/home/" + stem + "-going.mp3"));
        ASSERT_EQ(m_shell->notices.size(), 1);
        EXPECT_NE(m_shell->notices[0].toStdString().find(c.notice), std::string::npos)
            << m_shell->notices[0].toStdString();
        EXPECT_NE(RowOf(going), -1);
    }
    // Nothing happening meanwhile: the file goes.
    const std::u16string keep = Music("calm-keep.mp3");
    const std::u16string going = Music("calm-going.mp3");
    Pairs({{keep, going}});
    m_view->SelectRows({RowOf(going)}, RowOf(going));
    m_view->OnCommand(cmd::kDelete);
    EXPECT_FALSE(InMusic("calm-going.mp3"));
    EXPECT_EQ(RowOf(going), -1);
}

// Nothing waits for the user between the last look at a file and the act: what changed while the user was
// asked is told in one notice once every file was acted on. Whatever happens while that notice is open
// (the only copy of a file that went is deleted, a new file is saved under its name) is acted on no more.
TEST_F(ResultsViewTest, TheNoticeComesOnlyAfterTheAct) {
    CConfig::SetInt32("ConfirmDelete", 1);
    m_view->LoadSettings();
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    for (const uint32_t command : {cmd::kDelete, cmd::kMove}) {
        SCOPED_TRACE(command == cmd::kDelete ? "delete" : "move");
        const std::string stem = command == cmd::kDelete ? "d" : "m";
        const std::u16string x1 = Music(stem + "x1.mp3");
        const std::u16string x2 = Music(stem + "x2.mp3");
        const std::u16string z1 = Music(stem + "z1.mp3");
        const std::u16string z2 = Music(stem + "z2.mp3");
        Pairs({{x1, x2}, {z1, z2}});
        m_shell->notices.clear();
        // x1 rewritten through its own inode while the question is open, keeping size and write time.
        m_shell->whileAsked = [&] { kes::test::RewriteInPlace(kes::Utf16ToUtf8(x1)); };
        bool z1WentBeforeTheNotice = false;
        m_shell->whileTold = [&] {
            z1WentBeforeTheNotice = !InMusic(stem + "z1.mp3");
            std::filesystem::remove(kes::Utf16ToUtf8(z2));
            WriteTextFile(kes::Utf16ToUtf8(z1), "saved while the notice was open");
        };
        m_view->SelectRows({RowOf(x1), RowOf(z1)}, RowOf(x1));
        m_view->OnCommand(command);
        m_shell->whileAsked = nullptr;
        m_shell->whileTold = nullptr;
        ASSERT_EQ(m_shell->notices.size(), 1);
        EXPECT_NE(m_shell->notices[0].toStdString().find("changed since the scan found it"),
                  std::string::npos)
            << m_shell->notices[0].toStdString();
        EXPECT_TRUE(z1WentBeforeTheNotice);
        EXPECT_EQ(ReadTextFile(kes::Utf16ToUtf8(z1)), "saved while the notice was open");
        const std::string took =
            command == cmd::kDelete ? Trashed(stem + "z1.mp3") : m_folder.Path() + "/home/" + stem + "z1.mp3";
        EXPECT_EQ(ReadTextFile(took), stem + "z1.mp3");
        EXPECT_TRUE(InMusic(stem + "x1.mp3"));
        EXPECT_EQ(RowOf(x1) != -1, true);
    }
}

// A file that changed before the removal was asked for is told in the one message after the act, with
// whatever else stayed, and no box comes before the question or between the question and the act.
TEST_F(ResultsViewTest, WhatChangedBeforeTheQuestionIsToldInTheOneMessageAfterTheAct) {
    CConfig::SetInt32("ConfirmDelete", 1);
    m_view->LoadSettings();
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    for (const uint32_t command : {cmd::kDelete, cmd::kMove}) {
        SCOPED_TRACE(command == cmd::kDelete ? "delete" : "move");
        const std::string stem = command == cmd::kDelete ? "bd" : "bm";
        const std::u16string changed = Music(stem + "-changed.mp3");
        const std::u16string going = Music(stem + "-going.mp3");
        Pairs({{changed, Music(stem + "-changed-copy.mp3")}, {going, Music(stem + "-going-copy.mp3")}});
        // Replaced by another file under its name before the removal is asked for.
        std::filesystem::remove(kes::Utf16ToUtf8(changed));
        WriteTextFile(kes::Utf16ToUtf8(changed), "another recording");
        m_shell->notices.clear();
        int toldBeforeTheAct = -1;
        m_shell->whileAsked = [&] { toldBeforeTheAct = static_cast<int>(m_shell->notices.size()); };
        m_shell->beforeTrash = [&](const std::u16string&) {
            toldBeforeTheAct = std::max(toldBeforeTheAct, static_cast<int>(m_shell->notices.size()));
        };
        m_view->SelectRows({RowOf(changed), RowOf(going)}, RowOf(going));
        m_view->OnCommand(command);
        m_shell->whileAsked = nullptr;
        m_shell->beforeTrash = nullptr;
        EXPECT_EQ(toldBeforeTheAct, 0);
        EXPECT_FALSE(InMusic(stem + "-going.mp3"));
        EXPECT_EQ(ReadTextFile(kes::Utf16ToUtf8(changed)), "another recording");
        ASSERT_EQ(m_shell->notices.size(), 1);
        const std::string notice = m_shell->notices[0].toStdString();
        EXPECT_NE(notice.find(stem + "-changed.mp3"), std::string::npos) << notice;
        EXPECT_NE(notice.find("changed since the scan found it"), std::string::npos) << notice;
    }
}

// A move onto another drive copies the file, then removes it only while its name still holds the file
// copied: a file saved under the name meanwhile (written beside it and renamed over it, as editors and sync
// tools save) stays, the copy stays too, and the one notice says so. Held where the copy is flushed.
TEST_F(ResultsViewTest, AFileSavedUnderItsNameDuringAMoveToAnotherDriveStays) {
    char pattern[] = "/dev/shm/kes-move-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "no folder can be made in /dev/shm: " << std::strerror(errno);
    }
    const std::string other = pattern;
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removal(
        &other, [](const std::string* folder) { std::filesystem::remove_all(*folder); });
    struct stat here {};
    struct stat there {};
    ASSERT_EQ(::stat(m_folder.Path().c_str(), &here), 0);
    ASSERT_EQ(::stat(other.c_str(), &there), 0);
    if (here.st_dev == there.st_dev) {
        GTEST_SKIP() << "/dev/shm is on the test folder's file system: no move across drives";
    }
    m_shell->folder = kes::Utf8ToUtf16(other);
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "a file saved under the name during the copy" : "nothing happens meanwhile");
        const std::string name = saved ? "saved-going.mp3" : "calm-going.mp3";
        const std::u16string going = Music(name);
        const std::string native = kes::Utf16ToUtf8(going);
        Pairs({{Music(saved ? "saved-keep.mp3" : "calm-keep.mp3"), going}});
        m_shell->notices.clear();
        m_shell->errors.clear();
        const CHeldFlush held([&](const std::string& path) { return path.rfind(other + "/", 0) == 0; },
                              [&](const std::string&) {
                                  if (saved) {
                                      WriteTextFile(native + ".saving", "saved during the move");
                                      std::filesystem::rename(native + ".saving", native);
                                  }
                              });
        m_view->SelectRows({RowOf(going)}, RowOf(going));
        m_view->OnCommand(cmd::kMove);
        ASSERT_EQ(held.Held(), 1) << "the copy was never held where it is flushed";
        EXPECT_EQ(ReadTextFile(other + "/" + name), name);
        EXPECT_TRUE(m_shell->errors.empty()) << m_shell->errors.join(u'\n').toStdString();
        if (saved) {
            EXPECT_EQ(ReadTextFile(native), "saved during the move");
            ASSERT_EQ(m_shell->notices.size(), 1);
            const std::string notice = m_shell->notices[0].toStdString();
            EXPECT_NE(notice.find("another file was saved under its name. Both were kept"), std::string::npos)
                << notice;
        } else {
            EXPECT_FALSE(InMusic(name));
            EXPECT_EQ(RowOf(going), -1);
            EXPECT_TRUE(m_shell->notices.empty()) << m_shell->notices.join(u'\n').toStdString();
        }
    }
}

// A file whose place on the drive changed while its size and times stayed, as every file of a FAT drive
// plugged in again: it is left alone, and the notice says that the drive may have been mounted again
// rather than that the file changed. A change time the scan knew has to be the same too.
TEST_F(ResultsViewTest, AFileOnADriveMountedAgainIsToldAsSuch) {
    struct Case {
        const char* name;
        std::function<void(FileStamp&, const struct stat&)> scanSaw;
        const char* notice;
    };
    const char* mounted = "The drive may have been mounted again since the scan";
    const char* changed = "changed since the scan found it";
    const Case cases[] = {
        {"another inode", [](FileStamp& s, const struct stat&) { s.inode += 1000; }, mounted},
        {"another device, the change time known and the same",
         [](FileStamp& s, const struct stat& now) {
             s.device += 1;
             s.changeTime = kes::ChangeTimeOf(now);
         },
         mounted},
        {"another inode and another change time",
         [](FileStamp& s, const struct stat& now) {
             s.inode += 1000;
             s.changeTime = kes::ChangeTimeOf(now) + 1;
         },
         changed},
        {"another inode and another size",
         [](FileStamp& s, const struct stat&) {
             s.inode += 1000;
             s.size += 1;
         },
         changed},
    };
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(n++) + ".mp3";
        const std::u16string keep = Music("keep" + name);
        const std::u16string going = Music(name);
        PairRecord pair{keep, 0, going, 0, -1.0f, 0.95f, 0.9f};
        pair.scan = ScanOf(CDiskProbe(), keep, going);
        struct stat now {};
        ASSERT_EQ(::stat(kes::Utf16ToUtf8(going).c_str(), &now), 0);
        c.scanSaw(pair.scan.file2, now);
        m_view->Sink().AddPair(pair);
        QCoreApplication::sendPostedEvents(m_view.get());
        m_shell->notices.clear();
        m_view->SelectRows({RowOf(going)}, RowOf(going));
        m_view->OnCommand(cmd::kDelete);
        EXPECT_TRUE(InMusic(name));
        ASSERT_EQ(m_shell->notices.size(), 1);
        const std::string notice = m_shell->notices[0].toStdString();
        EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        EXPECT_NE(notice.find(name), std::string::npos) << notice;
    }
}

// A copy rewritten in place is no copy any more, and a going file rewritten in place is not the file the
// scan found: before the question and while it is open, by Delete and by Move, in the session that
// scanned and after a restart that brought the pairs back from the state file.
TEST_F(ResultsViewTest, AFileRewrittenInPlaceIsNoLongerWhatTheScanFound) {
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    enum class When { Before, WhileAsked };
    struct Case {
        const char* name;
        uint32_t command;
        bool partner; // the copy rewritten, else the going file
        When when;
        // What the user hears: the last-copy question, or a notice with this text.
        bool lastCopyAsked;
        const char* notice;
    };
    const Case cases[] = {
        {"delete, copy rewritten before", cmd::kDelete, true, When::Before, true, nullptr},
        {"move, copy rewritten before", cmd::kMove, true, When::Before, true, nullptr},
        {"delete, copy rewritten while asked", cmd::kDelete, true, When::WhileAsked, false,
         "it is now the last one on disk"},
        {"move, copy rewritten while asked", cmd::kMove, true, When::WhileAsked, false,
         "it is now the last one on disk"},
        {"delete, going file rewritten before", cmd::kDelete, false, When::Before, false,
         "changed since the scan found it"},
        {"move, going file rewritten before", cmd::kMove, false, When::Before, false,
         "changed since the scan found it"},
    };
    int n = 0;
    for (const bool restart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", after a restart" : ""));
            const std::string stem = "rewritten" + std::to_string(n++);
            const std::u16string keep = Music(stem + "-keep.mp3");
            const std::u16string going = Music(stem + "-going.mp3");
            Pairs({{keep, going}});
            if (restart) {
                SaveAndRestore();
                ASSERT_NE(RowOf(going), -1);
            }
            const std::u16string& rewritten = c.partner ? keep : going;
            // Only the last-copy question can come before the act, and it is answered no; while asked,
            // the Delete question is answered yes.
            CConfig::SetInt32("ConfirmDelete", c.when == When::WhileAsked ? 1 : 0);
            m_view->LoadSettings();
            m_shell->confirm = c.when == When::WhileAsked;
            m_shell->questions.clear();
            m_shell->notices.clear();
            if (c.when == When::Before) {
                kes::test::RewriteInPlace(kes::Utf16ToUtf8(rewritten));
            } else {
                m_shell->whileAsked = [&] { kes::test::RewriteInPlace(kes::Utf16ToUtf8(rewritten)); };
            }
            m_view->SelectRows({RowOf(going)}, RowOf(going));
            m_view->OnCommand(c.command);
            m_shell->whileAsked = nullptr;
            EXPECT_TRUE(InMusic(stem + "-going.mp3"));
            EXPECT_FALSE(Exists(Trashed(stem + "-going.mp3")));
            EXPECT_FALSE(Exists(m_folder.Path() + "/home/" + stem + "-going.mp3"));
            EXPECT_TRUE(InMusic(stem + "-keep.mp3"));
            const bool asked =
                m_shell->questions.join(u'\n').contains(QStringLiteral("would be left on disk"));
            EXPECT_EQ(asked, c.lastCopyAsked) << m_shell->questions.join(u'\n').toStdString();
            if (c.notice == nullptr) {
                EXPECT_TRUE(m_shell->notices.empty()) << m_shell->notices.join(u'\n').toStdString();
            } else {
                EXPECT_EQ(m_shell->notices.size(), 1);
                EXPECT_TRUE(m_shell->notices.join(u'\n').contains(QString::fromUtf8(c.notice)))
                    << m_shell->notices.join(u'\n').toStdString();
            }
            EXPECT_NE(RowOf(going), -1);
        }
    }
    // Nothing rewritten, after a restart too: the file goes without a question.
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    for (const uint32_t command : {cmd::kDelete, cmd::kMove}) {
        const std::string stem = "calm" + std::to_string(command);
        const std::u16string keep = Music(stem + "-keep.mp3");
        const std::u16string going = Music(stem + "-going.mp3");
        Pairs({{keep, going}});
        SaveAndRestore();
        m_shell->questions.clear();
        m_view->SelectRows({RowOf(going)}, RowOf(going));
        m_view->OnCommand(command);
        EXPECT_FALSE(InMusic(stem + "-going.mp3"));
        EXPECT_TRUE(m_shell->questions.empty()) << m_shell->questions.join(u'\n').toStdString();
    }
}

// a and b are two names of one file, p its copy. Trashing a moves the file's change time, which is the
// user's own doing and no change of b: b is still p's copy.
TEST_F(ResultsViewTest, TrashingOneNameLeavesTheOtherAsTheScanFoundIt) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3", false);
    ASSERT_EQ(::link(kes::Utf16ToUtf8(a).c_str(), kes::Utf16ToUtf8(b).c_str()), 0);
    const std::u16string p = Music("p.mp3");
    Pairs({{a, p}, {b, p}});
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    m_shell->confirm = false;
    struct stat before {};
    ASSERT_EQ(::stat(kes::Utf16ToUtf8(b).c_str(), &before), 0);
    m_view->SelectRows({RowOf(a)}, RowOf(a));
    m_view->OnCommand(cmd::kDelete);
    ASSERT_FALSE(InMusic("a.mp3"));
    EXPECT_TRUE(m_shell->questions.empty()) << m_shell->questions.join(u'\n').toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(kes::Utf16ToUtf8(b).c_str(), &after), 0);
    if (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
        GTEST_SKIP() << "the file system kept the change time";
    }
    // p still has its copy b.
    m_view->SelectRows({RowOf(p)}, RowOf(p));
    m_view->OnCommand(cmd::kDelete);
    EXPECT_FALSE(InMusic("p.mp3"));
    EXPECT_TRUE(m_shell->questions.empty()) << m_shell->questions.join(u'\n').toStdString();
    EXPECT_TRUE(m_shell->notices.empty()) << m_shell->notices.join(u'\n').toStdString();
}

// The last-copy question is answered no by Enter, Escape and closing the box, for Delete and Move alike;
// only Yes itself sends the file away.
TEST_F(ResultsViewTest, OnlyYesItselfTakesTheLastCopy) {
    m_shell->realRiskBox = true;
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/home");
    struct Case {
        const char* name;
        uint32_t command;
        std::function<void(QMessageBox&)> answer;
        bool goes;
    };
    // A key goes where the focus is, as when the user presses it.
    const auto press = [](Qt::Key key) {
        return [key](QMessageBox& box) {
            QTest::keyClick(box.focusWidget() != nullptr ? box.focusWidget() : &box, key);
        };
    };
    const Case cases[] = {
        {"delete, Enter", cmd::kDelete, press(Qt::Key_Return), false},
        {"delete, Space", cmd::kDelete, press(Qt::Key_Space), false},
        {"delete, Escape", cmd::kDelete, press(Qt::Key_Escape), false},
        {"delete, closed", cmd::kDelete, [](QMessageBox& box) { box.close(); }, false},
        {"move, Enter", cmd::kMove, press(Qt::Key_Enter), false},
        {"move, closed", cmd::kMove, [](QMessageBox& box) { box.close(); }, false},
        {"delete, Yes", cmd::kDelete, [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "last" + std::to_string(n++) + ".mp3";
        const std::u16string last = Music(name);
        Pairs({{Music("gone" + name), last}});
        std::filesystem::remove(m_folder.Path() + "/music/gone" + name);
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box != nullptr && !answered) {
                answered = true;
                c.answer(*box);
                if (box->isVisible()) {
                    ADD_FAILURE() << "the box stayed open";
                    box->button(QMessageBox::No)->click();
                }
            }
        });
        poll.start(5);
        m_view->SelectRows({RowOf(last)}, RowOf(last));
        m_view->OnCommand(c.command);
        poll.stop();
        EXPECT_TRUE(answered);
        EXPECT_EQ(InMusic(name), !c.goes);
    }
    EXPECT_EQ(m_shell->riskConfirmations, static_cast<int>(std::size(cases)));
}

// The notice names the files left alone, the first few of a long list.
TEST_F(ResultsViewTest, TheNoticeNamesTheFilesThatChanged) {
    std::vector<std::u16string> changed{u"/m/a.mp3", u"/m/b.mp3"};
    EXPECT_EQ(ChangedNotice(changed),
              u"These files changed since the scan found them and were left alone: “a.mp3”, "
              u"“b.mp3”. A new scan compares them again.");
    for (const char16_t* name : {u"/m/c.mp3", u"/m/d.mp3", u"/m/e.mp3", u"/m/f.mp3", u"/m/g.mp3"}) {
        changed.emplace_back(name);
    }
    EXPECT_EQ(ChangedNotice(changed),
              u"These files changed since the scan found them and were left alone: “a.mp3”, "
              u"“b.mp3”, “c.mp3”, “d.mp3”, “e.mp3” and 2 more. A new scan compares them "
              u"again.");
}

// The scan compared audio, and a file too short for fingerprints paired with another by tags alone: no
// copy, whatever "CompareMethods" says by the time the user deletes.
TEST_F(ResultsViewTest, WhatCountsAsACopyIsWhatItsScanCompared) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    Scanned(a, b, 0.95f, -1.0f, -1.0f);
    CConfig::SetInt32("CompareMethods", kMethodTags);
    Mark({a});
    EXPECT_TRUE(DeleteMarkedAsks());
    EXPECT_TRUE(InMusic("a.mp3"));
    // A scan of tags alone: its pairs are the copies it knows.
    const std::u16string c = Music("c.mp3");
    const std::u16string d = Music("d.mp3");
    Scanned(c, d, 0.95f, -1.0f, -1.0f, kMethodTags);
    CConfig::SetInt32("CompareMethods", 15);
    m_view->OnCommand(cmd::kUnmarkAll);
    Mark({c});
    EXPECT_FALSE(DeleteMarkedAsks());
    EXPECT_FALSE(InMusic("c.mp3"));
}

// A file whose other hard name the user trashed earlier: the recording lives on only in the Trash, which
// no scan looks at. A second name that the scan found does keep it.
TEST_F(ResultsViewTest, AHardNameInTheTrashIsNoCopy) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    ASSERT_EQ(::link((m_folder.Path() + "/music/b.mp3").c_str(), (m_folder.Path() + "/music/b2.mp3").c_str()),
              0);
    Scanned(a, b, -1.0f, 0.9f, -1.0f);
    // The user trashed a (the partner) and b2 earlier, b2 before the scan saw b again: trashing a name
    // moves the change time of the file's other names.
    m_view->SelectRows({RowOf(a)}, RowOf(a));
    m_shell->confirm = true;
    m_view->OnCommand(cmd::kDelete);
    ASSERT_FALSE(InMusic("a.mp3"));
    std::filesystem::rename(m_folder.Path() + "/music/b2.mp3", m_folder.Path() + "/data/Trash/files/b2.mp3");
    Scanned(b, Music("c.mp3"), -1.0f, 0.2f, -1.0f);
    ASSERT_EQ(m_shell->confirmations, 1);
    Mark({b});
    EXPECT_TRUE(DeleteMarkedAsks());
    EXPECT_TRUE(InMusic("b.mp3"));
    // Had the scan found the second name where it is, the file would stay.
    m_engine.scanned = {kes::Utf8ToUtf16(m_folder.Path() + "/data/Trash/files/b2.mp3")};
    EXPECT_FALSE(DeleteMarkedAsks());
    EXPECT_FALSE(InMusic("b.mp3"));
}

// One folder scanned twice, directly and through a symbolic link: four pairs join the two names of x and
// y crosswise. Automark leaves one file unmarked under both its names, and Delete marked keeps it.
TEST_F(ResultsViewTest, AFolderUnderTwoPathsKeepsOneCopy) {
    const std::u16string x = Music("x.flac");
    const std::u16string y = Music("y.flac");
    ASSERT_EQ(::symlink("music", (m_folder.Path() + "/alias").c_str()), 0);
    const std::u16string ax = kes::Utf8ToUtf16(m_folder.Path() + "/alias/x.flac");
    const std::u16string ay = kes::Utf8ToUtf16(m_folder.Path() + "/alias/y.flac");
    m_details->Add(x, 900000);
    m_details->Add(ax, 900000);
    m_details->Add(y, 900000);
    m_details->Add(ay, 900000);
    // The order the earlier rule marked both files in: each name ranked on its own.
    Scanned(ay, x, -1.0f, 1.0f, 1.0f);
    Scanned(y, ax, -1.0f, 1.0f, 1.0f);
    Scanned(ax, ay, -1.0f, 1.0f, 1.0f);
    Scanned(x, y, -1.0f, 1.0f, 1.0f);
    m_view->Automark(AutomarkRules{});
    EXPECT_FALSE(DeleteMarkedAsks()) << Rows();
    EXPECT_NE(InMusic("x.flac"), InMusic("y.flac")) << Rows();
}

// Files the user removed while the scan runs, here a folder in another tab: pairs the scan reports of
// them afterwards bring no rows back, until the next scan starts.
TEST_F(ResultsViewTest, ARunningScanBringsNoRemovedFileBack) {
    std::filesystem::create_directories(m_folder.Path() + "/music/gone");
    const std::u16string keep = Music("keep.mp3");
    const std::u16string b = Music("gone/b.mp3");
    const std::u16string c = Music("gone/c.mp3");
    Pairs({{keep, b}});
    std::filesystem::remove_all(m_folder.Path() + "/music/gone");
    m_view->RemoveGone({kes::Utf8ToUtf16(m_folder.Path() + "/music/gone")});
    ASSERT_EQ(Rows(), "");
    Pairs({{keep, b}, {c, keep}, {keep, Music("d.mp3")}});
    EXPECT_EQ(Rows(), "[keep.mp3] d.mp3");
    m_view->Sink().ClearResults();
    QCoreApplication::sendPostedEvents(m_view.get());
    Pairs({{keep, b}});
    EXPECT_EQ(Rows(), "[keep.mp3] gone/b.mp3");
}

TEST_F(ResultsViewTest, FailuresAreToldInOneMessage) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Pairs({{a, b}, {a, c}});
    // Every file fails to move: the target is no folder.
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/music/a.mp3");
    m_view->SelectRows({RowOf(b), RowOf(c)}, RowOf(b));
    m_view->OnCommand(cmd::kMove);
    ASSERT_EQ(m_shell->errors.size(), 1);
    EXPECT_EQ(m_shell->errors[0], QStringLiteral("2 files could not be moved. The first, “b.mp3”: ") +
                                      QString::fromStdString(m_folder.Path()) +
                                      QStringLiteral("/music/a.mp3/b.mp3: Not a directory."));
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3");

    // Play without a program for the file, and on a file that has gone.
    m_shell->openWorks = false;
    m_view->SelectRows({RowOf(b)}, RowOf(b));
    m_view->OnCommand(cmd::kPlay);
    std::filesystem::remove(m_folder.Path() + "/music/c.mp3");
    m_view->SelectRows({RowOf(c)}, RowOf(c));
    m_view->OnCommand(cmd::kPlay);
    m_view->OnCommand(cmd::kBrowse);
    ASSERT_EQ(m_shell->errors.size(), 4);
    EXPECT_EQ(m_shell->errors[1],
              QStringLiteral("“b.mp3” could not be opened: no program to open it was found."));
    EXPECT_EQ(m_shell->errors[2], QStringLiteral("“c.mp3” could not be opened: it is no longer there."));
    EXPECT_EQ(m_shell->errors[3],
              QStringLiteral("“music” could not be opened: no program to open it was found."));
}

// A move into the file's own folder, under any of its names, leaves the file alone and says so; a move
// that fails names the place that refused it.
TEST_F(ResultsViewTest, MovesLeaveFilesInTheirFolderAndNameWhereTheyFailed) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    Pairs({{a, b}});
    ASSERT_EQ(::symlink("music", (m_folder.Path() + "/alias").c_str()), 0);
    for (const std::string& folder : {m_folder.Path() + "/music", m_folder.Path() + "/alias/"}) {
        m_shell->folder = kes::Utf8ToUtf16(folder);
        m_view->SelectRows({RowOf(b)}, RowOf(b));
        m_view->OnCommand(cmd::kMove);
        EXPECT_TRUE(Exists(m_folder.Path() + "/music/b.mp3"));
        EXPECT_FALSE(Exists(m_folder.Path() + "/music/b.1.mp3"));
        EXPECT_EQ(Rows(), "[a.mp3] b.mp3");
    }
    EXPECT_EQ(m_shell->notices,
              (QStringList{QStringLiteral("“b.mp3” is already in that folder and stays where it is."),
                           QStringLiteral("“b.mp3” is already in that folder and stays where it is.")}));
    EXPECT_TRUE(m_shell->errors.empty());

    // A folder where no file can be made: the message names the target, not the song.
    m_shell->folder = u"/proc";
    m_view->SelectRows({RowOf(b)}, RowOf(b));
    m_view->OnCommand(cmd::kMove);
    ASSERT_EQ(m_shell->errors.size(), 1);
    EXPECT_TRUE(m_shell->errors[0].startsWith(QStringLiteral("“b.mp3” could not be moved: /proc/b.mp3: ")))
        << m_shell->errors[0].toStdString();
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3");
}

TEST_F(ResultsViewTest, AClickWithoutARowShowsTheMenuGreyed) {
    Pairs({{Music("a.mp3"), Music("b.mp3")}});
    std::vector<Menu> shown;
    m_view->SetPopupRunner([&](const Menu& menu, const QPoint&) {
        shown.push_back(menu);
        return 0u;
    });
    m_view->List()->selectionModel()->clear();
    QWidget* viewport = m_view->List()->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 300), viewport->mapToGlobal(QPoint(5, 300)));
    QApplication::sendEvent(viewport, &click);
    ASSERT_EQ(shown.size(), 1u);
    for (const MenuItem& item : shown[0].items) {
        if (item.id == cmd::kPlay || item.id == cmd::kMarkUnmark || item.id == cmd::kDelete) {
            EXPECT_EQ(item.enabled, false) << Narrow(item.text);
        }
        if (item.id == cmd::kRearrange) {
            EXPECT_EQ(item.enabled.value_or(true), true);
        }
    }
    // The keyboard asks for the focused row's menu: without one there is none.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), viewport->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(m_view->List(), &key);
    EXPECT_EQ(shown.size(), 1u);
    m_view->SelectRows({1}, 1);
    QApplication::sendEvent(m_view->List(), &key);
    ASSERT_EQ(shown.size(), 2u);
}

TEST_F(ResultsViewTest, APartialDeleteRemovesExactlyTheFilesThatAreGone) {
    const std::u16string a = Music("a.mp3");
    const std::u16string stuck = Music("stuck.mp3");
    const std::u16string gone = Music("gone.mp3");
    const std::u16string d = Music("d.mp3");
    Pairs({{a, stuck}, {a, gone}, {d, stuck}});
    std::filesystem::remove(m_folder.Path() + "/music/gone.mp3");
    m_view->SelectRows({RowOf(stuck), RowOf(gone), RowOf(a)}, RowOf(a));
    EXPECT_EQ(m_view->InnerDelete({a, stuck, gone}), E_FAIL);
    EXPECT_EQ(m_shell->errors.size(), 1u);
    EXPECT_EQ(Rows(), "[d.mp3] stuck.mp3");
    EXPECT_EQ(m_view->Model().CheckInvariants(), "");
}

TEST_F(ResultsViewTest, MovesNumberTakenNamesAndCrossFileSystems) {
    const std::u16string a = Music("a.mp3");
    const std::u16string song = Music("song.mp3");
    const std::u16string readme = Music("readme");
    Pairs({{a, song}, {a, readme}});
    const std::string target = m_folder.Path() + "/target";
    std::filesystem::create_directories(target);
    WriteTextFile(target + "/song.mp3", "kept");
    WriteTextFile(target + "/song.1.mp3", "kept");
    WriteTextFile(target + "/readme", "kept");
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("MoveFolder", kes::Utf8ToUtf16(target));
    m_view->LoadSettings();
    m_view->SelectRows({RowOf(song), RowOf(readme)}, RowOf(song));
    m_view->OnCommand(cmd::kMove);
    EXPECT_EQ(m_shell->folderQuestions, 0);
    EXPECT_EQ(ReadTextFile(target + "/song.2.mp3"), "song.mp3");
    EXPECT_EQ(ReadTextFile(target + "/readme.1"), "readme");
    EXPECT_EQ(ReadTextFile(target + "/song.mp3"), "kept");
    EXPECT_EQ(ReadTextFile(target + "/readme"), "kept");
    EXPECT_EQ(Rows(), "");

    // An empty move folder asks for one instead of moving to the root folder; cancelling moves nothing.
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Pairs({{b, c}});
    CConfig::SetString("MoveFolder", u"");
    m_view->LoadSettings();
    m_view->SelectRows({1}, 1);
    m_view->OnCommand(cmd::kMove);
    EXPECT_EQ(m_shell->folderQuestions, 1);
    EXPECT_EQ(Rows(), "[b.mp3] c.mp3");

    // Across file systems, into a tmpfs when there is one.
    struct stat local {};
    struct stat shm {};
    if (::stat(m_folder.Path().c_str(), &local) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        local.st_dev != shm.st_dev) {
        char pattern[] = "/dev/shm/kes-results-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_shell->folder = kes::Utf8ToUtf16(pattern);
        m_view->OnCommand(cmd::kMove);
        EXPECT_EQ(ReadTextFile(std::string(pattern) + "/c.mp3"), "c.mp3");
        EXPECT_FALSE(Exists(m_folder.Path() + "/music/c.mp3"));
        EXPECT_EQ(Rows(), "");
        std::filesystem::remove_all(pattern);
    }
}

TEST_F(ResultsViewTest, IgnoreMarksAndTheEditorsRequests) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    const std::u16string d = Music("d.mp3");
    Pairs({{a, b}, {a, c}, {b, d}});
    ASSERT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3 | [b.mp3] d.mp3");

    // Marks are per file: the key row of one group and the partner row of another.
    m_view->SelectRows({RowOf(b)}, RowOf(b));
    QTest::keyClick(m_view->List(), Qt::Key_Space);
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3* c.mp3 | [b.mp3]* d.mp3");
    m_view->SelectRows({RowOf(b, 1)}, RowOf(b, 1));
    m_view->OnCommand(cmd::kMarkUnmark);
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3 | [b.mp3] d.mp3");

    // Ignoring the selected pair rows passes over the header rows.
    m_view->SelectRows({0, RowOf(c)}, 0);
    m_view->OnCommand(cmd::kIgnore);
    ASSERT_EQ(m_engine.ignored.size(), 1u);
    EXPECT_EQ(m_engine.ignored[0], std::make_pair(a, c));
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 | [b.mp3] d.mp3");

    // The tag editor's requests.
    EditorAction ignore{2, &b, &d};
    EXPECT_EQ(m_registry.Send(m_view->Target(), WM_EDITORACTION, reinterpret_cast<uintptr_t>(&ignore), 0), 1);
    EditorAction unknown{2, &c, &d};
    EXPECT_EQ(m_registry.Send(m_view->Target(), WM_EDITORACTION, reinterpret_cast<uintptr_t>(&unknown), 0),
              0);
    EditorAction remove{1, &b, nullptr};
    EXPECT_EQ(m_registry.Send(m_view->Target(), WM_EDITORACTION, reinterpret_cast<uintptr_t>(&remove), 0), 1);
    EXPECT_EQ(Rows(), "");
    EXPECT_EQ(m_view->Model().CheckInvariants(), "");
}

TEST_F(ResultsViewTest, TagEditorHostReachesTheView) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    m_details->Add(b, 192000, 4096, 61000);
    Pairs({{a, b}, {a, c}});
    CResultsTagEditorHost host(m_view->Sink(), m_registry, m_view->Target());
    EditorFileInfo info;
    ASSERT_TRUE(host.GetInfo(b, info));
    EXPECT_EQ(info.bitrate, 192000u);
    EXPECT_EQ(info.duration, 61000u);
    EXPECT_FALSE(host.GetInfo(Music("none.mp3", false), info));

    EXPECT_FALSE(host.IgnorePair(b, c));
    EXPECT_TRUE(host.IgnorePair(a, b));
    EXPECT_TRUE(host.DeleteFile(c));
    EXPECT_FALSE(Exists(kes::Utf16ToUtf8(c)));
    EXPECT_EQ(Rows(), "");
}

TEST_F(ResultsViewTest, ContextMenuCountsAndKeys) {
    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Pairs({{a, b}, {a, c}});
    m_view->SelectRows({0, 1, 2}, 1);
    m_view->OnCommand(cmd::kMarkUnmark);
    std::vector<std::u16string> texts;
    m_view->SetPopupRunner([&](const Menu& menu, const QPoint&) {
        for (const MenuItem& item : menu.items) {
            if (item.kind == MenuItem::Kind::Command && item.id == cmd::kIgnore) {
                texts.push_back(item.text);
            }
        }
        return cmd::kUnmarkAll;
    });
    m_view->ShowContextMenu(QPoint(10, 10));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Ignore (2)\tCtrl+I");
    EXPECT_EQ(Rows(), "[a.mp3] b.mp3 c.mp3");

    // Enter plays the focused row's file; Ctrl+B opens its folder.
    m_view->SelectRows({1}, 1);
    QTest::keyClick(m_view->List(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(m_view->List(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(m_shell->opened.size(), 2u);
    EXPECT_EQ(m_shell->opened[0], kes::Utf8ToUtf16(m_folder.Path() + "/music"));
    EXPECT_EQ(m_shell->opened[1], b);

    // Ctrl+M marks and then moves.
    const std::string target = m_folder.Path() + "/target";
    std::filesystem::create_directories(target);
    m_shell->folder = kes::Utf8ToUtf16(target);
    QTest::keyClick(m_view->List(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(Exists(target + "/b.mp3"));
    EXPECT_EQ(Rows(), "[a.mp3] c.mp3");
}

TEST_F(ResultsViewTest, PlaylistIsWrittenOrTheFailureShown) {
    m_view->SavePlaylist();
    ASSERT_EQ(m_shell->errors.size(), 1u);
    EXPECT_EQ(m_shell->errors[0], QStringLiteral("No data to generate playlist"));

    const std::u16string a = Music("a.mp3");
    const std::u16string b = Music("b.mp3");
    const std::u16string c = Music("c.mp3");
    Pairs({{a, b}, {a, c}});
    const std::string playlist = m_folder.Path() + "/list.m3u";
    m_shell->playlist = kes::Utf8ToUtf16(playlist);
    m_view->SavePlaylist();
    const std::string music = m_folder.Path() + "/music/";
    EXPECT_EQ(ReadTextFile(playlist),
              "#EXTM3U\r\n" + music + "a.mp3\r\n" + music + "b.mp3\r\n" + music + "c.mp3\r\n");

    m_shell->playlist = kes::Utf8ToUtf16(m_folder.Path() + "/no/such/folder/list.m3u");
    m_view->SavePlaylist();
    ASSERT_EQ(m_shell->errors.size(), 2u);
    EXPECT_EQ(m_shell->errors[1],
              QStringLiteral("The playlist “list.m3u” could not be written: No such file or directory."));
}

TEST_F(ResultsViewTest, DrainKeepsTheSelectionAndClearsTheSortArrow) {
    Pairs({{u"/x/A", u"/x/B"}});
    m_view->SelectRows({1}, 1);
    QHeaderView* header = m_view->List()->header();
    Q_EMIT header->sectionClicked(1);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    m_view->SelectRows({1}, 1);
    Pairs({{u"/x/C", u"/x/D"}});
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{1});
    // A clear notice empties the list.
    m_view->Sink().ClearResults();
    QCoreApplication::sendPostedEvents(m_view.get());
    EXPECT_EQ(m_view->Model().RowCount(), 0);
}

TEST_F(ResultsViewTest, OnlyColumnsThatSortShowTheArrow) {
    Pairs({{u"/x/A", u"/x/C"}, {u"/x/A", u"/x/B"}});
    m_view->show();
    QHeaderView* header = m_view->List()->header();
    const auto click = [&](int slot) {
        const QPoint at(header->sectionViewportPosition(slot) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(kSlotSize);
    EXPECT_FALSE(header->isSortIndicatorShown());
    click(kSlotFile);
    ASSERT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), kSlotFile);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Rows(), "[/x/A] /x/B /x/C");
    for (const int slot : {kSlotSize, kSlotBitrate, kSlotArtist, kSlotGroup}) {
        click(slot);
        EXPECT_EQ(header->sortIndicatorSection(), kSlotFile) << slot;
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder) << slot;
    }
    click(kSlotFile);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Rows(), "[/x/A] /x/C /x/B");
    click(kSlotContent);
    EXPECT_EQ(header->sortIndicatorSection(), kSlotContent);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(ResultsViewTest, ColumnsComeFromAndGoBackToTheSetting) {
    m_view.reset();
    CConfig::SetString("ResultsColumns", u"-1:300;0:80;1:-80;2:80;3:80;4:80;5:80;6:200;7:200;8:200;9:50;");
    ResultsViewServices services;
    services.shell = std::make_unique<TestFileShell>(TestFileShell::Trash::Desktop);
    services.details = std::make_unique<FakeDetails>();
    auto view = std::make_unique<CResultsView>(m_registry, std::move(services));
    QHeaderView* header = view->List()->header();
    EXPECT_TRUE(header->isSectionHidden(kSlotTags));
    EXPECT_EQ(header->sectionSize(kSlotFile), 300);
    // The chooser shows tags again; dragging the file column is taken back.
    view->SetPopupRunner([](const Menu& menu, const QPoint&) {
        EXPECT_EQ(menu.items[kSlotFile].enabled, false);
        EXPECT_EQ(menu.items[kSlotTags].checked, false);
        return static_cast<uint32_t>(kSlotTags);
    });
    Q_EMIT header->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(header->isSectionHidden(kSlotTags));
    EXPECT_EQ(header->visualIndex(kSlotTags), header->visualIndex(kSlotContent) + 1);
    header->moveSection(0, 3);
    EXPECT_EQ(header->visualIndex(kSlotFile), 0);
    header->resizeSection(kSlotArtist, 150);
    view->ShowScoreColumns(4);
    view.reset();
    EXPECT_EQ(CConfig::GetString("ResultsColumns", u""),
              u"-1:300;0:-80;0:-80;0:80;3:80;4:80;5:80;6:150;7:200;8:200;9:50;");
}

TEST_F(ResultsViewTest, MountsInPlaceOfTheFramesPage) {
    QTabWidget tabs;
    for (int page = 1; page <= 4; ++page) {
        auto* placeholder = new QWidget;
        placeholder->setObjectName(QStringLiteral("ctlView%1").arg(page));
        tabs.addTab(placeholder, QStringLiteral("Tab %1").arg(page));
    }
    ResultsViewServices services;
    services.details = std::make_unique<FakeDetails>();
    CResultsView* view = MountResultsView(tabs, 1, m_registry, std::move(services));
    EXPECT_EQ(tabs.count(), 4);
    EXPECT_EQ(tabs.widget(1), view);
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Tab 2"));
    EXPECT_EQ(view->objectName(), QStringLiteral("ctlView2"));
    // The engine's pairs reach it through its own target.
    view->Sink().AddPair(PairRecord{u"/a", 0, u"/b", 0, -1.0f, 0.9f, -1.0f});
    QCoreApplication::sendPostedEvents(view);
    EXPECT_EQ(view->Model().RowCount(), 2);
}

} // namespace

namespace {

// Runs `command` and answers the dialog it opens: OK after `choose` has worked on it, or Cancel.
template <class Dialog>
void AnswerDialog(CResultsView& view, uint32_t command, bool ok, const std::function<void(Dialog&)>& choose) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        opened = true;
        if (choose) {
            choose(*dialog);
        }
        ok ? dialog->accept() : dialog->reject();
    });
    view.OnCommand(command);
    EXPECT_TRUE(opened);
}

TEST_F(ResultsViewTest, RearrangeAndAutomarkRunWithWhatTheirDialogsChose) {
    const std::u16string low = Music("low.mp3");
    const std::u16string high = Music("high.mp3");
    m_details->Add(low, 128000, 9000000);
    m_details->Add(high, 320000, 1000000);
    Pairs({{low, high}});
    const std::string before = Rows();
    ASSERT_EQ(before, "[low.mp3] high.mp3");

    AnswerDialog<CRearrangeDlg>(*m_view, cmd::kRearrange, false, {});
    EXPECT_EQ(Rows(), before) << "Cancel runs nothing";
    // Size first: the larger, lower-rate file leads.
    AnswerDialog<CRearrangeDlg>(*m_view, cmd::kRearrange, true, [](CRearrangeDlg& dialog) {
        dialog.Criteria()->List()->setCurrentRow(1);
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("ctl1090")), Qt::LeftButton);
    });
    EXPECT_EQ(Rows(), "[low.mp3] high.mp3");
    EXPECT_EQ(CConfig::GetString("ArrangeOrder", u""), u"2,1,3,4,5");
    // Bit rate first: the other file leads.
    AnswerDialog<CRearrangeDlg>(*m_view, cmd::kRearrange, true, [](CRearrangeDlg& dialog) {
        dialog.Criteria()->List()->setCurrentRow(1);
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("ctl1090")), Qt::LeftButton);
    });
    EXPECT_EQ(Rows(), "[high.mp3] low.mp3");

    // The pair's content score (0.95) passes a threshold of 90; the worse file is marked.
    AnswerDialog<CAutomarkDlg>(*m_view, cmd::kAutomark, false, {});
    EXPECT_EQ(Rows(), "[high.mp3] low.mp3");
    AnswerDialog<CAutomarkDlg>(*m_view, cmd::kAutomark, true, {});
    EXPECT_EQ(Rows(), "[high.mp3] low.mp3*");
}

} // namespace
