// Scans started, paused and stopped from the main frame on the real worker pool, and a scan interrupted
// by the end of the program (its window closed, or the session ended) and restored at the next start.
#include "app/Config.h"
#include "engine/EngineParts.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/StateTestSupport.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/SessionEnd.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ProgressModel.h"
#include "ui/core/results/ResultsModel.h"
#include "ui/results/ResultsView.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

class FrameScanTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Tags find the pairs; the content fingerprint makes each file take a while.
        CConfig::SetInt32("CompareMethods", 3);
    }

    static QString Pane(CMainFrame& frame, const char* name) {
        return frame.Window()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    static QString Tab(CMainFrame& frame, int index) {
        return frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"))->tabText(index);
    }
    // The whole file; empty when it cannot be read.
    static std::string Contents(const std::string& path) {
        std::string data;
        return kes::ReadWholeFile(path, data) == 0 ? data : std::string();
    }
    // The pool is idle and the frame has seen it.
    static bool Idle(CMainFrame& frame) {
        return frame.Engine().Activity() == PoolActivity::Idle && frame.Action(cmd::kStart)->isEnabled();
    }

    // `atKill` holds "state.dat" as a program killed at that moment left it: the next start restores
    // `pairs` pairs, none of them with the file `gone`.
    void ExpectRestoredAfterAKill(const std::string& atKill, size_t pairs, const std::u16string& gone = {}) {
        std::filesystem::rename(atKill, m_dir + "/state.dat");
        auto next = Open(2);
        ASSERT_TRUE(next->created);
        EXPECT_TRUE(Wait([&] { return next->frame->Pairs().PairCount() == pairs; }));
        EXPECT_TRUE(gone.empty() || !next->frame->Pairs().HasFile(gone));
        CloseAndWait(*next);
    }

    // A file whose decoding hangs in one call until the file `release` exists.
    std::string HungFile(const std::string& name, const std::string& release) {
        const std::string path = m_dir + "/music/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "#syn\nhang=" << release << "\nrate=22050\nchannels=1\n";
        return path;
    }

    // The pairs of an uninterrupted scan of `folders`, found by a frame of its own.
    std::vector<std::pair<std::u16string, std::u16string>>
    WholeScan(const std::vector<SelectedFolder>& folders) {
        auto opened = Open(2);
        EXPECT_TRUE(opened->created);
        opened->frame->SetSelectedFolders(folders);
        opened->frame->OnCommand(cmd::kStartCompare);
        EXPECT_TRUE(Wait([&] { return Idle(*opened->frame); }));
        auto pairs = SortedPairs(opened->frame->Pairs());
        // Not saved: the state file is left for the interrupted scan.
        std::filesystem::remove(m_dir + "/state.dat");
        CloseAndWait(*opened);
        std::filesystem::remove(m_dir + "/state.dat");
        std::filesystem::remove(m_dir + "/cache.dat");
        return pairs;
    }

    // A scan that is paused part-way and then ended by `end`; the next start restores and finishes it.
    void InterruptAndRestore(const std::function<void(FrameTest::Opened&)>& end) {
        // Slow decoding makes a file take long enough to pause part-way.
        const std::vector<SelectedFolder> folders = MakeCollection(12, 4000, 2);
        const auto expected = WholeScan(folders);
        ASSERT_EQ(expected.size(), 12u);

        int32_t doneAtPause = 0;
        {
            auto opened = Open(1);
            ASSERT_TRUE(opened->created);
            CMainFrame& frame = *opened->frame;
            frame.SetSelectedFolders(folders);
            frame.OnCommand(cmd::kStartCompare);
            ASSERT_TRUE(Wait([&] { return frame.Engine().Counts().done >= 3; }));
            frame.OnCommand(cmd::kPause);
            doneAtPause = frame.Engine().Counts().done;
            end(*opened);
            ASSERT_TRUE(Wait([&] { return opened->frame->Window() == nullptr; }));
        }
        std::printf("interrupted after %d of 24 files\n", doneAtPause);
        ASSERT_TRUE(std::filesystem::exists(m_dir + "/state.dat"));

        // The next start reads the cache, and its first network state restores the scan.
        auto next = Open(2);
        ASSERT_TRUE(next->created);
        // The restore runs at the first network state, under the wait dialog, and queues the rest.
        ASSERT_TRUE(Wait([&] { return next->frame->Pairs().PairCount() > 0 && Idle(*next->frame); }));
        EXPECT_EQ(SortedPairs(next->frame->Pairs()), expected);
        EXPECT_EQ(Tab(*next->frame, 1), QStringLiteral("Results (12)"));
        CloseAndWait(*next);
    }
};

