/*
 * Wraps POSIX file calls so that callers get whole transfers, atomic replacement, a locked
 * read-modify-replace, whole-file reads, flock guards and time conversions, each reporting 0 or an
 * errno. The four transfer functions share RepeatUntilDone and differ only in the system call
 * their lambda makes. UpdateFileAtomically chains the rest: it locks a side file with
 * FileLockGuard, reads with ReadWholeFile, passes the text to the caller's change, and writes the
 * result through ReplaceFileAtomically, which names its temporary with TemporaryPrefix and fills
 * it with WriteAll. UniqueFd owns each descriptor, so every early return closes what was opened.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {
namespace {

// Calls `step(done)` until `size` bytes have moved, retrying EINTR. A step returns the bytes it moved, or
// -1 with errno; moving nothing (the end of the file) gives EIO. Returns 0 or errno.
template <class Step> int RepeatUntilDone(size_t size, Step step) {
    // Bytes moved so far; each step uses it to skip what is done. For example, with size 10 and a
    // first call moving 4, the next call starts at offset 4 and asks for 6.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = RetryOnInterrupt([&] { return step(done); });
        if (n < 0) {
            // errno is read at once, before any other call can change it.
            return errno;
        }
        if (n == 0) {
            // Without this case, a read at the end of the file would loop forever.
            return EIO;
        }
        done += static_cast<size_t>(n);
    }
    // A size of 0 returns 0 without calling step.
    return 0;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // Reset closes this object's old descriptor, and Release leaves other holding -1.
        Reset(other.Release());
    }
    return *this;
}

// The caller takes over the descriptor; this object will no longer close it.
int UniqueFd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Any error from close is ignored; the default of -1 leaves the object empty.
void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

int WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    return RepeatUntilDone(size, [&](size_t done) { return ::write(fd, bytes + done, size - done); });
}

int ReadAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    return RepeatUntilDone(size, [&](size_t done) { return ::read(fd, bytes + done, size - done); });
}

std::string TemporaryPrefix(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For example, "/a/b.txt" gives "/a/.kes-tmp-b.txt." and "b.txt" gives ".kes-tmp-b.txt.".
    return path.substr(0, nameStart) + ".kes-tmp-" + path.substr(nameStart) + ".";
}

int ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    // mkostemp rewrites the six X's in place, so temp then holds the real name used by rename and
    // unlink.
    std::string temp = TemporaryPrefix(path) + "XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.IsValid()) {
        return errno;
    }
    int error = 0;
    // The mode is set on the temporary before any data goes in, and rename keeps it. fchmod is not
    // reduced by the umask.
    if (::fchmod(fd.Get(), static_cast<mode_t>(mode)) != 0) {
        error = errno;
    }
    if (error == 0) {
        // Each step runs only while error is still 0, so error keeps the errno of the first step
        // that failed.
        error = WriteAll(fd.Get(), data.data(), data.size());
    }
    // The data reaches the disk before the name points to it, so a crash cannot leave the new name
    // on unwritten content.
    if (error == 0 && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    // The descriptor is closed through Release so that close's error is seen and the descriptor is
    // not closed a second time.
    if (error == 0 && ::close(fd.Release()) != 0) {
        error = errno;
    }
    // The temporary sits in the same folder, so the rename stays on one filesystem and replaces
    // the file in one step.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    // Make the rename itself durable.
    const size_t slash = path.rfind('/');
    // For example, "/x" gives "/", "a.txt" gives "." and "/a/b" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid()) {
        ::fsync(dir.Get());
    }
    return 0;
}

int WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const char*>(data);
    return RepeatUntilDone(size, [&](size_t done) {
        // pwrite leaves the descriptor's own offset alone; the position is offset plus done.
        return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

int ReadAllAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* bytes = static_cast<char*>(data);
    return RepeatUntilDone(size, [&](size_t done) {
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

int UpdateFileAtomically(const std::string& path, unsigned mode,
                         const std::function<std::string(const std::string& text)>& change, size_t maxBytes) {
    // The lock lives on a separate file because the rename gives path a new inode, so a lock held
    // on the old one would not cover the next writer.
    const std::string lockPath = path + ".lock";
    UniqueFd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!lockFd.IsValid()) {
        return errno;
    }
    // This blocks until the lock is held. The guard is declared after lockFd, so it unlocks before
    // the descriptor closes.
    FileLockGuard lock(lockFd.Get(), FileLockGuard::Mode::Exclusive);
    if (!lock.IsHeld()) {
        return errno != 0 ? errno : EIO;
    }
    std::string text;
    // On ENOENT, text stays empty, and change receives "".
    const int error = ReadWholeFile(path, text, maxBytes);
    if (error != 0 && error != ENOENT) {
        return error;
    }
    // Both change and the replacement run while the lock is held.
    return ReplaceFileAtomically(path, change(text), mode);
}

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;

} // namespace

uint64_t WriteTimeOfNanoseconds(uint64_t nanoseconds) {
    // The division truncates: 1999 ns gives 19 units.
    return static_cast<uint64_t>(kEpochDifference) + nanoseconds / 100;
}

uint64_t WriteTimeOf(const struct ::stat& info) {
    const int64_t ticks = kEpochDifference + static_cast<int64_t>(info.st_mtim.tv_sec) * 10'000'000 +
                          info.st_mtim.tv_nsec / 100;
    // Times before 1601 give negative ticks and are clamped to 0.
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

uint64_t ChangeTimeOf(const struct ::stat& info) {
    const int64_t nanoseconds =
        static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    // A change time at or before 1970 becomes 1, because 0 means the time is not known.
    return nanoseconds <= 0 ? 1 : static_cast<uint64_t>(nanoseconds);
}

int ReadWholeFile(const std::string& path, std::string& data, size_t maxBytes) {
    data.clear();
    // Not blocking: opening a FIFO for reading would wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) {
        return errno;
    }
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, not whatever the name
    // points to later.
    if (::fstat(fd.Get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        return EFBIG;
    }
    data.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd.Get(), buffer, sizeof buffer); });
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        // The file may grow while it is read.
        if (static_cast<size_t>(n) > maxBytes - data.size()) {
            data.clear();
            return EFBIG;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

FileLockGuard::FileLockGuard(int fd, Mode mode) {
    const int op = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    // On failure m_fd is -1, so IsHeld is false and errno holds the cause. The guard never closes
    // fd; the caller must keep it open.
    const int rc = RetryOnInterrupt([&] { return ::flock(fd, op); });
    m_fd = rc == 0 ? fd : -1;
}

FileLockGuard FileLockGuard::TryLock(int fd, Mode mode) {
    FileLockGuard guard;
    const int op = (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    // There is no EINTR retry here: a lock held elsewhere fails with EWOULDBLOCK at once.
    if (::flock(fd, op) == 0) {
        guard.m_fd = fd;
    }
    return guard;
}

FileLockGuard::~FileLockGuard() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
    }
}

} // namespace kes
