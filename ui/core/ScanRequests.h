#pragma once

#include "engine/ports/WorkItem.h"
#include "ui/core/FoldersSetting.h"
#include "ui/core/SelectedFolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ScanKind { Compare, Analyze };

// True when every folder is in group 1 (also for none): groups are then not in use.
bool AllFoldersInGroupOne(const std::vector<SelectedFolder>& folders);

// One request per folder in the list's order. Compare requests carry the folder's group, or 0 for
// all when groups are not in use.
std::vector<std::unique_ptr<WorkItem>> BuildScanRequests(const std::vector<SelectedFolder>& folders,
                                                         ScanKind kind);
