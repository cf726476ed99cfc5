/*
 * Checks every argument, argv[0] included, ignoring case, for "portable", "/portable" or
 * "-portable", then initialises the settings in that mode and logs start and shutdown.
 */
#include "app/Config.h"
#include "app/Logger.h"

#include <cstring>
#include <strings.h>

int main(int argc, char** argv) {
    bool portable = false;
    for (int i = 0; i < argc; ++i) {
        if (strcasecmp(argv[i], "/portable") == 0 || strcasecmp(argv[i], "-portable") == 0 ||
            strcasecmp(argv[i], "portable") == 0) {
            portable = true;
        }
    }
    CConfig::Init(portable);
    LogText("Start program");
    LogText("Shutdown program");
    return 0;
}
