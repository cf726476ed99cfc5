// The main frame's status refresh and its tray icon.
#include "app/Translator.h"
#include "ui/MainFrame.h"
#include "ui/MainFrameWindow.h"
#include "ui/MenuRenderer.h"
#include "ui/ProgressPane.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/StatusTexts.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

void CMainFrame::UpdateStatus() {
    // Returns until the window, the tabs and the status bar all exist, so early calls do nothing.
    if (m_window.isNull() || m_tabs == nullptr || m_statusBar == nullptr) {
        return;
    }
    const StatusTexts texts = BuildStatusTexts(m_engine->Counts(), Translate);
    m_pairsPane->setText(QString::fromStdU16String(texts.pairsPane));
    m_cachePane->setText(QString::fromStdU16String(texts.cachePane));
    m_progressText->setText(QString::fromStdU16String(texts.progressPane));
    // The playlist, automark and rearrange commands follow texts.resultCommands.
    for (const uint32_t id : {cmd::kSavePlaylist, cmd::kAutomark, cmd::kRearrange}) {
        Action(id)->setEnabled(texts.resultCommands);
    }
    // Only tabs 1 and 2 are retitled; the other tabs keep their text.
    m_tabs->setTabText(1, QString::fromStdU16String(texts.resultsTitle));
    m_tabs->setTabText(2, QString::fromStdU16String(texts.analysisTitle));
    m_progressPane->update();
}

void CMainFrame::OnMinimized() {
    // Needs minimising to the tray turned on, a live frame and a system tray.
    if (!m_minimizeToTray || m_destroyed || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // The tray icon and its menu are built once, on the first minimise, and reused later.
    if (m_tray == nullptr) {
        m_tray = new QSystemTrayIcon(m_window);
        m_tray->setObjectName(QStringLiteral("TrayIcon"));
        m_trayMenu = new QMenu(m_window);
        m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
        m_tray->setContextMenu(m_trayMenu);
        // The menu is rebuilt each time before it shows. Its items carry command ids in their
        // data, which reach OnCommand.
        QObject::connect(m_trayMenu, &QMenu::aboutToShow, m_window, [this] { ShowTrayMenu(); });
        QObject::connect(m_trayMenu, &QMenu::triggered, m_window,
                         [this](QAction* item) { OnCommand(item->data().toUInt()); });
        QObject::connect(m_tray, &QSystemTrayIcon::activated, m_window,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) {
                                 RestoreFromTray(true);
                             }
                         });
    }
    QIcon icon = m_window->windowIcon();
    // A window without an icon takes a standard style icon, so the tray icon is never empty.
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_MediaVolume);
    }
    m_tray->setIcon(icon);
    // The tooltip holds at most the first 127 characters of the title.
    m_tray->setToolTip(m_window->windowTitle().left(127));
    m_tray->show();
    // The window is hidden only when the tray icon really shows; otherwise it stays minimised.
    if (m_tray->isVisible()) {
        // Hidden once the state change has been handled: hiding inside it is undone by the platform.
        QTimer::singleShot(0, m_window, [this] {
            if (m_tray != nullptr && m_tray->isVisible()) {
                m_window->hide();
            }
        });
    }
}

void CMainFrame::ShowTrayMenu() {
    m_trayMenu->clear();
    // The states come from the engine's activity at the moment the menu opens, so the tray menu
    // agrees with the toolbar.
    const ScanCommandStates states = ScanCommandsFor(m_engine->Activity());
    RenderMenu(*m_trayMenu, CResGenerator::CreateTrayMenu(states.start, states.pause, states.stop).items,
               nullptr);
}

void CMainFrame::RestoreFromTray(bool show) {
    // The tray icon is hidden in every case, but the window is restored only when show is set and
    // the window still exists.
    if (m_tray != nullptr) {
        m_tray->hide();
    }
    if (show && !m_window.isNull()) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
}
