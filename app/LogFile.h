#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
    // A day's file is kept to this size; older lines move to one earlier generation beside it.
    static constexpr size_t kDefaultSizeLimit = 32 * 1024 * 1024;
    // Days of logs kept: when a day's file is first opened, the files of older days are removed.
    static constexpr size_t kDaysKept = 14;

    CLogFile() = default;
    ~CLogFile() { Close(); }
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Native folder (UTF-8 bytes) for files opened later; empty means beside the program.
    void SetFolder(std::string_view folder);
    // The day of the entry being written. A different day closes the file, so the next write opens the
    // new day's file.
    void SetDay(const LogDay& day);
    // Called before each entry's first byte: a file near its size bound is moved aside here.
    void BeginEntry();
    void Write(const char* data, size_t size);
    // A file that would grow past `bytes` (at least one window) is renamed to "<day>.log.1", replacing
    // the generation before it, and a new file is begun.
    void SetSizeLimit(size_t bytes);
    // Unmaps the window, cuts the file after the last byte written and closes it.
    void Close();

private:
    // The day's file name into `path`; false when it does not fit.
    bool FormPath(char (&path)[kPathBytes], size_t& folderEnd);
    bool OpenFile();
    // Removes the files of all but the newest kDaysKept days in the folder "logs" (`folder`); those of
    // `today` ("YYYY-MM-DD") are kept whatever the others' days.
    static void RemoveOldDays(const std::string& folder, std::string_view today);
    bool MapWindow();
    // Renames the day's file to "<day>.log.1", replacing the generation before it.
    bool MoveAside();
    // Moves the open file aside and opens a new one; false leaves the file open.
    bool StartNewGeneration();
    void Unmap();

    int fd_ = -1;
    char* viewStart_ = nullptr;
    char* viewEnd_ = nullptr;
    char* writePos_ = nullptr;
    off_t viewOffset_ = 0;
    LogDay day_;
    LogDay prunedDay_;
    char folder_[kPathBytes] = {};
    size_t folderLength_ = 0; // with its final '/'
    bool folderTooLong_ = false;
    off_t sizeLimit_ = kDefaultSizeLimit;
};
