#include "ui/Run.h"

#include "app/Config.h"
#include "app/Startup.h"
#include "app/TestHooks.h"
#include "engine/Engine.h"
#include "platform/Text.h"
#include "ui/MainFrame.h"
#include "ui/RunFrontServer.h"
#include "ui/SessionEnd.h"
#include "ui/core/FrameNetNode.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int Run(int showCommand, CPostRegistry& registry, CEngine& engine) {
    // Qt's message loop belongs to the thread that made the application object: nothing to register.
    // The node takes received searches into the engine's pool, and the engine's jobs answer through it.
    FrameServices services;
    services.network = std::make_unique<CFrameNetNode>(&engine.Workers());
    CMainFrame frame(registry, engine, std::move(services));
    // The end of the session closes the window as the user does: state and lists saved, log closed.
    // Signals are read by the loop, so none is acted on before the window exists.
    CSessionEnd sessionEnd([&frame] { frame.EndSession(); });
    if (!OpenMainFrame(frame, showCommand)) {
        return kExitFrameNotCreated;
    }
    // Later copies on this profile end at its lock and ask this one to show itself.
    std::unique_ptr<CFrontServer> front;
    const std::string folder = kes::Utf16ToUtf8(CConfig::GetDataFolder());
    if (!folder.empty()) {
        front = std::make_unique<CFrontServer>(folder, [&frame] { frame.ShowInFront(); });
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
