#include "platform/FileMove.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int CopyContents(int source, int target) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got =
            kes::RetryOnInterrupt([&] { return ::read(source, buffer.data(), buffer.size()); });
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (const int error = kes::WriteAll(target, buffer.data(), static_cast<size_t>(got)); error != 0) {
            return error;
        }
    }
}

int CopyThenRemove(const std::string& from, const std::string& to) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return errno;
    }
    struct stat status {};
    if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISREG(status.st_mode) ? errno : EISDIR;
        ::close(source);
        return error;
    }
    // O_EXCL: the target is created here or the move stops, so nothing is ever replaced.
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (target < 0) {
        const int error = errno;
        ::close(source);
        return error;
    }
    int error = CopyContents(source, target);
    if (error == 0) {
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(target, times);
        if (::fsync(target) != 0) {
            error = errno;
        }
    }
    if (::close(target) != 0 && error == 0) {
        error = errno;
    }
    ::close(source);
    if (error != 0) {
        ::unlink(to.c_str());
        return error;
    }
    if (::unlink(from.c_str()) != 0) {
        // Both copies exist now; the caller sees the source stay and keeps it.
        return errno;
    }
    return 0;
}

} // namespace

int MoveFileNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system without the flag: a hard link fails on an existing name as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) {
                error = errno;
                ::unlink(to.c_str());
                return error;
            }
            return 0;
        }
        error = errno;
    }
    if (error == EXDEV) {
        return CopyThenRemove(from, to);
    }
    return error;
}
