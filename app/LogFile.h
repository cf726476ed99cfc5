#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

// A UTC calendar day; zero before the first entry.
struct LogDay {
    int year = 0;
    int month = 0;
    int day = 0;

    bool operator==(const LogDay&) const = default;
};

// The day's log file, written through a 64 KB window mapped from the file, so an entry is a memory copy
// and only a window change costs file operations. Not thread safe: the logger's lock guards it.
// Every failure drops the bytes at hand; the next write tries to open and map again.
class CLogFile {
public:
    static constexpr size_t kWindowBytes = 65536;
    // The whole path of the file, terminator included; a folder that does not fit writes nothing.
    static constexpr size_t kPathBytes = 4096;

    CLogFile() = default;
    ~CLogFile() { Close(); }
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Native folder (UTF-8 bytes) for files opened later; empty means beside the program.
    void SetFolder(std::string_view folder);
    // The day of the entry being written. A different day closes the file, so the next write opens the
    // new day's file.
    void SetDay(const LogDay& day);
    void Write(const char* data, size_t size);
    // Unmaps the window, cuts the file after the last byte written and closes it.
    void Close();

private:
    bool OpenFile();
    bool MapWindow();
    void Unmap();

    int fd_ = -1;
    char* viewStart_ = nullptr;
    char* viewEnd_ = nullptr;
    char* writePos_ = nullptr;
    off_t viewOffset_ = 0;
    LogDay day_;
    char folder_[kPathBytes] = {};
    size_t folderLength_ = 0; // with its final '/'
    bool folderTooLong_ = false;
};
