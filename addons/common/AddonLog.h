#pragma once

#include "plugins/PluginApi.h"

// The program's log as handed over through "SetLogger". Lines written before that, or when the program
// gave none, are dropped. Safe from any thread.
namespace addon {

void SetLogCallback(KesLogCallback callback);
bool HasLog();
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace addon