TEST_F(FrameScanTest, StartPauseAndStopFollowThePool) {
    // Slow decoding keeps the pool busy while the commands are looked at.
    const std::vector<SelectedFolder> folders = MakeCollection(6, 8000, 1);
    auto opened = Open(1);
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    frame.SetSelectedFolders(folders);

    frame.OnCommand(cmd::kStartCompare);
    EXPECT_FALSE(frame.Action(cmd::kStart)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kPause)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kStop)->isEnabled());
    EXPECT_EQ(CConfig::GetString("Folders", u""), BuildFoldersSetting(folders));

    frame.OnCommand(cmd::kPause);
    EXPECT_TRUE(frame.Action(cmd::kPause)->isChecked()) << "Pause shows pressed while paused";
    EXPECT_TRUE(frame.Action(cmd::kStop)->isEnabled());
    const int32_t done = frame.Engine().Counts().done;
    // The one worker finishes what it has in hand and then stands at the pause.
    ASSERT_TRUE(Wait([&] { return opened->engine->Pool().GetHeldCount() == 1; }));
    EXPECT_LE(frame.Engine().Counts().done, done + 1) << "at most the file in hand finishes while paused";
    frame.OnCommand(cmd::kPause);
    EXPECT_FALSE(frame.Action(cmd::kPause)->isChecked()) << "the second Pause resumes";

    // The whole scan, and the status at its end: the last refresh is never lost.
    ASSERT_TRUE(Wait([&] { return Idle(frame); }))
        << static_cast<int>(frame.Engine().Activity()) << " done " << frame.Engine().Counts().done
        << " queued " << frame.Engine().Counts().queued;
    ASSERT_TRUE(Wait([&] { return Pane(frame, "ctl204") == QStringLiteral("New: 12/12"); }))
        << Pane(frame, "ctl204").toStdString();
    EXPECT_EQ(Pane(frame, "ctlPane0"), QStringLiteral("6 duplicate(s)"));
    EXPECT_EQ(Pane(frame, "ctl203"), QStringLiteral("Cache: 12"));
    EXPECT_EQ(Tab(frame, 1), QStringLiteral("Results (6)"));
    EXPECT_EQ(frame.Engine().Progress().text, u"100.0%") << "a finished scan shows full";
    EXPECT_FALSE(frame.Action(cmd::kPause)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kSavePlaylist)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kAutomark)->isEnabled());

    // Stop while paused: nothing can be started until the pool has drained without running the rest.
    for (int i = 0; i < 6; ++i) {
        Song("three/n" + std::to_string(i) + ".syn", "New song " + std::to_string(i), "Someone", 8000, 1);
    }
    frame.SetSelectedFolders({{kes::Utf8ToUtf16(m_dir + "/music/three"), 1, true}});
    frame.OnCommand(cmd::kStartCompare);
    frame.OnCommand(cmd::kPause);
    frame.OnCommand(cmd::kStop);
    // The stopped pool may drain before the commands are updated; Start is offered only once it has.
    EXPECT_TRUE(!frame.Action(cmd::kStart)->isEnabled() || Idle(frame));
    EXPECT_FALSE(frame.Action(cmd::kPause)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kStop)->isEnabled());
    ASSERT_TRUE(Wait([&] { return Idle(frame); }));
    const StatusCounts stopped = frame.Engine().Counts();
    EXPECT_LE(stopped.done, 1) << "at most the file in hand was finished";
    // A stopped scan keeps what was done of what was queued.
    EXPECT_EQ(frame.Engine().Progress().text, ProgressFor(stopped.done, stopped.queued).text);
    EXPECT_NE(frame.Engine().Progress().text, u"100.0%");
    EXPECT_FALSE(frame.Action(cmd::kStop)->isEnabled());
    frame.OnCommand(cmd::kStop);
    EXPECT_TRUE(frame.Action(cmd::kStart)->isEnabled()) << "a late Stop on an idle pool changes nothing";

    // The next scan runs to its end and shows full again; a late Stop does not take that back.
    frame.SetSelectedFolders(folders);
    frame.OnCommand(cmd::kStartCompare);
    ASSERT_TRUE(Wait([&] { return Idle(frame); }));
    frame.OnCommand(cmd::kStop);
    EXPECT_EQ(frame.Engine().Progress().text, u"100.0%");
    CloseAndWait(*opened);
}

