#pragma once

#include "ui/core/Menu.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// What the folders tab's file list decides without widgets: size texts, which items the file commands
// act on, and which popup a selection gets.

// 0 bytes give an empty text, below 1024 "1 kB", otherwise whole kB grouped by threes ("1 205 kB").
// Sizes from 4 GB on do not fit the 32-bit count and show empty.
std::u16string FormatSizeKB(uint64_t bytes);

// One entry of the folders tab's file list.
struct ListedEntry {
    std::u16string path;  // the bytes of its name kept (platform/Text.h), so commands act on the real file
    std::u16string shown; // the name as shown (ShownName)
    bool folder = false;  // a folder or a link to one
    uint64_t size = 0;
    time_t modified = 0;
};

// What the folders tab lists in `folder`: folders first, then the rest, each in natural order, every name
// whatever bytes it holds. Hidden entries (names beginning with a dot) are left out, and with them the
// program's own temporary copies. Empty when the folder cannot be listed.
std::vector<ListedEntry> ListFolder(const std::u16string& folder);

// Whether `path` is a folder or a link to one.
bool IsFolderOnDisk(const std::u16string& path);

// A name as it can be shown: a lone surrogate (a byte of a name that is not UTF-8) becomes the replacement
// mark U+FFFD.
std::u16string ShownName(std::u16string_view name);

// An absolute path on the file system; the file commands pass by anything else.
bool IsFileSystemPath(std::u16string_view path);

// The popup for a selection of `files` and `folders`: the tag commands for files alone, a greyed find
// for folders alone, nothing for both or neither.
Menu FileListMenu(int files, int folders, bool networkWorking);

// The popup of the list's empty space: a View submenu with the four view modes (commands 109 to 112),
// `current` checked.
Menu FileListViewMenu(uint32_t current);

// `text` with "%1", "%2" ... replaced by the values in turn.
std::u16string FillIn(std::u16string_view text, std::initializer_list<std::u16string_view> values);

// The name part of a path (after the last '/').
std::u16string_view FileNameOf(std::u16string_view path);

// The messages below show names as ShownName gives them.

// What a removal asks or says, naming the file when it is one and giving the count of files when more.
// The question before `paths` go to the Trash.
std::u16string TrashQuestion(const std::vector<std::u16string>& paths);
// The same question for paths that may be folders, as the disk holds them now: a folder is called one,
// with the number of files it holds in all its subfolders, so nobody sends a folder away thinking it is
// a file.
std::u16string TrashQuestionOnDisk(const std::vector<std::u16string>& paths);
// The folder chooser's title for a move of `paths`.
std::u16string MoveFolderTitle(const std::vector<std::u16string>& paths);
// What a move says of `paths` that were in the target folder already and were left alone.
std::u16string AlreadyInFolderNotice(const std::vector<std::u16string>& paths);

// One message for a batch in which `failed` files failed: the file when it is one, else the count, and
// the first file's reason. `oneKey` takes the name (%1) and the reason (%2), `manyKey` the count (%1), the
// first name (%2) and its reason (%3).
std::u16string BatchFailure(const char16_t* oneKey, const char16_t* manyKey, size_t failed,
                            std::u16string_view firstPath, std::u16string_view reason);

// `headline`, then the names of `paths`, one a line. A long list would make a box taller than the screen:
// after 15 names it ends with the count of the others.
std::u16string ListedFiles(std::u16string_view headline, const std::vector<std::u16string>& paths);

// The text of a system error number.
std::u16string ErrorText(int error);
