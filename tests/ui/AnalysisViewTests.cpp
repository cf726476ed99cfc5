// The analysis tab as a widget: records from the queue, header sorting, removal and reselection, the
// commands on real files in a temporary folder, keys, the column layout, and what the delegate paints.
#include "app/Config.h"
#include "engine/analysis/AnalysisIgnores.h"
#include "platform/AppMessages.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/TestFileShell.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/AppEvent.h"
#include "ui/FileShell.h"
#include "ui/PostRegistry.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A record rated `factor` through its sample rate; the rest clean.
AnalysisResult Record(const std::u16string& path, float factor) {
    // Only the sample rate depends on the factor; every other field gets the same fixed value in
    // each record, so records built here differ only in their sample rate.
    AnalysisResult record{path, {}};
    AnalysisData& d = record.data;
    // Maps the factor linearly onto the rate, rounded to the nearest hertz: 0.5 gives 22050, 0.7
    // gives 30870, 1.0 gives 44100. The tests expect rows in rising factor order.
    d.sampleRate = 22050 + static_cast<uint32_t>((factor - 0.5f) * 44100.0f + 0.5f);
    d.bitRate = 192000;
    d.highestFrequency = 19000;
    d.channels = 2;
    d.maxLevel = 0.9f;
    d.smallestStep = 0.00003f;
    d.fileSize = 4000000;
    d.durationMs = 180000;
    // Each band steps down, the average by 4 from 200 and the peak by 3 from 230, so the peak
    // stays above the average: band 2 gives 192 and 224.
    for (size_t band = 0; band < AnalysisData::kPictureBands; ++band) {
        d.averagePicture[band] = static_cast<uint8_t>(200 - band * 4);
        d.peakPicture[band] = static_cast<uint8_t>(230 - band * 3);
    }
    return record;
}

// Each test gets a new temporary folder with music and target subfolders, and a view whose shell
// and ignore list it can inspect: m_shell records questions, notices, errors and opened paths, and
// m_ignores holds what Ignore added.
class AnalysisViewTest : public ::testing::Test {
protected:
    AnalysisViewTest() {
        std::filesystem::create_directories(m_folder.Path() + "/music");
        std::filesystem::create_directories(m_folder.Path() + "/target");
        MakeView();
    }

    void MakeView() {
        // The previous view, if any, goes before the new one is built;
        // ColumnsHideAndComeBackAcrossARestart calls MakeView again to stand for a restart.
        m_view.reset();
        AnalysisViewServices services;
        auto shell = std::make_unique<TestFileShell>(TestFileShell::Trash::Unlink);
        // Taken before the move hands ownership to the view; it stays valid until the view is
        // reset.
        m_shell = shell.get();
        services.shell = std::move(shell);
        services.ignores = &m_ignores;
        m_view = std::make_unique<CAnalysisView>(m_registry, std::move(services));
        m_view->resize(1400, 400);
    }

    // Writes the name itself as the file's content, so a kept file can later be told from a
    // replacement; with create false it only builds the path, for lookups of files that need not
    // exist.
    std::u16string Music(const std::string& name, bool create = true) const {
        const std::string path = m_folder.Path() + "/music/" + name;
        if (create) {
            WriteTextFile(path, name);
        }
        return kes::Utf8ToUtf16(path);
    }

    // Records by name and rating factor, drained as the posted message does it.
    void Add(const std::vector<std::pair<std::string, float>>& records, bool create = true) {
        for (const auto& [name, factor] : records) {
            m_view->Sink().AddResult(Record(Music(name, create), factor));
        }
        // Delivers the events that AddResult posted to the view right here, so the rows exist when
        // Add returns, without running an event loop.
        QCoreApplication::sendPostedEvents(m_view.get());
        EXPECT_EQ(m_view->Model().CheckInvariants(), "");
    }

