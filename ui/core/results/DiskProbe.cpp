#include "ui/core/results/DiskProbe.h"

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
    return FileOnDisk{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                      static_cast<uint64_t>(status.st_nlink), link};
}
