#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kes {

// What a move across file systems returns when it copied the file but left the source where it was: when
// the source was to be removed, its name held another file (another program saved one under it during the
// copy). Both the copy and the new file stay. No errno has this value.
inline constexpr int kMoveLeftBoth = -1;
// What a move across file systems returns when the file, still at its name, was written to (or touched)
// while it was copied: the copy is no faithful one and was removed again, the file stays where it was. No
// errno has this value.
inline constexpr int kMoveWrittenDuringCopy = -2;

} // namespace kes

// Told how many bytes a copy across file systems has copied so far, after each piece.
using CopyProgress = std::function<void(uint64_t copied)>;

// Moves the file `from` to `to` and never replaces a file that exists at `to`: renameat2 with
// RENAME_NOREPLACE; link and unlink where the file system refuses that flag; across file systems a copy
// from one open descriptor of the source into a new file opened exclusively (mode and times kept), synced,
// then the source removed, but only while its name still holds the file copied, unchanged. A failed copy,
// or one of a file written to meanwhile that is still at its name, leaves no target behind. Returns 0, EEXIST
// when `to` exists, kes::kMoveLeftBoth, kes::kMoveWrittenDuringCopy, or the errno of the failure.
int MoveFileNoReplace(const std::string& from, const std::string& to, const CopyProgress& progress = {});
