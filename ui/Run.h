#pragma once

class CEngine;
class CMainFrame;
class CPostRegistry;

// How the program is put together. Start-up (app/Startup.cpp) takes the profile's lock, loads the plug-ins
// and, at its "comparer init" step, builds the one CEngine (CProgramSteps owns it, two worker threads per
// processor). Run then builds, in this order:
//   1. the network node (CFrameNetNode), over the engine's pool, which takes received searches;
//   2. the main frame (CMainFrame), given the engine and the node; the frame owns the node, the views it
//      makes in its creation and a CFrameEngine, its handle on the engine;
//   3. the end-of-session handler and the ear for later copies on the same profile.
// The frame's creation starts the engine through CEngine::Start (cache, skips, ignore lists, threads);
// the first network state restores the working state. Closing runs the other way: the node is asked to
// stop, the lists are written, the state is saved while its saver stops the pool (a hung decoder is left
// behind after a short grace), the window goes with its views; destroying the frame stops the pool for
// good, then ends the node, then the frame's handle on the engine. The engine outlives the frame and goes
// with CProgramSteps after the plug-ins are unloaded (not unloaded when a hung decoder call was left behind).

// The main frame's whole life: constructed, placed, created, shown, the message loop, destroyed.
// Returns the loop's quit code (1 after the main window was destroyed), or 0 when the window could not
// be created. Interface thread, with the application object made and `engine` initialised.
int Run(int showCommand, CPostRegistry& registry, CEngine& engine);

// Reads the frame's saved settings and creates and shows its window: at the saved placement when it is
// usable, else at the default placement with `showCommand`. False when the window was not created.
bool OpenMainFrame(CMainFrame& frame, int showCommand);
