#pragma once

#include <optional>
#include <string>
#include <vector>

class IFileShell;
class QWidget;

// The removing file actions that the results, analysis and folders views share. Each reports the files
// that are gone afterwards, so a view drops exactly their rows also when an action completed only in
// part: no row may point at a file that is no longer there. Interface thread.

// Whether anything is at `path` (a dangling link counts).
bool PathExists(const std::u16string& path);

// Sends `paths` to the Trash, after asking when `confirm`. False when the user declined: nothing was
// done. Otherwise `gone` holds every path no longer there and `failed` tells whether one that the Trash
// refused is still there.
bool TrashFiles(IFileShell& shell, QWidget* owner, bool confirm, const std::vector<std::u16string>& paths,
                std::vector<std::u16string>& gone, bool& failed);

// Where a move goes: the move folder when it is to be used and set, else a folder the user picks (an empty
// move folder would send the files to the root folder). None when the user cancelled.
std::optional<std::u16string> MoveTargetFolder(IFileShell& shell, QWidget* owner, bool useMoveFolder,
                                               const std::u16string& moveFolder);

// Moves each path into `folder` in order, never replacing a file (a taken name gets a number); failures
// other than a taken name are logged for `operation`/`site`. Returns the paths no longer where they were.
std::vector<std::u16string> MoveFiles(const std::vector<std::u16string>& paths, const std::u16string& folder,
                                      const char* operation, int site);