    // The rows' file names in order, marked ones with '*'.
    std::string Rows() const {
        std::string text;
        const CAnalysisModel& model = m_view->Model();
        for (int32_t i = 0; i < model.RowCount(); ++i) {
            const std::string path = kes::Utf16ToUtf8(model.Record(i).path);
            // Keeps what follows the last slash, so the row for a marked /tmp/x/music/a.mp3 shows
            // as a.mp3*.
            text += (i > 0 ? " " : "") + path.substr(path.rfind('/') + 1) + (model.Row(i).marked ? "*" : "");
        }
        return text;
    }

    int32_t RowOf(const std::string& name) const {
        for (int32_t i = 0; i < m_view->Model().RowCount(); ++i) {
            // Compares with the path Music would build, without creating the file; -1 when no row
            // has it.
            if (m_view->Model().Record(i).path == Music(name, false)) {
                return i;
            }
        }
        return -1;
    }

    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(m_folder.Path() + relative);
    }

    // Members are destroyed in reverse order, so the view goes first, while the registry, ignore
    // list and folder it was given still exist.
    SettingsAndEnglish m_environment;
    TempFolder m_folder;
    CPostRegistry m_registry;
    CAnalysisIgnores m_ignores;
    TestFileShell* m_shell = nullptr;
    std::unique_ptr<CAnalysisView> m_view;
};

TEST_F(AnalysisViewTest, NewRowsGoInPlaceAndTheSelectionStaysOnItsFile) {
    // Factors 0.9 and 0.6 give rows in rising rating: a.mp3, then c.mp3.
    Add({{"c.mp3", 0.9f}, {"a.mp3", 0.6f}});
    ASSERT_EQ(Rows(), "a.mp3 c.mp3");
    m_view->SelectRows({RowOf("c.mp3")}, RowOf("c.mp3"));
    // z.mp3 (0.5) lands first and b.mp3 (0.7) between a and c, pushing c.mp3 from row 1 to row 3;
    // the selection and focus are expected to move with it.
    Add({{"b.mp3", 0.7f}, {"z.mp3", 0.5f}});
    EXPECT_EQ(Rows(), "z.mp3 a.mp3 b.mp3 c.mp3");
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{3}) << "the selection followed c.mp3";
    EXPECT_EQ(m_view->FocusedRow(), 3);
    // A Delete now takes c.mp3, the file the user chose.
    m_shell->confirm = true;
    m_view->OnCommand(cmd::kDelete);
    EXPECT_FALSE(Exists("/music/c.mp3"));
    EXPECT_TRUE(Exists("/music/b.mp3"));
    EXPECT_EQ(Rows(), "z.mp3 a.mp3 b.mp3");
}

TEST_F(AnalysisViewTest, HeaderClicksSortUpThenDownAndSpectrumDoesNothing) {
    Add({{"b.mp3", 0.9f}, {"c.mp3", 0.6f}, {"a.mp3", 0.75f}});
    QHeaderView* header = m_view->List()->header();
    EXPECT_FALSE(header->isSortIndicatorShown()) << "sorted by rating without an arrow at first";
    // The first click on Rating sorts ascending by factor: c 0.6, a 0.75, b 0.9; the second click
    // on the same column reverses it.
    m_view->ClickHeader(kFieldRating);
    EXPECT_EQ(Rows(), "c.mp3 a.mp3 b.mp3");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    m_view->ClickHeader(kFieldRating);
    EXPECT_EQ(Rows(), "b.mp3 a.mp3 c.mp3");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A click on the spectrum column is expected to leave both the order and the sort indicator on
    // Rating.
    m_view->ClickHeader(kFieldSpectrum);
    EXPECT_EQ(Rows(), "b.mp3 a.mp3 c.mp3");
    EXPECT_EQ(header->sortIndicatorSection(), kFieldRating);
    m_view->ClickHeader(kFieldFile);
    EXPECT_EQ(Rows(), "a.mp3 b.mp3 c.mp3");
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder) << "another column starts ascending";
    // A real click on the section does the same.
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // Ten pixels into the File section at half the header's height; it follows a ClickHeader on
    // File, so it reverses to descending: c, b, a.
    const int x = header->sectionViewportPosition(kFieldFile) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(Rows(), "c.mp3 b.mp3 a.mp3");
    m_view->hide();
}

