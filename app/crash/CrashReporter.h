#pragma once

#include "platform/CrashRecord.h"
#include "platform/Files.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>

// The crash reporter: the program started with "/dump" by a crashing copy of itself. It reads the crash
// record from its standard input, writes a minidump of the crashed process into the per-user data folder
// and lets the crash window offer the upload.

// Reporter exit codes (8-bit statuses 56, 55, 54).
inline constexpr int kReporterNoInput = -200;     // no standard input (closed), or a terminal
inline constexpr int kReporterShortRecord = -201; // the record cannot be read completely
inline constexpr int kReporterBadRecord = -202;   // wrong size field, or not sent by the parent process

// Result codes shown by the crash window.
inline constexpr HResult E_CRASH_NO_DUMP_WRITER = static_cast<HResult>(0x80040001u);
inline constexpr HResult E_CRASH_DUMP_FILE = static_cast<HResult>(0x80040002u);
inline constexpr HResult E_CRASH_CONNECT = static_cast<HResult>(0x80040003u);
inline constexpr HResult E_CRASH_DUMP_SIZE = static_cast<HResult>(0x80040004u);
inline constexpr HResult E_CRASH_SERVER = static_cast<HResult>(0x80040005u);
inline constexpr HResult S_CRASH_SENDING = 0x00040001;

// File time: 100 ns units since 1601-01-01 UTC.
uint64_t CurrentFileTime();
// "crash_%08X%08X.dmp" of the file time's high and low halves.
std::string CrashDumpFileName(uint64_t fileTime);

// The reporter's state. Owned by the reporter's main thread; the upload thread only reads the dump file.
class CCrashReporter {
public:
    // Reads and checks the record from `fd`. Returns 0 or a reporter exit code. `parentId` is the process
    // the record must come from.
    int ReadRecord(int fd, uint32_t parentId);

    // Writes the dump into `folder` (created when missing; empty: the per-user data folder
    // ".../Kestrovane"). Sets and returns the status: S_OK (the file stays open for the upload),
    // E_FAIL (no folder or the dump cannot be built), E_CRASH_DUMP_FILE.
    HResult WriteCrashDump(const std::string& folder = {});

    const CrashRecord& GetRecord() const { return m_record; }
    HResult GetStatus() const { return m_status; }
    void SetStatus(HResult status) { m_status = status; }
    int GetDumpFd() const { return m_dumpFile.Get(); }
    const std::string& GetDumpPath() const { return m_dumpPath; }

private:
    CrashRecord m_record;
    HResult m_status = E_UNEXPECTED;
    kes::UniqueFd m_dumpFile;
    std::string m_dumpPath;
};

// Shows the crash window for `reporter` and runs its event loop until it closes. Returns false when the
// window cannot be created. The Qt build provides RunCrashWindow (ui/dialogs/CrashWindow.h).
using CrashWindowRunner = bool (*)(CCrashReporter& reporter);

// The whole reporter mode; start-up calls it for "/dump" instead of anything else and returns its result
// as the exit code: 0, kReporterNoInput, kReporterShortRecord or kReporterBadRecord. Without a window
// runner (no GUI) the dump is written and 0 returned.
int RunCrashReporter(CrashWindowRunner showWindow = nullptr);
