#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/Config.h"
#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/ProfileLock.h"
#include "platform/Text.h"

#include <csignal>

int ProgramEntry(int argc, const char* const* argv, IStartupSteps& steps) {
    // A peer that closes its socket must cost a failed write, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    const CommandLineSwitches switches = ParseCommandLine(argc, argv);
    if (switches.dump) {
        return steps.RunCrashReporter();
    }
    steps.InstallCrashHandlers(switches.portable);
    try {
        return InnerRun(kShowNormal, switches.portable, steps);
    } catch (...) {
        steps.ReportMainThreadCrash();
        // The shutdown phases do not run after an escaped exception.
        return kExitException;
    }
}

HResult CheckEnvironment(IStartupSteps& steps) {
    if (!steps.ProcessorHasSse()) {
        steps.ShowMessageBox(MessageBoxKind::Error, "Error",
                             "Kestrovane cannot run on this computer because the processor does not "
                             "support the SSE instruction set.");
        LogFailure("CheckEnvironment", 63, E_FAIL);
        return E_FAIL;
    }
    // No system-version warning: the supported systems all count as new enough.
    return S_OK;
}

int InnerRun(int showCommand, bool portable, IStartupSteps& steps) {
    if (Failed(CheckEnvironment(steps))) {
        LogFailure("InnerRun", 77, kExitNoSse);
        return kExitNoSse;
    }

    // A failed store leaves its own entries and the log beside the program; start-up goes on.
    CConfig::Init(portable);
    // One copy per profile: a second one would overwrite the first one's lists and state. It asks the
    // running copy to show its window and ends having written nothing, not even a log line; a copy that is
    // closing is waited for, and this one runs in its place.
    kes::CProfileLock profile;
    const std::string folder = kes::Utf16ToUtf8(CConfig::GetDataFolder());
    if (!folder.empty()) {
        const kes::ProfileClaim claim = profile.ClaimOrShowOwner(folder, kes::kClosingOwnerPatience);
        if (claim == kes::ProfileClaim::HeldElsewhere) {
            return kExitNormal;
        }
        if (claim == kes::ProfileClaim::Failed) {
            LogFailure("InnerRun", 83, E_FAIL);
        }
    }
    LogText("Config init...");
    LogText("Config init complete");

    LogText("Module init...");
    if (Failed(steps.InitModule())) {
        LogFailure("InnerRun", 87, kExitModuleFailed);
        return kExitModuleFailed;
    }
    LogText("Module init complete");

    LogText("Externals init...");
    steps.InitExternals();
    LogText("Externals init complete");

    LogText("Translator init...");
    CTranslator::Init();
    LogText("Translator init complete");

    LogText("Comparer init...");
    steps.InitComparer();
    LogText("Comparer init complete");

    LogText("Start program");
    const int result = steps.Run(showCommand);
    LogText("Shutdown program");

    steps.ShutdownExternals();
    steps.TermModule();
    return result;
}
