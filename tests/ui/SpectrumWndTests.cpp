/*
 * Tests the spectrum window over the "counter" test plug-in, whose exported counters of opens,
 * closes, reads, decoder instances and releases show what the window's build thread did. Each test
 * opens a window on a descriptor file with CSpectrumWnd::Open, runs the event loop with
 * ProcessUntil until the window reaches the state it waits for, and ends with CloseAndDelete.
 * Settings written when the window is destroyed are checked through CConfig, and log entries
 * through ReadLog.
 */
#include "app/Config.h"
#include "platform/Text.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"
#include "ui/WidgetHelpers.h"
#include "ui/spectrum/SpectrumWnd.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until `done` holds, for at most ten seconds.
bool ProcessUntil(const std::function<bool()>& done) {
    // The bound turns a build that never finishes into a failed assertion instead of a hung test
    // run.
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each pass handles events for at most 5 ms, so signals queued by the build thread reach
        // the window and `done` is checked again soon after.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Closes a window that deletes itself and lets the deletion happen.
void CloseAndDelete(QPointer<CSpectrumWnd>& window) {
    window->close();
    // close() on a self-deleting window only posts a deferred delete; delivering it here runs the
    // destructor now, so what it saves and stops can be checked, and the QPointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.isNull());
}

// Installs and loads the counter plug-in before each test, so the counters read below count the
// work of the windows these tests open.
class SpectrumWndTest : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        Install("counter");
        Load();
    }

    // The counters only grow across a test, so tests keep a snapshot and compare differences
    // against it.
    TestDecoderCounters Counters() const {
        auto get = reinterpret_cast<KesTestGetDecoderCountersFn>(
            ::dlsym(LoadedHandle("kes_test_counter.so"), "KesTestDecoderCounters"));
        TestDecoderCounters counters{};
        get(&counters);
        return counters;
    }

    // A two-channel, 22050 Hz, 400 ms descriptor, short enough that a build finishes quickly.
    std::u16string Short() const {
        return kes::Utf8ToUtf16(WriteFile("short.syn", Descriptor({"rate=22050", "channels=2", "ms=400"})));
    }
};

TEST_F(SpectrumWndTest, ClosingDuringABuildStopsAndJoinsItsThread) {
    // 158760000 frames at 44100 Hz is 3600 seconds, read in blocks of 64, so the build is still
    // running when the window closes.
    const std::string path =
        WriteFile("long.syn", Descriptor({"rate=44100", "channels=2", "frames=158760000", "block=64"}));
    const TestDecoderCounters before = Counters();
    QPointer<CSpectrumWnd> window = CSpectrumWnd::Open(kes::Utf8ToUtf16(path), nullptr);
    ASSERT_FALSE(window.isNull());
    // More than ten reads past the snapshot shows the thread is inside the build, not still
    // starting up.
    ASSERT_TRUE(ProcessUntil([&] { return Counters().reads > before.reads + 10; }));
    EXPECT_EQ(window->Computation().State(), ISpectrumComputation::kBuilding);

    CloseAndDelete(window);
    // The thread closed its file and released its decoder set before the window was gone.
    const TestDecoderCounters after = Counters();
    // One open and one close mean the single file was closed; releases equal to instances mean
    // every decoder that was made was released.
    EXPECT_EQ(after.opens - before.opens, 1);
    EXPECT_EQ(after.closes - before.closes, 1);
    EXPECT_EQ(after.releases - before.releases, after.instances - before.instances);
}

