#include "app/CrashReporterEntry.h"

// Stand-ins until the crash capture is linked in: no handlers, and a reporter that always fails.

void InstallCrashHandlers() {}

int RunCrashReporter() {
    return -200;
}
