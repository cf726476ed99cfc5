#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// File helpers for the user's data: atomic replacement, whole-file reads and advisory locks.
namespace kes {

// Replaces `path` with `data`: writes a temporary file in the same folder, fsyncs it and renames it over
// the old one, so a failed or short write leaves the previous content in place. `mode` is used when the
// file is created (0600 for files holding keys). Returns 0 or errno of the failing step.
int ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644);
// The temporary of ReplaceFileAtomically is named by this prefix and six letters or digits: a hidden name of
// the program's own beside `path`, so that what is left by a kill can be told from the user's files.
std::string TemporaryPrefix(const std::string& path);

// Whole-file reads refuse files larger than this unless the caller names a bound of its own.
inline constexpr size_t kWholeFileDefaultMax = 64u << 20;

// Read-modify-replace under an exclusive flock on "<path>.lock", so writers in several processes never
// lose each other's changes: reads the file (missing counts as empty), replaces it with change(text).
// A file that exists but cannot be read (see ReadWholeFile) is never replaced. Returns 0 or errno.
int UpdateFileAtomically(const std::string& path, unsigned mode,
                         const std::function<std::string(const std::string& text)>& change,
                         size_t maxBytes = kWholeFileDefaultMax);

// Reads the whole file. Returns 0 or errno: ENOENT when the file is missing, EINVAL when it is not a
// regular file (a FIFO or device would block or never end), EFBIG when it holds more than `maxBytes`.
int ReadWholeFile(const std::string& path, std::string& data, size_t maxBytes = kWholeFileDefaultMax);
// The errors by which ReadWholeFile refuses a file that is there (not regular, too large).
inline bool IsRefusedRead(int error) {
    return error == EINVAL || error == EFBIG;
}

// The write time of a file's status: 100 ns units since 1601-01-01, 0 for a time before then. The
// compare scan keeps it, and the results compare it with the disk: both read it here, so they agree.
uint64_t WriteTimeOf(const struct ::stat& info);

// The change time of a file's status in nanoseconds since 1970, never 0 (0 stands for not known). The
// system sets it at every change of the file, its content or its status, and no copy can carry it over:
// a file replaced with its size and write time kept still shows a new change time.
uint64_t ChangeTimeOf(const struct ::stat& info);

// A time in nanoseconds since 1970 (as ChangeTimeOf gives it) in the write time's units.
uint64_t WriteTimeOfNanoseconds(uint64_t nanoseconds);

// Calls `call` again for as long as it fails with EINTR; returns its last result. Async-signal-safe
// when `call` is.
template <class Call> auto RetryOnInterrupt(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// Writes all of `data` at `fd`, retrying short writes and EINTR. Returns 0 or errno.
int WriteAll(int fd, const void* data, size_t size);
// Reads exactly `size` bytes from `fd`, retrying short reads and EINTR. Returns 0 or errno; the end of
// the file first gives EIO.
int ReadAll(int fd, void* data, size_t size);

// Writes or reads exactly `size` bytes at `offset`, retrying short transfers and EINTR. Returns 0 or
// errno; a read that meets the end of the file first gives EIO.
int WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);
int ReadAllAt(int fd, void* data, size_t size, uint64_t offset);

// An open file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// An flock(2) held on an open descriptor for the guard's lifetime.
class FileLockGuard {
public:
    enum class Mode { Shared, Exclusive };
    // Blocks until the lock is held; `TryLock` does not block.
    FileLockGuard(int fd, Mode mode);
    static FileLockGuard TryLock(int fd, Mode mode);
    FileLockGuard(FileLockGuard&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileLockGuard(const FileLockGuard&) = delete;
    FileLockGuard& operator=(const FileLockGuard&) = delete;
    FileLockGuard& operator=(FileLockGuard&&) = delete;
    ~FileLockGuard();

    bool IsHeld() const { return m_fd >= 0; }

private:
    FileLockGuard() = default;
    int m_fd = -1;
};

} // namespace kes
