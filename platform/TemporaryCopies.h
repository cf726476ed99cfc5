#pragma once

#include <ctime>
#include <string>
#include <string_view>

// The hidden copies the program writes beside a user's file and renames over it: the tagger's copy of a
// file whose tags it saves, and the temporary of an atomic replacement. Neither is ever music or data of
// the user's, so listings pass them by, and a copy left by a killed write is removed once it is stale.
namespace kes {

// The name of a tag write's copy begins so; six letters or digits (mkstemp's) and the file's extension
// follow.
inline constexpr std::string_view kTagCopyPrefix = ".kes-tags-";

// The longest extension a tag write's copy is known by. A copy of a file with a longer or odder extension
// (spaces, punctuation) is never taken for left over: a user's file of a like name is kept instead.
inline constexpr size_t kTagCopyExtensionMax = 16;

// Whether a file name (no folder) is exactly of the form a tag write's copy has: the prefix, six ASCII
// letters or digits, then nothing (a copy of a file without an extension) or a dot and 1 to
// kTagCopyExtensionMax ASCII letters or digits. Names that only begin like one are the user's.
bool IsTagCopyName(std::string_view name);

// Whether a file name (no folder) is one of the program's own temporary copies.
bool IsOwnTemporaryName(std::string_view name);

// A tag write's copy is held under an exclusive flock from its making until it is renamed or removed.
// A copy older than this is taken for left over only when no one holds its lock either: a write on a file
// system that does not share locks between machines still never lasts that long.
inline constexpr time_t kStaleCopyAge = 60 * 60;

enum class StaleCopy {
    Kept,         // not a tag write's copy, not a regular file, young, locked or replaced meanwhile
    Removed,      // left over and removed
    RemoveFailed, // left over, but the removal failed: errno says why
};

// Removes the tag write's copy at `path` (a native path whose name IsTagCopyName takes) when it is left
// over: its content unchanged for kStaleCopyAge before `now` and its lock free.
StaleCopy RemoveStaleTagCopy(const std::string& path, time_t now);

} // namespace kes
