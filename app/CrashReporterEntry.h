#pragma once

// The crash capture's two entry points as start-up uses them. Both are called from ProgramEntry only.

// Installs the process-wide crash handlers; before any other thread of the program starts.
void InstallCrashHandlers();

// The "/dump" mode: the process is the crash reporter. Returns its exit code (0, -200, -201 or -202).
int RunCrashReporter();
