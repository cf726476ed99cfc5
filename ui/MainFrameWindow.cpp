#include "ui/MainFrameWindow.h"

#include "app/Startup.h"
#include "platform/CrashCapture.h"
#include "ui/AppEvent.h"
#include "ui/MainFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>

CMainFrameWindow::CMainFrameWindow(CPostRegistry& registry, CMainFrame& frame)
    : m_frame(frame), m_registration(registry, this) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Kestrovane"));
    // Closing destroys the window, and the destruction ends the loop.
    setAttribute(Qt::WA_DeleteOnClose);
}

CMainFrameWindow::~CMainFrameWindow() {
    SetCrashFrameRect(0, 0, 0, 0);
    // Only a running loop is ended: without one, exit would still make every later loop (a dialog's)
    // return at once.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(kExitNormal);
    }
}

void CMainFrameWindow::closeEvent(QCloseEvent* event) {
    // While the working state is being restored the close waits for the restore to end.
    if (m_frame.m_inRestore) {
        m_frame.m_closeDeferred = true;
        event->ignore();
        return;
    }
    // A second close (the session ending while the state is being saved) waits for the first.
    if (m_frame.m_destroyed) {
        event->ignore();
        return;
    }
    m_frame.OnClose();
    m_frame.OnDestroy();
    event->accept();
}

void CMainFrameWindow::customEvent(QEvent* event) {
    if (AppEvent::MessageOf(*event) != 0) {
        m_frame.OnMessage(static_cast<AppEvent&>(*event));
        return;
    }
    QMainWindow::customEvent(event);
}

void CMainFrameWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        TellCrashCapture();
        if (isMinimized()) {
            m_frame.OnMinimized();
        }
    }
}

void CMainFrameWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    TellCrashCapture();
}

void CMainFrameWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    TellCrashCapture();
}

void CMainFrameWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    TellCrashCapture();
}

void CMainFrameWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    TellCrashCapture();
}

void CMainFrameWindow::TellCrashCapture() {
    // A window in the tray or minimised is nowhere to be seen: the crash window then takes the screen.
    if (!isVisible() || isMinimized()) {
        SetCrashFrameRect(0, 0, 0, 0);
        return;
    }
    const QRect frame = frameGeometry();
    SetCrashFrameRect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height());
}
