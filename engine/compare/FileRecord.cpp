/*
 * Builds and moves file records and manages the shared prepared view of a record's precise bands.
 * The constructor splits the path into folder, name and extension ranges once, so later likeness
 * checks take substrings without searching again. Stamp and SameFileAs pair through release and
 * acquire ordering on sequence: a reader that sees a nonzero stamp also sees the device and inode
 * stored before it. Publish lets concurrent scorers race for one record, with one thread preparing
 * while the others wait for its outcome.
 */
#include "engine/compare/FileRecord.h"

#include "engine/compare/TextLikeness.h"
#include "platform/Text.h"

#include <sys/stat.h>
#include <thread>
#include <utility>

// Loops until the view is built or this thread wins the switch from none to building; a failed
// Precalculate puts the state back to none, so a later call tries again instead of every caller
// getting null for good.
const kes::PreparedFingerprint* SharedPrepared::Publish(const kes::PreciseBands& bands, HResult& hr) {
    for (;;) {
        uint8_t state = m_state.load(std::memory_order_acquire);
        if (state == kBuilt) {
            return &m_view;
        }
        if (state == kNone && m_state.compare_exchange_strong(state, kBuilding, std::memory_order_acquire)) {
            hr = kes::Precalculate(bands, m_view);
            // The release store pairs with the acquire loads here and in Get, so a thread that
            // sees kBuilt also sees the filled view.
            m_state.store(Succeeded(hr) ? kBuilt : kNone, std::memory_order_release);
            return Succeeded(hr) ? &m_view : nullptr;
        }
        // Another thread is copying twelve pointers.
        std::this_thread::yield();
    }
}

// Only a built view carries over; a building or empty state leaves this side at none, and other is
// always reset to none so it no longer offers a view of bands it has given away.
void SharedPrepared::MoveFrom(SharedPrepared& other) {
    m_view = other.m_view;
    m_state.store(other.m_state.exchange(kNone, std::memory_order_relaxed) == kBuilt ? kBuilt : kNone,
                  std::memory_order_relaxed);
}

// For "a/b.mp3" the slash is at 1, so the name is "b" (start 2, length 1) and the extension "mp3"
// (start 4, length 3); for "a.b/c" the dot at 1 lies before nameStart 4, so the extension is empty
// at 5 and nameLength is 1.
PathParts SplitPathParts(std::u16string_view path) {
    PathParts parts{};
    const auto length = static_cast<uint16_t>(path.size());
    const size_t slash = path.rfind(u'/');
    if (slash != std::u16string_view::npos) {
        parts.folderLength = static_cast<uint16_t>(slash);
        parts.nameStart = static_cast<uint16_t>(slash + 1);
    }
    const size_t dot = path.rfind(u'.');
    if (dot != std::u16string_view::npos && dot >= parts.nameStart) {
        parts.extensionStart = static_cast<uint16_t>(dot + 1);
        parts.extensionLength = static_cast<uint16_t>(length - dot - 1);
        parts.nameLength = static_cast<uint16_t>(dot - parts.nameStart);
    } else {
        parts.extensionStart = length;
        parts.nameLength = static_cast<uint16_t>(length - parts.nameStart);
    }
    return parts;
}

FileRecord::FileRecord(std::u16string_view filePath, int32_t checkedValue)
    : checked(checkedValue), path(filePath), lowerPath(kes::LowerCase(filePath)) {
    const PathParts parts = SplitPathParts(path);
    folderStart = parts.folderStart;
    folderLength = parts.folderLength;
    nameStart = parts.nameStart;
    nameLength = parts.nameLength;
    extensionStart = parts.extensionStart;
    extensionLength = parts.extensionLength;
}

// Relaxed loads suffice because both records must be unseen by other threads during a move;
// moments is not carried over and starts unfilled, so it is computed again on first use.
FileRecord::FileRecord(FileRecord&& other) noexcept
    : group(other.group.load(std::memory_order_relaxed)),
      sequence(other.sequence.load(std::memory_order_relaxed)),
      checked(other.checked.load(std::memory_order_relaxed)),
      device(other.device.load(std::memory_order_relaxed)),
      inode(other.inode.load(std::memory_order_relaxed)), path(std::move(other.path)),
      lowerPath(std::move(other.lowerPath)), folderStart(other.folderStart), folderLength(other.folderLength),
      nameStart(other.nameStart), nameLength(other.nameLength), extensionStart(other.extensionStart),
      extensionLength(other.extensionLength), title(std::move(other.title)),
      lowerTitle(std::move(other.lowerTitle)), artist(std::move(other.artist)),
      lowerArtist(std::move(other.lowerArtist)), album(std::move(other.album)),
      lowerAlbum(std::move(other.lowerAlbum)), writeTime(other.writeTime), changeTime(other.changeTime),
      size(other.size), duration(other.duration), bitRate(other.bitRate), cached(other.cached),
      bands(std::move(other.bands)), skeleton(std::move(other.skeleton)),
      deflection(std::move(other.deflection)), spectrum(std::move(other.spectrum)) {
    // Runs in the body, after bands has been moved in, because the view points into band storage
    // that now belongs to this record.
    prepared.MoveFrom(other.prepared);
}

void FileRecord::Stamp(int32_t stampGroup, int32_t stampSequence, const FileIdentity& identity) {
    device.store(identity.device, std::memory_order_relaxed);
    inode.store(identity.inode, std::memory_order_relaxed);
    // Group is stored before the release store of sequence too, so a reader that acquires the
    // stamp sees the group it compares.
    group.store(stampGroup, std::memory_order_relaxed);
    sequence.store(stampSequence, std::memory_order_release);
}

bool FileRecord::SameFileAs(const FileRecord& other) const {
    // An inode of 0 means unknown, so a record without an identity never matches any record, not
    // even another unknown one.
    const uint64_t own = inode.load(std::memory_order_relaxed);
    return own != 0 && own == other.inode.load(std::memory_order_relaxed) &&
           device.load(std::memory_order_relaxed) == other.device.load(std::memory_order_relaxed);
}

FileIdentity ReadFileIdentity(std::u16string_view path) {
    struct stat info {};
    // stat follows symbolic links, so a link and its target give one identity; any failure, such
    // as a missing file, gives the zero, unknown identity.
    if (::stat(kes::Utf16ToUtf8(path).c_str(), &info) != 0) {
        return {};
    }
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}
