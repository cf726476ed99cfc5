/*
 * Probes a path on disk. stat follows links, so the stamp describes the target, while lstat
 * separately notes whether the name itself is a symbolic link.
 */
#include "ui/core/results/DiskProbe.h"

#include "platform/FileStamp.h"
#include "platform/Text.h"

#include <sys/stat.h>
#include <unistd.h>

std::optional<FileOnDisk> CDiskProbe::Look(const std::u16string& path) const {
    const std::string name = kes::Utf16ToUtf8(path);
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || ::access(name.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    struct stat own {};
    const bool link = ::lstat(name.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    FileOnDisk file{kes::StampOf(status)};
    file.link = link;
    // The parent folder's device and inode are filled from the path's parent. A path without '/'
    // leaves them at their defaults, as does a failed stat; "/x" uses the root.
    const size_t slash = name.rfind('/');
    struct stat folder {};
    if (slash != std::string::npos &&
        ::stat(slash == 0 ? "/" : name.substr(0, slash).c_str(), &folder) == 0) {
        file.folderDevice = static_cast<uint64_t>(folder.st_dev);
        file.folderInode = static_cast<uint64_t>(folder.st_ino);
    }
    return file;
}
