#include "platform/TemporaryCopies.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {

namespace {

// The prefix of an atomic replacement's temporary (see TemporaryPrefix).
constexpr std::string_view kReplacePrefix = ".kes-tmp-";

// The letters mkstemp fills its six places with.
constexpr size_t kTagCopyRandomLength = 6;

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool AllLettersOrDigits(std::string_view text) {
    for (const char c : text) {
        if (!IsAsciiLetterOrDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsTagCopyName(std::string_view name) {
    if (name.substr(0, kTagCopyPrefix.size()) != kTagCopyPrefix) {
        return false;
    }
    name.remove_prefix(kTagCopyPrefix.size());
    if (name.size() < kTagCopyRandomLength || !AllLettersOrDigits(name.substr(0, kTagCopyRandomLength))) {
        return false;
    }
    const std::string_view extension = name.substr(kTagCopyRandomLength);
    if (extension.empty()) {
        return true;
    }
    return extension.front() == '.' && extension.size() >= 2 &&
           extension.size() <= kTagCopyExtensionMax + 1 && AllLettersOrDigits(extension.substr(1));
}

bool IsOwnTemporaryName(std::string_view name) {
    return IsTagCopyName(name) || name.substr(0, kReplacePrefix.size()) == kReplacePrefix;
}

StaleCopy RemoveStaleTagCopy(const std::string& path, time_t now) {
    const size_t slash = path.rfind('/');
    if (!IsTagCopyName(std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1))) {
        return StaleCopy::Kept;
    }
    // Opened without following a link: only a regular file of the program's own is ever removed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return StaleCopy::Kept;
    }
    struct stat status {};
    StaleCopy outcome = StaleCopy::Kept;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtim.tv_sec >= kStaleCopyAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was checked: a write that renamed it away meanwhile left another in its place.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
            named.st_ino == status.st_ino) {
            outcome = ::unlink(path.c_str()) == 0 ? StaleCopy::Removed : StaleCopy::RemoveFailed;
        }
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return outcome;
}

} // namespace kes
