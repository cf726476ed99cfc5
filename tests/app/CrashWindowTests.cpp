/*
 * Tests the crash dialog under a headless Qt application. Each test builds a CCrashReporter from
 * ReadSelfCrashRecord, may write a dump into a temporary folder, then constructs a CCrashWindow
 * for a report URL and checks its size, buttons, status and Closed signal. The single QApplication
 * is created once per suite, before any window exists, and is destroyed after the last test.
 * Prepare fills the fixture's reporter, and WaitFor runs the event loop so an upload to the
 * loopback server can complete while the test waits.
 */
#include "app/crash/SelfCrashRecord.h"
#include "crash/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "ui/core/CrashWindowModel.h"
#include "ui/dialogs/CrashWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CrashWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Offscreen is only a default, so a platform already chosen in the environment still wins;
        // without any platform, QApplication could not start on a machine with no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of this function.
        static int argc = 1;
        static char name[] = "crash_window_tests";
        static char* argv[] = {name, nullptr};
        s_application = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { s_application.reset(); }

    // A reporter holding a dump of this process and a record with the given crash.
    void Prepare(bool recoverable, const char16_t* path, const char16_t* decoder, bool addsToSkipList) {
        CrashContext crash;
        // A non-empty path selects kFile, otherwise a non-empty decoder selects kDecoderOnly,
        // otherwise the state is 0; the retry test passes both and so gets kFile.
        crash.state = path[0] != 0 ? CrashContext::kFile : (decoder[0] != 0 ? CrashContext::kDecoderOnly : 0);
        // std::u16string::copy writes at most kPathChars - 1 units and adds no terminator of its
        // own, so the last unit of the array is never written here.
        std::u16string(path).copy(crash.path, CrashContext::kPathChars - 1);
        std::u16string(decoder).copy(crash.decoder, CrashContext::kDecoderChars - 1);
        // A failing ASSERT here returns only from Prepare, not from the calling test.
        ASSERT_EQ(ReadSelfCrashRecord(m_reporter, m_context, recoverable, &crash,
                                      addsToSkipList ? crashrec::kFlagAddsToSkipList : 0),
                  0);
        ASSERT_EQ(m_reporter.WriteCrashDump(m_folder.Path()), S_OK);
    }

    // Polls done, handling events for up to 20 ms at a time, until it holds or 20 seconds pass;
    // the final call decides, so a condition met in the last slice still counts.
    static bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }

    static std::unique_ptr<QApplication> s_application;
    TempFolder m_folder;
    CCrashReporter m_reporter;
    ucontext_t m_context;
};

std::unique_ptr<QApplication> CrashWindowTest::s_application;

// Checks the layout for three crash kinds on a 500-wide window: both buttons are 120x24 and sit 31
// pixels above the bottom, Send at x 7 and the second button at 500 - 127 = 373, so the 220-high
// recoverable window puts both at y 189.
TEST_F(CrashWindowTest, ThreeHeightsAndTheSecondButton) {
    struct Case {
        bool recoverable;
        const char16_t* decoder;
        int height;
        const char* button;
    };
    for (const Case& c : {Case{false, u"", 170, "Close"}, Case{true, u"", 220, "Continue"},
                          Case{true, u"Test decoder (synthesised)", 250, "Continue"}}) {
        CCrashReporter reporter;
        ucontext_t context;
        CrashContext crash;
        crash.state = CrashContext::kDecoderOnly;
        std::u16string(c.decoder).copy(crash.decoder, CrashContext::kDecoderChars - 1);
        ASSERT_EQ(ReadSelfCrashRecord(reporter, context, c.recoverable, &crash, 0), 0);
        reporter.SetStatus(S_OK);
        CCrashWindow window(reporter, "https://example.org/");
        EXPECT_EQ(window.height(), c.height);
        EXPECT_EQ(window.width(), 500);
        EXPECT_EQ(window.GetSecondButton()->text().toStdString(), c.button);
        EXPECT_EQ(window.GetSendButton()->geometry(), QRect(7, c.height - 31, 120, 24));
        EXPECT_EQ(window.GetSecondButton()->geometry(), QRect(500 - 127, c.height - 31, 120, 24));
        EXPECT_EQ(window.IsTimerRunning(), c.recoverable) << "only a recoverable crash closes by itself";
        EXPECT_EQ(window.windowTitle().toStdString(), "Kestrovane crashed...");
    }
}

TEST_F(CrashWindowTest, ServerErrorAllowsARetryAndSuccessCloses) {
    Prepare(true, u"/music/Bad \u00fc file.mp3", u"Test decoder (synthesised)", true);
    LoopbackHttpServer server;
    server.SetStatus(500);
    CCrashWindow window(m_reporter, server.BaseAddress());
    int closed = 0;
    QObject::connect(&window, &CCrashWindow::Closed, [&closed] { ++closed; });
    window.show();
    ASSERT_TRUE(window.GetSendButton()->isEnabled());

    window.GetSendButton()->click();
    // These checks run before any event is processed, so the sending state is entered during
    // click() itself.
    EXPECT_FALSE(window.IsTimerRunning()) << "sending stops the automatic close";
    EXPECT_FALSE(window.GetSendButton()->isEnabled());
    EXPECT_EQ(window.GetStatus(), S_CRASH_SENDING);
    ASSERT_TRUE(WaitFor([&] { return window.GetStatus() != S_CRASH_SENDING; }));
    EXPECT_EQ(window.GetStatus(), E_CRASH_SERVER);
    EXPECT_EQ(crashwindow::StatusText(window.GetStatus()), "Internal server error");
    EXPECT_TRUE(window.GetSendButton()->isEnabled()) << "a server error lets the user send again";
    EXPECT_EQ(closed, 0);

    // With the server now answering 200, the second send succeeds, the window emits Closed, and
    // the server has seen both requests.
    server.SetStatus(200);
    window.GetSendButton()->click();
    ASSERT_TRUE(WaitFor([&] { return closed > 0; }));
    EXPECT_EQ(window.GetStatus(), S_OK);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// ReadSelfCrashRecord with no crash context and the extra argument 8 gives a reporter whose dump
// write returns E_FAIL, and the window then keeps Send disabled.
TEST_F(CrashWindowTest, AFailedDumpCannotBeSent) {
    CCrashReporter reporter;
    ucontext_t context;
    ASSERT_EQ(ReadSelfCrashRecord(reporter, context, false, nullptr, 0, 8), 0);
    ASSERT_EQ(reporter.WriteCrashDump(m_folder.Path()), E_FAIL);
    CCrashWindow window(reporter, "https://example.org/");
    EXPECT_FALSE(window.GetSendButton()->isEnabled());
}

} // namespace