TEST_F(AnalysisViewTest, IgnoringRowsTwoAndFiveOfTenReselectsTheSmallest) {
    // Factors 0.5, 0.55 up to 0.95 rise with the number, so row i holds i.mp3.
    for (int i = 0; i < 10; ++i) {
        Add({{std::to_string(i) + ".mp3", 0.5f + static_cast<float>(i) / 20.0f}});
    }
    // Ignoring rows 2 and 5 leaves eight rows; the selection is expected on row 2, the smaller
    // removed index, which now holds 3.mp3.
    m_view->SelectRows({2, 5}, 5);
    m_view->OnCommand(cmd::kIgnore);
    EXPECT_EQ(Rows(), "0.mp3 1.mp3 3.mp3 4.mp3 6.mp3 7.mp3 8.mp3 9.mp3");
    EXPECT_TRUE(m_ignores.Contains(Music("2.mp3", false)));
    EXPECT_TRUE(m_ignores.Contains(Music("5.mp3", false)));
    EXPECT_EQ(m_view->SelectedRows(), std::vector<int32_t>{2});
    EXPECT_EQ(m_view->FocusedRow(), 2);
    // Removing the last row leaves nothing to reselect.
    m_view->SelectRows({7}, 7);
    m_view->OnCommand(cmd::kIgnore);
    EXPECT_TRUE(m_view->SelectedRows().empty());
    EXPECT_EQ(m_view->InnerIgnore({}), E_FAIL);
}

TEST_F(AnalysisViewTest, DeleteDeclinedAcceptedAndInPart) {
    Add({{"a.mp3", 0.6f}, {"stuck.mp3", 0.7f}, {"b.mp3", 0.8f}});
    CConfig::SetInt32("ConfirmDelete", 1);
    // Each change to ConfirmDelete is followed by LoadSettings before the view acts on it.
    m_view->LoadSettings();
    m_view->SelectRows({0, 1, 2}, 0);
    m_shell->confirm = false;
    // With confirm false the shell answers No: one question, E_FAIL, and nothing removed.
    EXPECT_EQ(m_view->InnerDelete(m_view->SelectedRows()), E_FAIL);
    EXPECT_EQ(m_shell->confirmations, 1);
    EXPECT_EQ(Rows(), "a.mp3 stuck.mp3 b.mp3") << "a refusal leaves every row";
    EXPECT_TRUE(Exists("/music/a.mp3"));

    // One file stays: the others leave the list, the one that stayed keeps its row, and the user is told.
    m_shell->confirm = true;
    // stuck.mp3 stays, so the call reports E_FAIL and one error while a.mp3 and b.mp3 leave the
    // list.
    EXPECT_EQ(m_view->InnerDelete({0, 1, 2}), E_FAIL);
    EXPECT_EQ(Rows(), "stuck.mp3");
    EXPECT_FALSE(Exists("/music/a.mp3"));
    EXPECT_EQ(m_shell->errors.size(), 1u);

    // With "ConfirmDelete" 0 nothing is asked; a file already gone also leaves the list.
    CConfig::SetInt32("ConfirmDelete", 0);
    m_view->LoadSettings();
    // gone.mp3 has a row but no file, since create is false; deleting it succeeds and asks
    // nothing, so confirmations stays at 2 from the two earlier deletes.
    Add({{"gone.mp3", 0.9f}}, false);
    EXPECT_EQ(m_view->InnerDelete({RowOf("gone.mp3")}), S_OK);
    EXPECT_EQ(m_shell->confirmations, 2);
    EXPECT_EQ(Rows(), "stuck.mp3");
}

