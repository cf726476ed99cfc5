// The main frame's creation sequence with its failures, its first states and settings, and its placement
// saved at close and used at the next start.
#include "app/Config.h"
#include "app/Logger.h"
#include "platform/CrashCapture.h"
#include "tests/ui/FrameSteps.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/core/CommandIds.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QToolBar>
#include <filesystem>

namespace {

using FrameLifeTest = FrameTest;

// Each case opens a frame with a fresh log; a failing network init loses the window, while zero
// worker threads still leave it open.
TEST_F(FrameLifeTest, CreationLogsItsStepsInOrderAndStopsAtAFailure) {
    struct Case {
        const char* name;
        bool netFails;
        int32_t threads;
        bool windowKept;
        std::vector<std::string> log;
    };
    // The tail of "whole" is the same three entries as kFrameStepsAfterWorkers.
    const Case cases[] = {
        {"whole", false, 2, true,
         FrameSteps(kFrameStepsToWorkers,
                    {"Adding worker threads complete", "Begin checking update", "Mainframe initialized..."})},
        {"network node fails", true, 2, false, {"Net init...", "CMainFrame::OnCreate:72 failed [-1]"}},
        // The window still opens, without workers, and nothing after the workers runs.
        {"no worker thread", false, 0, true,
         FrameSteps(kFrameStepsToWorkers, {"CWorkers::AddThreads:48 failed [-2147024809]",
                                           "CMainFrame::OnCreate:182 failed [-2]"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing the logger and removing its folder makes each case read only its own entries,
        // not those of the cases before it.
        CLogger::Close();
        std::filesystem::remove_all(m_dir + "/logs");
        // The hook runs before the frame is created, so the fake node's Init already returns
        // E_FAIL when the frame starts the network.
        auto opened = Open(c.threads, [&](FakeNetwork& network, FakeDialogs&) {
            network.initResult = c.netFails ? E_FAIL : S_OK;
        });
        EXPECT_EQ(opened->created, c.windowKept);
        EXPECT_EQ(opened->frame->Window() != nullptr, c.windowKept);
        std::vector<std::string> log = Log();
        // The entries of the load steps' own failures (no cache file yet) and of the workers' decoders are
        // not the frame's.
        std::erase_if(log, [&](const std::string& text) {
            const bool otherFailure = text.find(" failed [") != std::string::npos &&
                                      text.rfind("CMainFrame::", 0) != 0 && text.rfind("CWorkers::", 0) != 0;
            return otherFailure || text.rfind("Decoder \"", 0) == 0;
        });
        EXPECT_EQ(log, c.log);
        // Only a created frame has a window to close and wait for.
        if (opened->created) {
            CloseAndWait(*opened);
        }
    }
}

// Settings written before Open are read during creation: ShowToolbar 0 hides the toolbar and
// unchecks its command, and ScanningMode 2 comes back from the frame.
TEST_F(FrameLifeTest, InitialStatesAndSettingsAtCreation) {
    CConfig::SetInt32("ShowToolbar", 0);
    CConfig::SetInt32("ScanningMode", 2);
    auto opened = Open();
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    QMainWindow& window = *frame.Window();
    EXPECT_TRUE(window.findChild<QToolBar*>()->isHidden());
    EXPECT_FALSE(frame.Action(cmd::kViewToolbar)->isChecked());
    EXPECT_TRUE(frame.Action(cmd::kViewStatusBar)->isChecked());
    EXPECT_EQ(frame.ScanningMode(), 2);
    // Before any scan only the start commands are enabled.
    for (const uint32_t id : {cmd::kStart, cmd::kStartCompare, cmd::kStartAnalyze}) {
        EXPECT_TRUE(frame.Action(id)->isEnabled()) << id;
    }
    for (const uint32_t id : {cmd::kPause, cmd::kStop, cmd::kSavePlaylist, cmd::kAutomark, cmd::kRearrange}) {
        EXPECT_FALSE(frame.Action(id)->isEnabled()) << id;
    }
    const auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("ctlTabs"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Folders"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Results"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Network (beta)"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(frame.Action(cmd::kStart)->toolTip(), QStringLiteral("Start scanning")) << "the description";
    EXPECT_EQ(frame.Action(cmd::kExit)->statusTip(), QStringLiteral("Quit the application")) << "menu help";
    // Menu help takes the whole status bar while a menu is open.
    const QStringList panes{QStringLiteral("ctlPane0"), QStringLiteral("ctl203"), QStringLiteral("ctl204"),
                            QStringLiteral("ctl205")};
    // The first tip is non-empty and hides all four panes; the empty tip that follows must bring
    // them back, so the order of the two tips matters.
    for (const QString& help : {QStringLiteral("Quit the application"), QString()}) {
        QStatusTipEvent tip(help);
        QCoreApplication::sendEvent(&window, &tip);
        for (const QString& pane : panes) {
            EXPECT_EQ(window.findChild<QWidget*>(pane)->isHidden(), !help.isEmpty()) << pane.toStdString();
        }
    }

    // The view command shows the toolbar again, and closing keeps what is shown.
    frame.OnCommand(cmd::kViewToolbar);
    frame.OnCommand(cmd::kViewStatusBar);
    EXPECT_FALSE(window.findChild<QToolBar*>()->isHidden());
    CloseAndWait(*opened);
    EXPECT_EQ(CConfig::GetInt32("ShowToolbar", -1), 1);
    EXPECT_EQ(CConfig::GetInt32("ShowStatusBar", -1), 0);
}

TEST_F(FrameLifeTest, PlacementSavedAtCloseIsUsedAtTheNextStart) {
    struct Case {
        const char* name;
        void (*arrange)(QMainWindow&);
        bool maximizedAfter;
        bool savedKept; // the placement saved before stays (closed while minimised)
    };
    const Case cases[] = {
        {"normal", [](QMainWindow& w) { w.setGeometry(40, 50, 500, 400); }, false, false},
        {"maximised",
         [](QMainWindow& w) {
             w.setGeometry(40, 50, 500, 400);
             w.showMaximized();
         },
         true, false},
        {"minimised",
         [](QMainWindow& w) {
             w.setGeometry(60, 70, 300, 200);
             w.showMinimized();
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seeded placement uses right and bottom edges: 420 - 20 = 400 wide and 330 - 30 = 300
        // high, matching QRect(20, 30, 400, 300) for the minimised case.
        CConfig::SetInt32("WindowLeft", 20);
        CConfig::SetInt32("WindowTop", 30);
        CConfig::SetInt32("WindowRight", 420);
        CConfig::SetInt32("WindowBottom", 330);
        CConfig::SetInt32("WindowMaximized", 0);
        {
            auto opened = Open();
            ASSERT_TRUE(opened->created);
            c.arrange(*opened->frame->Window());
            // Processing events lets the geometry and window-state changes take effect before the
            // close reads them.
            QCoreApplication::processEvents();
            CloseAndWait(*opened);
        }
        const QRect expected = c.savedKept ? QRect(20, 30, 400, 300) : QRect(40, 50, 500, 400);
        EXPECT_EQ(CConfig::GetInt32("WindowLeft", 0), expected.left());
        // The right edge is stored as left plus width: 40 + 500 = 540 for the normal and maximised
        // cases.
        EXPECT_EQ(CConfig::GetInt32("WindowRight", 0), expected.left() + expected.width());
        EXPECT_EQ(CConfig::GetInt32("WindowMaximized", -1), c.maximizedAfter ? 1 : 0);

        auto reopened = Open();
        ASSERT_TRUE(reopened->created);
        QMainWindow& window = *reopened->frame->Window();
        EXPECT_EQ(window.isMaximized(), c.maximizedAfter);
        // normalGeometry is the restored rectangle, so it is compared even when the window comes
        // back maximised.
        EXPECT_EQ(window.normalGeometry(), expected);
        CloseAndWait(*reopened);
    }
}

// A crash window opens centred on the crashed program's window: the crash capture follows the window as
// it moves and changes size, and forgets it while it is out of sight.
TEST_F(FrameLifeTest, TheCrashCaptureKnowsWhereTheWindowIs) {
    auto opened = Open();
    ASSERT_TRUE(opened->created);
    QMainWindow& window = *opened->frame->Window();
    // Gives the frame as left, top, right and bottom, with right = left + width rather than
    // QRect::right(), which is one less.
    const auto shown = [&window] {
        const QRect frame = window.frameGeometry();
        return std::array<int32_t, 4>{frame.left(), frame.top(), frame.left() + frame.width(),
                                      frame.top() + frame.height()};
    };
    // The window is shown before it is placed.
    window.show();
    window.setGeometry(40, 50, 500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(CrashFrameRect(), shown());
    window.move(1300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(CrashFrameRect(), shown());
    // Checks that the move reached the capture, not only that both sides read the same value.
    EXPECT_GE(CrashFrameRect()[0], 1300);
    window.resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(CrashFrameRect(), shown());

    // Minimised, the capture holds all zeros; after showNormal it follows the window again, and
    // after close it is zero once more.
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(CrashFrameRect(), (std::array<int32_t, 4>{})) << "minimised: nothing to centre on";
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(CrashFrameRect(), shown());
    CloseAndWait(*opened);
    EXPECT_EQ(CrashFrameRect(), (std::array<int32_t, 4>{}));
}

} // namespace
