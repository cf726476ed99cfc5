#include "ui/ProgramMain.h"

#include "app/Logger.h"
#include "app/ProcessObjects.h"
#include "app/Startup.h"
#include "plugins/Externals.h"
#include "ui/ProgramSteps.h"

#include <cstdio>
#include <cstdlib>

int ProgramMain(int argc, char** argv, const ProgramSeams& seams) {
    ConstructProcessObjects();
    // Above app/, so made here: the plug-in host's registry follows the translator (see ProcessObjects.h).
    CExternals::Construct();
    CProgramSteps steps(argc, argv, seams);
    const int code = ProgramEntry(argc, argv, steps);
    if (steps.LeftThreadsBehind()) {
        // A hung decoder call must not keep the process, nor meet the exit-time destructors.
        CLogger::Close();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