// The analysis tab removes only the file the analysis saw: one replaced since by another recording of the
// same size with its times carried over stays and is named, whether that happened before the question or
// while it was open, for Delete and Move alike. A file that only moved on the drive (its drive mounted
// again) is told as such; a result from an older state file, which knows no file, goes once the user
// agreed to the question that says so.
TEST_F(AnalysisViewTest, OnlyTheFileTheAnalysisSawIsRemoved) {
    CConfig::SetInt32("ConfirmDelete", 1);
    m_view->LoadSettings();
    // Any folder question from Move is answered with the target folder.
    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/target");
    // Another recording under the name, saved as editors save: a new file renamed over the old one.
    const auto replace = [&](const std::string& name) {
        const std::string path = m_folder.Path() + "/music/" + name;
        UntilTheChangeClockPasses(m_folder.Path(), path);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string temporary = path + ".new";
        // The replacement has the old size, filled with 'n', and gets the old access and write
        // times before the rename, so only its inode and change time differ.
        WriteTextFile(temporary, std::string(static_cast<size_t>(before.st_size), 'n'));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
        ASSERT_EQ(::rename(temporary.c_str(), path.c_str()), 0);
    };
    // None leaves the record without a file stamp, as from an older state file; AsOnDisk stamps it
    // from stat; OtherPlace stamps it with an inode that differs from the file's.
    enum class Stamp { None, AsOnDisk, OtherPlace };
    struct Case {
        const char* name;
        uint32_t command;
        Stamp stamp;
        bool replacedBefore;
        bool replacedWhileAsked;
        const char* notice; // empty: the file goes
    };
    const Case cases[] = {
        {"delete, replaced before", cmd::kDelete, Stamp::AsOnDisk, true, false,
         "changed since it was analysed"},
        {"delete, replaced while asked", cmd::kDelete, Stamp::AsOnDisk, false, true,
         "changed since it was analysed"},
        {"move, replaced before", cmd::kMove, Stamp::AsOnDisk, true, false, "changed since it was analysed"},
        {"move, replaced while asked", cmd::kMove, Stamp::AsOnDisk, false, true,
         "changed since it was analysed"},
        {"delete, only its place changed", cmd::kDelete, Stamp::OtherPlace, false, false,
         "mounted again since the analysis"},
        {"delete, unchanged", cmd::kDelete, Stamp::AsOnDisk, false, false, ""},
        {"move, unchanged", cmd::kMove, Stamp::AsOnDisk, false, false, ""},
        {"delete, an older state file's result", cmd::kDelete, Stamp::None, false, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "analysed" + std::to_string(n++) + ".mp3";
        AnalysisResult record = Record(Music(name), 0.7f);
        struct stat status {};
        ASSERT_EQ(::stat((m_folder.Path() + "/music/" + name).c_str(), &status), 0);
        if (c.stamp != Stamp::None) {
            record.file = FileStamp{
                static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                static_cast<uint64_t>(status.st_size), kes::WriteTimeOf(status), kes::ChangeTimeOf(status)};
        }
        if (c.stamp == Stamp::OtherPlace) {
            // Shifts only the inode, so device, size and times still match the file on disk.
            record.file.inode += 1000;
        }
        m_view->Sink().AddResult(record);
        QCoreApplication::sendPostedEvents(m_view.get());
        if (c.replacedBefore) {
            replace(name);
        }
        // Cleared so each case sees only its own notices.
        m_shell->notices.clear();
        // Replaces the file only for cases marked replacedWhileAsked; the hook is cleared after
        // the command so later cases replace nothing through it.
        m_shell->whileAsked = [&] {
            if (c.replacedWhileAsked) {
                replace(name);
            }
        };
        m_view->SelectRows({RowOf(name)}, RowOf(name));
        m_view->OnCommand(c.command);
        m_shell->whileAsked = nullptr;
        // An empty notice means the file must go: gone from music, in target only for Move, no
        // notice and no row left.
        const bool goes = std::string(c.notice).empty();
        EXPECT_EQ(Exists("/music/" + name), !goes);
        EXPECT_EQ(Exists("/target/" + name), goes && c.command == cmd::kMove);
        if (!goes) {
            const std::string replaced(static_cast<size_t>(status.st_size), 'n');
            EXPECT_EQ(ReadTextFile(m_folder.Path() + "/music/" + name),
                      c.stamp == Stamp::OtherPlace ? name : replaced);
            ASSERT_EQ(m_shell->notices.size(), 1u);
            EXPECT_NE(m_shell->notices[0].toStdString().find(c.notice), std::string::npos)
                << m_shell->notices[0].toStdString();
        } else {
            EXPECT_TRUE(m_shell->notices.empty());
        }
        EXPECT_EQ(RowOf(name) != -1, !goes);
    }
}

// A result carried over from an older state file knows no file, so it does not vouch for the file now at
// its name (here another recording of the same size saved over it with its times while the program was
// closed): Delete and Move ask, also with the confirmation off, in words that say the file could not be
// checked, and No keeps it.
TEST_F(AnalysisViewTest, AnOlderResultDoesNotVouchForTheFileOnDisk) {
    CConfig::SetInt32("ConfirmDelete", 0);
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("MoveFolder", kes::Utf8ToUtf16(m_folder.Path() + "/target"));
    // Confirmation is off and a move folder is set, so the one question expected is the one about
    // the older result.
    m_view->LoadSettings();
    std::filesystem::create_directories(m_folder.Path() + "/target");
    int n = 0;
    for (const uint32_t command : {cmd::kDelete, cmd::kMove}) {
        SCOPED_TRACE(command == cmd::kDelete ? "delete" : "move");
        const std::string name = "older" + std::to_string(n++) + ".mp3";
        const std::string path = m_folder.Path() + "/music/" + name;
        // Record leaves the file stamp empty, as a result read from an older state file does.
        m_view->Sink().AddResult(Record(Music(name), 0.7f));
        QCoreApplication::sendPostedEvents(m_view.get());
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        // The same same-size, same-times replacement as replace in the test above, done inline
        // with no wait for the change clock.
        WriteTextFile(path + ".new", std::string(static_cast<size_t>(before.st_size), 'n'));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0), 0);
        ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
        // The answer is No: the file and its row are expected to stay.
        m_shell->confirm = false;
        m_shell->questions.clear();
        m_view->SelectRows({RowOf(name)}, RowOf(name));
        m_view->OnCommand(command);
        ASSERT_EQ(m_shell->questions.size(), 1u);
        EXPECT_TRUE(m_shell->questions[0].startsWith(
            QStringLiteral(
                "“%1” was analysed by an older version of the program, which did not record the file "
                "it measured, so whether it is still that file could not be checked. A new analysis "
                "checks it.")
                .arg(QString::fromStdString(name))))
            << m_shell->questions[0].toStdString();
        EXPECT_TRUE(Exists("/music/" + name));
        EXPECT_NE(RowOf(name), -1);
    }
}

