/*
 * Gives a CStandingNetwork subclass a working node's standing and a set of collected answers. From
 * it, it builds the network tab and the status, about, update, welcome, join and message dialogs,
 * handing each to `save`. Each failure picture takes a fresh sample and changes only the standing
 * fields that the tab's failure wording reads. The answers dialog has its own entry point because
 * it needs a real tagged file, which it loads before it can be shown.
 */
#include "ui/screens/NetScreens.h"

#include "ui/FrameDialogs.h"
#include "ui/NetworkView.h"
#include "ui/PostRegistry.h"
#include "ui/QtText.h"
#include "ui/dialogs/AboutDlg.h"
#include "ui/dialogs/NetAnswersDlg.h"
#include "ui/dialogs/NetJoinDlg.h"
#include "ui/dialogs/NetStatusDlg.h"
#include "ui/dialogs/UpdateDlg.h"
#include "ui/dialogs/WelcomeDlg.h"
#include "ui/screens/StandingNetwork.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <ctime>

namespace {

// A working node with a few searches answered.
class SampleNetwork final : public CStandingNetwork {
public:
    SampleNetwork() {
        // Fields the designated initializer leaves out take their default values, including
        // `failure`, which the failure pictures below set.
        standing = {.statistics = {.findsReceived = 31,
                                   .answersSent = 24,
                                   .findsSent = 4,
                                   .knownPeers = 57,
                                   .activePeers = 9,
                                   .rating = 2.4f},
                    .state = NetState::Working,
                    .hasIdentity = true,
                    .signedValid = true,
                    .selfKnown = true,
                    .userId = 104233,
                    .port = 9699,
                    .reachable = true};
        const char16_t* files[] = {u"/home/anna/Music/Unsorted/track01.mp3",
                                   u"/home/anna/Music/Unsorted/Live at the harbour (bootleg).ogg",
                                   u"/home/anna/Music/Downloads/untitled 3.flac",
                                   u"/home/anna/Music/Unsorted/track07.mp3"};
        // Ids start at 1, so the Add calls below refer to the files by order: id 1 is the first
        // path and id 4 the last.
        uint32_t id = 1;
        for (const char16_t* file : files) {
            collector.Register(id++, file);
        }
        // File 1 gets three identical answers and one variant, file 2 two identical answers, file
        // 3 none and file 4 one. The collector therefore holds repeats, a variant and a file with
        // no answer.
        for (int i = 0; i < 3; ++i) {
            collector.Add(1, u"Northern Lights", u"The Fjord Quartet", u"Winter Songs");
        }
        collector.Add(1, u"Northern Light", u"Fjord Quartet", u"Winter Songs (Remastered)");
        collector.Add(2, u"Harbour Blues", u"Mira Stone", u"Live Sessions");
        collector.Add(2, u"Harbour Blues", u"Mira Stone", u"Live Sessions");
        collector.Add(4, u"Slow River", u"Canopy", u"Green Hours");
    }
};

// Every window opens at the same place and lays out and paints before its picture is taken.
void Show(QWidget& window) {
    window.move(60, 60);
    window.show();
    QApplication::processEvents();
}

} // namespace

