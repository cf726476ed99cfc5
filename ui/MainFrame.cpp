#include "ui/MainFrame.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "app/StartupSteps.h"
#include "app/Translator.h"
#include "engine/Engine.h"
#include "platform/AppMessages.h"
#include "ui/FoldersView.h"
#include "ui/Images.h"
#include "ui/MainFrameWindow.h"
#include "ui/core/CommandIds.h"
#include "ui/core/Placement.h"
#include "ui/core/SaveProblemsText.h"
#include "ui/core/StateDamageText.h"
#include "ui/core/UpdateDay.h"
#include "ui/dialogs/WaitDlg.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <climits>
#include <ctime>
#include <optional>

namespace {

Edges EdgesOf(const QRect& rect) {
    return {rect.x(), rect.y(), int64_t{rect.x()} + rect.width(), int64_t{rect.y()} + rect.height()};
}

std::vector<ScreenAreas> Screens() {
    std::vector<ScreenAreas> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back({EdgesOf(screen->geometry()), EdgesOf(screen->availableGeometry())});
    }
    return screens;
}

int ClampedLength(int64_t length) {
    return static_cast<int>(std::min<int64_t>(length, QWIDGETSIZE_MAX));
}

// "Text..." when a step begins, "Text complete" when it is done.
void LogStep(const char* text) {
    LogText(text);
}

} // namespace

CMainFrame::CMainFrame(const FrameParts& parts)
    : m_registry(parts.registry), m_engine(&parts.engine), m_network(&parts.network),
      m_dialogs(&parts.dialogs), m_results(parts.results), m_analysis(parts.analysis), m_links(parts.links) {
    m_netCommands = std::make_unique<CNetCommands>(*m_network, static_cast<INetCommandHost&>(*this), m_net);
}

CMainFrame::~CMainFrame() {
    delete m_window.data();
    // The links are the program's: the ends that reach this frame go with it.
    m_links.Plug({});
}

HResult CMainFrame::LoadWindowSettings(QRect& rect, int& showCommand) {
    const std::u16string language = CConfig::GetString("Language", u"");
    if (language.empty() || Failed(CTranslator::SetLanguage(language))) {
        CTranslator::SetLanguage(u"English");
    }

    Edges edges{CConfig::GetInt32("WindowLeft", 0), CConfig::GetInt32("WindowTop", 0),
                CConfig::GetInt32("WindowRight", 0), CConfig::GetInt32("WindowBottom", 0)};
    showCommand = CConfig::GetInt32("WindowMaximized", 0) != 0 ? kShowMaximized : kShowNormal;
    const std::vector<ScreenAreas> screens = Screens();
    if (!PlacementUsable(edges, screens)) {
        return E_FAIL;
    }
    edges = FitPlacement(edges, screens);
    rect = QRect(static_cast<int>(edges.left), static_cast<int>(edges.top),
                 ClampedLength(edges.right - edges.left), ClampedLength(edges.bottom - edges.top));
    return S_OK;
}

bool CMainFrame::Create(const QRect* rect) {
    auto window = std::make_unique<CMainFrameWindow>(m_registry, *this);
    window->setWindowIcon(ProgramIcon());
    if (rect != nullptr) {
        window->setGeometry(*rect);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The default placement: position left to the window system, size a share of the desktop.
        window->resize(screen->availableGeometry().size() * 3 / 4);
    }
    m_window = window.get();
    if (OnCreate() == -1) {
        m_window = nullptr;
        return false;
    }
    // Closing the window deletes it.
    window.release(); // NOLINT(bugprone-unused-return-value)
    return true;
}

void CMainFrame::Show(int showCommand) {
    if (m_window.isNull()) {
        return;
    }
    if (showCommand == kShowMaximized) {
        m_window->showMaximized();
    } else {
        m_window->show();
    }
}

void CMainFrame::Close() {
    if (m_window.isNull()) {
        return;
    }
    // A dialog's modal loop may run below this call (the session can end while one is open): it ends
    // first, and the window closes once that loop has unwound, so no dialog outlives its parent.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != m_window && !m_inRestore) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        QTimer::singleShot(0, m_window, [this] { Close(); });
        return;
    }
    m_window->close();
}

void CMainFrame::EndSession() {
    m_sessionEnding = true;
    Close();
}

