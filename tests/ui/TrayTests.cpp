// The tray icon on a real X display with a tray host: minimising hides the window behind the icon, and a
// click on the icon brings it back. Runs its own Xvfb and trayer.
#include "app/Config.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "platform/Text.h"
#include "tests/support/TempFolder.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"

#include <QApplication>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QtTest/QTest>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A child process, ended with SIGTERM and reaped when the object goes.
class Child {
public:
    Child() = default;
    explicit Child(std::vector<std::string> arguments, const posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(), environ) != 0) {
            m_pid = 0;
        }
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(Child&& other) noexcept : m_pid(other.m_pid) { other.m_pid = 0; }
    Child& operator=(Child&& other) noexcept {
        std::swap(m_pid, other.m_pid);
        return *this;
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

bool OnPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("trayer")) {
            GTEST_SKIP() << "Xvfb and trayer are needed (scripts/setup.sh installs them)";
        }
        // Xvfb writes the display number it took to the pipe.
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        m_xvfb = Child({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp"},
                       &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        ASSERT_TRUE(m_xvfb.Started());
        // The number and a line end, possibly in several writes.
        std::string number;
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(pipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        const std::string display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_trayer = Child({"trayer", "--edge", "top", "--align", "right", "--width", "10", "--height", "32"});
        ASSERT_TRUE(m_trayer.Started());

        ASSERT_FALSE(m_folder.Path().empty());
        std::filesystem::create_directories(m_folder.Path() + "/Locale");
        ASSERT_EQ(CConfig::InitPortableAt(kes::Utf8ToUtf16(m_folder.Path())), S_OK);
        ASSERT_EQ(CTranslator::InitAt(m_folder.Path() + "/Locale"), S_OK);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000))
            << "the tray host did not come up";
    }
    void TearDown() override {
        m_application.reset();
        CTranslator::ResetForTesting();
        CConfig::ResetForTesting();
    }

    TempFolder m_folder;
    Child m_xvfb;
    Child m_trayer;
    int m_argc = 1;
    char m_name[16] = "kes-tray-tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// The icon's own window, embedded in the tray host.
QWindow* TrayIconWindow(const QMainWindow& frame) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window != frame.windowHandle() && window->isVisible() && window->width() <= 64 &&
            window->height() <= 64) {
            return window;
        }
    }
    return nullptr;
}

TEST_F(TrayTest, MinimisedToTheTrayAndBackByAClick) {
    for (const auto& [key, value] :
         {std::pair{"ShowWelcome", 1}, {"CheckUpdate", 0}, {"MinimizeToTray", 1}}) {
        CConfig::SetInt32(key, value);
    }
    CPostRegistry registry;
    EngineSetup setup;
    setup.poster = &registry;
    CEngine engine(setup);
    ASSERT_EQ(engine.Init(), S_OK);
    CMainFrame frame(registry, engine, FrameServices{{}, {}, 1});
    ASSERT_TRUE(OpenMainFrame(frame, kShowNormal));
    QMainWindow& window = *frame.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

    window.showMinimized();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frame.TrayIcon() != nullptr && frame.TrayIcon()->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000))
        << "the icon stands in for the window";
    QWindow* icon = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = TrayIconWindow(window)) != nullptr; }, 10000))
        << "the icon is shown by the tray host";
    EXPECT_EQ(frame.TrayIcon()->toolTip(), QStringLiteral("Kestrovane"));

    QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(icon->width() / 2, icon->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible() && !window.isMinimized(); }, 10000));
    EXPECT_FALSE(frame.TrayIcon()->isVisible()) << "the icon goes when the window is back";

    frame.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Window() == nullptr; }, 10000));
}

} // namespace