void RenderNetScreens(const std::function<void(QWidget&, const QString&)>& save) {
    SampleNetwork network;
    {
        CNetworkView view(network, nullptr);
        view.resize(1000, 320);
        view.Refresh();
        // Row 1 is made current so that the picture shows a selection.
        view.List()->setCurrentIndex(view.List()->model()->index(1, 0));
        Show(view);
        save(view, QStringLiteral("network-tab"));
        view.resize(640, 300);
        QApplication::processEvents();
        save(view, QStringLiteral("network-tab-narrow"));
        SampleNetwork fresh;
        // The standing is cleared to its defaults for the picture with no connection, while the
        // answers from the constructor stay.
        fresh.standing = {};
        CNetworkView empty(fresh, nullptr);
        empty.resize(1000, 200);
        Show(empty);
        save(empty, QStringLiteral("network-tab-disconnected"));
    }
    {
        // Each reason the node gives for not working, as the tab says it.
        const int64_t due = static_cast<int64_t>(std::time(nullptr)) + 240;
        const struct {
            const char* name;
            NetFailure failure;
            bool defaultServers;
            int64_t nextAttempt;
            uint32_t unsent;
        } failures[] = {
            {"network-tab-no-servers", NetFailure::ServersUnreachable, true, due, 0},
            {"network-tab-unreachable", NetFailure::ServersUnreachable, false, due, 0},
            {"network-tab-refused", NetFailure::ServersRefused, false, due, 0},
            // A network that answers every connection, at the built-in addresses.
            {"network-tab-refused-no-servers", NetFailure::ServersRefused, true, due, 0},
            {"network-tab-version", NetFailure::VersionRefused, false, 0, 0},
            {"network-tab-identity", NetFailure::IdentityRefused, false, 0, 0},
            {"network-tab-port-in-use", NetFailure::PortInUse, false, 0, 0},
            {"network-tab-no-peer", NetFailure::None, false, 0, 2},
        };
        for (const auto& f : failures) {
            SampleNetwork failing;
            // NetFailure::None is the only case kept working: the node runs, but the two unsent
            // searches have no peer to take them.
            failing.standing.state =
                f.failure == NetFailure::None ? NetState::Working : NetState::Disconnected;
            failing.standing.failure = f.failure;
            // Every case carries port 9699, so the port-in-use wording has a number to show.
            failing.standing.failedPort = 9699;
            failing.standing.defaultServers = f.defaultServers;
            failing.standing.nextAttempt = f.nextAttempt;
            failing.standing.unsentSearches = f.unsent;
            CNetworkView view(failing, nullptr);
            view.resize(1000, 260);
            view.Refresh();
            Show(view);
            save(view, QString::fromLatin1(f.name));
        }
        SampleNetwork failing;
        failing.standing.state = NetState::Disconnected;
        failing.standing.failure = NetFailure::ServersUnreachable;
        failing.standing.defaultServers = true;
        failing.standing.nextAttempt = due;
        // The status dialog takes the standing as returned by GetStanding, built from the same
        // fields as the failure rows above.
        CNetStatusDlg status(failing.GetStanding(), nullptr);
        Show(status);
        save(status, QStringLiteral("dialog-net-status-failed"));
    }
    {
        CAboutDlg about(nullptr);
        Show(about);
        save(about, QStringLiteral("dialog-about"));
    }
    CPostRegistry registry;
    for (const auto& [result, name] :
         {std::pair{1, "present"}, std::pair{2, "connection"}, std::pair{3, "no"}}) {
        // Each result is given both when the dialog is built and through OnResult; the name only
        // labels the picture.
        CUpdateDlg update(registry, result, nullptr);
        update.OnResult(result);
        Show(update);
        save(update, QStringLiteral("dialog-update-%1").arg(QLatin1String(name)));
    }
    {
        CWelcomeDlg welcome(nullptr);
        Show(welcome);
        save(welcome, QStringLiteral("dialog-welcome"));
    }
    {
        const std::unique_ptr<QMessageBox> box = MakeProtocolChangedBox(nullptr);
        Show(*box);
        save(*box, QStringLiteral("dialog-net-protocol-changed"));
    }
    {
        const std::unique_ptr<QMessageBox> box =
            MakeSearchMissBox(nullptr, {{u"/home/user/Music/Intro (12 s).mp3", true},
                                        {u"/home/user/Music/Jingle.ogg", true},
                                        {u"/home/user/Music/Damaged.flac", false}});
        Show(*box);
        save(*box, QStringLiteral("dialog-net-search-missed"));
    }
    {
        CNetStatusDlg status(network.GetStanding(), nullptr);
        Show(status);
        save(status, QStringLiteral("dialog-net-status"));
        // A copy of the working standing with only `reachable` cleared.
        NetStanding closed = network.GetStanding();
        closed.reachable = false;
        CNetStatusDlg closedStatus(closed, nullptr);
        Show(closedStatus);
        save(closedStatus, QStringLiteral("dialog-net-status-closed"));
    }
    {
        CNetJoinDlg join(nullptr);
        Show(join);
        save(join, QStringLiteral("dialog-net-join"));
    }
}

bool RenderAnswersDialog(const std::function<void(QWidget&, const QString&)>& save, const QString& file) {
    SampleNetwork network;
    std::vector<NetAnswer> answers;
    network.Collector().Fill(3, answers);
    CNetAnswersDlg answersDlg(FromQString(file), answers, nullptr);
    // Without the file's own tags the dialog never opens.
    if (!answersDlg.Load()) {
        std::fprintf(stderr, "cannot read the tags of %s\n", qPrintable(file));
        return false;
    }
    Show(answersDlg);
    save(answersDlg, QStringLiteral("dialog-net-answers"));
    return true;
}
