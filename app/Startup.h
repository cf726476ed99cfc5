#pragma once

#include "app/StartupSteps.h"
#include "platform/ResultCodes.h"

// Exit codes of the program; the shell sees them modulo 256 (-1 as 255, -9 as 247, -11 as 245).
// A clean close is 0, as session managers and scripts read it; a start that failed is not.
inline constexpr int kExitNormal = 0; // the main window was destroyed, or another copy owns the profile
inline constexpr int kExitFrameNotCreated = 2;
inline constexpr int kExitException = -1;
inline constexpr int kExitNoSse = -9;
inline constexpr int kExitModuleFailed = -11;
// There is no -10: the COM initialisation it reports has nothing to stand for on Linux.

// The program's entry after the process-wide objects exist: reads the command line (all of argv),
// hands "/dump" to the crash reporter, installs the crash handlers and runs InnerRun, catching what
// escapes it (-1). Main thread only.
int ProgramEntry(int argc, const char* const* argv, IStartupSteps& steps);

// Tests the processor (SSE) through the steps. E_FAIL, after an error box and the failure entry, when it
// lacks SSE.
HResult CheckEnvironment(IStartupSteps& steps);

// The start-up phases, the main frame's life (steps.Run) and the shutdown phases, each phase logged.
// Returns the exit code.
int InnerRun(int showCommand, bool portable, IStartupSteps& steps);
