#include "ui/Run.h"

#include "app/Startup.h"
#include "app/TestHooks.h"
#include "ui/MainFrame.h"
#include "ui/SessionEnd.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int Run(int showCommand, CPostRegistry& registry, CEngine& engine) {
    // Qt's message loop belongs to the thread that made the application object: nothing to register.
    CMainFrame frame(registry, engine);
    // The end of the session closes the window as the user does: state and lists saved, log closed.
    // Signals are read by the loop, so none is acted on before the window exists.
    CSessionEnd sessionEnd([&frame] { frame.Close(); });
    if (!OpenMainFrame(frame, showCommand)) {
        return kExitFrameNotCreated;
    }
    if (TestHookSet("KES_TEST_CLOSE_AFTER_SHOW")) {
        QTimer::singleShot(0, frame.Window(), &QWidget::close);
    }
    return QApplication::exec();
}

bool OpenMainFrame(CMainFrame& frame, int showCommand) {
    QRect rect;
    int savedShowCommand = showCommand;
    const bool placed = Succeeded(frame.LoadWindowSettings(rect, savedShowCommand));
    if (!frame.Create(placed ? &rect : nullptr)) {
        return false;
    }
    frame.Show(placed ? savedShowCommand : showCommand);
    return true;
}
