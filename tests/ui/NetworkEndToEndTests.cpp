// The peer network end to end on a real X display: the bootstrap stand-in, the program itself in a process
// of its own (B) holding two tunes, and a main frame in this process (A) with the real node, engine and
// decoder add-on. A joins from its network tab, asks the network about its own copy of one tune from the
// folders tab, and the answer that B found shows in A's network tab.
#include "app/Config.h"
#include "app/SettingsStore.h"
#include "app/StoreSettings.h"
#include "platform/Text.h"
#include "tests/net/support/RegisteredIdentity.h"
#include "tests/net/support/StandInServer.h"
#include "tests/net/support/TestTune.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogReader.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/FoldersView.h"
#include "ui/NetworkView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FrameNetNode.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

// The FFmpeg libraries keep allocations from their initialisers for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

namespace standin = kes::standin;

namespace {

// The program's per-user settings for a home folder, as the program's own store keeps them.
bool WriteProgramSettings(const std::string& home,
                          const std::vector<std::pair<const char*, std::string>>& texts,
                          const std::vector<std::pair<const char*, int32_t>>& numbers) {
    const std::string path = home + "/.config/Brennolt/Kestrovane.reg";
    if (CSettingsStore(path).Open() != 0) {
        return false;
    }
    CStoreSettings store(path);
    for (const auto& [name, value] : texts) {
        if (Failed(store.SetString(name, kes::Utf8ToUtf16(value)))) {
            return false;
        }
    }
    for (const auto& [name, value] : numbers) {
        if (Failed(store.SetInt32(name, value))) {
            return false;
        }
    }
    return true;
}

// A frame test on a virtual display of its own, with the FFmpeg decoder add-on in place of the test decoder.
class NetworkEndToEndTest : public FrameTest {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !CanMakeTestTunes()) {
            GTEST_SKIP() << "Xvfb and ffmpeg are needed (scripts/setup.sh installs them)";
        }
        m_xvfb = std::make_unique<XvfbDisplay>();
        ASSERT_FALSE(m_xvfb->Display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setQuitOnLastWindowClosed(false);
        FrameTest::SetUp();
        UseDecoder(KES_DECODER_FILE);
    }
    void TearDown() override {
        if (m_application) {
            FrameTest::TearDown();
        }
        m_application.reset();
    }

    std::unique_ptr<XvfbDisplay> m_xvfb;
    int m_argc = 1;
    char m_name[16] = "kes-net-e2e";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

TEST_F(NetworkEndToEndTest, ASongThatTheOtherProgramHoldsIsNamedInTheNetworkTab) {
    // B holds two tunes; A has a copy of one of them under a name that says nothing.
    const std::string music = m_dir + "/b-music";
    std::filesystem::create_directories(music);
    ASSERT_TRUE(MakeTestTune(1, music + "/amber.flac", "Amber Road"));
    ASSERT_TRUE(MakeTestTune(2, music + "/glass.flac", "Glass Garden"));
    const std::string mine = m_dir + "/a-music";
    std::filesystem::create_directories(mine);
    const std::string query = mine + "/track01.flac";
    std::filesystem::copy_file(music + "/amber.flac", query);

    standin::CStandInServer server;
    ASSERT_TRUE(server.Start());
    const std::string servers = "127.0.0.1:" + std::to_string(server.Port());
    const uint16_t portB = standin::FreeLoopbackPort();
    uint16_t portA = standin::FreeLoopbackPort();
    while (portA == portB) {
        portA = standin::FreeLoopbackPort();
    }

    // Program B in a home of its own: a compare scan has filled its cache with the tunes, it joined the
    // network before, and its settings name the servers and its open port.
    const std::string home = m_dir + "/b-home";
    const std::string data = home + "/.local/share/Kestrovane";
    ChildProcess scan({KES_SCAN_PROGRAM, "--methods", "5", "--data", data, music},
                      ChildOptions::WritingTo(m_dir + "/scan.out"));
    ASSERT_EQ(0, scan.Wait(std::chrono::minutes(2))) << ReadChildOutput(m_dir + "/scan.out");
    ASSERT_TRUE(RegisterIdentityAt(data, server, portB)) << ReadLogs(data);
    ASSERT_TRUE(WriteProgramSettings(home, {{"NetServers", servers}, {"NetServerKey", server.ServerKeyHex()}},
                                     {{"NetOpenTcpPort", 1},
                                      {"NetTcpPort", portB},
                                      {"NetAutologin", 1},
                                      {"ShowWelcome", 1},
                                      {"CheckUpdate", 0}}));
    ChildOptions options = ChildOptions::WritingTo(m_dir + "/b.out");
    options.environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                           "XDG_DATA_HOME=" + home + "/.local/share", "DISPLAY=" + m_xvfb->Display(),
                           "QT_QPA_PLATFORM=xcb"};
    ChildProcess programB({KES_PROGRAM_PATH}, options);
    ASSERT_TRUE(programB.Started());
    // The registration above, then B's own login at its start.
    ASSERT_TRUE(server.WaitForEvent("success 1000 reachable", 60000, 2))
        << ReadChildOutput(m_dir + "/b.out") << ReadLogs(data);

