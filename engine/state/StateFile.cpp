/*
 * Keeps "state.dat" behind a cursor with one buffered window. Open takes an exclusive,
 * non-blocking flock on "state.dat.lock", checks the size and header, and sets m_used to cover the
 * records to read. The first Write, or a truncating Reset, starts a session on "state.dat.tmp",
 * and every later write goes there through the window. Close commits the session: it flushes,
 * truncates and syncs the temporary, puts a damaged original aside, then renames the temporary
 * over "state.dat". Public methods take m_lock and open the file lazily; the Locked and private
 * helpers expect it held.
 */
#include "engine/state/StateFile.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "engine/state/DamagedCopies.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's reason first, then the entry of the failing site.
void LogIoFailure(const char* operation, int site, int error, const std::string& path) {
    {
        // The block ends the system-error entry before LogFailure writes the site's entry.
        CLogEntry log = LogSystemError(error);
        log.Write(path);
    }
    LogFailure(operation, site, E_FAIL);
}

// What a damaged file lost, then the entry of the site that dropped it.
void LogDropped(const char* operation, int site, const std::string& path, const std::string& what) {
    {
        CLogEntry log;
        log.Write(path);
        log.Write(": ");
        log.Write(what);
    }
    LogFailure(operation, site, E_FAIL);
}

// Bytes after the magic's characters stay zero, which is what Open checks for up to kMagicSize.
void FillHeader(std::array<uint8_t, CStateFile::kHeaderSize>& header) {
    header.fill(0);
    std::memcpy(header.data(), CStateFile::kMagic, sizeof CStateFile::kMagic - 1);
}

} // namespace

CStateFile::CStateFile() : m_window(kWindowSize) {}

// Commits a pending write session, so an unclosed save still replaces the file.
CStateFile::~CStateFile() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseLocked();
}

// Keeps the error for LastError, then logs it.
void CStateFile::NoteIoFailure(const char* operation, int site, int error, const std::string& path) {
    m_lastError = error;
    LogIoFailure(operation, site, error, path);
}

std::string CStateFile::Path() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path;
}

int CStateFile::LastError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

HResult CStateFile::Open() {
    std::lock_guard<std::mutex> guard(m_lock);
    return OpenLocked();
}

HResult CStateFile::OpenLocked() {
    // Closing first commits any session still open before the file is opened again.
    CloseLocked();

    std::u16string path;
    const HResult hr = CConfig::GetWorkingPath(u"state.dat", path);
    if (Failed(hr)) {
        LogFailure("CStateFile::Open", 124, hr);
        return hr;
    }
    m_path = kes::Utf16ToUtf8(path);

    const std::string lockPath = m_path + ".lock";
    kes::UniqueFd lockFile(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // LOCK_NB makes a second holder fail at once instead of waiting. errno comes from whichever of
    // open or flock failed.
    if (!lockFile.IsValid() || ::flock(lockFile.Get(), LOCK_EX | LOCK_NB) != 0) {
        NoteIoFailure("CStateFile::Open", 127, errno, lockPath);
        return E_FAIL;
    }
    kes::UniqueFd file(::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file.IsValid()) {
        NoteIoFailure("CStateFile::Open", 127, errno, m_path);
        return E_FAIL;
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        NoteIoFailure("CStateFile::Open", 127, errno, m_path);
        return E_FAIL;
    }
    const auto length = static_cast<uint64_t>(st.st_size);
    uint64_t used = length;
    // A damaged file is left as it is: the next save keeps it aside before it takes the name.
    bool damaged = false;
    // Too long, shorter than a header, or without the magic and its zero padding: each counts as
    // damaged. A zero length counts as a first start.
    if (length > kSizeLimit) {
        LogDropped("CStateFile::Open", 131, m_path,
                   std::to_string(length) + " bytes, more than a state file holds: every record dropped");
        damaged = true;
    } else if (length > 0 && length < kHeaderSize) {
        LogDropped("CStateFile::Open", 137, m_path,
                   "shorter than its header: all " + std::to_string(length) + " bytes dropped");
        damaged = true;
    } else if (length >= kHeaderSize) {
        if (const int error = kes::ReadAllAt(file.Get(), m_header.data(), kHeaderSize, 0); error != 0) {
            NoteIoFailure("CStateFile::Open", 135, error, m_path);
            return E_FAIL;
        }
        if (std::memcmp(m_header.data(), kMagic, sizeof kMagic - 1) != 0 ||
            std::any_of(m_header.begin() + sizeof kMagic - 1, m_header.begin() + kMagicSize,
                        [](uint8_t b) { return b != 0; })) {
            LogDropped("CStateFile::Open", 137, m_path,
                       "no state file header: all " + std::to_string(length) + " bytes dropped");
            damaged = true;
        }
    }
    // A damaged file is read as header only: m_used is kHeaderSize, so Remaining is 0 and none of
    // its bytes are restored, while the bytes on disk stay.
    if (damaged || length == 0) {
        FillHeader(m_header);
        used = kHeaderSize;
    }
    // m_unreadable describes this open only. m_damaged stays set until a copy is kept aside.
    m_unreadable = damaged;
    if (damaged) {
        m_damaged = true;
    } else if (length == 0) {
        // A first start: the file holds its header from now on.
        if (const int error = kes::WriteAllAt(file.Get(), m_header.data(), kHeaderSize, 0); error != 0) {
            NoteIoFailure("CStateFile::Open", 135, error, m_path);
            return E_FAIL;
        }
    }

    // Members change only after every step succeeded, so a failure leaves the object closed by the
    // CloseLocked above.
    m_lockFile = std::move(lockFile);
    m_file = std::move(file);
    m_used = used;
    m_position = kHeaderSize;
    m_writing = false;
    m_writeFailed = false;
    m_open = true;
    return S_OK;
}

HResult CStateFile::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    return CloseLocked();
}

