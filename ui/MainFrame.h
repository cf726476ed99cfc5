#pragma once

#include "platform/ResultCodes.h"
#include "ui/FrameDialogs.h"
#include "ui/core/FolderSelection.h"
#include "ui/core/FrameEngine.h"
#include "ui/core/FrameNetSettings.h"
#include "ui/core/FrameNetwork.h"
#include "ui/core/NetCommands.h"
#include "ui/core/ScanRequests.h"
#include "ui/core/UpdateCheck.h"
#include "ui/core/ViewLinks.h"
#include "ui/core/WorkingState.h"
#include "ui/core/analysis/AnalysisModel.h"
#include "ui/core/results/ResultsModel.h"

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppEvent;
class CAnalysisView;
class CCommandActions;
class CFoldersView;
class CMainFrameWindow;
class CNetworkView;
class CPostRegistry;
class CProgressPane;
class CResultsView;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMessageBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

// What the frame is handed (ui/Run.h builds it all): the frame's handle on the engine, the network node, the
// dialogs, the result stores that its views show and the links between its views. Each outlives the frame.
struct FrameParts {
    CPostRegistry& registry;
    CFrameEngine& engine;
    IFrameNetwork& network;
    IFrameDialogs& dialogs;
    CResultsModel& results;
    CAnalysisModel& analysis;
    CViewLinks& links;
};

// The warning that no worker could make its decoders (`decoder` names the plug-in that crashed while it
// was made, when known). Not modal; it deletes itself when closed.
QMessageBox* MakeNoDecoderBox(QWidget* parent, const std::u16string& decoder);
// The warning that saves failed (SaveProblemsText). Deletes itself when closed.
QMessageBox* MakeSaveProblemsBox(QWidget* parent, const std::u16string& text);
// The warning that the saved working state was damaged (StateDamageText). Deletes itself when closed.
QMessageBox* MakeStateDamageBox(QWidget* parent, const std::u16string& text);

// The program's main frame: the top-level window with its menu bar, toolbar, status bar and tabs, over the
// engine and the network node it is handed, and the working state restored at start and saved at exit. The
// object lives for the whole of Run; its window from Create until the user (or the end of the session) closes
// it. Interface thread only.
class CMainFrame : private INetCommandHost {
public:
    // The frame names itself the target of the engine's and the node's notices when its window is made.
    explicit CMainFrame(const FrameParts& parts);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Makes the language of "Language" current ("English" when it is empty or cannot be made current),
    // then reads the saved placement: the normal rectangle from "WindowLeft", "WindowTop",
    // "WindowRight", "WindowBottom" and the show command from "WindowMaximized". E_FAIL, with the
    // language set all the same, when the rectangle is empty or does not meet the available area of
    // the screen it lies on (or lies on none).
    HResult LoadWindowSettings(QRect& rect, int& showCommand);

    // Creates the window at `rect`, or at the default placement when null, and runs the creation
    // sequence. False when the creation refuses the window; there is no window then.
    bool Create(const QRect* rect);
    void Show(int showCommand);
    // Closes the window as the user does; the program then ends.
    void Close();
    // The end of the session: Close, with nothing at the end that waits for the user.
    void EndSession();

    // Brings the window up in front, out of the tray or the task bar: a later copy on this profile asked.
    // False when there is no window to show, or it is closing.
    bool ShowInFront();

    // The window, or null before Create and after it was destroyed.
    QMainWindow* Window() const;

    // The commands of the menus, the toolbar and the tray, by command id.
    void OnCommand(uint32_t id);
    // Reads the settings that the options change.
    void LoadSettings();
    // Status bar panes, tab titles and the commands that need results.
    void UpdateStatus();
    void UpdateScanCommands();

    // The folders a Start scans: the folders view's selection.
    const CFolderSelection& Selection() const { return m_selection; }
    // Selects `folders` in place of the current selection, as ticking them in the folders view would.
    void SetSelectedFolders(const std::vector<SelectedFolder>& folders);
    CFoldersView* FoldersView() const { return m_foldersView; }
    CResultsModel& Pairs() { return m_results; }
    // The results tab; null before Create.
    CResultsView* ResultsView() const { return m_resultsView; }
    CAnalysisModel& Analysis() { return m_analysis; }
    // The analysis tab; null before Create.
    CAnalysisView* AnalysisView() const { return m_analysisView; }
    CFrameEngine& Engine() { return *m_engine; }
    // The frame's parts, for its tests and screenshots.
    QAction* Action(uint32_t id) const;
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    CNetworkView* NetworkView() const { return m_networkView; }
    int32_t ScanningMode() const { return m_scanningMode; }

private:
    friend class CMainFrameWindow;

