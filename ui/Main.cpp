#include "app/ProcessObjects.h"
#include "app/Startup.h"
#include "ui/ProgramSteps.h"

int main(int argc, char** argv) {
    ConstructProcessObjects();
    CProgramSteps steps(argc, argv);
    return ProgramEntry(argc, argv, steps);
}
