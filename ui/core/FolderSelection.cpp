/*
 * Keeps the user's scan folders sorted by path and applies the rules for adding one: the file
 * system answers through the injected prober, the text rules come from the Folders setting, and
 * each refusal logs under its own site number. The tree asks StateOf for each item's check box and
 * builds its menu from that state. Clicks go through ToggleByClick to Select and Unselect, the
 * list's rows are the vector's indices, and Load rebuilds the set through Select so stored folders
 * meet the same rules.
 */
#include "ui/core/FolderSelection.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/FolderEntries.h"
#include "platform/Text.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FoldersSetting.h"
#include "ui/core/ScanRequests.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr char kSelect[] = "CFoldersView::Select";

MenuItem MenuCommand(uint32_t id, std::u16string text) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.enabled = true;
    return item;
}

} // namespace

bool IsParentFolder(std::u16string_view parent, std::u16string_view child) {
    // "/m" contains "/m/a" because the next character is '/', and "/" contains "/m" because it
    // ends with one; equal paths do not contain each other.
    if (parent.empty() || parent.size() >= child.size() || child.substr(0, parent.size()) != parent) {
        return false;
    }
    return parent.back() == u'/' || child[parent.size()] == u'/';
}

FolderProbe ProbeFolder(std::u16string_view path) {
    const std::string native = kes::Utf16ToUtf8(path);
    struct stat info {};
    FolderProbe probe;
    // lstat, so a link counts as existing even when what it leads to is gone; an empty path never
    // exists.
    probe.exists = !native.empty() && ::lstat(native.c_str(), &info) == 0;
    probe.selectable = probe.exists && kes::IsSelectableFolder(native);
    return probe;
}

CFolderSelection::CFolderSelection(FolderProber prober) : m_prober(std::move(prober)) {}

HResult CFolderSelection::Select(std::u16string_view path, int32_t group, bool recurse) {
    if (path.empty()) {
        LogFailure(kSelect, 1051, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const FolderProbe probe = m_prober(path);
    if (!probe.exists) {
        LogFailure(kSelect, 1033, E_FAIL);
        return E_FAIL;
    }
    if (!probe.selectable) {
        LogFailure(kSelect, 1063, E_FAIL);
        return E_FAIL;
    }
    // "Folders" ends a path at a double quote (and a settings line at a line break): such a folder would
    // come back as another one.
    if (!IsStorableFolderPath(path)) {
        LogFailure(kSelect, 1064, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Duplicates and folders inside a recursive selection are refused before anything changes, so
    // a refusal leaves the selection as it was.
    for (const SelectedFolder& folder : m_folders) {
        if (folder.path == path) {
            LogFailure(kSelect, 1068, E_FAIL);
            return E_FAIL;
        }
        if (folder.recurse && IsParentFolder(folder.path, path)) {
            LogFailure(kSelect, 1070, E_FAIL);
            return E_FAIL;
        }
    }
    if (recurse) {
        // Taken with subfolders, the new folder swallows the selections inside it; this runs only
        // after every check passed, so nothing is erased for a refused path.
        std::erase_if(m_folders,
                      [&](const SelectedFolder& folder) { return IsParentFolder(path, folder.path); });
    }
    // Inserting at the lower bound keeps m_folders sorted by code-unit comparison of the paths,
    // the order the row indices of SetGroup and RemoveRows follow.
    const auto place = std::lower_bound(
        m_folders.begin(), m_folders.end(), path,
        [](const SelectedFolder& folder, std::u16string_view key) { return folder.path < key; });
    m_folders.insert(place, SelectedFolder{std::u16string(path), group, recurse});
    return S_OK;
}

HResult CFolderSelection::Unselect(std::u16string_view path) {
    if (path.empty()) {
        LogFailure("CFoldersView::Unselect", 1012, E_INVALIDARG);
        return E_INVALIDARG;
    }
    const auto found = std::find_if(m_folders.begin(), m_folders.end(),
                                    [&](const SelectedFolder& folder) { return folder.path == path; });
    if (found == m_folders.end()) {
        return E_NOTIMPL;
    }
    m_folders.erase(found);
    return S_OK;
}

CheckState CFolderSelection::StateOf(std::u16string_view path, bool selectable) const {
    // The first folder in path order that matches decides: the item itself, a selected folder
    // inside it, or a recursive folder around it.
    for (const SelectedFolder& folder : m_folders) {
        if (folder.path == path) {
            return selectable ? CheckState::Checked : CheckState::Covered;
        }
        if (IsParentFolder(path, folder.path)) {
            return selectable ? CheckState::Mixed : CheckState::MixedDisabled;
        }
        if (folder.recurse && IsParentFolder(folder.path, path)) {
            return CheckState::Covered;
        }
    }
    return selectable ? CheckState::Unchecked : CheckState::Unselectable;
}

bool CFolderSelection::ToggleByClick(std::u16string_view path, bool selectable) {
    switch (StateOf(path, selectable)) {
    case CheckState::Unchecked:
    case CheckState::Mixed:
        // Selecting a mixed folder this way also removes the selections inside it, so one click
        // leaves it checked.
        return Succeeded(Select(path, kFirstFolderGroup, true));
    case CheckState::Checked:
        return Unselect(path) == S_OK;
    default:
        return false;
    }
}

void CFolderSelection::SetGroup(const std::vector<int>& rows, int32_t group) {
    for (const int row : rows) {
        // Rows outside the vector are skipped rather than refused.
        if (row >= 0 && static_cast<size_t>(row) < m_folders.size()) {
            m_folders[static_cast<size_t>(row)].group = group;
        }
    }
}

void CFolderSelection::RemoveRows(std::vector<int> rows) {
    // Sorting and dropping duplicates lets the same row be passed twice without a second folder
    // being removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the last row back, so the earlier rows keep their places.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row >= 0 && static_cast<size_t>(*row) < m_folders.size()) {
            m_folders.erase(m_folders.begin() + *row);
        }
    }
}

bool CFolderSelection::GroupsInUse() const {
    return !AllFoldersInGroupOne(m_folders);
}

void CFolderSelection::Load(std::u16string_view foldersSetting) {
    // Clearing first and adding through Select drops a stored folder that is gone, duplicated or
    // inside an earlier recursive one, each with its log entry, and a later recursive folder
    // removes earlier ones inside it.
    m_folders.clear();
    for (const SelectedFolder& folder : ParseFoldersSetting(foldersSetting)) {
        Select(folder.path, folder.group, folder.recurse);
    }
}

std::u16string SelectedFolderRowText(const SelectedFolder& folder) {
    // A folder taken with its subfolders shows the bare path.
    return (folder.recurse ? u"" : u"* ") + folder.path;
}

Menu CreateFolderTreeMenu(CheckState state) {
    Menu menu;
    if (state == CheckState::Unchecked || state == CheckState::Mixed) {
        const std::u16string select = Translate(u"SELECT_FOLDER");
        menu.items.push_back(MenuCommand(cmd::kSelectFolder, select));
        menu.items.push_back(
            MenuCommand(cmd::kSelectFolderAlone, select + u" (" + Translate(u"WITHOUT_SUBFOLDERS") + u")"));
    } else if (state == CheckState::Checked) {
        menu.items.push_back(MenuCommand(cmd::kUnselectFolder, Translate(u"UNSELECT_FOLDER")));
    }
    return menu;
}
