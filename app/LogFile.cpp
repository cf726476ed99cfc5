#include "app/LogFile.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void CLogFile::SetFolder(std::string_view folder) {
    Close();
    prunedDay_ = {};
    folderLength_ = 0;
    folderTooLong_ = false;
    if (folder.empty()) {
        return;
    }
    const bool hasSlash = folder.back() == '/';
    const size_t length = folder.size() + (hasSlash ? 0 : 1);
    if (length >= kPathBytes) {
        // Cutting the folder would write somewhere else; such a folder writes nothing instead.
        folderTooLong_ = true;
        return;
    }
    std::memcpy(folder_, folder.data(), folder.size());
    if (!hasSlash) {
        folder_[folder.size()] = '/';
    }
    folderLength_ = length;
}

void CLogFile::SetDay(const LogDay& day) {
    if (day == day_) {
        return;
    }
    day_ = day;
    Close();
}

void CLogFile::Write(const char* data, size_t size) {
    if (data == nullptr || size == 0) {
        return;
    }
    if (viewStart_ == nullptr && !MapWindow()) {
        return;
    }
    while (size > 0) {
        if (writePos_ == viewEnd_ && !MapWindow()) {
            return;
        }
        const size_t room = static_cast<size_t>(viewEnd_ - writePos_);
        const size_t n = size < room ? size : room;
        std::memcpy(writePos_, data, n);
        writePos_ += n;
        data += n;
        size -= n;
    }
}

void CLogFile::Close() {
    if (fd_ < 0) {
        return;
    }
    if (viewStart_ != nullptr) {
        const off_t end = viewOffset_ + (writePos_ - viewStart_);
        Unmap();
        if (::ftruncate(fd_, end) != 0) {
            // The zero tail stays; the next run skips it.
        }
    }
    ::close(fd_);
    fd_ = -1;
}

bool CLogFile::FormPath(char (&path)[kPathBytes], size_t& folderEnd) {
    if (folderTooLong_) {
        return false;
    }
    if (folderLength_ == 0) {
        SetFolder(kes::ProgramFolder());
        if (folderLength_ == 0) {
            return false;
        }
    }
    const int logs = std::snprintf(path, sizeof path, "%.*slogs", static_cast<int>(folderLength_), folder_);
    if (logs < 0 || static_cast<size_t>(logs) >= sizeof path) {
        return false;
    }
    folderEnd = static_cast<size_t>(logs);
    const int end = std::snprintf(path + folderEnd, sizeof path - folderEnd, "/%04d-%02d-%02d.log", day_.year,
                                  day_.month, day_.day);
    return end >= 0 && folderEnd + static_cast<size_t>(end) < sizeof path;
}

bool CLogFile::OpenFile() {
    char path[kPathBytes];
    size_t folderEnd = 0;
    if (!FormPath(path, folderEnd) || !kes::CreateFolders(std::string(path, folderEnd))) {
        return false;
    }
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // Another process writing the same file through its own window would overwrite our lines: a second
    // writer gets nothing, as other processes may only read.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    if (prunedDay_ != day_) {
        prunedDay_ = day_;
        RemoveOldDays(std::string(path, folderEnd), std::string_view(path + folderEnd + 1, 10));
    }
    return true;
}

void CLogFile::RemoveOldDays(const std::string& folder, std::string_view today) {
    // Only the log's own names: "YYYY-MM-DD.log" and its older generation "YYYY-MM-DD.log.1".
    const auto dayOf = [](std::string_view name) -> std::string_view {
        if ((name.size() != 14 && name.size() != 16) || name.substr(10, 4) != ".log" ||
            (name.size() == 16 && name.substr(14) != ".1") || name[4] != '-' || name[7] != '-') {
            return {};
        }
        for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            if (name[i] < '0' || name[i] > '9') {
                return {};
            }
        }
        return name.substr(0, 10);
    };
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    std::vector<std::string> days;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view day = dayOf(entry->d_name);
        if (!day.empty()) {
            names.emplace_back(entry->d_name);
            days.emplace_back(day);
        }
    }
    ::closedir(dir);
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.size() <= kDaysKept) {
        return;
    }
    const std::string& oldestKept = days[kDaysKept - 1];
    for (const std::string& name : names) {
        // After the clock went back, the day being written may be older than all the others.
        if (name.compare(0, 10, oldestKept) < 0 && name.compare(0, 10, today) != 0) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
}

void CLogFile::SetSizeLimit(size_t bytes) {
    const size_t window = kWindowBytes;
    sizeLimit_ = static_cast<off_t>(bytes < window ? window : bytes);
}

void CLogFile::BeginEntry() {
    // Within a window of the bound, the next entry begins the new generation; only an entry longer than a
    // window can take the file past the bound.
    const off_t written = viewOffset_ + (writePos_ - viewStart_);
    if (viewStart_ != nullptr && written + static_cast<off_t>(kWindowBytes) > sizeLimit_ && MoveAside()) {
        Close();
    }
}

bool CLogFile::MoveAside() {
    char path[kPathBytes];
    char older[kPathBytes];
    size_t folderEnd = 0;
    if (!FormPath(path, folderEnd) ||
        std::snprintf(older, sizeof older, "%s.1", path) >= static_cast<int>(sizeof older)) {
        return false;
    }
    // Renamed while still open and locked, so no other writer can take the name in between.
    return ::rename(path, older) == 0;
}

bool CLogFile::StartNewGeneration() {
    if (!MoveAside()) {
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    return OpenFile();
}

bool CLogFile::MapWindow() {
    const bool replacingFull = viewStart_ != nullptr;
    if (fd_ < 0 && !OpenFile()) {
        return false;
    }
    Unmap();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return false;
    }
    const off_t window = static_cast<off_t>(kWindowBytes);
    // A file opened already near its bound (by an earlier run) is moved aside before its first entry;
    // a window filled in the middle of an entry is not, so entries stay whole.
    if (!replacingFull && st.st_size + window > sizeLimit_ && StartNewGeneration() &&
        ::fstat(fd_, &st) != 0) {
        return false;
    }
    const off_t size = st.st_size;
    // The first window after opening holds the file's last bytes, so the file is continued; a full window
    // is followed by the next one at the file's end.
    off_t offset = 0;
    if (replacingFull) {
        offset = size / window * window;
    } else if (size > 0) {
        offset = (size - 1) / window * window;
    }
    // Reserving the blocks first turns a full disk into a failure here instead of SIGBUS on a store into
    // the mapping. It also grows the file to the window's end with zeros.
    if (::posix_fallocate(fd_, offset, window) != 0) {
        return false;
    }
    void* view = ::mmap(nullptr, kWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
    if (view == MAP_FAILED) {
        return false;
    }
    viewStart_ = static_cast<char*>(view);
    viewEnd_ = viewStart_ + kWindowBytes;
    viewOffset_ = offset;
    writePos_ = viewStart_;
    if (offset < size) {
        writePos_ = viewStart_ + (size - offset);
        // A run that ended without closing left zeros up to its window's end: continue after its last byte.
        while (writePos_ > viewStart_ && writePos_[-1] == '\0') {
            --writePos_;
        }
    }
    return true;
}

void CLogFile::Unmap() {
    if (viewStart_ != nullptr) {
        ::munmap(viewStart_, kWindowBytes);
    }
    viewStart_ = nullptr;
    viewEnd_ = nullptr;
    writePos_ = nullptr;
}