    // Program A: the frame with the real node over its engine, on its own settings.
    ASSERT_EQ(S_OK, CConfig::InitPortableAt(kes::Utf8ToUtf16(m_dir)));
    CConfig::SetString("NetServers", kes::Utf8ToUtf16(servers));
    CConfig::SetString("NetServerKey", kes::Utf8ToUtf16(server.ServerKeyHex()));
    CConfig::SetInt32("NetOpenTcpPort", 1);
    CConfig::SetInt32("NetTcpPort", portA);
    auto a = Open(2, {}, [](CEngine& engine) { return std::make_unique<CFrameNetNode>(&engine.Pool()); });
    ASSERT_TRUE(a->created);
    QMainWindow& window = *a->frame->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

    // Opening the network tab without an identity asks to join (the fake dialog agrees); A registers.
    auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(a->dialogs->opened, std::vector<std::string>{"Join"});
    ASSERT_TRUE(Wait([&] { return a->frame->Action(cmd::kNetworkStop)->isEnabled(); })) << ReadLogs(m_dir);
    ASSERT_TRUE(server.WaitForEvent("success 1001 reachable", 10000));

    // In the folders tab the user selects the file and asks the network about it.
    tabs->setCurrentIndex(0);
    CFoldersView& folders = *a->frame->FoldersView();
    folders.FillListView(kes::Utf8ToUtf16(mine));
    QTreeWidget& files = folders.FileList();
    ASSERT_EQ(files.topLevelItemCount(), 1);
    files.topLevelItem(0)->setSelected(true);
    bool offered = false;
    for (const MenuItem& item : folders.FileListPopup().items) {
        offered = offered || (item.id == cmd::kNetFind && item.enabled.value_or(true));
    }
    EXPECT_TRUE(offered) << "the search is offered while the node works";
    folders.OnFileCommand(cmd::kNetFind);

    // B's answer reaches A's network tab: the file, the tune's tags and one vote.
    tabs->setCurrentIndex(3);
    const QAbstractItemModel& list = *a->frame->NetworkView()->List()->model();
    const auto cell = [&](int column) { return list.index(0, column).data().toString(); };
    ASSERT_TRUE(Wait([&] { return list.rowCount() == 1 && cell(5) == QStringLiteral("1 (1)"); }))
        << ReadLogs(m_dir) << ReadLogs(data);
    EXPECT_EQ(cell(1), QString::fromStdString(query));
    EXPECT_EQ(cell(2), QStringLiteral("Synth Player"));
    EXPECT_EQ(cell(3), QStringLiteral("Amber Road"));
    EXPECT_EQ(cell(4), QStringLiteral("Generated"));

    CloseAndWait(*a);
    a.reset();
    // B ends as at the end of a session, normally (exit code 0).
    EXPECT_EQ(0, programB.Stop(SIGTERM, std::chrono::seconds(20))) << ReadLogs(data);
    server.Stop();
}

} // namespace
