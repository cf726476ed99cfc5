// The main frame's actions, menu bar, toolbar, status bar and tabs.
#include "app/Logger.h"
#include "app/Translator.h"
#include "engine/Comparer.h"
#include "ui/MainFrame.h"
#include "ui/MainFrameWindow.h"
#include "ui/ProgressPane.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ProgressModel.h"
#include "ui/core/StatusTexts.h"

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

QString Text(const char16_t* key) {
    return QString::fromStdU16String(Translate(key));
}

// The commands the frame shows, with their text and description keys.
struct CommandKeys {
    uint32_t id;
    const char16_t* text;
    const char16_t* description;
};

constexpr std::array kCommands = {
    CommandKeys{cmd::kStart, u"MENU_START", u"MENU_START_DESCR"},
    CommandKeys{cmd::kStartCompare, u"MENU_START_COMPARE", u"MENU_START_DESCR"},
    CommandKeys{cmd::kStartAnalyze, u"MENU_START_ANALYZE", u"MENU_START_DESCR"},
    CommandKeys{cmd::kPause, u"MENU_PAUSE", u"MENU_PAUSE_DESCR"},
    CommandKeys{cmd::kStop, u"MENU_STOP", u"MENU_STOP_DESCR"},
    CommandKeys{cmd::kSavePlaylist, u"MENU_SAVE_PLAYLIST", u"MENU_SAVE_PLAYLIST_DESCR"},
    CommandKeys{cmd::kOptions, u"MENU_OPTIONS", u"MENU_OPTIONS_DESCR"},
    CommandKeys{cmd::kCheckUpdates, u"MENU_CHECK_UPDATES", u"MENU_CHECK_UPDATES_DESCR"},
    CommandKeys{cmd::kAbout, u"MENU_ABOUT", u"MENU_ABOUT_DESCR"},
    CommandKeys{cmd::kExit, u"MENU_EXIT", u"MENU_EXIT_DESCR"},
    CommandKeys{cmd::kViewToolbar, u"MENU_TOOLBAR", u"MENU_TOOLBAR_DESCR"},
    CommandKeys{cmd::kViewStatusBar, u"MENU_STATUS_BAR", u"MENU_STATUS_BAR_DESCR"},
    CommandKeys{cmd::kRearrange, u"MENU_REARRANGE", u"MENU_REARRANGE_DESCR"},
    CommandKeys{cmd::kAutomark, u"MENU_AUTOMARK", u"MENU_AUTOMARK_DESCR"},
    CommandKeys{cmd::kNetworkStart, u"MENU_NETWORK_START", u"MENU_NETWORK_START_DESCR"},
    CommandKeys{cmd::kNetworkStop, u"MENU_NETWORK_STOP", u"MENU_NETWORK_STOP_DESCR"},
    CommandKeys{cmd::kNetworkRelogin, u"MENU_NETWORK_RELOGIN", u"MENU_NETWORK_RELOGIN_DESCR"},
    CommandKeys{cmd::kNetworkStatus, u"MENU_NETWORK_STATUS", u"MENU_NETWORK_STATUS_DESCR"},
    CommandKeys{cmd::kWelcomePage, u"MENU_WELCOME_PAGE", u"MENU_WELCOME_PAGE"},
    CommandKeys{cmd::kFaq, u"MENU_FAQ", u"MENU_FAQ"},
    CommandKeys{cmd::kTutorial, u"MENU_TUTORIAL", u"MENU_TUTORIAL"},
    CommandKeys{cmd::kArticles, u"MENU_ARTICLES", u"MENU_ARTICLES"},
    CommandKeys{cmd::kRestore, u"MENU_RESTORE", u"MENU_RESTORE"},
};

