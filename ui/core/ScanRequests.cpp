#include "ui/core/ScanRequests.h"

#include <algorithm>

bool AllFoldersInGroupOne(const std::vector<SelectedFolder>& folders) {
    return std::all_of(folders.begin(), folders.end(),
                       [](const SelectedFolder& folder) { return folder.group == 1; });
}

std::u16string BuildFoldersSetting(const std::vector<SelectedFolder>& folders) {
    std::u16string text;
    for (const SelectedFolder& folder : folders) {
        text += u'"';
        text += folder.path;
        text += u"\":";
        if (!folder.recurse) {
            text += u'*';
        }
        const bool known = folder.group >= 1 && folder.group <= 4;
        text += static_cast<char16_t>(u'0' + (known ? folder.group : 1));
        text += u';';
    }
    return text;
}

std::vector<SelectedFolder> ParseFoldersSetting(std::u16string_view text) {
    std::vector<SelectedFolder> folders;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(u'"', at);
        if (open == std::u16string_view::npos) {
            break;
        }
        const size_t close = text.find(u"\":", open + 1);
        if (close == std::u16string_view::npos) {
            break;
        }
        const size_t end = text.find(u';', close + 2);
        if (end == std::u16string_view::npos) {
            break;
        }
        std::u16string_view flags = text.substr(close + 2, end - close - 2);
        SelectedFolder folder;
        folder.path = std::u16string(text.substr(open + 1, close - open - 1));
        if (!flags.empty() && flags.front() == u'*') {
            folder.recurse = false;
            flags.remove_prefix(1);
        }
        if (flags.size() == 1 && flags[0] >= u'1' && flags[0] <= u'4') {
            folder.group = flags[0] - u'0';
            if (!folder.path.empty()) {
                folders.push_back(std::move(folder));
            }
        }
        at = end + 1;
    }
    return folders;
}

std::vector<std::unique_ptr<WorkItem>> BuildScanRequests(const std::vector<SelectedFolder>& folders,
                                                         ScanKind kind) {
    std::vector<std::unique_ptr<WorkItem>> requests;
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
