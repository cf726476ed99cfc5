#pragma once

#include "ui/FrameDialogs.h"
#include "ui/core/FrameNetwork.h"
#include "ui/core/ViewLinks.h"
#include "ui/core/analysis/AnalysisModel.h"
#include "ui/core/results/DecoderDetails.h"
#include "ui/core/results/ResultsModel.h"

#include <functional>
#include <memory>

class CEngine;
class CFrameEngine;
class CMainFrame;
class CPostRegistry;
class IWorkSubmitter;

// How the program is put together; this file's code builds every part. main hands its arguments to
// ProgramMain (ui/ProgramMain.h), which runs start-up (app/Startup.cpp) over CProgramSteps. Start-up takes
// the profile's lock, loads the plug-ins and, at its "comparer init" step, builds the one CEngine
// (BuildEngine: two worker threads per processor). Run then builds, in this order:
//   1. the network node (CFrameNetNode), over the engine's pool, which takes received searches;
//   2. the frame's parts (CProgramParts): the result stores, the dialogs, the frame's handle on the
//      engine (CFrameEngine), which names the stores and the node the engine's owner, and the links
//      between the views (CViewLinks: who tells whom of removals, ignores and peer searches); then the
//      main frame (CMainFrame), handed all of them; the frame makes its views when its window is created,
//      each with its links, and plugs the views' receiving ends into the links;
//   3. the end-of-session handler and the ear for later copies on the same profile.
// The frame's creation starts the engine through CEngine::Start (cache, skips, ignore lists, threads) and
// queues the restore of the working state, its own step, ahead of the first network state. Closing runs the
// other way: the node is asked to stop, the lists are written, the state is saved while its saver stops the
// pool (a hung decoder is left behind after a short grace), the window goes with its views, then the links
// between them; then the pool is stopped for good, the node ends, then the frame's handle on the engine and
// the stores. The engine outlives the frame and goes with CProgramSteps after the plug-ins are unloaded (not
// unloaded when a hung decoder call was left behind).

// What a test program changes in the program it builds from this same code; empty for the program itself.
struct ProgramSeams {
    // The processor test; empty asks the processor.
    std::function<bool()> processorHasSse;
    // The network node over the engine's pool; empty makes the program's own node.
    std::function<std::unique_ptr<IFrameNetwork>(IWorkSubmitter&)> makeNetwork;
    // Runs once the main window is shown, before the message loop.
    std::function<void(CMainFrame&)> shown;
};

// The one engine of the program, notifying through `registry`; initialised, its result in `result`.
std::unique_ptr<CEngine> BuildEngine(CPostRegistry& registry, HResult& result);

// What the frame is built with in place of the program's own: the network node and the dialogs.
struct FrameServices {
    std::unique_ptr<IFrameNetwork> network;
    std::unique_ptr<IFrameDialogs> dialogs;
};

// The main frame and the parts it is built over, in the order they are made; they go in the reverse
// order, the pool stopped for good between the frame and the node (the workers may still reach the node's
// hooks). `engine` must outlive this object.
class CProgramParts {
public:
    CProgramParts(CPostRegistry& registry, CEngine& engine, FrameServices services = {});
    ~CProgramParts();
    CProgramParts(const CProgramParts&) = delete;
    CProgramParts& operator=(const CProgramParts&) = delete;

    CMainFrame& Frame() { return *m_frame; }

private:
    // The stores outlive the views: the engine reports to them from the frame's start.
    CDecoderDetailsReader m_resultDetails;
    CResultsModel m_results{m_resultDetails};
    CAnalysisModel m_analysis;
    std::unique_ptr<IFrameNetwork> m_network;
    std::unique_ptr<IFrameDialogs> m_dialogs;
    std::unique_ptr<CFrameEngine> m_engine;
    std::unique_ptr<CViewLinks> m_links;
    std::unique_ptr<CMainFrame> m_frame;
};

// The main frame's whole life: built, placed, created, shown, the message loop, destroyed. Returns the
// loop's quit code (kExitNormal once the main window was destroyed), or kExitFrameNotCreated when the
// window could not be created. Interface thread, with the application object made and `engine` initialised.
int Run(int showCommand, CPostRegistry& registry, CEngine& engine, const ProgramSeams& seams = {});

// Reads the frame's saved settings and creates and shows its window: at the saved placement when it is
// usable, else at the default placement with `showCommand`. False when the window was not created.
bool OpenMainFrame(CMainFrame& frame, int showCommand);