TEST_F(FrameScanTest, StartWithNoFolderQueuesNothing) {
    auto opened = Open(1);
    ASSERT_TRUE(opened->created);
    CConfig::SetString("Folders", u"\"/old\":1;");
    opened->frame->SetSelectedFolders({});
    opened->frame->OnCommand(cmd::kStart);
    EXPECT_EQ(CConfig::GetString("Folders", u""), u"");
    EXPECT_TRUE(Idle(*opened->frame));
    CloseAndWait(*opened);
}

TEST_F(FrameScanTest, AnalysisCountsItsFilesInTheTabTitle) {
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    frame.SetSelectedFolders(folders);
    frame.OnCommand(cmd::kScanningAnalyze);
    EXPECT_EQ(CConfig::GetInt32("ScanningMode", 0), 2);
    frame.OnCommand(cmd::kStart);
    ASSERT_TRUE(Wait([&] { return Idle(frame) && frame.Analysis().RowCount() == 4; }));
    ASSERT_TRUE(Wait([&] { return Tab(frame, 2) == QStringLiteral("Analysis (4)"); }));
    EXPECT_EQ(Tab(frame, 1), QStringLiteral("Results"));
    // The third tab is the analysis list, showing the rated files.
    CAnalysisView* view = frame.AnalysisView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), QStringLiteral("ctlView3"));
    EXPECT_EQ(view->List()->model()->rowCount(), 4);
    EXPECT_GE(frame.Analysis().Record(0).data.rating, 0.0f);
    // A second analysis starts from an empty list instead of adding to the first.
    view->SelectRows({3}, 3);
    frame.OnCommand(cmd::kStart);
    EXPECT_LT(frame.Analysis().RowCount(), 4);
    ASSERT_TRUE(Wait([&] { return Idle(frame) && frame.Analysis().RowCount() == 4; }));
    EXPECT_EQ(frame.Analysis().CheckInvariants(), "");
    CloseAndWait(*opened);
}

TEST_F(FrameScanTest, ScanClosedByItsWindowIsRestoredWithTheSameResults) {
    InterruptAndRestore([](Opened& opened) { opened.frame->Close(); });
}

TEST_F(FrameScanTest, ScanEndedBySigtermIsRestoredWithTheSameResults) {
    InterruptAndRestore([](Opened& opened) {
        // As Run sets it up: the signal reaches the loop through the pipe, then the frame closes.
        auto sessionEnd = std::make_shared<CSessionEnd>([&opened] { opened.frame->Close(); });
        ASSERT_TRUE(sessionEnd->IsInstalled());
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_TRUE(Wait([&] { return opened.frame->Window() == nullptr; }));
    });
}

