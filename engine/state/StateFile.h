#pragma once

#include "platform/Files.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// "state.dat" in the data folder: a 1024-byte header starting with the magic text, then records appended
// and read back in sequence (kinds in engine/ports/StateRecords.h). Little-endian throughout.
//
// Reads and writes go through one 64 KB window buffer; the window moves only when a field does not fit,
// and dirty bytes go out with pwrite, so a full disk is a logged failure and never a signal.
//
// Writes never touch the file that was read: the first write after opening, or a reset with truncation,
// starts "state.dat.tmp" (the header plus the records kept), and Close makes it "state.dat" by rename.
// A write failure ends that write session: later writes fail without an entry until the next truncating
// reset, and Close drops the temporary file, so the previous "state.dat" stays readable.
//
// While open, an exclusive flock on "state.dat.lock" keeps a second running copy out (its Open fails).
//
// Threads: every operation takes the object's lock for its own run only. A caller that writes a record
// field by field holds a lock of its own around the whole record.
class CStateFile {
public:
    static constexpr size_t kHeaderSize = 1024;
    static constexpr size_t kMagicSize = 32;
    static constexpr char kMagic[] = "KestrovaneState 1.4.1";
    // A longer file is taken as an empty, damaged state.
    static constexpr uint64_t kSizeLimit = 0x40000000;
    static constexpr size_t kWindowSize = 64 * 1024;

    // The engine owns one; closed (committing a write session) when destroyed.
    CStateFile();
    ~CStateFile();
    CStateFile(const CStateFile&) = delete;
    CStateFile& operator=(const CStateFile&) = delete;

    // Opens or creates the file and checks its header (a missing, short, foreign or too long file starts
    // empty; all but a missing one count as damaged). Run by every operation below when the file is not
    // open. S_OK, or the failing code.
    HResult Open();
    // Cuts the file to the used size (committing a write session) and closes it. Always S_OK.
    HResult Close();
    // Moves to the first record; with `truncate`, also drops every record.
    HResult Reset(bool truncate);
    // Writes `size` bytes at the position and advances.
    HResult Write(size_t size, const void* bytes);
    // Reads `size` bytes at the position and advances. E_FAIL without an entry and without moving when
    // fewer bytes are left: the normal end of the records.
    HResult Read(void* buffer, size_t size);
    // Advances by `size` bytes; E_FAIL without an entry when fewer are left.
    HResult Skip(size_t size);
    // Bytes left between the position and the end of the records (0 when the file cannot be opened).
    uint64_t Remaining();
    // Reading dropped some of the file (a record cut short, bytes that are no record): the next save that
    // takes the name keeps the file in hand as a numbered "state.dat.damaged.N" first (DamagedCopies.h). A
    // file that Open could not take (no header, too long) is marked so by Open, and left untouched until
    // then.
    void MarkDamaged();
    // The file Open took last was no state file or too long: nothing of it could be read.
    bool OpenedUnreadable();
    // After a load that found the file damaged: a copy of it kept now under its next numbered name, as a
    // second link, so the user can be told where it is while "state.dat" stays as it was read. Returns the
    // copy's path; empty when the file is not damaged, or when no link can be made there (the file then
    // stays damaged in place and the next save keeps it aside as before; the failure is logged).
    std::string KeepDamagedCopyNow();
    // The path of "state.dat" (empty before the first open).
    std::string Path();
    // The system's reason (errno) of the last failed open or write; 0 when none failed yet.
    int LastError();

private:
    HResult OpenLocked();
    // Logs the system's reason and the failing site, and keeps the reason for LastError.
    void NoteIoFailure(const char* operation, int site, int error, const std::string& path);
    HResult CloseLocked();
    HResult Remap(bool forReading, uint64_t position);
    int FlushWindow();
    void DropWindow();
    int StartWriteSession(bool keepRecords);
    HResult CommitLocked();
    // Keeps a damaged "state.dat" aside as its next numbered copy and says so in the log.
    void KeepDamagedAside();

    std::mutex m_lock;
    bool m_open = false;
    std::string m_path;
    kes::UniqueFd m_lockFile;
    kes::UniqueFd m_file;
    // The file in hand is "state.dat.tmp" of a write session.
    bool m_writing = false;
    // A write of this session failed: nothing is committed.
    bool m_writeFailed = false;
    // "state.dat" lost something when read; it survives a close until a save has kept it aside.
    bool m_damaged = false;
    bool m_unreadable = false;
    int m_lastError = 0;
    std::array<uint8_t, kHeaderSize> m_header{};

    // The window holds the file's bytes from m_windowStart; bytes below the used size are valid, the
    // dirty range is what still has to go to the file.
    std::vector<uint8_t> m_window;
    bool m_hasWindow = false;
    uint64_t m_windowStart = 0;
    size_t m_dirtyBegin = 0;
    size_t m_dirtyEnd = 0;

    uint64_t m_position = kHeaderSize;
    // The logical length: header plus records. The file ends exactly here once closed.
    uint64_t m_used = 0;
};