TEST_F(SpectrumWndTest, AMaximisedWindowReopensMaximisedOverItsNormalRectangle) {
    QPointer<CSpectrumWnd> window = CSpectrumWnd::Open(Short(), nullptr);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isMaximized()) << "nothing saved yet";
    // The normal rectangle is set before maximising so it is the one stored: Right is 60 + 500 =
    // 560 and Bottom is 70 + 400 = 470.
    window->setGeometry(60, 70, 500, 400);
    window->showMaximized();
    CloseAndDelete(window);
    EXPECT_EQ(CConfig::GetInt32("SpectrumWindowMaximized", 0), 1);
    EXPECT_EQ(CConfig::GetInt32("SpectrumWindowLeft", 0), 60);
    EXPECT_EQ(CConfig::GetInt32("SpectrumWindowRight", 0), 560);
    EXPECT_EQ(CConfig::GetInt32("SpectrumWindowBottom", 0), 470);

    window = CSpectrumWnd::Open(Short(), nullptr);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->normalGeometry(), QRect(60, 70, 500, 400));
    window->showNormal();
    CloseAndDelete(window);
    // The default of 1 makes a missing key fail, so the 0 must have been written by the close.
    EXPECT_EQ(CConfig::GetInt32("SpectrumWindowMaximized", 1), 0);
}

TEST_F(SpectrumWndTest, AStoredSizeOutsideTheListIsRefusedUntilTheUserPicksOne) {
    // 3000 is not among the size choices, so the box starts with no current item (-1); a Y axis of
    // 0 gives the linear scale.
    CConfig::SetInt32("SpectrumSize", 3000);
    CConfig::SetInt32("SpectrumYAxis", 0);
    QPointer<CSpectrumWnd> window = CSpectrumWnd::Open(Short(), nullptr);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->IsLogarithmic());
    auto* size = window->findChild<QComboBox*>(QStringLiteral("spectrumSize"));
    auto* overlap = window->findChild<QComboBox*>(QStringLiteral("spectrumOverlap"));
    auto* rebuild = window->findChild<QPushButton*>(ControlName(0));
    ASSERT_NE(size, nullptr);
    ASSERT_NE(overlap, nullptr);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(size->currentIndex(), -1);
    EXPECT_EQ(overlap->currentData().toInt(), 50);

    // The transform refuses 3000 points; Rebuild comes back so another size can be tried.
    ASSERT_TRUE(ProcessUntil([&] { return rebuild->isEnabled(); }));
    EXPECT_EQ(window->Computation().State(), ISpectrumComputation::kBuilding);
    // The build thread's failure entry must be in the log even though the state stays kBuilding.
    EXPECT_NE(ReadLog().find("CSpectrumWnd::Thread:588 failed"), std::string::npos);
    rebuild->click();
    // Clicking Rebuild with the same refused size fails in the click handler, which logs its own
    // failure entry.
    EXPECT_NE(ReadLog().find("CSpectrumWnd::OnClick:759 failed [0]"), std::string::npos);

    // 512 points with no overlap; the average for each channel then has 512 / 2 + 1 = 257 values.
    size->setCurrentIndex(size->findData(512));
    overlap->setCurrentIndex(overlap->findData(0));
    rebuild->click();
    EXPECT_FALSE(rebuild->isEnabled()) << "disabled while building";
    // The state and the button are waited for separately, since they need not change in the same
    // event.
    ASSERT_TRUE(ProcessUntil([&] { return window->Computation().State() == ISpectrumComputation::kReady; }));
    ASSERT_TRUE(ProcessUntil([&] { return rebuild->isEnabled(); }));
    window->Computation().ReadResult([](const SpectrumResult& result) {
        EXPECT_EQ(result.average[0].size(), 257);
        EXPECT_EQ(result.Channels(), 2);
    });
    // Switching to the log scale before closing makes the close save 1 for SpectrumYAxis, next to
    // the chosen size and overlap.
    window->SetLogarithmic(true);
    CloseAndDelete(window);
    EXPECT_EQ(CConfig::GetInt32("SpectrumSize", 0), 512);
    // The default of -1 makes a missing key fail, since 0 is the expected stored value.
    EXPECT_EQ(CConfig::GetInt32("SpectrumOverlap", -1), 0);
    EXPECT_EQ(CConfig::GetInt32("SpectrumYAxis", 0), 1);
}

} // namespace