// Commits only when a session was started. State is cleared whatever the commit returns.
HResult CStateFile::CloseLocked() {
    HResult result = S_OK;
    if (m_open && m_writing) {
        result = CommitLocked();
    }
    m_open = false;
    m_hasWindow = false;
    m_dirtyBegin = m_dirtyEnd = 0;
    m_windowStart = 0;
    m_position = kHeaderSize;
    m_used = 0;
    m_writing = false;
    m_writeFailed = false;
    m_file.Reset();
    m_lockFile.Reset();
    return result;
}

HResult CStateFile::CommitLocked() {
    const std::string temp = m_path + ".tmp";
    // EIO stands for a write that already failed; the temporary is then discarded and "state.dat"
    // keeps its old bytes.
    int error = m_writeFailed ? EIO : FlushWindow();
    if (m_writeFailed) {
        // Logged where the write failed; the previous file stays.
    } else if (error != 0) {
        NoteIoFailure("CStateFile::Remap", 176, error, temp);
    } else {
        // The temporary is cut to m_used and synced before it may replace anything.
        const bool written =
            ::ftruncate(m_file.Get(), static_cast<off_t>(m_used)) == 0 && ::fsync(m_file.Get()) == 0;
        if (written) {
            // Only a new file that is whole replaces the damaged one.
            KeepDamagedAside();
        }
        if (!written || ::rename(temp.c_str(), m_path.c_str()) != 0) {
            // errno still holds the failure of ftruncate, fsync or rename, whichever ran last.
            error = errno;
            NoteIoFailure("CStateFile::Close", 166, error, temp);
        }
    }
    // Any failure removes the temporary and returns E_FAIL.
    if (error != 0) {
        ::unlink(temp.c_str());
        return E_FAIL;
    }
    return S_OK;
}

void CStateFile::MarkDamaged() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_damaged = true;
}

bool CStateFile::OpenedUnreadable() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unreadable;
}

// A hard link keeps the damaged bytes under a second name while the original name stays. Returns
// the copy's path, or an empty string when nothing was damaged or the copy failed. Clearing
// m_damaged stops the commit from moving the file aside again.
std::string CStateFile::KeepDamagedCopyNow() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_damaged) {
        return {};
    }
    std::string copy;
    if (const int error = KeepDamagedCopy(m_path, CopyWay::Link, &copy); error != 0) {
        LogIoFailure("CStateFile::KeepDamagedCopyNow", 1, error, m_path);
        return {};
    }
    m_damaged = false;
    return copy;
}

