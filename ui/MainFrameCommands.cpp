// The main frame's commands and the messages of the engine, the network and the views.
#include "app/Config.h"
#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/CommandActions.h"
#include "ui/FoldersView.h"
#include "ui/MainFrame.h"
#include "ui/MainFrameWindow.h"
#include "ui/NetworkView.h"
#include "ui/ProgressPane.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/dialogs/SiteLinks.h"
#include "ui/results/ResultsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <ctime>

// Dispatches the frame's menu, toolbar and tray commands, and the messages that the engine, the
// network and the views post to the main window. OnCommand sends a command id to a handler here or
// to a view. OnMessage does the same for posted messages, and both do nothing once m_destroyed is
// set. The scan commands go through OnStart, OnPause and OnStop: each tells m_workingState first,
// then drives m_engine, then sets the scan actions from the engine's activity through
// UpdateScanCommands. Options and language changes reload settings or texts in the frame and its
// views, and end with UpdateStatus.
void CMainFrame::OnCommand(uint32_t id) {
    if (m_destroyed) {
        return;
    }
    // The language ids form one range and are tested before the switch. Any id from kLanguageFirst
    // to kLanguageLast goes to OnLanguage, which takes the language name from that action's text.
    if (id >= cmd::kLanguageFirst && id <= cmd::kLanguageLast) {
        OnLanguage(id);
        return;
    }
    switch (id) {
    case cmd::kStart:
    case cmd::kStartCompare:
    case cmd::kStartAnalyze:
        OnStart(id);
        break;
    case cmd::kPause:
        OnPause();
        break;
    case cmd::kStop:
        OnStop();
        break;
    case cmd::kSavePlaylist:
        m_resultsView->SavePlaylist();
        break;
    case cmd::kRearrange:
    case cmd::kAutomark:
        // The results view gets the same id and tells rearranging from automarking itself.
        m_resultsView->OnCommand(id);
        break;
    case cmd::kOptions:
        OnOptions();
        break;
    case cmd::kCheckUpdates:
        m_dialogs->ShowUpdate(m_window, false);
        break;
    case cmd::kAbout:
        m_dialogs->ShowAbout(m_window);
        break;
    case cmd::kExit:
        // Close runs from the event loop after this command's handling has returned, not inside
        // it.
        QTimer::singleShot(0, m_window, [this] { Close(); });
        break;
    case cmd::kViewMediumIcons:
    case cmd::kViewSmallIcons:
    case cmd::kViewList:
    case cmd::kViewDetails:
        // The folders view may not exist; the view-mode id is passed on unchanged.
        if (m_foldersView != nullptr) {
            m_foldersView->SetViewMode(id);
        }
        break;
    case cmd::kViewToolbar:
        // Whether the bar is hidden now is passed as the wanted visibility, so each command flips
        // it: a hidden toolbar is shown and a shown one is hidden.
        SetViewVisible(m_toolBar, id, m_toolBar->isHidden());
        break;
    case cmd::kViewStatusBar:
        SetViewVisible(m_statusBar, id, m_statusBar->isHidden());
        break;
    case cmd::kNetworkStart:
        m_netCommands->OnStart();
        break;
    case cmd::kNetworkStop:
        m_netCommands->OnStop();
        break;
    case cmd::kNetworkRelogin:
        m_netCommands->OnRelogin();
        break;
    case cmd::kNetworkStatus:
        m_dialogs->ShowNetStatus(m_window, m_netCommands->Standing());
        break;
    case cmd::kWelcomePage:
        m_dialogs->ShowWelcome(m_window);
        break;
    case cmd::kFaq:
    case cmd::kArticles:
    case cmd::kTutorial:
        OnWebPage(id);
        break;
    case cmd::kRestore:
        RestoreFromTray(true);
        break;
    case cmd::kScanningCompare:
    case cmd::kScanningAnalyze:
        // Compare is stored as 1 and Analyze as 2. OnStart takes 1 as compare for the plain Start
        // command, so the choice also lasts across runs through "ScanningMode".
        m_scanningMode = id == cmd::kScanningCompare ? 1 : 2;
        CConfig::SetInt32("ScanningMode", m_scanningMode);
        break;
    default:
        break;
    }
}

