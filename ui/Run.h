#pragma once

class CEngine;
class CMainFrame;
class CPostRegistry;

// The main frame's whole life: constructed, placed, created, shown, the message loop, destroyed.
// Returns the loop's quit code (1 after the main window was destroyed), or 0 when the window could not
// be created. Interface thread, with the application object made and `engine` initialised.
int Run(int showCommand, CPostRegistry& registry, CEngine& engine);

// Reads the frame's saved settings and creates and shows its window: at the saved placement when it is
// usable, else at the default placement with `showCommand`. False when the window was not created.
bool OpenMainFrame(CMainFrame& frame, int showCommand);
