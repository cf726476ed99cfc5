#pragma once

#include "ui/core/SelectedFolder.h"

#include <string>
#include <string_view>
#include <vector>

// The "Folders" setting: per folder, the path in double quotes, ':', '*' when taken without subfolders,
// the group digit (1 to 4, anything else as 1) and ';'. A path holding a double quote or a line break
// cannot be written; the selection refuses such folders (IsStorableFolderPath).
std::u16string BuildFoldersSetting(const std::vector<SelectedFolder>& folders);

// Reads a "Folders" text back in order. Each path runs from a double quote to the next; a ':' after it
// may be followed by '*' (without subfolders) and one group character ("2" to "4"; anything else is
// group 1); without the ':' the folder is taken with its subfolders in group 1. Reading goes on at the
// next double quote. The folders are not checked here.
std::vector<SelectedFolder> ParseFoldersSetting(std::u16string_view text);

// False for a path that the setting would read back as another folder.
bool IsStorableFolderPath(std::u16string_view path);
