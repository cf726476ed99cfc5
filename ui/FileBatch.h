#pragma once

#include "ui/core/results/RemovalAct.h"
#include "ui/core/results/RemovalNotice.h"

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

// Sends the file at `path` to the Trash: done also when it was gone already, since it is where the user
// wanted it.
ActResult TrashOne(IFileShell& shell, const std::u16string& path);

// Shows what a removal has to tell, if anything: one box, an error box when a file failed.
void TellRemoval(IFileShell& shell, QWidget* owner, const RemovalDone& done, RemovalKind kind,
                 const RemovalWords& words);

// Where a move of `paths` goes: the move folder when it is to be used and set, else a folder the user
// picks (an empty move folder would send the files to the root folder). None when the user cancelled.
std::optional<std::u16string> MoveTargetFolder(IFileShell& shell, QWidget* owner, bool useMoveFolder,
                                               const std::u16string& moveFolder,
                                               const std::vector<std::u16string>& paths);

// Moves `path` into `folder`, never replacing a file (a taken name gets a number); failures other than a
// taken name are logged for `operation`/`site`. A path already gone counts as done; a file already in the
// folder is left alone.
ActResult MoveOneIntoFolder(const std::u16string& path, const std::u16string& folder, const char* operation,
                            int site);
