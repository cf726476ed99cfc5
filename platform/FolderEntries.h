#pragma once

#include <cstdint>
#include <ctime>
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

// One entry of a folder as a file list shows it; a link is described by what it leads to.
struct FolderEntry {
    std::string name; // the bytes on disk
    bool folder = false;
    uint64_t size = 0;
    time_t modified = 0;
};

// Every entry of `path` but "." and "..", in listing order, whatever bytes its name holds. False when
// `path` cannot be listed.
bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>& entries);

} // namespace kes
