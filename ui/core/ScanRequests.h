#pragma once

#include "engine/pool/WorkItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A folder chosen for scanning: with or without its subfolders, in folder group 1 to 4.
struct SelectedFolder {
    std::u16string path;
    int32_t group = 1;
    bool recurse = true;
};

enum class ScanKind { Compare, Analyze };

// True when every folder is in group 1 (also for none): groups are then not in use.
bool AllFoldersInGroupOne(const std::vector<SelectedFolder>& folders);

// The "Folders" text: per folder, the path in double quotes, ':', '*' when taken without subfolders,
// the group digit (1 to 4, anything else as 1) and ';'.
std::u16string BuildFoldersSetting(const std::vector<SelectedFolder>& folders);

// Reads a "Folders" text back; entries that do not parse are passed over.
std::vector<SelectedFolder> ParseFoldersSetting(std::u16string_view text);

// One request per folder in the list's order. Compare requests carry the folder's group, or 0 for
// all when groups are not in use.
std::vector<std::unique_ptr<WorkItem>> BuildScanRequests(const std::vector<SelectedFolder>& folders,
                                                         ScanKind kind);
