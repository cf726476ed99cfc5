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

// Opens `path` with the desktop's program for it; when it is gone or no program starts, logs a failure
// entry for `operation` and tells the user why.
void OpenOrTell(IFileShell& shell, QWidget* owner, const std::u16string& path, const char* operation);

// Sends `paths` to the Trash, after asking `question` when there is one. False when the user declined:
// nothing was done. Otherwise `gone` holds every path no longer there and `failed` tells whether one that
// the Trash refused is still there.
bool TrashFiles(IFileShell& shell, QWidget* owner, const std::u16string& question,
                const std::vector<std::u16string>& paths, std::vector<std::u16string>& gone, bool& failed);

// Where a move of `paths` goes: the move folder when it is to be used and set, else a folder the user
// picks (an empty move folder would send the files to the root folder). None when the user cancelled.
std::optional<std::u16string> MoveTargetFolder(IFileShell& shell, QWidget* owner, bool useMoveFolder,
                                               const std::u16string& moveFolder,
                                               const std::vector<std::u16string>& paths);

// What a move did: the paths no longer where they were, the files that were in the folder already, and
// the files that stayed with the first one's reason (where it failed and why).
struct MoveOutcome {
    std::vector<std::u16string> gone;
    std::vector<std::u16string> alreadyThere;
    size_t failed = 0;
    std::u16string firstFailed;
    std::u16string firstReason;
};

// Moves each path into `folder` in order, never replacing a file (a taken name gets a number); failures
// other than a taken name are logged for `operation`/`site`. A path already gone counts as gone; a file
// already in the folder is left alone.
MoveOutcome MoveFiles(const std::vector<std::u16string>& paths, const std::u16string& folder,
                      const char* operation, int site);
