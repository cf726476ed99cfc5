#include "app/ProcessObjects.h"
#include "app/Startup.h"
#include "plugins/Externals.h"
#include "ui/ProgramSteps.h"

int main(int argc, char** argv) {
    ConstructProcessObjects();
    // Above app/, so made here: the plug-in host's registry follows the translator (see ProcessObjects.h).
    CExternals::Construct();
    CProgramSteps steps(argc, argv);
    return ProgramEntry(argc, argv, steps);
}
