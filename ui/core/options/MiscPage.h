#pragma once

#include <cstddef>
#include <string>

// The Miscellaneous options page without widgets: deleting, the folder for moves and the tray.
// Interface thread only.
class CMiscPageModel {
public:
    // The folder edit holds at most this many characters.
    static constexpr size_t kFolderLength = 1000;

    void Load();
    // Writes "ConfirmDelete", "MoveFolder", "UseMoveFolder", "MinimizeToTray" in that order.
    void Apply() const;

    bool confirmDelete = true;
    std::u16string moveFolder;
    bool useMoveFolder = false;
    bool minimizeToTray = false;
};
