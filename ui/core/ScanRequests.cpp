/*
 * Builds one work item per selected folder, in list order; compare items carry group numbers only
 * when some folder leaves group 1.
 */
#include "ui/core/ScanRequests.h"

#include <algorithm>

bool AllFoldersInGroupOne(const std::vector<SelectedFolder>& folders) {
    return std::all_of(folders.begin(), folders.end(),
                       [](const SelectedFolder& folder) { return folder.group == 1; });
}

std::vector<std::unique_ptr<WorkItem>> BuildScanRequests(const std::vector<SelectedFolder>& folders,
                                                         ScanKind kind) {
    std::vector<std::unique_ptr<WorkItem>> requests;
    // Example: groups 1 and 1 give 0 for both, while groups 1 and 2 keep 1 and 2. An empty list
    // counts as ungrouped, and analyze requests never carry a group.
    const bool grouped = !AllFoldersInGroupOne(folders);
    for (const SelectedFolder& folder : folders) {
        if (kind == ScanKind::Compare) {
            requests.push_back(
                WorkItem::ComparePath(folder.path, grouped ? folder.group : 0, folder.recurse));
        } else {
            requests.push_back(WorkItem::AnalyzePath(folder.path, folder.recurse));
        }
    }
    return requests;
}
