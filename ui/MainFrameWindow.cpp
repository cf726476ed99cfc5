#include "ui/MainFrameWindow.h"

#include "app/Startup.h"

#include <QCoreApplication>

CMainFrameWindow::CMainFrameWindow(CPostRegistry& registry) : m_registration(registry, this) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Kestrovane"));
    // Closing destroys the window, and the destruction ends the loop.
    setAttribute(Qt::WA_DeleteOnClose);
}

CMainFrameWindow::~CMainFrameWindow() {
    // Does nothing when no loop runs (a window that was never opened).
    QCoreApplication::exit(kExitNormal);
}
