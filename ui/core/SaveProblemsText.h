#pragma once

#include "engine/ports/SaveProblems.h"

#include <string>
#include <vector>

// What the user reads about saves that failed: one line per file, saying what was not saved and the
// system's reason. `atExit` heads the lines for the end of the program, when they are lost for good unless
// the reason is mended. Empty for no problem.
std::u16string SaveProblemsText(const std::vector<SaveProblem>& problems, bool atExit);
