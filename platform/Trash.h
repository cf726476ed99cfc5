#pragma once

#include <string>

// The desktop's Trash (the freedesktop.org layout) for a file whose name is any bytes: Qt's own reaches only
// names that are UTF-8.
namespace kes {

// Moves the file or folder at `path` (absolute, native) into the Trash of its file system: the user's
// ("$XDG_DATA_HOME/Trash") when it is on the same one, else the Trash at the top of the file system it is
// on (MoveToTrashAtTop). Its name and the moment are kept beside it for the desktop to put it back.
// Returns 0 or errno; on failure the file stays where it was.
int MoveToTrash(const std::string& path);

// Moves `path` into the Trash of the file system whose top folder is `top` (a folder above `path`), with
// the path kept relative to the top: "$top/.Trash/$uid" when "$top/.Trash" is the administrator's Trash
// (a real folder with the sticky bit; "$uid" is made when missing and used only when it is the user's own
// real folder), else "$top/.Trash-$uid". Returns 0 or errno (EINVAL when `path` is not below `top`).
int MoveToTrashAtTop(const std::string& path, const std::string& top);

} // namespace kes
