#pragma once

#include "ui/Run.h"

// The whole process from main: the process-wide objects, start-up over CProgramSteps (app/Startup.cpp), the
// run (ui/Run.h) and shutdown. Returns the exit code; ends the process at once, without the exit-time
// destructors, when a hung decoder call was left behind. A test program passes its seams.
int ProgramMain(int argc, char** argv, const ProgramSeams& seams = {});