QIcon StandardIcon(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

QAction* CMainFrame::Action(uint32_t id) const {
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

void CMainFrame::CreateActions() {
    for (const CommandKeys& keys : kCommands) {
        auto* action = new QAction(m_window);
        action->setObjectName(QStringLiteral("cmd%1").arg(keys.id));
        QObject::connect(action, &QAction::triggered, m_window, [this, id = keys.id] { OnCommand(id); });
        m_actions[keys.id] = action;
    }
    m_actions[cmd::kViewToolbar]->setCheckable(true);
    m_actions[cmd::kViewStatusBar]->setCheckable(true);
    m_actions[cmd::kPause]->setCheckable(true);
    m_actions[cmd::kStart]->setIcon(StandardIcon(QStyle::SP_MediaPlay));
    m_actions[cmd::kPause]->setIcon(StandardIcon(QStyle::SP_MediaPause));
    m_actions[cmd::kStop]->setIcon(StandardIcon(QStyle::SP_MediaStop));
    m_actions[cmd::kSavePlaylist]->setIcon(StandardIcon(QStyle::SP_DialogSaveButton));
    m_actions[cmd::kRearrange]->setIcon(StandardIcon(QStyle::SP_FileDialogListView));
    m_actions[cmd::kAutomark]->setIcon(StandardIcon(QStyle::SP_DialogApplyButton));
    m_actions[cmd::kOptions]->setIcon(StandardIcon(QStyle::SP_FileDialogDetailedView));
    m_actions[cmd::kAbout]->setIcon(StandardIcon(QStyle::SP_MessageBoxInformation));
    RetextActions();
}

void CMainFrame::RetextActions() {
    for (const CommandKeys& keys : kCommands) {
        QAction* action = m_actions[keys.id];
        action->setText(Text(keys.text));
        // Tooltips and the status bar show the long description, not the menu text.
        action->setToolTip(Text(keys.description));
        action->setStatusTip(Text(keys.description));
    }
}

void CMainFrame::CreateMenuBar() {
    QMenuBar* bar = m_window->menuBar();
    bar->clear();
    QMenu* files = bar->addMenu(Text(u"MENU_FILES"));
    files->addAction(m_actions[cmd::kSavePlaylist]);
    files->addSeparator();
    files->addAction(m_actions[cmd::kExit]);
    QMenu* scanning = bar->addMenu(Text(u"MENU_SCANNING"));
    for (const uint32_t id : {cmd::kStart, cmd::kStartCompare, cmd::kStartAnalyze, cmd::kPause, cmd::kStop}) {
        scanning->addAction(m_actions[id]);
    }
    QMenu* tools = bar->addMenu(Text(u"MENU_TOOLS"));
    tools->addAction(m_actions[cmd::kRearrange]);
    tools->addAction(m_actions[cmd::kAutomark]);
    tools->addSeparator();
    QMenu* view = tools->addMenu(Text(u"MENU_VIEW"));
    view->addAction(m_actions[cmd::kViewToolbar]);
    view->addAction(m_actions[cmd::kViewStatusBar]);
    QMenu* languages = tools->addMenu(Text(u"MENU_LANGUAGES"));
    std::vector<std::u16string> names;
    int current = -1;
    if (Succeeded(CTranslator::GetLanguages(names, current))) {
        for (size_t i = 0; i < names.size() && cmd::kLanguageFirst + i <= cmd::kLanguageLast; ++i) {
            const uint32_t id = cmd::kLanguageFirst + static_cast<uint32_t>(i);
            QAction* language = languages->addAction(QString::fromStdU16String(names[i]));
            language->setCheckable(true);
            language->setChecked(static_cast<int>(i) == current);
            language->setObjectName(QStringLiteral("cmd%1").arg(id));
            QObject::connect(language, &QAction::triggered, m_window, [this, id] { OnCommand(id); });
        }
    }
    tools->addSeparator();
    tools->addAction(m_actions[cmd::kOptions]);
    QMenu* network = bar->addMenu(Text(u"MENU_NETWORK"));
    for (const uint32_t id :
         {cmd::kNetworkStart, cmd::kNetworkStop, cmd::kNetworkRelogin, cmd::kNetworkStatus}) {
        network->addAction(m_actions[id]);
    }
    QMenu* help = bar->addMenu(Text(u"MENU_HELP"));
    for (const uint32_t id : {cmd::kWelcomePage, cmd::kFaq, cmd::kTutorial, cmd::kArticles}) {
        help->addAction(m_actions[id]);
    }
    help->addSeparator();
    help->addAction(m_actions[cmd::kCheckUpdates]);
    help->addAction(m_actions[cmd::kAbout]);
}

void CMainFrame::CreateToolBar() {
    m_toolBar = new QToolBar(m_window);
    m_toolBar->setObjectName(QStringLiteral("ctlToolbar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The view menu's item shows and hides the toolbar; its own context menu would not keep the setting.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);

    m_scanningModeMenu = new QMenu(m_window);
    m_scanningModeMenu->setObjectName(QStringLiteral("ScanningModeMenu"));
    QObject::connect(m_scanningModeMenu, &QMenu::aboutToShow, m_window, [this] {
        m_scanningModeMenu->clear();
        for (const auto& [id, key, mode] : {std::tuple{cmd::kScanningCompare, u"SCANNING_COMPARE", 1},
                                            std::tuple{cmd::kScanningAnalyze, u"SCANNING_ANALYZE", 2}}) {
            QAction* item = m_scanningModeMenu->addAction(Text(key));
            item->setObjectName(QStringLiteral("cmd%1").arg(id));
            item->setCheckable(true);
            item->setChecked(m_scanningMode == mode);
            QObject::connect(item, &QAction::triggered, m_window, [this, id = id] { OnCommand(id); });
        }
    });
    m_toolBar->addAction(m_actions[cmd::kStart]);
    m_startButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_actions[cmd::kStart]));
    if (m_startButton != nullptr) {
        // The arrow only chooses the mode; the button itself starts.
        m_startButton->setMenu(m_scanningModeMenu);
        m_startButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    m_toolBar->addAction(m_actions[cmd::kPause]);
    m_toolBar->addAction(m_actions[cmd::kStop]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[cmd::kSavePlaylist]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[cmd::kRearrange]);
    m_toolBar->addAction(m_actions[cmd::kAutomark]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[cmd::kOptions]);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actions[cmd::kAbout]);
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
    m_progressPane = new CProgressPane(
        [] { return ProgressFor(CComparer::GetDoneCounter(), CComparer::GetQueuedCounter()); }, m_statusBar);
    // The default pane holds the pair count and gives way to menu help; the others stay.
    m_statusBar->addWidget(m_pairsPane, 1);
    m_statusBar->addPermanentWidget(m_cachePane);
    m_statusBar->addPermanentWidget(m_progressText);
    m_statusBar->addPermanentWidget(m_progressPane);

    // Keeps the progress pane moving while a scan runs, without a message per file.
    m_idleTimer = new QTimer(m_window);
    m_idleTimer->setInterval(250);
    QObject::connect(m_idleTimer, &QTimer::timeout, m_window, [this] { m_progressPane->update(); });
}

void CMainFrame::CreateTabs() {
    m_tabs = new QTabWidget(m_window);
    m_tabs->setObjectName(QStringLiteral("ctlTabs"));
    m_tabs->setDocumentMode(true);
    for (int page = 1; page <= 4; ++page) {
        const std::string step = "Tabs creating(" + std::to_string(page) + ")...";
        LogText(step);
        auto* view = new QWidget(m_tabs);
        view->setObjectName(QStringLiteral("ctlView%1").arg(page));
        m_tabs->addTab(view, QString());
    }
    LogText("Tabs creating complete");
    RetitleTabs();
    m_window->setCentralWidget(m_tabs);
    m_tabs->setCurrentIndex(0);
    QObject::connect(m_tabs, &QTabWidget::currentChanged, m_window,
                     [this](int index) { OnPageActivated(index); });
}

void CMainFrame::RetitleTabs() {
    m_tabs->setTabText(0, Text(u"FOLDERS"));
    m_tabs->setTabText(1, Text(u"RESULTS"));
    m_tabs->setTabText(2, Text(u"ANALYSIS"));
    m_tabs->setTabText(3, QString::fromStdU16String(NetworkTabTitle(Translate)));
}

void CMainFrame::SetViewVisible(QWidget* widget, uint32_t id, bool visible) {
    widget->setVisible(visible);
    m_actions[id]->setChecked(visible);
}
