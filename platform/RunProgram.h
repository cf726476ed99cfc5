#pragma once

#include <string>
#include <vector>

// Runs a program found on PATH with `args` (the program first) and waits for it; true when it exited
// with status 0.
bool RunProgram(std::vector<std::string> args);
