// The main frame's actions, menu bar, toolbar, status bar and tabs.
#include "app/Logger.h"
#include "app/Translator.h"
#include "ui/CommandActions.h"
#include "ui/FileShell.h"
#include "ui/FoldersView.h"
#include "ui/Images.h"
#include "ui/MainFrame.h"
#include "ui/MainFrameWindow.h"
#include "ui/MenuRenderer.h"
#include "ui/NetworkView.h"
#include "ui/ProgressPane.h"
#include "ui/analysis/AnalysisView.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ProgressModel.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/ScanCommands.h"
#include "ui/core/StatusTexts.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/results/ResultsTagEditor.h"
#include "ui/results/ResultsView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <array>

namespace {

// Looks up the translation of a key in the current language, as a QString.
QString Text(const char16_t* key) {
    return QString::fromStdU16String(Translate(key));
}

// Gives a report tab its links to the other tabs and the network.
void PlugLinks(ReportViewServices& services, ReportLinks links) {
    // `links` is taken by value, so each of its five ends is moved out into the tab's services
    // rather than shared.
    services.networkReady = std::move(links.networkReady);
    services.findInNetwork = std::move(links.findInNetwork);
    services.filesChanged = std::move(links.filesChanged);
    services.ignored = std::move(links.ignored);
    services.ownChanges = std::move(links.ownChanges);
}

} // namespace

// Dereferences m_commands, so it works only after CreateActions. An id the command actions do not
// know is answered by CCommandActions.
QAction* CMainFrame::Action(uint32_t id) const {
    return m_commands->Action(id);
}

// The actions belong to the window, which deletes them. The two view commands are made checkable
// so that SetViewVisible can show their state as a tick.
void CMainFrame::CreateActions() {
    m_commands = new CCommandActions(m_window);
    m_commands->SetHandler([this](uint32_t id) { OnCommand(id); });
    for (const uint32_t id : {cmd::kViewToolbar, cmd::kViewStatusBar}) {
        Action(id)->setCheckable(true);
    }
}

// Sets the text, image and tooltip of each toolbar command, then the status tip of every action.
// It runs after the main menu is assigned, so it can reach the menu's actions too.
void CMainFrame::RetextActions() {
    struct Button {
        uint32_t id;
        uint32_t image;
    };
    static constexpr Button kButtons[] = {
        {cmd::kStart, img::kStart},         {cmd::kPause, img::kPause},
        {cmd::kStop, img::kStop},           {cmd::kSavePlaylist, img::kSavePlaylist},
        {cmd::kRearrange, img::kRearrange}, {cmd::kAutomark, img::kAutomark},
        {cmd::kOptions, img::kOptions},     {cmd::kAbout, img::kAbout}};
    for (const Button& button : kButtons) {
        QAction* action = Action(button.id);
        // Start has no menu item of its own to give it a text and an image.
        if (const char16_t* text = CResGenerator::GetCommandText(button.id)) {
            // Where the generator has no text, the action keeps whatever text it already had.
            action->setText(QString::fromStdU16String(text));
        }
        action->setIcon(ImageIcon(button.image));
        // Tooltips and the status bar show the long description, not the menu text.
        const char16_t* description = CResGenerator::GetCommandDescription(button.id);
        const QString tip = description != nullptr ? QString::fromStdU16String(description) : QString();
        action->setToolTip(tip);
    }
    // While a menu is open the status bar shows the description of the item under the pointer.
    for (QAction* action : m_commands->findChildren<QAction*>()) {
        // Each action's data holds its command id. An action without a description gets an empty
        // status tip, which replaces any tip it had before.
        const char16_t* description = CResGenerator::GetCommandDescription(action->data().toUInt());
        action->setStatusTip(description != nullptr ? QString::fromStdU16String(description) : QString());
    }
}

