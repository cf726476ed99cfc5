#pragma once

#include "engine/compare/ContentMoments.h"
#include "engine/dsp/AlignedVector.h"
#include "engine/fingerprint/PreciseFingerprint.h"
#include "engine/fingerprint/PreciseScore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// What a file record holds (FileRecord::cached).
enum : uint32_t {
    kCachedTags = 1,    // tag information; always stored together with kCachedTagsAlt
    kCachedContent = 2, // spectrum, deflection, skeleton
    kCachedPrecise = 4, // the twelve band series
    kCachedTagsAlt = 8, // the duration filter's bit: the same tag information
    kCachedTagInfo = kCachedTags | kCachedTagsAlt,
};

// A cache record's flag beside the sections above: its tag section carries the file's change time.
inline constexpr uint32_t kCacheChangeTime = 16;

// The prepared form of a record's precise fingerprint: a view of its bands, made on first use by whichever
// thread scores the record first and then read by all. It holds no copy of the values, so a record costs
// nothing more while a scan keeps it prepared. Cleared whenever the bands change, which happens only while
// no reader can see the record (exclusive table lock).
class SharedPrepared {
public:
    SharedPrepared() = default;
    SharedPrepared(const SharedPrepared&) = delete;
    SharedPrepared& operator=(const SharedPrepared&) = delete;
    ~SharedPrepared() = default;

    const kes::PreparedFingerprint* Get() const {
        return m_state.load(std::memory_order_acquire) == kBuilt ? &m_view : nullptr;
    }
    // The view of `bands`, made now unless it was; any number of threads may ask at once. Null, with
    // `hr` set, when the bands cannot be scored.
    const kes::PreparedFingerprint* Publish(const kes::PreciseBands& bands, HResult& hr);
    void Clear() { m_state.store(kNone, std::memory_order_release); }
    // Takes over `other`'s view, which stays valid with the bands moved along; both sides must be unseen
    // by other threads.
    void MoveFrom(SharedPrepared& other);

private:
    enum : uint8_t { kNone, kBuilding, kBuilt };
    kes::PreparedFingerprint m_view;
    std::atomic<uint8_t> m_state{kNone};
};

// The file on disk that a path leads to, links followed; zero while unknown. Two names of one file (a
// symbolic or hard link, one folder reached under two paths) lead to the same identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    bool Known() const { return inode != 0; }
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` leads to now; unknown when it cannot be reached.
FileIdentity ReadFileIdentity(std::u16string_view path);

// One audio file known to the engine. Paths are compared exactly; the lower-case copies serve only the
// likeness of names and tags. Group, sequence and checked change under a shared table lock and are
// therefore atomic; everything else changes only under the exclusive table lock.
struct FileRecord {
    FileRecord(std::u16string_view filePath, int32_t checkedValue);
    FileRecord(FileRecord&& other) noexcept;
    FileRecord(const FileRecord&) = delete;
    FileRecord& operator=(const FileRecord&) = delete;
    FileRecord& operator=(FileRecord&&) = delete;
    ~FileRecord() = default;

    std::u16string_view Folder() const { return std::u16string_view(path).substr(folderStart, folderLength); }
    std::u16string_view LowerName() const {
        return std::u16string_view(lowerPath).substr(nameStart, nameLength);
    }
    std::u16string_view Extension() const {
        return std::u16string_view(path).substr(extensionStart, extensionLength);
    }
    // Stamps the record into the current scan as the file `identity` in `group`: the identity first, so
    // that a thread that sees the stamp (acquire) sees the identity too.
    void Stamp(int32_t stampGroup, int32_t stampSequence, const FileIdentity& identity);
    // Whether both records name one file on disk, as stamped.
    bool SameFileAs(const FileRecord& other) const;
    // Length of the precise band series (0 when there are none).
    int64_t BandLength() const { return bands[0].size(); }

    std::atomic<int32_t> group{0};    // folder group of the current scan (0 = no groups)
    std::atomic<int32_t> sequence{0}; // scan stamp; 0 = not prepared in this scan
    std::atomic<int32_t> checked{0};  // size and write time compared with the file in this run
    // The file on disk the path led to when it was stamped (see Stamp); 0 while unknown.
    std::atomic<uint64_t> device{0};
    std::atomic<uint64_t> inode{0};
    std::u16string path;
    std::u16string lowerPath;
    uint16_t folderStart = 0;
    uint16_t folderLength = 0;
    uint16_t nameStart = 0;
    uint16_t nameLength = 0;
    uint16_t extensionStart = 0;
    uint16_t extensionLength = 0;
    std::u16string title;
    std::u16string lowerTitle;
    std::u16string artist;
    std::u16string lowerArtist;
    std::u16string album;
    std::u16string lowerAlbum;
    uint64_t writeTime = 0; // 100 ns units since 1601
    // Nanoseconds since 1970, kept with the size and write time; 0 when not known (an older cache record).
    uint64_t changeTime = 0;
    uint32_t size = 0;     // bytes, at most 1 GiB
    uint32_t duration = 0; // milliseconds
    uint32_t bitRate = 0;
    uint32_t cached = 0;
    kes::PreciseBands bands;
    CAlignedVector skeleton;
    CAlignedVector deflection;
    CAlignedVector spectrum;
    mutable SharedPrepared prepared; // built on first use under the shared lock
    ContentMoments moments;          // of skeleton, deflection and spectrum; filled on first use
};

// The ranges of folder, name and extension in `path`, split at the last '/' and the last '.' of the name.
struct PathParts {
    uint16_t folderStart, folderLength, nameStart, nameLength, extensionStart, extensionLength;
};
PathParts SplitPathParts(std::u16string_view path);
