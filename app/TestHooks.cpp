/*
 * True only when the named environment variable holds exactly "1"; any other value, or none, is
 * false.
 */
#include "app/TestHooks.h"

#include <cstdlib>
#include <cstring>

bool TestHookSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}
