#include "ui/core/results/DiskProbe.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <sys/stat.h>
#include <unistd.h>

bool IsAsScanned(const FileOnDisk& file, const FileStamp& stamp) {
    if (!stamp.KnowsFile() || file.device != stamp.device || file.inode != stamp.inode) {
        return false;
    }
    if (stamp.KnowsContent() && (file.size != stamp.size || file.writeTime != stamp.writeTime)) {
        return false;
    }
    // Size and write time can be carried over to other bytes written through the same inode; the change
    // time cannot.
    return !stamp.KnowsChangeTime() || file.changeTime == stamp.changeTime;
}

bool IsSurelyAsScanned(const FileOnDisk& file, const FileStamp& stamp) {
    if (!IsAsScanned(file, stamp)) {
        return false;
    }
    if (stamp.KnowsChangeTime()) {
        return true;
    }
    // Nothing has touched a file whose change time is its write time (to the write time's 100 ns): no
    // write since, nor a write time put back afterwards.
    return kes::WriteTimeOfNanoseconds(file.changeTime) == file.writeTime;
}

std::optional<FileOnDisk> CDiskProbe::Look(const std::u16string& path) const {
    const std::string name = kes::Utf16ToUtf8(path);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || ::access(name.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    struct stat own {};
    const bool link = ::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    FileOnDisk file;
    file.device = static_cast<uint64_t>(status.st_dev);
    file.inode = static_cast<uint64_t>(status.st_ino);
    file.names = static_cast<uint64_t>(status.st_nlink);
    file.link = link;
    file.size = static_cast<uint64_t>(status.st_size);
    file.writeTime = kes::WriteTimeOf(status);
    file.changeTime = kes::ChangeTimeOf(status);
    const size_t slash = name.rfind('/');
    struct stat folder {};
    if (slash != std::string::npos &&
        ::stat(slash == 0 ? "/" : name.substr(0, slash).c_str(), &folder) == 0) {
        file.folderDevice = static_cast<uint64_t>(folder.st_dev);
        file.folderInode = static_cast<uint64_t>(folder.st_ino);
    }
    return file;
}