TEST_F(FrameScanTest, StateIsKeptWhenTheRunEndsBeforeItsRestore) {
    // A run that scanned leaves a state.
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    {
        auto opened = Open(1);
        opened->frame->SetSelectedFolders(folders);
        opened->frame->OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return Idle(*opened->frame); }));
        CloseAndWait(*opened);
    }
    const std::string state = m_dir + "/state.dat";
    ASSERT_TRUE(std::filesystem::exists(state));
    const auto saved = std::filesystem::file_size(state);
    ASSERT_GT(saved, 1024u) << "the pairs were saved";

    struct Case {
        const char* name;
        int32_t threads;
        bool closeBeforeRestore;
    };
    const Case cases[] = {
        {"workers could not start", 0, false},
        {"window closed before the first network state", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Open(c.threads);
        ASSERT_TRUE(opened->created);
        if (!c.closeBeforeRestore) {
            QCoreApplication::processEvents();
        }
        CloseAndWait(*opened);
        EXPECT_EQ(std::filesystem::file_size(state), saved);
    }
}

// A pool left without workers (every set-up crashed, as a plug-in that dies at start makes it) does not
// turn every later Start into nothing: the next Start makes new workers.
TEST_F(FrameScanTest, StartMakesNewWorkersForAPoolThatHasNone) {
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    opened->engine->Stop();
    ASSERT_EQ(opened->engine->Pool().GetThreadCount(), 0);
    opened->frame->SetSelectedFolders(folders);
    opened->frame->OnCommand(cmd::kStartCompare);
    EXPECT_EQ(opened->engine->Pool().GetThreadCount(), 2);
    EXPECT_TRUE(Wait([&] { return Idle(*opened->frame) && opened->frame->Pairs().PairCount() == 2; }));
    CloseAndWait(*opened);
}

// A finished scan is written at once, in the background: the state on disk when the program is killed
// (copied aside here, before the clean close writes it again) restores the scan's pairs.
TEST_F(FrameScanTest, AFinishedScanIsWrittenAtOnceAndSurvivesAKill) {
    const std::vector<SelectedFolder> folders = MakeCollection(3, 500);
    const std::string state = m_dir + "/state.dat";
    const std::string atKill = m_dir + "/state.at-kill";
    {
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        opened->frame->SetSelectedFolders(folders);
        opened->frame->OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return Idle(*opened->frame); }));
        ASSERT_TRUE(Wait([&] {
            std::error_code error;
            return std::filesystem::file_size(state, error) > 1024 && !error;
        })) << "nothing written when the scan ended";
        std::filesystem::copy_file(state, atKill);
        CloseAndWait(*opened);
    }
    ExpectRestoredAfterAKill(atKill, 3);
}

// A file deleted after the scan's state was written stays out of the results that a killed program
// restores.
TEST_F(FrameScanTest, AFileDeletedAfterTheScanStaysDeletedAfterAKill) {
    ScopedEnv home("HOME", m_dir);
    ScopedEnv data("XDG_DATA_HOME", m_dir + "/share");
    CConfig::SetInt32("ConfirmDelete", 0);
    // Files this short have no fingerprints: in a scan of tags alone their pairs join copies, so the
    // delete asks nothing.
    CConfig::SetInt32("CompareMethods", 1);
    const std::vector<SelectedFolder> folders = MakeCollection(3, 500);
    const std::string state = m_dir + "/state.dat";
    const std::string atKill = m_dir + "/state.at-kill";
    const std::u16string deleted = kes::Utf8ToUtf16(m_dir + "/music/one/s1.syn");
    {
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        CResultsView& view = *opened->frame->ResultsView();
        opened->frame->SetSelectedFolders(folders);
        opened->frame->OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return Idle(*opened->frame) && view.Model().PairCount() == 3; }));
        std::string scanned;
        ASSERT_TRUE(Wait([&] {
            scanned = Contents(state);
            return scanned.size() > 1024;
        })) << "nothing written when the scan ended";
        int32_t row = -1;
        for (int32_t i = 0; i < view.Model().RowCount(); ++i) {
            row = view.Model().RowFile(i) == deleted ? i : row;
        }
        ASSERT_GE(row, 0);
        view.SelectRows({row}, row);
        QTest::keyClick(view.List(), Qt::Key_Delete);
        ASSERT_EQ(view.Model().PairCount(), 2u);
        EXPECT_TRUE(Wait([&] { return Contents(state) != scanned; })) << "the deletion was not written";
        opened->frame->Engine().WaitForBackgroundSave();
        std::filesystem::copy_file(state, atKill);
        CloseAndWait(*opened);
    }
    ExpectRestoredAfterAKill(atKill, 2, deleted);
}