void CMainFrame::OnStart(uint32_t id) {
    m_workingState.OnScanCommand();
    // For example, kStart with m_scanningMode 2 analyses, and kStartAnalyze always analyses
    // whatever the mode.
    const bool compare = id == cmd::kStartCompare || (id == cmd::kStart && m_scanningMode == 1);
    // The selection is stored first: the store's write may take a moment, the commands follow the pool.
    CConfig::SetString("Folders", BuildFoldersSetting(m_selection.Folders()));
    if (!compare) {
        // Sent: the list is empty before the first new record can arrive.
        m_registry.Send(m_analysisView->Target(), WM_CLEARRESULTS, 0, 0);
    }
    // The engine gets the same folder list that was just written to the settings.
    m_engine->StartScan(compare ? ScanKind::Compare : ScanKind::Analyze, m_selection.Folders());
    // The actions are set after StartScan, so they reflect the engine's new activity.
    UpdateScanCommands();
    UpdateStatus();
}

void CMainFrame::OnPause() {
    m_workingState.OnScanCommand();
    m_engine->TogglePause();
    UpdateScanCommands();
}

void CMainFrame::OnStop() {
    m_workingState.OnScanCommand();
    m_engine->RequestStop();
    UpdateScanCommands();
}

// Enables start, pause and stop from the engine's activity, and runs the idle timer only while the
// engine is not idle.
void CMainFrame::UpdateScanCommands() {
    const PoolActivity activity = m_engine->Activity();
    const ScanCommandStates states = ScanCommandsFor(activity);
    for (const uint32_t id : {cmd::kStart, cmd::kStartCompare, cmd::kStartAnalyze}) {
        Action(id)->setEnabled(states.start);
    }
    Action(cmd::kPause)->setEnabled(states.pause);
    Action(cmd::kPause)->setChecked(states.pausePressed);
    Action(cmd::kStop)->setEnabled(states.stop);
    // m_idleTimer may be null; then only the actions are updated.
    if (m_idleTimer != nullptr) {
        if (activity == PoolActivity::Idle) {
            m_idleTimer->stop();
            // The pane is repainted once when the engine turns idle, so its last state shows after
            // the timer stops.
            m_progressPane->update();
        } else if (!m_idleTimer->isActive()) {
            m_idleTimer->start();
        }
    }
}

void CMainFrame::OnOptions() {
    // Compared as stored before and after: the sheet writes only what its pages hold.
    const FrameNetSettings before = ReadFrameNetSettings();
    // Both reads use the same default, so a missing setting never counts as a change.
    const int32_t methodsBefore = CConfig::GetInt32("CompareMethods", 15);
    // A cancelled sheet returns false, and nothing is reloaded.
    if (!m_dialogs->ShowOptions(m_window)) {
        return;
    }
    const FrameNetSettings after = ReadFrameNetSettings();
    const int32_t methods = CConfig::GetInt32("CompareMethods", 15);
    // The frame and both views reload before the score columns and the connection react to what
    // changed.
    LoadSettings();
    m_resultsView->LoadSettings();
    m_analysisView->LoadSettings();
    if (methods != methodsBefore) {
        // The score columns are shown again only when the stored methods changed, and the stored
        // value is passed unsigned.
        m_resultsView->ShowScoreColumns(static_cast<uint32_t>(methods));
    }
    // The network is told only when ConnectionDiffers reports a difference between the settings
    // read before and after.
    if (after.ConnectionDiffers(before)) {
        m_netCommands->OnConnectionChanged();
    }
    UpdateStatus();
}

void CMainFrame::OnLanguage(uint32_t id) {
    const QAction* item = m_commands->Find(id);
    const QString name = item != nullptr ? item->text() : QString();
    // A missing action or an empty text leaves the language, the settings and the menus as they
    // were.
    if (name.isEmpty()) {
        return;
    }
    // The name is stored first and then applied, both as UTF-16.
    CConfig::SetString("Language", name.toStdU16String());
    CTranslator::SetLanguage(name.toStdU16String());
    // The menu bar is rebuilt and the tabs are retitled, so every text reads through the new
    // language.
    CreateMenuBar();
    RetitleTabs();
    m_networkView->Retranslate();
    // The folders view gets a posted event, which Qt owns once posted and delivers later from the
    // event loop. The results and analysis views are sent theirs through the registry.
    QCoreApplication::postEvent(m_foldersView, new AppEvent(WM_LANGUAGECHANGED, 0, 0));
    m_registry.Send(m_resultsView->Target(), WM_LANGUAGECHANGED, 0, 0);
    m_registry.Send(m_analysisView->Target(), WM_LANGUAGECHANGED, 0, 0);
    // The status texts are built again in the new language.
    UpdateStatus();
}

void CMainFrame::SetSelectedFolders(const std::vector<SelectedFolder>& folders) {
    // The selection is replaced whole: each folder is added in order, with its group and recurse
    // flag.
    m_selection.Clear();
    for (const SelectedFolder& folder : folders) {
        m_selection.Select(folder.path, folder.group, folder.recurse);
    }
    // Without a folders view only the selection changes.
    if (m_foldersView != nullptr) {
        m_foldersView->UpdateGroupIcons();
        m_foldersView->OnSelectionChanged();
    }
}

