#pragma once

#include <cstdint>
#include <string>

// Folder groups 1 to 4. While any selected folder is in a group other than 1, files are compared only
// with files of other groups.
inline constexpr int32_t kFirstFolderGroup = 1;
inline constexpr int32_t kLastFolderGroup = 4;

// A folder chosen for scanning: with or without its subfolders, in folder group 1 to 4.
struct SelectedFolder {
    std::u16string path;
    int32_t group = kFirstFolderGroup;
    bool recurse = true;
};
