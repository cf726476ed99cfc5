#pragma once

#include "ui/core/Menu.h"

#include <cstdint>
#include <string>
#include <string_view>

// What the folders tab's file list decides without widgets: size texts, which items the file commands
// act on, and which popup a selection gets.

// 0 bytes give an empty text, below 1024 "1 kB", otherwise whole kB grouped by threes ("1 205 kB").
// Sizes from 4 GB on do not fit the 32-bit count and show empty.
std::u16string FormatSizeKB(uint64_t bytes);

// An absolute path on the file system; the file commands pass by anything else.
bool IsFileSystemPath(std::u16string_view path);

// The popup for a selection of `files` and `folders`: the tag commands for files alone, a greyed find
// for folders alone, nothing for both or neither.
Menu FileListMenu(int files, int folders, bool networkWorking);

// The popup of the list's empty space: a View submenu with the four view modes (commands 109 to 112),
// `current` checked.
Menu FileListViewMenu(uint32_t current);
