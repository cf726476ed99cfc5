/*
 * Moves files into folders without replacing anything, and answers two questions around such a
 * move: whether a file already sits in a folder, and where a failed move went wrong. Folders are
 * compared by device and inode from stat, so two spellings of one folder match. MoveIntoFolder
 * leaves the last name it tried in the caller's string, which can then be handed to
 * MoveFailurePlace as the target.
 */
#include "ui/core/FileMoves.h"

#include "app/Logger.h"
#include "platform/FileMove.h"
#include "platform/Text.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path, cut at its last slash: "a.mp3" gives ".", "/x" gives "/", "/a/b"
// gives "/a".
std::u16string_view FolderPart(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) {
        return u".";
    }
    // The root folder keeps its slash.
    return path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

bool IsInFolder(std::u16string_view path, std::u16string_view folder) {
    struct stat own {};
    struct stat target {};
    // Both folders must stat; if either fails the answer is false. An empty `folder` is read as
    // the root.
    return ::stat(kes::Utf16ToUtf8(FolderPart(path)).c_str(), &own) == 0 &&
           ::stat(kes::Utf16ToUtf8(folder.empty() ? u"/" : folder).c_str(), &target) == 0 &&
           own.st_dev == target.st_dev && own.st_ino == target.st_ino;
}

std::u16string MoveFailurePlace(std::u16string_view path, const std::u16string& target) {
    const std::u16string_view folder = FolderPart(path);
    // A file leaves its folder only when the folder may be written.
    if (::access(kes::Utf16ToUtf8(folder).c_str(), W_OK | X_OK) != 0) {
        return std::u16string(folder);
    }
    return target;
}

int MoveIntoFolder(std::u16string_view path, std::u16string_view folder, std::u16string& target,
                   const char* operation, int site) {
    if (!folder.empty() && folder.back() == u'/') {
        folder.remove_suffix(1);
    }
    const size_t slash = path.rfind(u'/');
    // The name splits at its last dot: "song.live.mp3" gives base "song.live" and extension
    // ".mp3"; a name without a dot is all base.
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    const std::u16string_view base = dot == std::u16string_view::npos ? name : name.substr(0, dot);
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
    const std::string source = kes::Utf16ToUtf8(path);
    for (int number = 0; number <= 999; ++number) {
        std::u16string candidate(folder);
        candidate += u'/';
        candidate += base;
        if (number > 0) {
            candidate += u'.';
            candidate += kes::AsciiToUtf16(std::to_string(number));
        }
        candidate += extension;
        const int error = MoveFileNoReplace(source, kes::Utf16ToUtf8(candidate));
        // `target` is set before the result is looked at, so after a failure it holds the name
        // that failed.
        target = std::move(candidate);
        if (error == 0) {
            return 0;
        }
        // Only a taken name moves on to the next number; any other error ends the loop at once.
        if (error != EEXIST) {
            LogUnsignedFailure(operation, site, static_cast<uint32_t>(error));
            return error;
        }
    }
    return EEXIST;
}
