/*
 * Carries out the start-up steps for the sequence that drives them: the Qt application object,
 * message boxes, crash handling, the plug-in host and the engine. InitModule makes the application
 * object that TermModule destroys. InitComparer builds the engine that Run dereferences and
 * LeftThreadsBehind reads, so Run needs that engine to have been built. ShutdownExternals leaves
 * the plug-ins loaded when the engine's pool gave up worker threads.
 */
#include "ui/ProgramSteps.h"

#include "app/crash/CrashReporter.h"
#include "engine/Engine.h"
#include "platform/CrashCapture.h"
#include "platform/Processor.h"
#include "plugins/Externals.h"
#include "ui/GuiProbe.h"
#include "ui/dialogs/CrashWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

CProgramSteps::CProgramSteps(int& argc, char** argv, const ProgramSeams& seams)
    : m_argc(argc), m_argv(argv), m_seams(seams) {}

CProgramSteps::~CProgramSteps() = default;

bool CProgramSteps::ProcessorHasSse() {
    // A test's seam, when given, replaces the processor query.
    return m_seams.processorHasSse ? m_seams.processorHasSse() : ProcessorSupportsSse();
}

void CProgramSteps::ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    if (!GuiIsInteractive()) {
        return;
    }
    // Before "Module init" the box needs an application object of its own.
    std::unique_ptr<QApplication> temporary;
    if (QApplication::instance() == nullptr) {
        if (!GuiCanStart(m_argc, m_argv)) {
            return;
        }
        // This application object lives only until the function returns, after exec has closed the
        // box.
        temporary = std::make_unique<QApplication>(m_argc, m_argv);
    }
    QMessageBox box(kind == MessageBoxKind::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    QString::fromUtf8(title), QString::fromUtf8(text));
    box.exec();
}

int CProgramSteps::RunCrashReporter() {
    return ::RunCrashReporter(RunCrashWindow);
}

void CProgramSteps::InstallCrashHandlers(bool portable) {
    ::InstallCrashHandlers(portable);
}

void CProgramSteps::ReportMainThreadCrash() {
    ReportCrash(nullptr, false, nullptr);
}

HResult CProgramSteps::InitModule() {
    if (!GuiCanStart(m_argc, m_argv)) {
        return E_FAIL;
    }
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setApplicationName(QStringLiteral("Kestrovane"));
    // The loop ends with the main window's destruction (code 1), not with "last window closed" (0).
    QApplication::setQuitOnLastWindowClosed(false);
    return S_OK;
}

HResult CProgramSteps::InitExternals() {
    return CExternals::Init();
}

HResult CProgramSteps::InitComparer() {
    HResult result = S_OK;
    // BuildEngine reports its status through `result`, which becomes this step's status.
    m_engine = BuildEngine(m_registry, result);
    return result;
}

int CProgramSteps::Run(int showCommand) {
    return ::Run(showCommand, m_registry, *m_engine, m_seams);
}

void CProgramSteps::ShutdownExternals() {
    // Threads may still be running plug-in code, so the plug-ins are not unloaded under them.
    if (LeftThreadsBehind()) {
        return;
    }
    CExternals::Shutdown();
}

bool CProgramSteps::LeftThreadsBehind() const {
    // False before the engine is built, so a failure in an earlier step still lets the plug-ins
    // shut down.
    return m_engine && m_engine->Pool().GetAbandonedCount() > 0;
}

void CProgramSteps::TermModule() {
    // The application object goes here, while the engine and the registry live on until this
    // object is destroyed.
    m_application.reset();
}