TEST_F(AnalysisViewTest, MoveNumbersTakenNamesAndAsksForAnEmptyMoveFolder) {
    const std::string target = m_folder.Path() + "/target";
    WriteTextFile(target + "/song.mp3", "old");
    WriteTextFile(target + "/song.1.mp3", "old");
    WriteTextFile(target + "/readme", "old");
    // song.mp3, song.1.mp3 and readme are already taken in the target, so the moves must pick new
    // names.
    Add({{"song.mp3", 0.6f}, {"readme", 0.7f}, {"keep.mp3", 0.8f}});

    // "Use move folder" with an empty folder asks instead of moving to the root folder.
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("MoveFolder", u"");
    m_view->LoadSettings();
    m_shell->folder = kes::Utf8ToUtf16(target + "/");
    // The empty folder makes the view ask once; in the answered target, song.mp3 becomes
    // song.2.mp3, the first free number, and readme, having no extension, becomes readme.1.
    EXPECT_EQ(m_view->InnerMove({RowOf("song.mp3"), RowOf("readme")}), S_OK);
    EXPECT_EQ(m_shell->folderQuestions, 1);
    EXPECT_EQ(Rows(), "keep.mp3");
    EXPECT_TRUE(Exists("/target/song.2.mp3"));
    EXPECT_TRUE(Exists("/target/readme.1"));
    // The file already at that name is left as it was.
    EXPECT_EQ(ReadTextFile(target + "/song.mp3"), "old");

    // A set move folder is used without asking.
    CConfig::SetString("MoveFolder", kes::Utf8ToUtf16(target));
    m_view->LoadSettings();
    // With the folder set no question is added, and row 0, keep.mp3, moves.
    EXPECT_EQ(m_view->InnerMove({0}), S_OK);
    EXPECT_EQ(m_shell->folderQuestions, 1);
    EXPECT_TRUE(Exists("/target/keep.mp3"));
    // An empty row list moves nothing and reports E_FAIL.
    EXPECT_EQ(m_view->InnerMove({}), E_FAIL);
}

