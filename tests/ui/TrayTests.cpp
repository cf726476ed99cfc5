// The tray icon on a real X display with a tray host: minimising hides the window behind the icon, and a
// click on the icon brings it back. Runs its own Xvfb and trayer.
#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"

#include <QApplication>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QtTest/QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh Xvfb display, a trayer process as tray host, a portable configuration in
// a temporary folder and its own QApplication, all built in SetUp before the test body runs.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body, so a machine without either program
        // reports the test as skipped, not failed.
        if (!OnPath("Xvfb") || !OnPath("trayer")) {
            GTEST_SKIP() << "Xvfb and trayer are needed (scripts/setup.sh installs them)";
        }
        // DISPLAY and QT_QPA_PLATFORM have to be set before the QApplication is built below,
        // because Qt reads them when it connects to a display.
        m_xvfb = std::make_unique<XvfbDisplay>();
        ASSERT_FALSE(m_xvfb->Display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // trayer sits as a small panel at the top right of the Xvfb screen, and the tray icon
        // embeds into it.
        m_trayer =
            ChildProcess({"trayer", "--edge", "top", "--align", "right", "--width", "10", "--height", "32"});
        ASSERT_TRUE(m_trayer.Started());

        ASSERT_FALSE(m_folder.Path().empty());
        // The translator is pointed at a Locale folder that exists but is empty.
        std::filesystem::create_directories(m_folder.Path() + "/Locale");
        // The configuration has to be open before the test body writes its settings with
        // CConfig::SetInt32.
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())), S_OK);
        ASSERT_EQ(CTranslator::InitAt(m_folder.Path() + "/Locale"), S_OK);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        // Without this, closing the last window would quit the application while the tray icon
        // stands in for it.
        QApplication::setQuitOnLastWindowClosed(false);
        // trayer can take a while to claim the tray, so the fixture waits up to 20 seconds before
        // any test uses the icon.
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            << "the tray host did not come up";
    }
    // The application goes first, then the translator and the configuration, in the reverse of
    // their order in SetUp.
    void TearDown() override {
        m_application.reset();
        CTranslator::ResetForTesting();
        CConfig::Close();
    }

    TempFolder m_folder;
    std::unique_ptr<XvfbDisplay> m_xvfb;
    ChildProcess m_trayer;
    // QApplication keeps references to argc and argv, so both are members that outlive it, and the
    // name is a writable array because argv needs char*.
    int m_argc = 1;
    char m_name[16] = "kes-tray-tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// The icon's own window, embedded in the tray host.
QWindow* TrayIconWindow(const QMainWindow& frame) {
    // The icon is taken to be the first visible window that is not the frame and is at most 64 by
    // 64 pixels; nullptr until the tray host has shown it.
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window != frame.windowHandle() && window->isVisible() && window->width() <= 64 &&
            window->height() <= 64) {
            return window;
        }
    }
    return nullptr;
}

TEST_F(TrayTest, MinimisedToTheTrayAndBackByAClick) {
    // The settings are written before the frame is built, so MinimizeToTray is already on when the
    // window is minimised.
    for (const auto& [key, value] :
         {std::pair{"ShowWelcome", 1}, {"CheckUpdate", 0}, {"MinimizeToTray", 1}}) {
        CConfig::SetInt32(key, value);
    }
    CPostRegistry registry;
    EngineSetup setup;
    setup.poster = &registry;
    CEngine engine(setup);
    ASSERT_EQ(engine.Init(), S_OK);
    CProgramParts parts(registry, engine);
    CMainFrame& frame = parts.Frame();
    ASSERT_TRUE(OpenMainFrame(frame, kShowNormal));
    QMainWindow& window = *frame.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

    // Minimising starts the tray path: the icon appears and the main window hides.
    window.showMinimized();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frame.TrayIcon() != nullptr && frame.TrayIcon()->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000))
        << "the icon stands in for the window";
    QWindow* icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = TrayIconWindow(window)) != nullptr; }, 10000))
        << "the icon is shown by the tray host";
    EXPECT_EQ(frame.TrayIcon()->toolTip(), QStringLiteral("Kestrovane"));

    // The click lands in the middle of the icon's own window, which is what the tray host passes
    // on to Qt.
    QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(icon->width() / 2, icon->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible() && !window.isMinimized(); }, 10000));
    EXPECT_FALSE(frame.TrayIcon()->isVisible()) << "the icon goes when the window is back";

    // Close does not take effect at once, so the test waits until the frame has dropped its
    // window.
    frame.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Window() == nullptr; }, 10000));
}

} // namespace
