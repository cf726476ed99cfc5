/*
 * Fills the caller's structure with this build's fixed version and build-time values.
 */
#include "app/BuildVersion.h"

void GetBuildVersion(BuildVersion& version) {
    version = BuildVersion{1, 5, 2, 970, 2010, 11, 0, 2, 12, 0, 0, 0};
}
