/*
 * Records and checks folder identities so that a file missing at load counts as deleted only when
 * its folder is provably the one the save saw. During a save, CSavedFolders::Note collects each
 * folder's file names in one NUL-separated string. FoldersNow then stats those names into
 * witnesses and the folder into a FolderId, or takes the proof CFolderDoubts carried from the load
 * instead. At load, LookAtFile sorts a path into present, missing from an existing folder, or
 * unreachable, and IsStillThere compares a recorded witness with what lstat reports now.
 * CFolderDoubts guards its map with its own mutex; CSavedFolders has none.
 */
#include "engine/state/FolderProof.h"

#include "platform/FileStamp.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Avoids a doubled slash at the root: "/" with "a" gives "/a", while "/x" with "a" gives "/x/a".
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path != u"/") {
        path += u'/';
    }
    path += name;
    return path;
}

// A path the system would read up to its first U+0000 names another file than the one saved.
bool HoldsNul(std::u16string_view path) {
    return path.find(u'\0') != std::u16string_view::npos;
}

// A name that finds no file in a folder, or finds the folder itself or another one.
bool IsFileName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           !HoldsNul(name);
}

// Keeps the name as given and takes inode, size, write and change time from kes::StampOf, so a
// witness equals a recorded one only when all five match.
FolderWitness WitnessOf(std::u16string_view name, const struct ::stat& info) {
    const FileStamp file = kes::StampOf(info);
    return {std::u16string(name), file.inode, file.size, file.writeTime, file.changeTime};
}

// A witness on a drive that keeps no change time of its own cannot tell its drive from another holding
// copies of its files.
bool TellsItsDrive(const FolderWitness& witness) {
    return KeepsOwnChangeTime(witness.writeTime, witness.changeTime);
}

} // namespace

// Only absolute paths are looked at. stat, unlike lstat, follows a symbolic link at the folder's
// path. A failing stat, or anything there but a folder, answers false and leaves `id` untouched.
bool LookAtFolder(std::u16string_view folder, FolderId& id) {
    if (folder.empty() || folder.front() != u'/' || HoldsNul(folder)) {
        return false;
    }
    struct stat info {};
    if (::stat(kes::Utf16ToUtf8(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

// The name is checked before it is joined, so "." or ".." cannot make the folder itself pass as
// the witness. The change-time test runs before lstat, so a witness that proves nothing costs no
// disk read. lstat judges a symbolic link by the link itself.
bool IsStillThere(std::u16string_view folder, const FolderWitness& witness) {
    if (!IsFileName(witness.name) || HoldsNul(folder)) {
        return false;
    }
    struct stat info {};
    return TellsItsDrive(witness) &&
           ::lstat(kes::Utf16ToUtf8(JoinPath(folder, witness.name)).c_str(), &info) == 0 &&
           WitnessOf(witness.name, info) == witness;
}

// Each carried folder is marked inDoubt and keyed by its path, and a later folder with the same
// path replaces the earlier one. The key is copied first: moving folder.path itself would leave
// the stored value with an emptied path.
void CFolderDoubts::Carry(std::vector<SavedFolder> folders) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (SavedFolder& folder : folders) {
        folder.inDoubt = true;
        std::u16string path = folder.path;
        m_folders.insert_or_assign(std::move(path), std::move(folder));
    }
}

// Copies the proof out under the lock, so the caller keeps it after the lock is released.
// `carried` is untouched when nothing is carried. The std::less<> map finds a string_view without
// building a string.
bool CFolderDoubts::Find(std::u16string_view folder, SavedFolder& carried) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
        return false;
    }
    carried = found->second;
    return true;
}

// For "/a/b.txt" this gives "/a". For "/b.txt" the slash is at 0, so one character, "/", is kept.
// For "b.txt" it gives an empty view.
std::u16string_view FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) {
        return {};
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Only an lstat that fails with ENOENT counts as missing. A file that is found, or any other error
// such as denied access, leaves the default Present. On Missing, look.folder holds the folder's
// identity.
FileLook LookAtFile(std::u16string_view path) {
    FileLook look;
    if (path.empty() || path.front() != u'/' || HoldsNul(path)) {
        return look;
    }
    struct stat info {};
    if (::lstat(kes::Utf16ToUtf8(path).c_str(), &info) == 0 || errno != ENOENT) {
        return look;
    }
    look.state =
        LookAtFolder(FolderOf(path), look.folder) ? FileLook::State::Missing : FileLook::State::Unreachable;
    return look;
}

// An empty FolderOf means the path has no slash, and that check also makes file.front() safe.
void CSavedFolders::Note(std::u16string_view file) {
    const std::u16string_view folder = FolderOf(file);
    if (folder.empty() || file.front() != u'/' || HoldsNul(file)) {
        return;
    }
    // The name starts after the folder and its slash, or just after "/" at the root: for "/a/b"
    // the folder "/a" has size 2 and the name starts at 3, giving "b".
    const std::u16string_view name = file.substr(folder.size() == 1 ? 1 : folder.size() + 1);
    if (!IsFileName(name)) {
        return;
    }
    auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
        found = m_folders.emplace(std::u16string(folder), Names{}).first;
    }
    Names& names = found->second;
    // A file named by many records in a row is noted once.
    const std::u16string_view last = std::u16string_view(names.joined).substr(names.lastStart);
    // `last` is the previous name with its NUL, which is cut before comparing. Only the name just
    // before is compared, so a name that comes back later is stored again. After kNamesPerFolder
    // names, further ones are passed over.
    if (names.count < kNamesPerFolder && (names.count == 0 || last.substr(0, last.size() - 1) != name)) {
        names.lastStart = names.joined.size();
        names.joined.append(name);
        names.joined.push_back(u'\0');
        ++names.count;
    }
}

// For each noted folder, a carried proof replaces any disk look. Otherwise the names are lstat'd
// in noted order until kWitnessesPerFolder witnesses exist. A folder is returned only when at
// least one witness is found and LookAtFolder succeeds, and its identity is taken after its files.
std::vector<SavedFolder> CSavedFolders::FoldersNow(const CFolderDoubts* doubts) const {
    std::vector<SavedFolder> folders;
    for (const auto& [folder, names] : m_folders) {
        SavedFolder saved{folder, {}, {}, false};
        if (doubts != nullptr && doubts->Find(folder, saved)) {
            folders.push_back(std::move(saved));
            continue;
        }
        std::u16string_view rest = names.joined;
        while (!rest.empty() && saved.witnesses.size() < kWitnessesPerFolder) {
            // Every stored name ends in a NUL, so find always succeeds.
            const size_t end = rest.find(u'\0');
            const std::u16string_view name = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            // Skips names stored twice by Note, which drops only consecutive repeats.
            const bool known =
                std::any_of(saved.witnesses.begin(), saved.witnesses.end(),
                            [&](const FolderWitness& witness) { return witness.name == name; });
            struct stat info {};
            if (!known && ::lstat(kes::Utf16ToUtf8(JoinPath(folder, name)).c_str(), &info) == 0) {
                saved.witnesses.push_back(WitnessOf(name, info));
            }
        }
        if (!saved.witnesses.empty() && LookAtFolder(folder, saved.id)) {
            folders.push_back(std::move(saved));
        }
    }
    return folders;
}
