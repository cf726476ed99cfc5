#pragma once

#include <string>
#include <vector>

// What the folder tree shows and what a scan may start from, decided in one place so the two agree.
// Paths are native (UTF-8 bytes).
namespace kes {

// A folder the user may select and a scan may list: a real folder (a symbolic link to one is not) that
// can be read and entered.
bool IsSelectableFolder(const std::string& path);

// The subfolders that the folder tree shows under `path`, by name and in listing order: real folders
// only (no symbolic links, which could lead in circles) and no hidden ones (names beginning with a dot).
// A shown folder may still be unselectable (not readable). False when `path` cannot be listed.
bool ListShownSubfolders(const std::string& path, std::vector<std::string>& names);

} // namespace kes
