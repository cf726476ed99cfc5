#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The program's daily log: "logs/YYYY-MM-DD.log" (UTC) in the data folder, or beside the program until a
// folder is set. Entries are written through CLogEntry.
// The log never reports its own failures: bytes that cannot be written are dropped.
class CLogger {
public:
    // Native folder (UTF-8 bytes); the log goes to its "logs" subfolder. An open file is closed, so the
    // next entry goes to the new folder. An empty folder means beside the program again.
    static void SetFolder(std::u16string_view folder);

    // Closes the day's file, cut to the bytes written; the next entry opens it again. Also run at exit.
    static void Close();

    // Entries of the calling thread of a kind written within the last minute (the same text but for its
    // ids, codes and counts) are only counted, then summarised in one entry "repeated N times: <text>".
    // For threads that log what outside input makes them log, so that a flood does not flood the log;
    // their own work is written whole (CLogOwnWork).
    static void SummariseRepeatsOnThisThread();

    // A day's file that would grow past `bytes` is renamed to "<day>.log.1" (replacing the one before)
    // and begun anew, so a day's log takes at most twice the bound. Rounded up to whole 64 KB windows.
    static void SetSizeLimit(size_t bytes);

    // Test seam: `clock` stands in for the system's UTC clock (seconds since 1970); null restores it.
    static void SetClockForTesting(std::time_t (*clock)());

private:
    CLogger() = default;
};

// While one lives (and `active`), the calling thread writes every entry as it comes even where repeats are
// summarised: the node's own work (start-up, login, retries) keeps its entries whole and their times true.
class CLogOwnWork {
public:
    explicit CLogOwnWork(bool active = true);
    ~CLogOwnWork();
    CLogOwnWork(const CLogOwnWork&) = delete;
    CLogOwnWork& operator=(const CLogOwnWork&) = delete;

private:
    bool m_previous;
};

// One entry of the log. The log's lock is held from construction to destruction, so entries of different
// threads never interleave, and it is left on every way out of the writer's scope. The lock is innermost:
// code that holds an entry takes no other lock (and writes no other entry).
class CLogEntry {
public:
    // Enters the lock and writes the entry header.
    CLogEntry();
    // Appends CR LF and leaves the lock.
    ~CLogEntry();
    CLogEntry(const CLogEntry&) = delete;
    CLogEntry& operator=(const CLogEntry&) = delete;

    // Narrow text is written unchanged except TAB, CR and LF, which become blanks.
    void Write(std::string_view text);
    // Wide text is written as UTF-8, with TAB, CR and LF as blanks.
    void WriteWide(std::u16string_view text);
};

// One whole entry holding `text`.
void LogText(std::string_view text);

// Standard failure entries "Op:site failed [code]"; a null operation prints as "UNKNOWN".
void LogFailure(const char* operation, int site, int32_t code);
void LogUnsignedFailure(const char* operation, int site, uint32_t code);
void LogBoolFailure(const char* operation, int site, bool value);
// The same entry with a text as the code, for a failed read that returns a default text.
void LogFailureWithText(const char* operation, int site, std::u16string_view text);

// "System error [n]: text" / "Network error [n]: text", then a new entry is begun and returned; the caller
// writes its own text into it. `error` is read before anything else runs. An error number without a
// system text writes no error line, only the caller's.
CLogEntry LogSystemError(int error = errno);
CLogEntry LogNetworkError(int error);
