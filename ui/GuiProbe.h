#pragma once

// Whether the Qt application object can be made in this process. Qt does not report a platform that
// cannot start: it ends the process. So when no platform is named (QT_QPA_PLATFORM) and no display is
// there (WAYLAND_DISPLAY, DISPLAY), the answer is no at once; otherwise a child process starts Qt with
// the same arguments and environment and the answer is whether it came through. This also catches a
// named display that cannot be reached and a platform plug-in that is missing. Main thread, before any
// other thread of the program exists (it forks).
bool GuiCanStart(int argc, char** argv);

// Whether a message box can be seen and answered: false for the platforms that draw nowhere.
bool GuiIsInteractive();
