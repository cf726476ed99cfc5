#pragma once

#include <string>

// The desktop's Trash (the freedesktop.org layout) for a file whose name is any bytes: Qt's own reaches only
// names that are UTF-8.
namespace kes {

// Moves the file or folder at `path` (absolute, native) into the Trash of its file system: the user's
// ("$XDG_DATA_HOME/Trash") when it is on the same one, else "$topdir/.Trash-$uid" at the top of the file
// system it is on. Its name and the moment are kept beside it for the desktop to put it back. Returns 0 or
// errno; on failure the file stays where it was.
int MoveToTrash(const std::string& path);

} // namespace kes