HResult CMainFrame::CreateMenuBar() {
    // On failure the actions stay without texts and the failure goes back to OnCreate, which then
    // refuses the window.
    const HResult hr = AssignMainMenu(*m_window, *m_commands);
    if (Succeeded(hr)) {
        // Pause stays pressed while paused, in the menu as on the toolbar.
        Action(cmd::kPause)->setCheckable(true);
        RetextActions();
    }
    return hr;
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(m_window);
    m_toolBar->setObjectName(QStringLiteral("ctlToolbar"));
    // Matches the 24 x 24 forms that ImageIcon adds for toolbar images.
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The view menu's item shows and hides the toolbar; its own context menu would not keep the setting.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);

    m_scanningModeMenu = new QMenu(m_window);
    m_scanningModeMenu->setObjectName(QStringLiteral("ScanningModeMenu"));
    QObject::connect(m_scanningModeMenu, &QMenu::aboutToShow, m_window, [this] {
        // The menu is rebuilt each time it opens, so its items follow the current m_scanningMode.
        // Only mode 1 is passed on, as true.
        m_scanningModeMenu->clear();
        RenderMenu(*m_scanningModeMenu, CResGenerator::CreateScanningModeMenu(m_scanningMode == 1).items,
                   nullptr);
    });
    // The items of the rendered menu carry their command id in their data, so they share the menu
    // bar's command path.
    QObject::connect(m_scanningModeMenu, &QMenu::triggered, m_window,
                     [this](QAction* item) { OnCommand(item->data().toUInt()); });
    m_toolBar->addAction(Action(cmd::kStart));
    // The button exists only once the action has been added. The cast may give null, and in that
    // case the toolbar keeps a plain Start button without the mode menu.
    m_startButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(Action(cmd::kStart)));
    if (m_startButton != nullptr) {
        // The arrow only chooses the mode; the button itself starts.
        m_startButton->setMenu(m_scanningModeMenu);
        m_startButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    m_toolBar->addAction(Action(cmd::kPause));
    m_toolBar->addAction(Action(cmd::kStop));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(cmd::kSavePlaylist));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(cmd::kRearrange));
    m_toolBar->addAction(Action(cmd::kAutomark));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(cmd::kOptions));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(cmd::kAbout));
    m_window->addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::CreateStatusBar() {
    m_statusBar = m_window->statusBar();
    m_statusBar->setObjectName(QStringLiteral("ctlStatusbar"));
    m_statusBar->setSizeGripEnabled(true);
    m_pairsPane = new QLabel(m_statusBar);
    m_pairsPane->setObjectName(QStringLiteral("ctlPane0"));
    m_cachePane = new QLabel(m_statusBar);
    m_cachePane->setObjectName(QStringLiteral("ctl203"));
    m_cachePane->setMinimumWidth(90);
    m_progressText = new QLabel(m_statusBar);
    m_progressText->setObjectName(QStringLiteral("ctl204"));
    m_progressText->setMinimumWidth(120);
    // The pane asks the engine for its progress through this callback, each time it paints.
    m_progressPane = new CProgressPane([this] { return m_engine->Progress(); }, m_statusBar);
    // The default pane holds the pair count and gives way to menu help; the others stay.
    m_statusBar->addWidget(m_pairsPane, 1);
    m_statusBar->addPermanentWidget(m_cachePane);
    m_statusBar->addPermanentWidget(m_progressText);
    m_statusBar->addPermanentWidget(m_progressPane);
    // Menu help has the whole bar: the status bar itself hides only the default pane.
    QObject::connect(m_statusBar, &QStatusBar::messageChanged, m_window, [this](const QString& message) {
        for (QWidget* pane : {static_cast<QWidget*>(m_cachePane), static_cast<QWidget*>(m_progressText),
                              static_cast<QWidget*>(m_progressPane)}) {
            // An empty message means the menu help has ended, so the permanent panes come back.
            pane->setVisible(message.isEmpty());
        }
    });

    // Keeps the progress pane moving while a scan runs, without a message per file, and writes what a
    // long scan found before the pool falls idle.
    m_idleTimer = new QTimer(m_window);
    // Each tick comes every 250 ms. The state is written only while MayWriteState allows it: not
    // after destruction, not during a restore, and only when there is state to save.
    m_idleTimer->setInterval(250);
    QObject::connect(m_idleTimer, &QTimer::timeout, m_window, [this] {
        m_progressPane->update();
        if (MayWriteState()) {
            m_engine->SaveWhileBusy();
        }
    });
}