// An ignore is on disk when the command returns, not only after a clean exit; a save that fails is told
// once, in words with the system's reason.
TEST_F(FrameScanTest, AnIgnoreIsOnDiskAtOnceAndAFailedSaveIsTold) {
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    auto opened = Open(2);
    ASSERT_TRUE(opened->created);
    CResultsView& view = *opened->frame->ResultsView();
    opened->frame->SetSelectedFolders(folders);
    opened->frame->OnCommand(cmd::kStartCompare);
    ASSERT_TRUE(Wait([&] { return Idle(*opened->frame) && view.Model().PairCount() == 2; }));
    view.SelectRows({1}, 1);
    view.OnCommand(cmd::kIgnore);
    ASSERT_EQ(view.Model().PairCount(), 1u);
    EXPECT_GT(Contents(m_dir + "/ignores.list").size(), 2u) << "the ignore waits for the exit";

    // The state cannot be written: the user hears of it once. The first ignore's save must be over before
    // its temporary name is blocked.
    opened->frame->Engine().WaitForBackgroundSave();
    std::filesystem::create_directory(m_dir + "/state.dat.tmp");
    view.SelectRows({1}, 1);
    view.OnCommand(cmd::kIgnore);
    opened->frame->Engine().WaitForBackgroundSave();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(Wait([&] {
        box = opened->frame->Window()->findChild<QMessageBox*>(QStringLiteral("SaveFailedBox"));
        return box != nullptr;
    }));
    EXPECT_TRUE(box->text().contains(QStringLiteral("The results and the unfinished work were not saved: ")))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QString::fromUtf8(std::strerror(EISDIR)))) << box->text().toStdString();
    box->close();
    std::filesystem::remove(m_dir + "/state.dat.tmp");
    CloseAndWait(*opened);
}

// A state file damaged since the last exit: the start restores what it can read and says once, in the
// window, what could not be read and where the damaged file is kept.
TEST_F(FrameScanTest, ADamagedStateIsToldOnceAfterTheStart) {
    kes::test::RecordBytes records;
    records.U32(8).Str(u"/kes-nowhere/a.mp3").U32(1).Str(u"/kes-nowhere/b.mp3").U32(2).F32(1).F32(1).F32(1);
    records.U32(8).Str(u"p"); // a pair cut short: 10 bytes
    kes::test::Bytes damaged = kes::test::StateHeader();
    damaged.insert(damaged.end(), records.Get().begin(), records.Get().end());
    kes::test::WriteBytes(m_dir + "/state.dat", damaged);
    CConfig::SetInt32("ShowWelcome", 0);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the start after the damage" : "the start after that");
        auto opened = Open(1);
        ASSERT_TRUE(opened->created);
        // The welcome page opens once the restore is over.
        ASSERT_TRUE(Wait([&] { return !opened->dialogs->opened.empty(); }));
        EXPECT_TRUE(Wait([&] { return opened->frame->Pairs().PairCount() == 1; }));
        auto* box = opened->frame->Window()->findChild<QMessageBox*>(QStringLiteral("StateDamagedBox"));
        if (first) {
            ASSERT_NE(box, nullptr);
            const std::string text = box->text().toStdString();
            EXPECT_NE(text.find("Bytes that could not be read: 10."), std::string::npos) << text;
            EXPECT_NE(text.find(m_dir + "/state.dat.damaged.1"), std::string::npos) << text;
            EXPECT_EQ(kes::test::ReadBytes(m_dir + "/state.dat.damaged.1"), damaged);
            box->close();
        } else {
            EXPECT_EQ(box, nullptr) << "told again";
        }
        CloseAndWait(*opened);
    }
}

