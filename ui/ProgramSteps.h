#pragma once

#include "app/StartupSteps.h"
#include "ui/PostRegistry.h"
#include "ui/Run.h"

#include <memory>

class CEngine;
class QApplication;

// The program's start-up steps above the application core: the Qt application object, the main frame's
// life, and the plug-in host's and the engine's phases. Owns the message registry for the run.
class CProgramSteps : public IStartupSteps {
public:
    // argc and argv must outlive this object (Qt keeps them); so must `seams`.
    CProgramSteps(int& argc, char** argv, const ProgramSeams& seams);
    ~CProgramSteps() override;
    CProgramSteps(const CProgramSteps&) = delete;
    CProgramSteps& operator=(const CProgramSteps&) = delete;

    bool ProcessorHasSse() override;
    // Written to standard error always; shown as a box too when a window can be shown and answered.
    void ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) override;
    int RunCrashReporter() override;
    void InstallCrashHandlers(bool portable) override;
    void ReportMainThreadCrash() override;
    HResult InitModule() override;
    HResult InitExternals() override;
    HResult InitComparer() override;
    int Run(int showCommand) override;
    void ShutdownExternals() override;
    void TermModule() override;

    // Worker threads were given up inside a decoder call and may still run plug-in code: the process must
    // end without unloading the plug-ins or running the exit-time destructors under them.
    bool LeftThreadsBehind() const;

private:
    int& m_argc;
    char** m_argv;
    const ProgramSeams& m_seams;
    CPostRegistry m_registry;
    std::unique_ptr<QApplication> m_application;
    // Built by the "comparer init" step; the main frame names itself as its notification target.
    std::unique_ptr<CEngine> m_engine;
};
