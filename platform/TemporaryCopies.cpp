#include "platform/TemporaryCopies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {

namespace {

// The prefix of an atomic replacement's temporary (see TemporaryPrefix).
constexpr std::string_view kReplacePrefix = ".kes-tmp-";

bool IsTagCopyName(std::string_view name) {
    return name.substr(0, kTagCopyPrefix.size()) == kTagCopyPrefix;
}

} // namespace

bool IsOwnTemporaryName(std::string_view name) {
    return IsTagCopyName(name) || name.substr(0, kReplacePrefix.size()) == kReplacePrefix;
}

bool RemoveStaleTagCopy(const std::string& path, time_t now) {
    const size_t slash = path.rfind('/');
    if (!IsTagCopyName(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1))) {
        return false;
    }
    // Opened without following a link: only a regular file of the program's own is ever removed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool removed = false;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtim.tv_sec >= kStaleCopyAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was checked: a write that renamed it away meanwhile left another in its place.
        struct stat named {};
        removed = ::lstat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
                  named.st_ino == status.st_ino && ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

} // namespace kes
