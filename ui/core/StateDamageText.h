#pragma once

#include "engine/ports/StateDamage.h"

#include <string>

// What the user reads after a start whose saved working state was damaged: that rows may be missing, what
// could not be read and where the damaged file is kept. Told once, like a save that failed.
std::u16string StateDamageText(const StateDamage& damage);