void CStateFile::KeepDamagedAside() {
    if (!m_damaged) {
        return;
    }
    // ENOENT counts as done, since nothing is left at the name to keep.
    if (const int error = KeepDamagedCopy(m_path, CopyWay::Rename); error != 0 && error != ENOENT) {
        NoteIoFailure("CStateFile::Close", 165, error, m_path);
        return;
    }
    m_damaged = false;
}

// A truncating reset discards unflushed window bytes and starts a temporary holding only the
// header. Otherwise written bytes are flushed and the position rewinds to the first record, with
// m_used kept, so they can be read back. Either way the window is dropped and the next access
// remaps.
HResult CStateFile::Reset(bool truncate) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) {
        if (const HResult hr = OpenLocked(); Failed(hr)) {
            LogFailure("CStateFile::Reset", 204, hr);
            return hr;
        }
    }
    HResult result = S_OK;
    if (truncate) {
        DropWindow();
        if (const int error = StartWriteSession(false); error != 0) {
            NoteIoFailure("CStateFile::Reset", 208, error, m_path + ".tmp");
            result = E_FAIL;
        }
    } else if (const int error = FlushWindow(); error != 0) {
        NoteIoFailure("CStateFile::Remap", 176, error, m_path);
        m_writeFailed = true;
        result = E_FAIL;
    }
    m_hasWindow = false;
    m_windowStart = 0;
    m_position = kHeaderSize;
    return result;
}

// Starts "state.dat.tmp" with the header and, with `keepRecords`, the records of the file in hand.
// A session that cannot start is a failed one: nothing is written until the next truncating reset.
int CStateFile::StartWriteSession(bool keepRecords) {
    const std::string temp = m_path + ".tmp";
    m_writing = true;
    // Marked failed first, so any early return leaves the session failed.
    m_writeFailed = true;
    kes::UniqueFd file(::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.IsValid()) {
        return errno;
    }
    if (const int error = kes::WriteAllAt(file.Get(), m_header.data(), kHeaderSize, 0); error != 0) {
        return error;
    }
    // Records are copied window by window to the same offsets, so later writes overwrite or extend
    // them in place.
    if (keepRecords) {
        std::vector<uint8_t> buffer(kWindowSize);
        for (uint64_t offset = kHeaderSize; offset < m_used;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindowSize, m_used - offset));
            if (const int error = kes::ReadAllAt(m_file.Get(), buffer.data(), n, offset); error != 0) {
                return error;
            }
            if (const int error = kes::WriteAllAt(file.Get(), buffer.data(), n, offset); error != 0) {
                return error;
            }
            offset += n;
        }
    } else {
        m_used = kHeaderSize;
    }
    // The temporary becomes the file that every later read and write uses.
    m_file = std::move(file);
    m_writeFailed = false;
    return 0;
}

// Writes only the dirty span at its file offset: with the window at 2W and dirty [100,300), 200
// bytes go to 2W+100. The span is cleared even on error.
int CStateFile::FlushWindow() {
    if (!m_hasWindow || m_dirtyEnd <= m_dirtyBegin) {
        return 0;
    }
    const int error = kes::WriteAllAt(m_file.Get(), m_window.data() + m_dirtyBegin, m_dirtyEnd - m_dirtyBegin,
                                      m_windowStart + m_dirtyBegin);
    m_dirtyBegin = m_dirtyEnd = 0;
    return error;
}

void CStateFile::DropWindow() {
    m_hasWindow = false;
    m_dirtyBegin = m_dirtyEnd = 0;
}

