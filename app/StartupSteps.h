#pragma once

#include "platform/ResultCodes.h"

// Show commands of the main window.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximized = 3;

enum class MessageBoxKind { Error, Warning };

// The start-up steps that live above the application core: the interface module and its main window
// (Qt), the plug-in host and the comparison engine. InnerRun calls them in its fixed order; tests pass a
// fake that records the calls. Everything runs on the main thread.
class IStartupSteps {
public:
    virtual ~IStartupSteps() = default;

    // The "/dump" mode: the process is the crash reporter. Returns its exit code (0, -200, -201, -202).
    virtual int RunCrashReporter() = 0;
    // Installs the process-wide crash handlers, before any other thread of the program starts.
    virtual void InstallCrashHandlers(bool portable) = 0;
    // Reports an exception that escaped start-up, the loop or shutdown on the main thread.
    virtual void ReportMainThreadCrash() = 0;

    // The processor test: false when it lacks SSE.
    virtual bool ProcessorHasSse() = 0;
    // A message box without owner; also usable before InitModule and when no window can be shown.
    virtual void ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) = 0;
    // Starts the interface module. A failure ends start-up with -11.
    virtual HResult InitModule() = 0;
    // Loads every plug-in. Its result does not stop start-up.
    virtual HResult InitExternals() = 0;
    // Prepares the comparison engine. Its result does not stop start-up.
    virtual HResult InitComparer() = 0;
    // The main frame's whole life and the message loop: the loop's quit code, or kExitFrameNotCreated
    // when the main window could not be created.
    virtual int Run(int showCommand) = 0;
    // Unloads the plug-ins.
    virtual void ShutdownExternals() = 0;
    // Ends the interface module started by InitModule.
    virtual void TermModule() = 0;
};
