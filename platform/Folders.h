#pragma once

#include <string>

// Where the program and the user's files live. All paths are native (UTF-8 bytes) and end without '/'.
namespace kes {

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string ProgramFolder();

// ${XDG_DATA_HOME:-$HOME/.local/share}; empty when neither is usable.
std::string UserDataHome();

// ${XDG_CONFIG_HOME:-$HOME/.config}; empty when neither is usable.
std::string UserConfigHome();

// Creates `path` and any missing parents with mode 0700. True when the folder exists afterwards.
bool CreateFolders(const std::string& path);

} // namespace kes