void CMainFrame::OnWebPage(uint32_t id) {
    // kFaq maps to "faq", kTutorial to "tutorial", and any other id to "articles"; OnCommand calls
    // this only for those three.
    const char* page = id == cmd::kFaq ? "faq" : id == cmd::kTutorial ? "tutorial" : "articles";
    // Only a web or mail address reaches the desktop: the setting must not open a file or run a handler.
    OpenAddress(SitePageAddress(page));
}

void CMainFrame::OnMessage(AppEvent& event) {
    if (m_destroyed) {
        return;
    }
    switch (event.Message()) {
    case WM_UPDATECHECKED:
        // WParam carries the result code that OnUpdateResult acts on.
        OnUpdateResult(static_cast<intptr_t>(event.WParam()));
        break;
    case WM_WORKERSTATE:
        OnWorkerState();
        break;
    case WM_UPDATESTATUS:
        // Cleared before the counters are read: a file finished during the refresh posts again, so the
        // last one of a scan is never lost.
        m_engine->StatusPendingFlag().exchange(0);
        UpdateStatus();
        break;
    case WM_NETSTATE:
        OnNetStateChanged(event.WParam());
        break;
    case WM_NETREQUESTRESULT:
        OnNetRequestResult(static_cast<uint32_t>(event.WParam()), static_cast<int32_t>(event.LParam()));
        break;
    case WM_NETPROTOCOL:
        m_dialogs->ShowProtocolChanged(m_window);
        break;
    case WM_NETSEARCHMISSED:
        // An empty list shows no dialog.
        if (const std::vector<SearchMiss> misses = m_network->TakeSearchMisses(); !misses.empty()) {
            m_dialogs->ShowSearchMisses(m_window, misses);
        }
        break;
    case WM_SHOWSPECTRUM:
        // WParam carries a pointer to the path, and the outcome goes back through the event's
        // result.
        OnShowSpectrum(reinterpret_cast<const std::u16string*>(event.WParam()), event);
        break;
    case WM_SAVEFAILED:
        TellSaveProblems();
        break;
    default:
        break;
    }
}

void CMainFrame::OnUpdateResult(intptr_t result) {
    // Result 1 shows the update dialog with true, where the menu command passes false. Result 3
    // stores the current time in seconds, cut to 32 bits. Any other value does nothing.
    if (result == 1) {
        m_dialogs->ShowUpdate(m_window, true);
    } else if (result == 3) {
        CConfig::SetInt32("LastUpdate", static_cast<int32_t>(std::time(nullptr)));
    }
}

void CMainFrame::OnNetStateChanged(uintptr_t) {
    // The message's value is unused: every state is read from m_netCommands.
    const NetCommandStates states = m_netCommands->Commands();
    Action(cmd::kNetworkStart)->setEnabled(states.start);
    Action(cmd::kNetworkStop)->setEnabled(states.stop);
    Action(cmd::kNetworkRelogin)->setEnabled(states.relogin);
    // The group icons and the status are refreshed only while the network works; the network view
    // is refreshed in every case.
    if (m_netCommands->Working()) {
        m_foldersView->UpdateGroupIcons();
        UpdateStatus();
    }
    m_networkView->Refresh();
}

void CMainFrame::OnNetRequestResult(uint32_t id, int32_t result) {
    m_netCommands->OnRequestResult(id, result);
    m_networkView->Refresh();
}

void CMainFrame::StartRetryTimer(int milliseconds) {
    m_retryTimer->start(milliseconds);
}

void CMainFrame::StopRetryTimer() {
    m_retryTimer->stop();
}

bool CMainFrame::ShowJoin() {
    // Returns what the join dialog returns.
    return m_dialogs->ShowNetJoin(m_window);
}

void CMainFrame::OnPageActivated(int index) {
    // Only tab index 3 tells the network commands that their tab is showing.
    if (index == 3) {
        m_netCommands->OnNetworkTabShown();
    }
}

void CMainFrame::OnShowSpectrum(const std::u16string* path, AppEvent& event) {
    // A null or empty path, like a failed dialog, logs a failure and sets result 1; only a shown
    // dialog sets 0.
    if (path == nullptr || path->empty()) {
        LogFailure("CMainFrame::OnSpectrum", 1128, 1);
        event.SetResult(1);
        return;
    }
    if (Failed(m_dialogs->ShowSpectrum(m_window, *path))) {
        LogFailure("CMainFrame::OnSpectrum", 1131, 1);
        event.SetResult(1);
        return;
    }
    event.SetResult(0);
}
