#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A file that the working state names and that is missing now counts as deleted only when its folder is
// the folder the scan saw. A drive or share mounted on a folder that stays when it is unmounted (an
// fstab mount point, or a bind mount of the same file system) leaves that folder empty, and the files it
// holds must keep their rows. So a save records, for each folder it names, the folder itself (its device
// and inode) while one of those files is there (record FolderId), and a load compares it with the folder
// found at that path now: an empty mount point is another folder, even on the same device.

// Everything before the last '/' of `path` ("/" for a file at the root); empty without a '/'.
std::u16string_view FolderOf(std::u16string_view path);

// One folder as the file system knows it.
struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const FolderId&) const = default;
};

// How the file of a restored path stands now.
struct FileLook {
    enum class State : uint8_t {
        // There, or it cannot be told (no access, a relative path, a path no file can have).
        Present,
        // Nothing has its name while its folder is there: `folder`.
        Missing,
        // Its folder is missing too: an unplugged drive may come back.
        Unreachable,
    };
    State state = State::Present;
    FolderId folder;
};

FileLook LookAtFile(std::u16string_view path);

// The folders of the files that a save names, each with names of its files, so that the end of the save
// can tell which folder is at each path while its files are there. Not thread-safe: the saver notes
// under its record lock.
class CSavedFolders {
public:
    // A path that names no file in a folder (a name with U+0000, ".", "..") is passed over: looking it up
    // would find the folder itself.
    void Note(std::u16string_view file);
    // Each folder in which one of the noted files is there now, with the folder's identity. Reads the disk.
    std::vector<std::pair<std::u16string, FolderId>> FoldersNow() const;

private:
    // Enough names to find one still there among any deleted since the scan.
    static constexpr size_t kNamesPerFolder = 256;
    struct Names {
        std::u16string joined; // each name followed by a NUL
        size_t count = 0;
    };
    std::map<std::u16string, Names, std::less<>> m_folders;
};