void CMainFrame::CreateTabs() {
    // The views reach each other only through the links; a view not yet made receives nothing.
    TabEnds ends;
    // The ends are plugged in before the views exist, and the results view is mounted further
    // down, so each end checks its view for null. A call that arrives before the view is made does
    // nothing.
    ends.resultsGone = [this](const GoneFiles& gone) {
        if (m_resultsView != nullptr) {
            m_resultsView->RemoveGone(gone);
        }
    };
    ends.foldersChanged = [this](const GoneFiles& gone, const std::u16string& target) {
        if (m_foldersView != nullptr) {
            m_foldersView->OnFilesChanged(gone, target);
        }
    };
    ends.resultsOwnChanges = [this](const COwnChanges& changes) {
        // A new disk probe is made for each batch of changes.
        m_results.TakeOwnChanges(changes, CDiskProbe());
    };
    ends.analysisOwnChanges = [this](const COwnChanges& changes) {
        m_analysis.TakeOwnChanges(changes, CDiskProbe());
    };
    ends.filesRemoved = [this] { OnFilesRemoved(); };
    ends.networkWorking = [this] { return m_netCommands->Working(); };
    ends.standing = [this] { return m_netCommands->Standing(); };
    // Plugged in before any view is made, so each view can get its links from m_links as it is
    // built.
    m_links.Plug(std::move(ends));

    m_tabs = new QTabWidget(m_window);
    m_tabs->setObjectName(QStringLiteral("ctlTabs"));
    m_tabs->setDocumentMode(true);
    // Makes four pages. Only pages 1 and 4 get real views here: pages 2 and 3 get plain widgets,
    // and the results and analysis views are mounted at indexes 1 and 2 below.
    for (int page = 1; page <= 4; ++page) {
        // The log reads, for example, "Tabs creating(2)..." for the second page.
        const std::string step = "Tabs creating(" + std::to_string(page) + ")...";
        LogText(step);
        QWidget* view = nullptr;
        if (page == 1) {
            m_foldersView = new CFoldersView(m_selection, CFoldersView::DefaultRoots(), m_tabs);
            m_foldersView->SetViewMenu(m_commands);
            m_foldersView->CheckViewMenu(*m_commands);
            FolderLinks links = m_links.Folders();
            FolderFileServices files;
            files.networkWorking = std::move(links.networkWorking);
            files.findInNetwork = std::move(links.findInNetwork);
            files.filesGone = std::move(links.filesGone);
            files.ownChanges = std::move(links.ownChanges);
            m_foldersView->SetFileServices(std::move(files));
            view = m_foldersView;
        } else if (page == 4) {
            m_networkView = new CNetworkView(*m_network, m_tabs);
            m_networkView->SetStandingSource(m_links.NetworkStanding());
            m_networkView->SetOwnChanges(m_links.OwnChanges());
            view = m_networkView;
        } else {
            view = new QWidget(m_tabs);
        }
        // The object names follow the page number, from ctlView1 to ctlView4, whatever widget the
        // page holds.
        view->setObjectName(QStringLiteral("ctlView%1").arg(page));
        // The titles stay empty until RetitleTabs sets them in the current language.
        m_tabs->addTab(view, QString());
    }
    LogText("Tabs creating complete");
    ResultsViewServices results;
    results.model = &m_results;
    results.rootPoster = &m_registry;
    results.root = m_window->Target();
    results.engine = &m_engine->Engine().ResultsEngine();
    PlugLinks(results, m_links.Results());
    // The lambda reads m_resultsView when it is called, not when it is made, so it depends on the
    // mount below having set the view.
    results.editTags = [this](const std::vector<std::u16string>& files, int32_t& edited) {
        CDesktopFileShell shell;
        return RunResultsTagEditor(m_results, m_registry, m_resultsView->Target(), shell, m_window, files,
                                   edited, m_links.OwnChanges());
    };
    m_resultsView = MountResultsView(*m_tabs, 1, m_registry, std::move(results));
    AnalysisViewServices analysis;
    analysis.rootPoster = &m_registry;
    analysis.root = m_window->Target();
    analysis.ignores = &m_engine->Engine().AnalysisIgnores();
    analysis.model = &m_analysis;
    PlugLinks(analysis, m_links.Analysis());
    m_analysisView = MountAnalysisView(*m_tabs, 2, m_registry, std::move(analysis));
    // Runs only after all four tabs exist, because RetitleTabs sets the titles of indexes 0 to 3.
    RetitleTabs();
    m_window->setCentralWidget(m_tabs);
    // The first page is chosen before the signal is connected, so this first choice does not reach
    // OnPageActivated.
    m_tabs->setCurrentIndex(0);
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_window,
                     [this](int index) { OnPageActivated(index); });
}

void CMainFrame::RetitleTabs() {
    m_tabs->setTabText(0, Text(u"FOLDERS"));
    m_tabs->setTabText(1, Text(u"RESULTS"));
    m_tabs->setTabText(2, Text(u"ANALYSIS"));
    // The network title is built from the translation function itself rather than from a single
    // key.
    m_tabs->setTabText(3, QString::fromStdU16String(NetworkTabTitle(Translate)));
}

void CMainFrame::SetViewVisible(QWidget* widget, uint32_t id, bool visible) {
    // The widget's visibility and the tick on the view command are set together, so they always
    // agree. `widget` must not be null.
    widget->setVisible(visible);
    Action(id)->setChecked(visible);
}
