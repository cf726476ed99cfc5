#pragma once

#include <string>

// Moves the file `from` to `to` and never replaces a file that exists at `to`: renameat2 with
// RENAME_NOREPLACE; link and unlink where the file system refuses that flag; across file systems a copy
// into a new file opened exclusively (mode and times kept), synced, then the source removed. A failed
// copy leaves no partial target behind. Returns 0, EEXIST when `to` exists, or the errno of the failure.
int MoveFileNoReplace(const std::string& from, const std::string& to);
