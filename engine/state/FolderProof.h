#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A file that the working state names and that is missing now counts as deleted only when its folder is
// the folder the scan saw. A drive or share mounted on a folder that stays when it is unmounted (an
// fstab mount point, or a bind mount of the same file system) leaves that folder empty, and the files it
// holds must keep their rows. Another drive mounted where the scanned one was may show a folder with the
// same device and inode (the top folder of a file system has the same inode on every drive of a kind,
// and a device number is given again to the next drive attached), so the folder alone proves nothing
// about the file system. A save therefore records, for each folder it names, the folder itself (its
// device and inode) while files of the state are there (record FolderId), and a few of those files as
// they are (record FolderWitness). A missing file was deleted only when the folder now at its path is
// the one recorded, and a file the save recorded on that file system is still there as it was.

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

// The folder at `folder`; false when there is none, or it cannot be looked at.
bool LookAtFolder(std::u16string_view folder, FolderId& id);

// A file of the state in a recorded folder, as the save saw it: its name in the folder and what changes
// when it is replaced or rewritten. Another drive's file of the same name differs in one of them.
struct FolderWitness {
    std::u16string name;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t writeTime = 0;
    uint64_t changeTime = 0;

    bool operator==(const FolderWitness&) const = default;
};

// Whether `name` in `folder` is still the file `witness` recorded. A witness whose change time a copy could
// carry over (a drive that keeps none of its own) never is: it proves nothing.
bool IsStillThere(std::u16string_view folder, const FolderWitness& witness);

// A folder as the save recorded it. `inDoubt`: carried over from an earlier save (record FolderInDoubt).
struct SavedFolder {
    std::u16string path;
    FolderId id;
    std::vector<FolderWitness> witnesses;
    bool inDoubt = false;
};

// The folders in which a load kept missing files in doubt because what is at their paths now did not match
// the recorded proof: the files a save finds there may be another drive's of the same names, and a proof
// made of them would, at a later start, drop the rows of the drive that was scanned. The saves of the same
// run write the recorded proof again instead (inDoubt). Filled by the load, read by the saves.
class CFolderDoubts {
public:
    void Carry(std::vector<SavedFolder> folders);
    // The proof carried for `folder`, if any.
    bool Find(std::u16string_view folder, SavedFolder& carried) const;

private:
    mutable std::mutex m_lock;
    std::map<std::u16string, SavedFolder, std::less<>> m_folders;
};

// The folders of the files that a save names, each with names of its files, so that the end of the save
// can tell which folder is at each path while its files are there. Not thread-safe: the saver notes
// under its record lock.
class CSavedFolders {
public:
    // A path that names no file in a folder (a name with U+0000, ".", "..") is passed over: looking it up
    // would find the folder itself.
    void Note(std::u16string_view file);
    // Each folder in which noted files are there now, with the folder's identity and up to
    // kWitnessesPerFolder of those files; for a folder `doubts` carries (null: none), the carried proof.
    // Reads the disk.
    std::vector<SavedFolder> FoldersNow(const CFolderDoubts* doubts) const;

    // A few, so that one is likely left when others are deleted or rewritten while the program is closed.
    static constexpr size_t kWitnessesPerFolder = 4;

private:
    // Enough names to find witnesses still there among any deleted since the scan.
    static constexpr size_t kNamesPerFolder = 256;
    struct Names {
        std::u16string joined; // each name followed by a NUL
        size_t count = 0;
        size_t lastStart = 0;
    };
    std::map<std::u16string, Names, std::less<>> m_folders;
};