// The ignore lists are written at once and the state a moment later: a program killed in between leaves
// the ignored pair in "state.dat" (copied aside here before the ignore), and the next start leaves it out.
TEST_F(FrameScanTest, AnIgnoredPairStaysOutAfterAKillBeforeTheStateIsWritten) {
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    const std::string state = m_dir + "/state.dat";
    const std::string atKill = m_dir + "/state.at-kill";
    std::vector<std::pair<std::u16string, std::u16string>> left;
    {
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        CResultsView& view = *opened->frame->ResultsView();
        opened->frame->SetSelectedFolders(folders);
        opened->frame->OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return Idle(*opened->frame) && view.Model().PairCount() == 2; }));
        ASSERT_TRUE(Wait([&] { return Contents(state).size() > 1024; }))
            << "nothing written when the scan ended";
        opened->frame->Engine().WaitForBackgroundSave();
        std::filesystem::copy_file(state, atKill);
        view.SelectRows({1}, 1);
        view.OnCommand(cmd::kIgnore);
        ASSERT_EQ(view.Model().PairCount(), 1u);
        left = SortedPairs(view.Model());
        CloseAndWait(*opened);
    }
    std::filesystem::rename(atKill, state);
    // The welcome page follows the restore: by then every restored pair has reached the view.
    CConfig::SetInt32("ShowWelcome", 0);
    auto next = Open(2);
    ASSERT_TRUE(next->created);
    ASSERT_TRUE(Wait([&] {
        const auto& opened = next->dialogs->opened;
        return std::find(opened.begin(), opened.end(), "Welcome") != opened.end();
    }));
    EXPECT_EQ(SortedPairs(next->frame->Pairs()), left);
    CloseAndWait(*next);
}

// A decoder that never returns holds neither Stop nor the close for the watchdog's two minutes: Stop gives
// the commands back, the close saves the state and ends, and the stuck files go on the skip list.
TEST_F(FrameScanTest, AHungDecoderHoldsNeitherStopNorTheClose) {
    const std::string release = m_dir + "/release";
    const std::string first = HungFile("one/stuck.syn", release);
    const std::string second = HungFile("two/stuck.syn", release);
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    {
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        CMainFrame& frame = *opened->frame;
        frame.SetSelectedFolders({folders[0]});
        frame.OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return frame.Engine().Counts().done >= 2; }));
        frame.OnCommand(cmd::kStop);
        ASSERT_TRUE(Wait([&] { return Idle(frame); })) << "Stop waits for the hung decoder";
        EXPECT_TRUE(PartsOf(*opened->engine).comparer.IsSkipped(kes::Utf8ToUtf16(first)));

        frame.SetSelectedFolders(folders);
        frame.OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(Wait([&] { return frame.Pairs().PairCount() == 2; }));
        // A later copy that asks this one to show itself while it closes is told no, and waits for its end.
        bool shownWhileClosing = true;
        QTimer::singleShot(500, frame.Window(), [&] { shownWhileClosing = frame.ShowInFront(); });
        const auto closing = std::chrono::steady_clock::now();
        CloseAndWait(*opened);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
        EXPECT_LT(seconds, 15.0) << "the close waited for the hung decoder";
        EXPECT_GT(seconds, 0.5) << "closed before the request came";
        EXPECT_FALSE(shownWhileClosing);
        EXPECT_EQ(opened->engine->Pool().GetAbandonedCount(), 2);
    }
    const std::string skips = Contents(m_dir + "/skips.list");
    for (const std::string& path : {first, second}) {
        const std::u16string line = kes::Utf8ToUtf16(path) + u"\r\n";
        EXPECT_NE(skips.find(std::string(reinterpret_cast<const char*>(line.data()), line.size() * 2)),
                  std::string::npos)
            << path;
    }
    // The state was saved with the pairs found.
    auto next = Open(2);
    ASSERT_TRUE(next->created);
    EXPECT_TRUE(Wait([&] { return next->frame->Pairs().PairCount() == 2; }));
    CloseAndWait(*next);

    // The hung calls end before the plug-ins are unloaded.
    std::ofstream(release) << "go";
    EXPECT_TRUE(Wait([] { return ThreadsNamed("kes-worker") == 0; }));
}

