#pragma once

#include <span>

// The built-in English language file (resources/English.lng), compiled into the program at build time.
std::span<const unsigned char> BuiltinEnglishLanguage();
