#include "platform/FileMove.h"

#include "platform/FileStamp.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int CopyContents(int source, int target, const CopyProgress& progress) {
    std::vector<char> buffer(1 << 16);
    uint64_t copied = 0;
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
        copied += static_cast<uint64_t>(got);
        if (progress) {
            progress(copied);
        }
    }
}

// The same file, neither written to nor touched in any way that shows.
bool SameUnchanged(const struct stat& a, const struct stat& b) {
    return UnchangedSince(kes::StampOf(a), kes::StampOf(b));
}

int CopyThenRemove(const std::string& from, const std::string& to, const CopyProgress& progress) {
    // One descriptor for the whole move: what is copied is the file opened here, whatever the name
    // leads to later.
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
    int error = CopyContents(source, target, progress);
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
    struct stat copied {};
    const bool sourceUnchanged = ::fstat(source, &copied) == 0 && SameUnchanged(copied, status);
    ::close(source);
    if (error != 0) {
        ::unlink(to.c_str());
        return error;
    }
    // The name goes only while it still holds the very file copied, unchanged. Between this look and
    // the unlink another program can still rename a file over the name: Linux has no unlink of a name
    // only while it holds a given file, so the window is kept to these two calls.
    struct stat named {};
    if (::stat(from.c_str(), &named) != 0) {
        // Another program took the name away meanwhile: the target holds what was copied, nothing is left
        // to remove. It stays, whatever happened to the file meanwhile: it may be the file's only copy.
        return errno == ENOENT ? 0 : kes::kMoveLeftBoth;
    }
    if (named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
        // Another file was saved under the name: the copy of the one that was there stays, and so does the
        // new file.
        return kes::kMoveLeftBoth;
    }
    if (!sourceUnchanged || !SameUnchanged(named, status)) {
        // Written to (or touched) while it was copied: the copy is no faithful one, and the file is still
        // at its name.
        ::unlink(to.c_str());
        return kes::kMoveWrittenDuringCopy;
    }
    if (::unlink(from.c_str()) != 0) {
        // Both copies exist now; the caller sees the source stay and keeps it.
        return errno;
    }
    return 0;
}

} // namespace

int MoveFileNoReplace(const std::string& from, const std::string& to, const CopyProgress& progress) {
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
        return CopyThenRemove(from, to, progress);
    }
    return error;
}