bool CMainFrame::ShowInFront() {
    // A copy that is closing says no: the asking copy then waits for its end and runs in its place.
    if (m_window.isNull() || m_destroyed || m_closeDeferred || m_sessionEnding) {
        return false;
    }
    if (m_tray != nullptr && m_tray->isVisible()) {
        RestoreFromTray(true);
        return true;
    }
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

QMainWindow* CMainFrame::Window() const {
    return m_window.data();
}

void CMainFrame::LoadSettings() {
    m_engine->Engine().LoadSettings();
    m_checkUpdate = CConfig::GetInt32("CheckUpdate", 1) != 0;
    m_net = ReadFrameNetSettings();
    m_minimizeToTray = CConfig::GetInt32("MinimizeToTray", 0) != 0;
}

int CMainFrame::OnCreate() {
    CMainFrameWindow& window = *m_window;

    LogStep("Net init...");
    if (Failed(m_network->Init())) {
        LogFailure("CMainFrame::OnCreate", 72, -1);
        return -1;
    }
    LogStep("Net init complete");

    LoadSettings();
    m_scanningMode = CConfig::GetInt32("ScanningMode", 1);
    m_retryTimer = new QTimer(&window);
    m_retryTimer->setObjectName(QStringLiteral("RetryTimer"));
    m_retryTimer->setSingleShot(true);
    QObject::connect(m_retryTimer, &QTimer::timeout, &window, [this] { m_netCommands->OnRetryTimer(); });

    LogStep("Menu creating...");
    CreateActions();
    if (Failed(CreateMenuBar())) {
        LogFailure("CMainFrame::OnCreate", 81, -1);
        return -1;
    }
    LogStep("Menu creating complete");

    LogStep("Toolbar creating...");
    CreateToolBar();
    LogStep("Toolbar creating complete");

    LogStep("Statusbar creating...");
    CreateStatusBar();
    LogStep("Statusbar creating complete");

    CreateTabs();
    LogStep("Adding tab pages complete");

    SetViewVisible(m_toolBar, cmd::kViewToolbar, CConfig::GetInt32("ShowToolbar", 1) != 0);
    SetViewVisible(m_statusBar, cmd::kViewStatusBar, CConfig::GetInt32("ShowStatusBar", 1) != 0);
    UpdateScanCommands();

    // The engine starts itself, in its one order; the frame reports the steps and a cache it cannot
    // open.
    CEngine& engine = m_engine->Engine();
    m_engine->SetNotifyTarget(&m_registry, window.Target());
    const EngineStartResult started = engine.Start([](const char* step) { LogStep(step); });
    if (Failed(started.cache)) {
        QMessageBox::critical(&window, QStringLiteral("Error"), QStringLiteral("Can't open cache file"));
    }
    UpdateStatus();
    m_foldersView->InitSplitters();
    if (Failed(started.threads)) {
        LogFailure("CMainFrame::OnCreate", 182, -2);
        return -2;
    }

    const int64_t lastUpdate = CConfig::GetInt32("LastUpdate", 0);
    LogStep("Begin checking update");
    if (m_checkUpdate && UpdateCheckDue(std::time(nullptr), lastUpdate)) {
        m_updateCheck = m_dialogs->StartUpdateCheck(m_registry, window.Target(), lastUpdate == 0);
    }

    LogStep("Mainframe initialized...");
    // Queued first, so it runs before any network state: the node may post as soon as it knows the frame.
    QTimer::singleShot(0, &window, [this] { OnStarted(); });
    m_network->SetNotifyTarget(&m_registry, window.Target());
    m_netCommands->OnCreated();

    m_registry.Post(window.Target(), WM_NETSTATE, 0, 0);
    // Opened once the working state is restored, so it never comes up over the wait dialog.
    m_welcomeDue = CConfig::GetInt32("ShowWelcome", 0) != 1;
    return 0;
}

void CMainFrame::OnStarted() {
    if (m_workingState.TakeRestore()) {
        RestoreWorkingState();
        if (m_destroyed) {
            return;
        }
    }
    if (m_welcomeDue) {
        m_welcomeDue = false;
        QTimer::singleShot(0, m_window, [this] { OnCommand(cmd::kWelcomePage); });
    }
    if (m_closeDeferred) {
        m_closeDeferred = false;
        QTimer::singleShot(0, m_window, [this] { Close(); });
    }
}

void CMainFrame::OnWorkerState() {
    UpdateScanCommands();
    // The end of a scan or an analysis writes the state at once, as the end of the program does: a
    // killed program or a power cut then keeps what was found.
    // Peer searches come and go through the pool too; they change nothing that is saved.
    const IWorkerPool& pool = m_engine->Engine().Pool();
    const int64_t queued = pool.GetScanItemsQueued();
    if (queued != m_scanItemsSaved && MaySaveInBackground()) {
        m_scanItemsSaved = queued;
        m_engine->SaveInBackground();
    }
    std::u16string decoder;
    if (!pool.HasGivenUp(&decoder)) {
        m_noDecoderTold = false;
        return;
    }
    if (m_noDecoderTold || m_window.isNull()) {
        return;
    }
    m_noDecoderTold = true;
    // Not modal: the pool may give up while the working state is restored or saved.
    MakeNoDecoderBox(m_window, decoder)->open();
}

void CMainFrame::OnFilesRemoved() {
    if (MaySaveInBackground()) {
        m_engine->SaveInBackground();
    }
}

bool CMainFrame::MaySaveInBackground() {
    return m_engine->Engine().Pool().GetBusyCount() == 0 && MayWriteState();
}

bool CMainFrame::MayWriteState() const {
    return !m_destroyed && !m_inRestore && m_workingState.ShouldSave();
}

QMessageBox* MakeNoDecoderBox(QWidget* parent, const std::u16string& decoder) {
    const QString text = decoder.empty()
                             ? QString::fromStdU16String(Translate(u"DECODERS_NONE_STARTED_UNNAMED"))
                             : QString::fromStdU16String(Translate(u"DECODERS_NONE_STARTED"))
                                   .arg(QString::fromStdU16String(decoder));
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrovane"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("NoDecoderBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

namespace {

QMessageBox* MakeWarningBox(QWidget* parent, const std::u16string& text, const QString& name) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrovane"),
                                QString::fromStdU16String(text), QMessageBox::Ok, parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

QMessageBox* MakeSaveProblemsBox(QWidget* parent, const std::u16string& text) {
    return MakeWarningBox(parent, text, QStringLiteral("SaveFailedBox"));
}

QMessageBox* MakeStateDamageBox(QWidget* parent, const std::u16string& text) {
    return MakeWarningBox(parent, text, QStringLiteral("StateDamagedBox"));
}

void CMainFrame::TellSaveProblems() {
    const std::u16string text = SaveProblemsText(m_engine->Engine().SaveProblems().TakeUntold(), false);
    if (!text.empty() && !m_window.isNull()) {
        // Not modal: saves fail while scans, restores and other dialogs go on.
        MakeSaveProblemsBox(m_window, text)->open();
    }
}

void CMainFrame::TellStateDamage() {
    const std::optional<StateDamage> damage = m_engine->Engine().LoadDamage().Take();
    if (damage && !m_window.isNull()) {
        // Not modal, as a failed save: the restored scan goes on meanwhile.
        MakeStateDamageBox(m_window, StateDamageText(*damage))->open();
    }
}

void CMainFrame::TellSaveProblemsAtExit() {
    const std::u16string text = SaveProblemsText(m_engine->Engine().SaveProblems().Current(), true);
    // The log holds the entries; the end of a session has nobody to answer a box.
    if (text.empty() || m_sessionEnding || m_window.isNull()) {
        return;
    }
    MakeSaveProblemsBox(m_window, text)->exec();
}

void CMainFrame::OnClose() {
    CMainFrameWindow& window = *m_window;
    if (!window.isMinimized()) {
        // What is shown, its far edges computed without overflow.
        const Edges normal = EdgesOf(window.normalGeometry());
        const auto saved = [](int64_t value) {
            return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        };
        CConfig::SetInt32("WindowMaximized", window.isMaximized() ? 1 : 0);
        CConfig::SetInt32("WindowLeft", saved(normal.left));
        CConfig::SetInt32("WindowRight", saved(normal.right));
        CConfig::SetInt32("WindowTop", saved(normal.top));
        CConfig::SetInt32("WindowBottom", saved(normal.bottom));
    }
    CConfig::SetInt32("ShowToolbar", m_toolBar != nullptr && !m_toolBar->isHidden() ? 1 : 0);
    CConfig::SetInt32("ShowStatusBar", m_statusBar != nullptr && !m_statusBar->isHidden() ? 1 : 0);
}

void CMainFrame::OnDestroy() {
    m_destroyed = true;
    if (m_retryTimer != nullptr) {
        m_retryTimer->stop();
    }
    if (m_idleTimer != nullptr) {
        m_idleTimer->stop();
    }
    m_network->RequestStop();
    m_engine->Engine().SaveLists();
    SaveWorkingState();
    TellSaveProblemsAtExit();
    // Its result can no longer reach a frame: wait for the check before the window goes.
    m_updateCheck.reset();
    if (m_tray != nullptr) {
        m_tray->hide();
    }
}

void CMainFrame::SaveWorkingState() {
    if (!m_workingState.ShouldSave()) {
        // Neither restored nor scanned in this run: the state of the previous run stays as it is.
        m_engine->WaitForBackgroundSave();
        m_engine->StopWithoutSaver();
        return;
    }
    std::unique_ptr<IStateJob> saver = m_engine->StartSave(&m_registry);
    if (!saver) {
        return;
    }
    CWaitDlg wait(*saver, m_registry, m_window);
    wait.Run();
    // Cancel only gave up on hung decoders: the save goes on to its end, which comes within moments.
    saver->Wait();
}

void CMainFrame::RestoreWorkingState() {
    if (std::unique_ptr<IStateJob> loader = m_engine->StartLoad(&m_registry)) {
        m_workingState.OnRestored();
        m_inRestore = true;
        CWaitDlg wait(*loader, m_registry, m_window);
        wait.Run();
        loader->Wait();
        m_inRestore = false;
        // A restored scan that already ended under the wait dialog is written now.
        OnWorkerState();
        TellStateDamage();
    }
    UpdateStatus();
}