    // The creation sequence: 0 keeps the window; -1 refuses it; -2 keeps it without workers.
    int OnCreate();
    // The step after the creation, ahead of the first network state: the working state restored unless
    // the user acted first, then the welcome page, then a close that came during the restore.
    void OnStarted();
    void CreateActions();
    void RetextActions();
    HResult CreateMenuBar();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateTabs();
    void RetitleTabs();

    // Window events, from CMainFrameWindow.
    void OnClose();
    void OnDestroy();
    void OnMessage(AppEvent& event);
    void OnMinimized();
    // The pool turned busy or idle, or gave up on its threads.
    void OnWorkerState();
    // Files the user deleted or moved: the state on disk drops them too, unless a scan's end will write it.
    void OnFilesRemoved();
    // The pool is idle and the state is the program's to write.
    bool MaySaveInBackground();
    // The state is the program's to write: outside the restore and the end, and restored or scanned.
    bool MayWriteState() const;
    // Saves that started failing, in a box that does not wait.
    void TellSaveProblems();
    // The end of the program: what still could not be saved, in a box the user answers.
    void TellSaveProblemsAtExit();
    // A restore that found the saved state damaged, in a box that does not wait.
    void TellStateDamage();

    void OnStart(uint32_t id);
    void OnPause();
    void OnStop();
    void OnOptions();
    void OnLanguage(uint32_t id);
    void OnWebPage(uint32_t id);
    void OnUpdateResult(intptr_t result);
    void OnNetStateChanged(uintptr_t wParam);
    void OnNetRequestResult(uint32_t id, int32_t result);
    void OnPageActivated(int index);
    // INetCommandHost
    void StartRetryTimer(int milliseconds) override;
    void StopRetryTimer() override;
    bool ShowJoin() override;
    void ReloadSettings() override { LoadSettings(); }
    void OnShowSpectrum(const std::u16string* path, AppEvent& event);
    void RestoreWorkingState();
    void SaveWorkingState();
    void SetViewVisible(QWidget* widget, uint32_t id, bool visible);
    void ShowTrayMenu();
    void RestoreFromTray(bool show);

    CPostRegistry& m_registry;
    CFrameEngine* const m_engine;
    IFrameNetwork* const m_network;
    IFrameDialogs* const m_dialogs;
    CResultsModel& m_results;
    CAnalysisModel& m_analysis;
    CViewLinks& m_links;

    FrameNetSettings m_net;
    bool m_checkUpdate = true;
    bool m_minimizeToTray = false;
    int32_t m_scanningMode = 1;
    CWorkingStateGuard m_workingState;
    // The network commands; they read m_net.
    std::unique_ptr<CNetCommands> m_netCommands;
    bool m_welcomeDue = false;
    // A modal wait runs (restore); a close that comes meanwhile waits for its end.
    bool m_inRestore = false;
    bool m_closeDeferred = false;
    bool m_destroyed = false;
    bool m_sessionEnding = false;
    // The pool's giving up was told; a new Start that gives up again tells again.
    bool m_noDecoderTold = false;
    // The pool's scan items queued when the state was last saved in the background.
    int64_t m_scanItemsSaved = 0;

    std::unique_ptr<IUpdateCheck> m_updateCheck;
    CFolderSelection m_selection;

    QPointer<CMainFrameWindow> m_window;
    CCommandActions* m_commands = nullptr;
    QMenu* m_scanningModeMenu = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolButton* m_startButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_pairsPane = nullptr;
    QLabel* m_cachePane = nullptr;
    QLabel* m_progressText = nullptr;
    CProgressPane* m_progressPane = nullptr;
    QTabWidget* m_tabs = nullptr;
    CNetworkView* m_networkView = nullptr;
    CFoldersView* m_foldersView = nullptr;
    CResultsView* m_resultsView = nullptr;
    CAnalysisView* m_analysisView = nullptr;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_idleTimer = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
};