// Moves the window so that it starts at `position` rounded down to the window size, writing out what
// is dirty and loading the valid bytes of the new place.
HResult CStateFile::Remap(bool forReading, uint64_t position) {
    // A flush that fails ends the write session, so later writes fail until a truncating reset.
    if (const int error = FlushWindow(); error != 0) {
        NoteIoFailure("CStateFile::Remap", 176, error, m_path);
        m_writeFailed = true;
        DropWindow();
        return E_FAIL;
    }
    DropWindow();
    // With window size W, position 2W+5 places the window at 2W.
    m_windowStart = position / kWindowSize * kWindowSize;
    // Only bytes below m_used are loaded. Reads never pass m_used, so the rest of the window is
    // never read before it is written.
    if (m_used > m_windowStart) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindowSize, m_used - m_windowStart));
        if (const int error = kes::ReadAllAt(m_file.Get(), m_window.data(), n, m_windowStart); error != 0) {
            NoteIoFailure("CStateFile::Remap", 178, error, m_path);
            // A failed read while reading leaves the write session usable.
            if (!forReading) {
                m_writeFailed = true;
            }
            return E_FAIL;
        }
    }
    m_hasWindow = true;
    return S_OK;
}

HResult CStateFile::Write(size_t size, const void* bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) {
        if (const HResult hr = OpenLocked(); Failed(hr)) {
            LogFailure("CStateFile::Write", 235, hr);
            return hr;
        }
    }
    // Starting with the records kept makes writes after a load extend the existing records rather
    // than replace them.
    if (!m_writing) {
        FlushWindow(); // nothing is dirty outside a write session
        if (const int error = StartWriteSession(true); error != 0) {
            NoteIoFailure("CStateFile::Write", 237, error, m_path + ".tmp");
            return E_FAIL;
        }
    }
    if (m_writeFailed) {
        return E_FAIL;
    }
    const auto* source = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        // A write crossing the window end is split: at W-10 with 25 bytes, 10 go in this window
        // and 15 after a remap.
        if (!m_hasWindow || m_position < m_windowStart || m_position >= m_windowStart + kWindowSize) {
            if (Failed(Remap(false, m_position))) {
                LogFailure("CStateFile::Write", 237, E_FAIL);
                return E_FAIL;
            }
        }
        const auto offset = static_cast<size_t>(m_position - m_windowStart);
        const size_t n = std::min(size, kWindowSize - offset);
        std::memcpy(m_window.data() + offset, source, n);
        // An empty span restarts at this write; otherwise spans are joined, so [10,20) and a write
        // at [30,35) give [10,35), and bytes between go out again as they stand in the window.
        if (m_dirtyEnd <= m_dirtyBegin) {
            m_dirtyBegin = offset;
            m_dirtyEnd = offset + n;
        } else {
            m_dirtyBegin = std::min(m_dirtyBegin, offset);
            m_dirtyEnd = std::max(m_dirtyEnd, offset + n);
        }
        source += n;
        size -= n;
        m_position += n;
        // m_used grows only when the write passes the old end.
        m_used = std::max(m_used, m_position);
    }
    return S_OK;
}

HResult CStateFile::Read(void* buffer, size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) {
        if (const HResult hr = OpenLocked(); Failed(hr)) {
            LogFailure("CStateFile::Read", 255, hr);
            return hr;
        }
    }
    // All or nothing: a read longer than what is left copies no byte. The first test keeps the
    // subtraction from wrapping.
    if (m_used < m_position || m_used - m_position < size) {
        return E_FAIL;
    }
    auto* target = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        // Remap flushes first, so the bytes read include this session's writes.
        if (!m_hasWindow || m_position < m_windowStart || m_position >= m_windowStart + kWindowSize) {
            if (const HResult hr = Remap(true, m_position); Failed(hr)) {
                return hr;
            }
        }
        const auto offset = static_cast<size_t>(m_position - m_windowStart);
        const size_t n = std::min(size, kWindowSize - offset);
        std::memcpy(target, m_window.data() + offset, n);
        target += n;
        size -= n;
        m_position += n;
    }
    return S_OK;
}

// Moves the position only. The next Read or Write remaps if the position left the window.
HResult CStateFile::Skip(size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) {
        if (const HResult hr = OpenLocked(); Failed(hr)) {
            LogFailure("CStateFile::Skip", 272, hr);
            return hr;
        }
    }
    if (m_used < m_position || m_used - m_position < size) {
        return E_FAIL;
    }
    m_position += size;
    return S_OK;
}

// A file that cannot be opened reports 0 bytes left.
uint64_t CStateFile::Remaining() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open && Failed(OpenLocked())) {
        return 0;
    }
    return m_used > m_position ? m_used - m_position : 0;
}