// What a scan found is on disk within the busy-save interval while one decoder call hangs and keeps the
// pool busy: a program killed then restores it.
TEST_F(FrameScanTest, WhatWasFoundIsWrittenWhileADecoderHangs) {
    const std::string release = m_dir + "/release";
    HungFile("one/stuck.syn", release);
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    const std::string state = m_dir + "/state.dat";
    const std::string atKill = m_dir + "/state.at-kill";
    const auto stateSize = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(state, error);
        return error ? 0 : size;
    };
    {
        // The frame's clock, moved by hand; it outlives the frame.
        int64_t now = 0;
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        CMainFrame& frame = *opened->frame;
        frame.Engine().SetClock([&now] { return now; });
        frame.SetSelectedFolders(folders);
        frame.OnCommand(cmd::kStartCompare);
        ASSERT_TRUE(
            Wait([&] { return frame.Pairs().PairCount() == 2 && frame.Engine().Counts().done >= 4; }));
        QTest::qWait(600);
        EXPECT_LE(stateSize(), 1024u) << "written before the interval";
        now += CBusySaveSchedule::kIntervalMs;
        EXPECT_TRUE(Wait([&] { return stateSize() > 1024; })) << "nothing written while the pool was busy";
        frame.Engine().WaitForBackgroundSave();
        EXPECT_NE(frame.Engine().Activity(), PoolActivity::Idle);
        std::filesystem::copy_file(state, atKill);
        CloseAndWait(*opened);
    }
    ExpectRestoredAfterAKill(atKill, 2);
    std::ofstream(release) << "go";
    EXPECT_TRUE(Wait([] { return ThreadsNamed("kes-worker") == 0; }));
}

// A restored scan whose rest is still under way when a save is made while a decoder hangs: a program
// killed after that save restores what was found and still finishes the rest, with no pair twice.
TEST_F(FrameScanTest, UnfinishedWorkOutlivesASaveWhileADecoderHangs) {
    const std::string release = m_dir + "/release";
    const std::vector<SelectedFolder> folders = MakeCollection(2, 500);
    // A third copy of the first song, found only once its decoding is let go.
    const std::string hung = m_dir + "/music/three/hung.syn";
    std::filesystem::create_directories(m_dir + "/music/three");
    std::ofstream(hung) << "#syn\ntitle=Song number 0 of the evening\nartist=Band A and friends\nhang="
                        << release << "\nms=500\nrate=22050\nchannels=1\nsignal=noise\n";
    // The state an earlier run left at its end, with the whole scan still to do.
    const std::string state = m_dir + "/state.dat";
    {
        std::string bytes(1024, '\0');
        bytes.replace(0, 21, "KestrovaneState 1.4.1");
        const auto u32 = [&bytes](uint32_t value) {
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        int32_t group = 0;
        for (const std::string folder : {"one", "two", "three"}) {
            const std::u16string path = kes::Utf8ToUtf16(m_dir + "/music/" + folder);
            u32(1); // a folder to compare: recurse, group, path
            u32(1);
            u32(static_cast<uint32_t>(++group));
            u32(static_cast<uint32_t>(path.size()));
            bytes.append(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(char16_t));
        }
        ASSERT_EQ(kes::ReplaceFileAtomically(state, bytes), 0);
    }
    const auto initialSize = std::filesystem::file_size(state);
    const std::string atKill = m_dir + "/state.at-kill";
    {
        int64_t now = 0;
        auto opened = Open(2);
        ASSERT_TRUE(opened->created);
        CMainFrame& frame = *opened->frame;
        frame.Engine().SetClock([&now] { return now; });
        ASSERT_TRUE(
            Wait([&] { return frame.Pairs().PairCount() == 2 && frame.Engine().Counts().done >= 4; }));
        // Each look moves the frame's clock on by the interval.
        ASSERT_TRUE(Wait([&] {
            now += CBusySaveSchedule::kIntervalMs;
            std::error_code error;
            return std::filesystem::file_size(state, error) > initialSize && !error;
        })) << "nothing written while the pool was busy";
        frame.Engine().WaitForBackgroundSave();
        EXPECT_NE(frame.Engine().Activity(), PoolActivity::Idle);
        std::filesystem::copy_file(state, atKill);
        std::ofstream(release) << "go";
        CloseAndWait(*opened);
    }
    std::filesystem::rename(atKill, state);
    auto next = Open(2);
    ASSERT_TRUE(next->created);
    EXPECT_TRUE(Wait([&] { return next->frame->Pairs().PairCount() == 4 && Idle(*next->frame); }))
        << next->frame->Pairs().PairCount() << " pairs after the restore";
    const auto pairs = SortedPairs(next->frame->Pairs());
    EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end());
    EXPECT_TRUE(next->frame->Pairs().HasFile(kes::Utf8ToUtf16(hung)));
    CloseAndWait(*next);
}

} // namespace

