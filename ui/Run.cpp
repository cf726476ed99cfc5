#include "ui/Run.h"

#include "app/Config.h"
#include "app/Startup.h"
#include "engine/Engine.h"
#include "platform/Text.h"
#include "ui/MainFrame.h"
#include "ui/PostRegistry.h"
#include "ui/RunFrontServer.h"
#include "ui/SessionEnd.h"
#include "ui/core/FrameEngine.h"
#include "ui/core/FrameNetNode.h"

#include <QApplication>
#include <QMainWindow>

std::unique_ptr<CEngine> BuildEngine(CPostRegistry& registry, HResult& result) {
    EngineSetup setup;
    setup.poster = &registry;
    setup.threads = DefaultWorkerThreads();
    auto engine = std::make_unique<CEngine>(setup);
    result = engine->Init();
    return engine;
}

CProgramParts::CProgramParts(CPostRegistry& registry, CEngine& engine, FrameServices services)
    : m_network(std::move(services.network)), m_dialogs(std::move(services.dialogs)) {
    if (!m_network) {
        m_network = std::make_unique<COfflineNetwork>();
    }
    if (!m_dialogs) {
        m_dialogs = std::make_unique<CProgramDialogs>(engine, registry);
    }
    m_engine = std::make_unique<CFrameEngine>(engine, m_results, m_analysis, m_network->EngineHooks());
    m_links = std::make_unique<CViewLinks>(*m_network, [&engine] { engine.SaveLists(); });
    m_frame = std::make_unique<CMainFrame>(
        FrameParts{registry, *m_engine, *m_network, *m_dialogs, m_results, m_analysis, *m_links});
}

CProgramParts::~CProgramParts() {
    m_frame.reset();
    m_links.reset();
    // The workers may still reach the network's hooks: the pool ends first, then the node, then the rest.
    m_engine->StopWithoutSaver();
    m_network.reset();
    m_engine.reset();
}

int Run(int showCommand, CPostRegistry& registry, CEngine& engine, const ProgramSeams& seams) {
    // Qt's message loop belongs to the thread that made the application object: nothing to register.
    // The node takes received searches into the engine's pool, and the engine's jobs answer through it.
    FrameServices services;
    services.network = seams.makeNetwork ? seams.makeNetwork(engine.Pool())
                                         : std::make_unique<CFrameNetNode>(&engine.Pool());
    CProgramParts parts(registry, engine, std::move(services));
    CMainFrame& frame = parts.Frame();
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
        front = std::make_unique<CFrontServer>(folder, [&frame] { return frame.ShowInFront(); });
    }
    if (seams.shown) {
        seams.shown(frame);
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
