#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/Menu.h"
#include "ui/core/SelectedFolder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The check state of a folder in the tree, also the index of its check-box image (0: none).
enum class CheckState : int {
    None = 0,
    Unselectable = 1,  // unchecked, disabled
    Unchecked = 2,     // selectable, not selected, not covered
    Covered = 3,       // checked, disabled: inside a folder selected with its subfolders
    Checked = 4,       // selected
    MixedDisabled = 5, // not selectable, holds a selected folder
    Mixed = 6,         // selectable, holds a selected folder
};

// True when folder `parent` contains path `child`: it is shorter, `child` begins with it and the next
// character of `child` is '/' (or `parent` ends with one). "/m/Aud" does not contain "/m/Audio".
// Paths compare exactly.
bool IsParentFolder(std::u16string_view parent, std::u16string_view child);

// What the file system says of a folder path.
struct FolderProbe {
    bool exists = false;
    bool selectable = false;
};
using FolderProber = std::function<FolderProbe(std::u16string_view path)>;

// The probe of the real file system (kes::IsSelectableFolder), the one the folder scan applies.
FolderProbe ProbeFolder(std::u16string_view path);

// The folders selected for scanning, kept in path order (the order of the list on screen, of "Folders"
// and of the scan's jobs), with the rules that decide what may be added and what an addition replaces.
// Every refusal writes one failure entry and leaves the selection unchanged. Interface thread only.
class CFolderSelection {
public:
    explicit CFolderSelection(FolderProber prober = ProbeFolder);

    const std::vector<SelectedFolder>& Folders() const { return m_folders; }
    size_t Count() const { return m_folders.size(); }

    // Adds a folder in `group` with or without its subfolders. Refused (E_FAIL or E_INVALIDARG, with
    // its entry) when the path is empty, missing, not selectable, holds a double quote or a line break, is
    // selected already or lies inside a folder selected with its subfolders. Taken with its subfolders it
    // replaces the selected folders inside it.
    HResult Select(std::u16string_view path, int32_t group, bool recurse);
    // Removes the folder with exactly this path: 0, E_INVALIDARG for an empty path, E_NOTIMPL when it is
    // not selected.
    HResult Unselect(std::u16string_view path);

    // The state a tree item of `path` shows; `selectable` is the item's own test.
    CheckState StateOf(std::u16string_view path, bool selectable) const;

    // A click on an item's check box (or Space on it): an unchecked or mixed folder is selected with its
    // subfolders in group 1 (replacing the selections inside it), a checked one removed; the others do
    // nothing. True when the selection changed.
    bool ToggleByClick(std::u16string_view path, bool selectable);

    // The selected-folders list's rows: `rows` in any order; rows past the end are passed by.
    void SetGroup(const std::vector<int>& rows, int32_t group);
    void RemoveRows(std::vector<int> rows);
    void Clear() { m_folders.clear(); }
    // True while any folder is in a group other than 1: files then meet only files of other groups.
    bool GroupsInUse() const;

    // Replaces the selection by the folders of a "Folders" text; each refused folder (gone, not
    // selectable) writes its entry and is left out.
    void Load(std::u16string_view foldersSetting);

private:
    FolderProber m_prober;
    std::vector<SelectedFolder> m_folders;
};

// The row text of a selected folder: "* " before the path of a folder taken without its subfolders.
std::u16string SelectedFolderRowText(const SelectedFolder& folder);

// The tree's menu for an item in `state`: select with or without subfolders for an unchecked or mixed
// folder, unselect for a checked one; empty for the others.
Menu CreateFolderTreeMenu(CheckState state);
