// The main frame's answers to the network, the update check, the options, the views and the language
// switch, with the network node and the dialogs faked; and the wait dialog over a state job.
#include "app/Config.h"
#include "app/Translator.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "platform/AppMessages.h"
#include "platform/Files.h"
#include "tests/support/LogReader.h"
#include "tests/ui/FrameTestSupport.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FrameNetNode.h"
#include "ui/dialogs/WaitDlg.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <thread>

namespace {

using FrameMessageTest = FrameTest;

// Returns the list with every entry equal to `call` removed, since std::erase drops all matches
// and not just the first; the tests use it to compare the node's calls while ignoring "Init".
std::vector<std::string> Without(std::vector<std::string> calls, const char* call) {
    std::erase(calls, std::string(call));
    return calls;
}

TEST_F(FrameMessageTest, WelcomePageOpensAfterTheRestoreUnlessTurnedOff) {
    struct Case {
        int32_t showWelcome;
        bool opens;
    };
    // A ShowWelcome of 1 keeps the welcome page shut, while 0 and 2 both open it, so the test
    // checks that only the value 1 suppresses it.
    for (const Case& c : {Case{0, true}, Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.showWelcome);
        CConfig::SetInt32("ShowWelcome", c.showWelcome);
        auto opened = Open();
        ASSERT_TRUE(opened->created);
        if (c.opens) {
            // The welcome page comes from a posted command that follows the restore, so it is
            // polled for rather than expected as soon as Open returns.
            EXPECT_TRUE(Wait([&] { return !opened->dialogs->opened.empty(); }));
        } else {
            // Nothing to wait for when it stays shut: give the posted command its chance to arrive.
            QTest::qWait(100);
        }
        EXPECT_EQ(opened->dialogs->opened,
                  c.opens ? std::vector<std::string>{"Welcome"} : std::vector<std::string>{});
        // The fake dialogs record whether the welcome page opened while a modal was up; it must
        // wait until the wait dialog over the restore has closed.
        EXPECT_FALSE(opened->dialogs->welcomeOverModal) << "never over the wait dialog";
        CloseAndWait(*opened);
    }
}

// An update check whose thread posts its result once the test lets it; the frame must wait for it when
// it closes.
class GatedCheck final : public IUpdateCheck {
public:
    // The thread is started in the initializer list, which is safe only because m_release is
    // declared before m_thread and so is already false when the thread first reads it. The result
    // is sent as the message's first parameter.
    GatedCheck(IMessagePoster& poster, PostTarget target, intptr_t result, std::atomic<bool>& joined)
        : m_joined(joined), m_thread([this, &poster, target, result] {
              while (!m_release.load()) {
                  std::this_thread::yield();
              }
              poster.Post(target, WM_UPDATECHECKED, static_cast<uintptr_t>(result), 0);
          }) {}
    // Setting the flag first lets a check that was never released still post and finish, so join
    // cannot hang. m_joined turns true only after the thread has ended, which is what the tests
    // read.
    ~GatedCheck() override {
        m_release = true;
        m_thread.join();
        m_joined = true;
    }
    void Release() { m_release = true; }

private:
    // Refers to a flag owned by the test; it has to outlive the frame, because the frame destroys
    // the check when it closes.
    std::atomic<bool>& m_joined;
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

TEST_F(FrameMessageTest, AutomaticUpdateCheckOncePerDayAndItsResult) {
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    struct Case {
        const char* name;
        int32_t lastUpdate;
        intptr_t result;
        std::vector<std::string> opened;
        bool lastUpdateSet;
    };
    // With LastUpdate at 0, result 3 opens "Check first" and stores a new LastUpdate. The year-old
    // and day-old checks open "Check", with result 1 adding "Update known", and leave LastUpdate
    // as it was. A check one second old never starts, so no dialog opens.
    const Case cases[] = {
        {"first check ever, up to date", 0, 3, {"Check first"}, true},
        {"a year ago, newer version", now - 366 * 86400, 1, {"Check", "Update known"}, false},
        {"yesterday, no connection", now - 86400, 2, {"Check"}, false},
        {"earlier today", now - 1, 3, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfig::SetInt32("CheckUpdate", 1);
        CConfig::SetInt32("LastUpdate", c.lastUpdate);
        std::atomic<bool> joined{false};
        GatedCheck* check = nullptr;
        // The setup hook installs a factory for the frame's update check and keeps a raw pointer
        // to it, so the gate is opened only after creation and the result reaches a frame that
        // already exists.
        auto opened = Open(1, [&](FakeNetwork&, FakeDialogs& dialogs) {
            dialogs.startCheck = [&](IMessagePoster& poster, PostTarget target, bool) {
                auto made = std::make_unique<GatedCheck>(poster, target, c.result, joined);
                check = made.get();
                return made;
            };
        });
        ASSERT_TRUE(opened->created);
        // check stays null when the frame decided not to check, as in the "earlier today" case.
        if (check != nullptr) {
            check->Release();
        }
        EXPECT_TRUE(Wait([&] {
            return opened->dialogs->opened == c.opened &&
                   (CConfig::GetInt32("LastUpdate", 0) != c.lastUpdate) == c.lastUpdateSet;
        }));
        CloseAndWait(*opened);
        // The flag must match exactly: it is set when a check existed and is joined, and stays
        // false when none was made.
        EXPECT_EQ(joined.load(), check != nullptr) << "the check's thread is joined when the frame closes";
    }
}

// The gate is never opened here, so the check is still running at close. The destructor releases
// it, and its WM_UPDATECHECKED with result 1 is posted after the frame is gone; if it were handled
// it would add "Update known".
TEST_F(FrameMessageTest, UpdateCheckStillRunningAtCloseIsJoinedAndItsResultDropped) {
    CConfig::SetInt32("CheckUpdate", 1);
    CConfig::SetInt32("LastUpdate", 0);
    std::atomic<bool> joined{false};
    auto opened = Open(1, [&](FakeNetwork&, FakeDialogs& dialogs) {
        dialogs.startCheck = [&](IMessagePoster& poster, PostTarget target, bool) {
            return std::make_unique<GatedCheck>(poster, target, 1, joined);
        };
    });
    ASSERT_TRUE(opened->created);
    CloseAndWait(*opened);
    EXPECT_TRUE(joined.load());
    // This gives a result posted late a chance to arrive before the dialog list is checked.
    QTest::qWait(20);
    EXPECT_EQ(opened->dialogs->opened, std::vector<std::string>{"Check first"})
        << "no dialog after the close";
}

TEST_F(FrameMessageTest, OptionsRestartTheNetworkOnlyWhenItsStoredSettingsChanged) {
    struct Case {
        const char* name;
        bool ok;
        void (*change)();
        NetState state;
        bool autoLogin;
        std::vector<std::string> calls;
    };
    // Judging by the expected strings, a Start reads "Start <port> <proxy> <proxyPort>". The port
    // is 0 unless NetOpenTcpPort is set, and the proxy is "-" when none is used. Login follows
    // when the node was working or automatic login is on. A cancelled dialog restarts nothing even
    // though it changed a network key. Changing CheckUpdate is not a network setting.
    const Case cases[] = {
        {"cancelled", false, [] { CConfig::SetInt32("NetProxyPort", 8080); }, NetState::Working, false, {}},
        {"nothing changed", true, [] { CConfig::SetInt32("CheckUpdate", 0); }, NetState::Working, false, {}},
        {"proxy port while working",
         true,
         [] { CConfig::SetInt32("NetProxyPort", 8080); },
         NetState::Working,
         false,
         {"Start 0 - 8080", "Login"}},
        {"open port while stopped, no automatic login",
         true,
         [] {
             CConfig::SetInt32("NetOpenTcpPort", 1);
             CConfig::SetInt32("NetTcpPort", 9700);
         },
         NetState::Stopped,
         false,
         {"Start 9700 - 3128"}},
        {"proxy while stopped, automatic login",
         true,
         [] {
             CConfig::SetInt32("NetUseProxy", 1);
             CConfig::SetString("NetProxy", u"proxy.lan");
         },
         NetState::Stopped,
         true,
         {"Start 0 proxy.lan 3128", "Login"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same network keys: proxy port 3128, TCP port 9699 (ignored
        // while NetOpenTcpPort is 0), and the rest 0. Both comparisons compare contents, not
        // pointers.
        for (const char* key : {"NetProxyPort", "NetOpenTcpPort", "NetTcpPort", "NetUseProxy"}) {
            CConfig::SetInt32(key, std::string(key) == "NetProxyPort" ? 3128
                                   : key == std::string("NetTcpPort") ? 9699
                                                                      : 0);
        }
        CConfig::SetString("NetProxy", u"");
        CConfig::SetInt32("NetAutologin", c.autoLogin ? 1 : 0);
        auto opened = Open(1, [&](FakeNetwork& network, FakeDialogs& dialogs) {
            network.identity = true;
            network.state = c.state;
            dialogs.optionsOk = c.ok;
            dialogs.onOptions = c.change;
        });
        ASSERT_TRUE(opened->created);
        // The calls made at creation are dropped, so only what the options command caused is
        // compared.
        opened->network->calls.clear();
        opened->frame->OnCommand(cmd::kOptions);
        EXPECT_EQ(opened->network->calls, c.calls);
        CloseAndWait(*opened);
    }
}

TEST_F(FrameMessageTest, OwnLoginIsResentAfterATransientFailure) {
    CConfig::SetInt32("NetAutologin", 1);
    auto opened = Open(1, [](FakeNetwork& network, FakeDialogs&) { network.identity = true; });
    ASSERT_TRUE(opened->created);
    FakeNetwork& network = *opened->network;
    EXPECT_EQ(Without(network.calls, "Init"), (std::vector<std::string>{"Start 0 - 3128", "Login"}))
        << "automatic login at creation";
    // The test treats the fake's nextId as the id of the frame's own login request, so id + 7
    // names some other request.
    const uint32_t id = network.nextId;
    auto* timer = opened->frame->Window()->findChild<QTimer*>(QStringLiteral("RetryTimer"));
    ASSERT_NE(timer, nullptr);

    // Another request's failure changes nothing; this one's starts the timer.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETREQUESTRESULT, id + 7, 2);
    EXPECT_FALSE(timer->isActive());
    // Result 2 for the frame's own login is treated as transient and arms the retry timer at 5000
    // ms.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETREQUESTRESULT, id, 2);
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    // Fired early rather than waited for.
    network.calls.clear();
    // Restarting with a zero interval fires the timer on the next event-loop pass; afterwards it
    // is inactive, so the retry fires once and does not repeat.
    timer->start(0);
    ASSERT_TRUE(Wait([&] { return !network.calls.empty(); }));
    EXPECT_EQ(network.calls, std::vector<std::string>{"Login"});
    EXPECT_FALSE(timer->isActive());

    // Once every server has failed, a failure gives up.
    network.serversFailed = true;
    // Once the fake reports that every server failed, result 4 leaves the timer off.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETREQUESTRESULT, network.nextId, 4);
    EXPECT_FALSE(timer->isActive());
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, ARefusedProtocolVersionWarnsTheUserAndIsNotRetried) {
    CConfig::SetInt32("NetAutologin", 1);
    auto opened = Open(1, [](FakeNetwork& network, FakeDialogs&) { network.identity = true; });
    ASSERT_TRUE(opened->created);
    auto* timer = opened->frame->Window()->findChild<QTimer*>(QStringLiteral("RetryTimer"));
    ASSERT_NE(timer, nullptr);
    opened->dialogs->opened.clear();

    // The node's notice, then the result of the login that the servers refused.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETPROTOCOL, 0, 0);
    // The protocol notice sent first is what makes result 5 open the "Protocol" dialog and skip
    // the retry.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETREQUESTRESULT, opened->network->nextId, 5);
    EXPECT_EQ(opened->dialogs->opened, std::vector<std::string>{"Protocol"});
    EXPECT_FALSE(timer->isActive()) << "a newer protocol is not waited out";
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, NetworkCommandsFollowTheNodeAndTheTabOffersToJoin) {
    auto opened = Open(1, [](FakeNetwork& network, FakeDialogs&) { network.state = NetState::Working; });
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    // WM_NETSTATE makes the frame read the node's state again, so the fake's state has to be set
    // before each send.
    opened->registry.Send(FrameTargetOf(*opened), WM_NETSTATE, 0, 0);
    EXPECT_FALSE(frame.Action(cmd::kNetworkStart)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kNetworkStop)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::kNetworkRelogin)->isEnabled());
    opened->network->state = NetState::Stopped;
    opened->registry.Send(FrameTargetOf(*opened), WM_NETSTATE, 0, 0);
    EXPECT_TRUE(frame.Action(cmd::kNetworkStart)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kNetworkStop)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kNetworkRelogin)->isEnabled());

    // The network tab while disconnected and without identity: the join dialog, then a registration.
    auto* tabs = frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"));
    opened->network->state = NetState::Disconnected;
    opened->network->calls.clear();
    // Index 3 is the network tab. Entering it while disconnected and without an identity opens
    // Join, and the accepted join starts the node and registers.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(opened->dialogs->opened.back(), "Join");
    EXPECT_EQ(opened->network->calls, (std::vector<std::string>{"Start 0 - 3128", "Register"}));
    // With an identity there is nothing to join.
    opened->network->identity = true;
    // The tab is left and entered again so that the change is seen a second time; with an
    // identity, Join is not offered again.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(std::count(opened->dialogs->opened.begin(), opened->dialogs->opened.end(), "Join"), 1);
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, TheTabOffersToJoinOnceASessionAndStartStaysOffered) {
    auto opened = Open(1, [](FakeNetwork&, FakeDialogs&) {});
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    opened->registry.Send(FrameTargetOf(*opened), WM_NETSTATE, 0, 0);
    auto* tabs = frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"));
    // Join is refused here, yet three visits still open it only once in this session.
    opened->dialogs->joinOk = false;
    for (int visit = 0; visit < 3; ++visit) {
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(3);
    }
    EXPECT_EQ(std::count(opened->dialogs->opened.begin(), opened->dialogs->opened.end(), "Join"), 1);
    // A disconnected node can be started; without an identity that is the way to join.
    EXPECT_TRUE(frame.Action(cmd::kNetworkStart)->isEnabled());
    // Start is the remaining way to join: without an identity it opens Join a second time, despite
    // the once-per-session limit on the tab.
    frame.OnCommand(cmd::kNetworkStart);
    EXPECT_EQ(std::count(opened->dialogs->opened.begin(), opened->dialogs->opened.end(), "Join"), 2);
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, AnalysisTabFindsInTheNetwork) {
    auto opened = Open(1, [](FakeNetwork& network, FakeDialogs&) {
        network.state = NetState::Working;
        network.standing.signedValid = true;
    });
    ASSERT_TRUE(opened->created);
    CAnalysisView& view = *opened->frame->AnalysisView();
    // The sink posts the result to the view; sending the posted events makes the row exist before
    // it is selected.
    view.Sink().AddResult(AnalysisResult{u"/music/song.mp3", {}});
    QCoreApplication::sendPostedEvents(&view);
    ASSERT_EQ(view.List()->model()->rowCount(), 1);
    view.SelectRows({0}, 0);
    bool offered = false;
    // The runner replaces the real menu and looks for an enabled "find in network" item; an item
    // with no enabled value counts as enabled. It returns 0, so no command is chosen from the
    // menu.
    view.SetPopupRunner([&offered](const Menu& menu, const QPoint&) -> uint32_t {
        for (const MenuItem& item : menu.items) {
            offered = offered || (item.id == cmd::kNetFind && item.enabled.value_or(true));
        }
        return 0;
    });
    view.ShowContextMenu(QPoint(10, 10));
    EXPECT_TRUE(offered);
    opened->network->calls.clear();
    // Ctrl+N searches the network for the selected row's path.
    QTest::keyClick(view.List(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(opened->network->calls, std::vector<std::string>{"Search /music/song.mp3"});
    CloseAndWait(*opened);
}

// "Find in network" on a file too short for a search, or on one that cannot be read, tells the user why
// no search went out: the worker that gave up reaches the frame through the node.
TEST_F(FrameMessageTest, ASearchThatCannotBeMadeIsTold) {
    CFrameNetNode* node = nullptr;
    // A real node over the engine's pool takes the place of the fake network; the frame owns it,
    // and the raw pointer is used only while the frame is open.
    auto opened = Open(1, {}, [&node](CEngine& engine) {
        auto made = std::make_unique<CFrameNetNode>(&engine.Pool());
        node = made.get();
        return made;
    });
    ASSERT_TRUE(opened->created);
    const std::u16string shortSong = kes::Utf8ToUtf16(Song("short.syn", "Short", "Band", 2000));
    const std::u16string gone = kes::Utf8ToUtf16(m_dir + "/music/gone.syn");
    ASSERT_EQ(node->QueueSearch(shortSong), S_OK);
    ASSERT_EQ(node->QueueSearch(gone), S_OK);
    // Each miss travels from the worker through the node to the frame, which passes it to the fake
    // dialogs. The flag is true for the file too short to search and false for the missing one.
    ASSERT_TRUE(Wait([&] { return opened->dialogs->searchMisses.size() == 2; }));
    EXPECT_EQ(opened->dialogs->searchMisses, (std::vector<SearchMiss>{{shortSong, true}, {gone, false}}));
    // Taking the misses empties the node's list, so finding nothing left shows that the frame has
    // already taken them.
    EXPECT_EQ(node->TakeSearchMisses(), std::vector<SearchMiss>{}) << "taken by the frame";
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, SpectrumNeedsAPath) {
    auto opened = Open();
    ASSERT_TRUE(opened->created);
    // A zero first parameter means no path: the handler returns 1 and logs the failure. The second
    // send passes the address of a local string, which has to live only as long as this
    // synchronous Send.
    EXPECT_EQ(opened->registry.Send(FrameTargetOf(*opened), WM_SHOWSPECTRUM, 0, 0), 1);
    const std::u16string path = u"/music/a.mp3";
    EXPECT_EQ(
        opened->registry.Send(FrameTargetOf(*opened), WM_SHOWSPECTRUM, reinterpret_cast<uintptr_t>(&path), 0),
        0);
    EXPECT_EQ(opened->dialogs->opened, std::vector<std::string>{"Spectrum"});
    EXPECT_NE(ReadLogs(m_dir).find("CMainFrame::OnSpectrum:1128 failed [1]"), std::string::npos);
    CloseAndWait(*opened);
}

TEST_F(FrameMessageTest, LanguageSwitchRetitlesMenusAndTabsAndIsKept) {
    // The language file starts with a byte-order mark and uses CRLF lines with three keys. It has
    // to exist before InitAt and Open so that the language menu lists it.
    ASSERT_EQ(kes::ReplaceFileAtomically(m_dir + "/Locale/Testish.lng",
                                         "\xEF\xBB\xBF[Testish]\r\nRESULTS = \"Resultate\"\r\nMENU_START = "
                                         "\"Anfangen\"\r\nSTATUS_CACHE = \"Speicher\"\r\n"),
              0);
    ASSERT_EQ(CTranslator::InitAt(m_dir + "/Locale"), S_OK);
    auto opened = Open();
    ASSERT_TRUE(opened->created);
    CMainFrame& frame = *opened->frame;
    const QAction* testish = nullptr;
    // Language entries are actions named "cmd" plus their id; the loop picks the one titled
    // Testish and runs its command.
    for (uint32_t id = cmd::kLanguageFirst; id <= cmd::kLanguageLast; ++id) {
        const QAction* item = frame.Window()->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
        if (item != nullptr && item->text() == QStringLiteral("Testish")) {
            testish = item;
            frame.OnCommand(id);
            break;
        }
    }
    ASSERT_NE(testish, nullptr);
    EXPECT_EQ(CConfig::GetString("Language", u""), u"Testish");
    const auto* tabs = frame.Window()->findChild<QTabWidget*>(QStringLiteral("ctlTabs"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Resultate"));
    // The folders tab has no Testish text, so it stays in English.
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Folders")) << "English where the language has no text";
    EXPECT_EQ(frame.Action(cmd::kStart)->text(), QStringLiteral("Anfangen"));
    // The cache pane is the translated word, a colon and the count, which is 0 before any scan.
    EXPECT_EQ(frame.Window()->findChild<QLabel*>(QStringLiteral("ctl203"))->text(),
              QStringLiteral("Speicher: 0"));
    CloseAndWait(*opened);
}

// A state job that the test finishes by hand.
class ManualJob final : public CStateJob {
public:
    // The base is given the static file because a static member exists before the base constructor
    // runs, while an ordinary member would not yet be constructed at that point.
    explicit ManualJob(IMessagePoster& poster) : CStateJob(m_file, StateParticipants{}, &poster) {}
    const char16_t* GetText() const override { return u"Saving the working state..."; }
    // Finish makes the job report that it is done; the tests use it to choose when that happens.
    void Finish() { SignalDone(); }

private:
    // Never opened: the job does no work.
    static inline CStateFile m_file;
};

TEST(WaitDlgTest, EndsWhenTheJobIsDoneOrTheUserCancels) {
    CPostRegistry registry;
    {
        // Done before the dialog stored its window: it ends as soon as it starts.
        ManualJob job(registry);
        // The job is finished before the dialog exists, so Run has to notice a job that is already
        // done instead of waiting for a signal that never comes.
        job.Finish();
        CWaitDlg dialog(job, registry, nullptr);
        EXPECT_EQ(dialog.Run(), CWaitDlg::kDone);
    }
    {
        ManualJob job(registry);
        CWaitDlg dialog(job, registry, nullptr);
        // The single shot fires once Run's loop is running, so the job ends while the dialog is
        // showing.
        QTimer::singleShot(0, [&job] { job.Finish(); });
        EXPECT_EQ(dialog.Run(), CWaitDlg::kDone);
        // The dialog's label shows the job's own text, and a job that finishes on its own is not
        // cancelled.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ctl1084"))->text(),
                  QStringLiteral("Saving the working state..."));
        EXPECT_FALSE(job.IsCancelled());
    }
    // Cancel, Escape and the window's close all ask the job to cancel (a save: to hurry the pool).
    const std::pair<const char*, void (*)(CWaitDlg&)> dismissals[] = {
        {"Cancel", [](CWaitDlg& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("ctl2"))->click(); }},
        {"Escape", [](CWaitDlg& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"Escape on the focused button",
         [](CWaitDlg& dialog) {
             QTest::keyClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl2")), Qt::Key_Escape);
         }},
        {"close", [](CWaitDlg& dialog) { dialog.close(); }},
    };
    // Each way of dismissing the dialog runs from inside Run's loop; every one must return
    // kCancelled and mark the job cancelled.
    for (const auto& [name, dismiss] : dismissals) {
        SCOPED_TRACE(name);
        ManualJob job(registry);
        CWaitDlg dialog(job, registry, nullptr);
        // The function pointer is copied into the lambda so it does not depend on the loop's
        // binding.
        QTimer::singleShot(0, [&dialog, dismiss = dismiss] { dismiss(dialog); });
        EXPECT_EQ(dialog.Run(), CWaitDlg::kCancelled);
        EXPECT_TRUE(job.IsCancelled());
    }
}

} // namespace