TEST_F(AnalysisViewTest, CtrlMMarksAndMovesAndACancelledMoveKeepsTheMarks) {
    Add({{"a.mp3", 0.6f}, {"b.mp3", 0.7f}, {"c.mp3", 0.8f}});
    m_view->SelectRows({0, 2}, 0);
    // With no folder answered the move is cancelled, yet Ctrl+M is expected to leave the selected
    // rows 0 and 2 marked.
    m_shell->folder.reset();
    QTest::keyClick(m_view->List(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(m_shell->folderQuestions, 1);
    EXPECT_EQ(Rows(), "a.mp3* b.mp3 c.mp3*");
    // Space on the same selection takes both marks off.
    QTest::keyClick(m_view->List(), Qt::Key_Space);
    EXPECT_EQ(Rows(), "a.mp3 b.mp3 c.mp3");

    m_shell->folder = kes::Utf8ToUtf16(m_folder.Path() + "/target");
    m_view->SelectRows({1}, 1);
    // Now the folder is answered and the selected b.mp3 moves.
    QTest::keyClick(m_view->List(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(Rows(), "a.mp3 c.mp3");
    EXPECT_TRUE(Exists("/target/b.mp3"));
    // Marked rows: ignore marked takes exactly them.
    m_view->SelectRows({1}, 1);
    // Row 1 is c.mp3 after b left; it alone is marked and then ignored.
    m_view->OnCommand(cmd::kMarkUnmark);
    m_view->OnCommand(cmd::kIgnoreMarked);
    EXPECT_EQ(Rows(), "a.mp3");
    m_view->SelectRows({0}, 0);
    // Ctrl+P opens the file and Ctrl+B its folder; the shell records both in that order.
    QTest::keyClick(m_view->List(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(m_view->List(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(m_shell->opened.size(), 2u);
    EXPECT_EQ(m_shell->opened[0], Music("a.mp3", false));
    EXPECT_EQ(m_shell->opened[1], kes::Utf8ToUtf16(m_folder.Path() + "/music"));
}

TEST_F(AnalysisViewTest, PopupOffersTheAnalysisCommands) {
    Add({{"a.mp3", 0.6f}, {"b.mp3", 0.7f}});
    std::vector<uint32_t> offered;
    // The runner stands in for the menu: it collects the enabled commands and picks Mark/Unmark,
    // which is then expected to mark the selected b.mp3.
    m_view->SetPopupRunner([&offered](const Menu& menu, const QPoint&) -> uint32_t {
        for (const MenuItem& item : menu.items) {
            if (item.kind == MenuItem::Kind::Command && item.enabled.value_or(true)) {
                offered.push_back(item.id);
            }
        }
        return cmd::kMarkUnmark;
    });
    // With no row selected the runner is expected not to be called.
    m_view->ShowContextMenu(QPoint(10, 10));
    EXPECT_TRUE(offered.empty()) << "no row, no menu";
    m_view->SelectRows({1}, 1);
    m_view->ShowContextMenu(QPoint(10, 10));
    EXPECT_NE(std::find(offered.begin(), offered.end(), cmd::kDelete), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), cmd::kNetFind), offered.end()) << "no network";
    EXPECT_EQ(Rows(), "a.mp3 b.mp3*");
}

TEST_F(AnalysisViewTest, ColumnsHideAndComeBackAcrossARestart) {
    QHeaderView* header = m_view->List()->header();
    EXPECT_EQ(header->sectionSize(kFieldFile), 300);
    EXPECT_EQ(header->sectionSize(kFieldSpectrum), 100);
    EXPECT_EQ(header->visualIndex(kFieldSpectrum), kFieldSpectrum);
    // The file column stays first, whether it is dragged or another is dropped in front of it.
    header->moveSection(header->visualIndex(kFieldFile), 3);
    EXPECT_EQ(header->visualIndex(kFieldFile), 0);
    header->moveSection(header->visualIndex(kFieldClipping), 0);
    EXPECT_EQ(header->visualIndex(kFieldFile), 0);
    EXPECT_EQ(header->visualIndex(kFieldClipping), kFieldClipping);
    // The fields menu hides Size.
    m_view->SetPopupRunner([](const Menu&, const QPoint&) -> uint32_t { return kFieldSize; });
    // Emitting the header's context menu signal opens the fields menu without a mouse, and the
    // runner's answer, Size, hides that column.
    QMetaObject::invokeMethod(header, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    EXPECT_TRUE(header->isSectionHidden(kFieldSize));
    header->resizeSection(kFieldRating, 140);
    // A new view on the same config stands for a restart: the hidden Size and the 140-pixel Rating
    // are expected back.
    MakeView();
    header = m_view->List()->header();
    EXPECT_TRUE(header->isSectionHidden(kFieldSize));
    EXPECT_EQ(header->sectionSize(kFieldRating), 140);
    // The saved layout is compared as one whole string.
    EXPECT_EQ(CConfig::GetString("AnalysisColumns", u""),
              u"-1:300;0:140;1:-80;1:80;3:80;4:80;5:80;6:80;7:80;8:80;9:80;10:80;11:80;12:100;");
}

TEST_F(AnalysisViewTest, RatingBarAndPoorValuesArePainted) {
    AnalysisResult best = Record(Music("best.flac"), 1.0f);
    AnalysisResult poor = Record(Music("poor.mp3"), 0.5f);
    // best has factor 1.0, while poor has 0.5 and one channel, so poor sorts first.
    poor.data.channels = 1;
    m_view->Sink().AddResult(best);
    m_view->Sink().AddResult(poor);
    QCoreApplication::sendPostedEvents(m_view.get());
    ASSERT_EQ(Rows(), "poor.mp3 best.flac");
    m_view->show();
    // The viewport is rendered into an image so single pixels can be read.
    const QImage image = m_view->List()->viewport()->grab().toImage();
    QTreeView* list = m_view->List();
    // The top row of the full bar is its base colour: blue at 1.0.
    const QRect cell = list->visualRect(list->model()->index(1, kFieldRating));
    // Read at a fixed offset from the corner of row 1's Rating cell, which holds best.flac.
    const QColor top = image.pixelColor(cell.left() + 3 + 2 + 4, cell.top() + 2 + 2);
    EXPECT_EQ(top, QColor(85, 170, 255));
    // Mono is drawn in red.
    const QRect channels = list->visualRect(list->model()->index(0, kFieldChannels));
    bool red = false;
    // Any pure red pixel within row 0's Channels cell, poor.mp3, counts.
    for (int x = channels.left(); x < channels.right(); ++x) {
        for (int y = channels.top(); y < channels.bottom(); ++y) {
            red |= image.pixelColor(x, y) == QColor(255, 0, 0);
        }
    }
    EXPECT_TRUE(red);
    m_view->hide();
}

TEST_F(AnalysisViewTest, TheClearMessageEmptiesTheList) {
    Add({{"a.mp3", 0.6f}});
    // Posts the clear message as the application would and delivers it at once.
    QCoreApplication::postEvent(m_view.get(), new AppEvent(WM_CLEARRESULTS, 0, 0));
    QCoreApplication::sendPostedEvents(m_view.get());
    // Both the view's model and the model the list shows are expected to be empty.
    EXPECT_EQ(m_view->Model().RowCount(), 0);
    EXPECT_EQ(m_view->List()->model()->rowCount(), 0);
}

} // namespace