namespace {

// Deletes and moves made in the analysis tab take the files' rows out of the results at once.
TEST_F(FrameScanTest, TheAnalysisTabsRemovalsReachTheResults) {
    ScopedEnv home("HOME", m_dir);
    ScopedEnv data("XDG_DATA_HOME", m_dir + "/share");
    std::filesystem::create_directories(m_dir + "/music");
    std::filesystem::create_directories(m_dir + "/moved");
    CConfig::SetInt32("ConfirmDelete", 0);
    CConfig::SetInt32("UseMoveFolder", 1);
    CConfig::SetString("MoveFolder", kes::Utf8ToUtf16(m_dir + "/moved"));
    std::vector<std::u16string> files;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        std::ofstream(m_dir + "/music/" + name) << name;
        files.push_back(kes::Utf8ToUtf16(m_dir + "/music/" + name));
    }
    auto opened = Open(1);
    ASSERT_TRUE(opened->created);
    CResultsView& results = *opened->frame->ResultsView();
    CAnalysisView& analysis = *opened->frame->AnalysisView();
    results.Sink().AddPair(PairRecord{files[0], 0, files[1], 0, -1.0f, 0.9f, -1.0f});
    results.Sink().AddPair(PairRecord{files[0], 0, files[2], 0, -1.0f, 0.9f, -1.0f});
    QCoreApplication::sendPostedEvents(&results);
    // Each result knows the file it measured, as an analysis records it.
    for (const std::u16string& file : {files[1], files[2]}) {
        struct stat status {};
        ASSERT_EQ(::stat(kes::Utf16ToUtf8(file).c_str(), &status), 0);
        analysis.Sink().AddResult(AnalysisResult{
            file,
            {},
            FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_size), kes::WriteTimeOf(status),
                      kes::ChangeTimeOf(status)}});
    }
    QCoreApplication::sendPostedEvents(&analysis);
    ASSERT_EQ(results.Model().PairCount(), 2u);

    analysis.SelectRows({0}, 0);
    analysis.OnCommand(cmd::kDelete);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/music/b.mp3"));
    EXPECT_FALSE(results.Model().HasFile(files[1]));
    analysis.SelectRows({0}, 0);
    analysis.OnCommand(cmd::kMove);
    EXPECT_TRUE(std::filesystem::exists(m_dir + "/moved/c.mp3"));
    EXPECT_EQ(results.Model().PairCount(), 0u);
    CloseAndWait(*opened);
}

} // namespace
