/*
 * Keeps the comparer's per-file cache in one file that is only ever appended to or cut back: a
 * fixed header, then records, each closed by an end mark. LoadCache checks or rewrites the header,
 * reads records in order through CacheReader and ReadRecord into a LoadedRecord, applies each
 * complete one to the table with ApplyRecord, and cuts the file after the last good record. From
 * then on WriteData appends records laid out by BuildCacheRecord at cacheEnd. The table lock is
 * taken before the cache lock, and cacheFd stays closed, so nothing is appended, until the header
 * is in place. Integers are stored low byte first.
 */
#include "app/Logger.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/TextLikeness.h"
#include "engine/fingerprint/ContentFingerprint.h"
#include "platform/Files.h"
#include "plugins/PluginApi.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kes::comparer;

namespace {

// Compared byte for byte with the file's first 32 bytes, zero padding included; any difference
// makes LoadCache rewrite the header and drop every record.
constexpr char kHeader[32] = "Kestrovane 1.4.0"; // 16 characters, then zeros
// Written after every record; a record not closed by these four bytes is read as damage.
constexpr uint8_t kEndMark[4] = {0xFF, 0x45, 0x4E, 0x44};
// Tag texts longer than this are cut when loaded; it is one less than the element count of
// StreamInfo's title.
constexpr size_t kMaxCachedTagUnits = std::size(StreamInfo{}.title) - 1;

// Sequential reads of the cache file through one buffer; tracks the position of the next byte.
class CacheReader {
public:
    // The buffer is sized to the bytes left after `position`, kept between 4096 and 1 MiB: a
    // 100-byte remainder still gets 4096, a 10 MiB one gets 1 MiB. `position` is also the file
    // offset of the first read.
    CacheReader(int fd, int64_t position, int64_t fileSize)
        : m_fd(fd), m_position(position),
          m_bufferSize(static_cast<size_t>(std::clamp<int64_t>(fileSize - position, 4096, 1 << 20))) {}

    // Copies from the buffer and refills it when used up; false when the file ends or a read fails
    // before `count` bytes arrive, so a record cut short by the end of the file reads as failed.
    bool Read(void* target, size_t count) {
        auto* out = static_cast<uint8_t*>(target);
        while (count > 0) {
            if (m_next == m_filled && !Fill()) {
                return false;
            }
            const size_t take = std::min(count, m_filled - m_next);
            std::memcpy(out, m_buffer.data() + m_next, take);
            m_next += take;
            m_position += static_cast<int64_t>(take);
            out += take;
            count -= take;
        }
        return true;
    }
    // Assembles the value low byte first whatever the host's byte order: bytes 34 12 give a
    // uint16_t of 0x1234.
    template <class T> bool ReadValue(T& value) {
        uint8_t bytes[sizeof(T)];
        if (!Read(bytes, sizeof bytes)) {
            return false;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        value = static_cast<T>(v);
        return true;
    }
    bool ReadText(std::u16string& text) {
        uint16_t length = 0;
        if (!ReadValue(length)) {
            return false;
        }
        // The u16 count bounds the resize at 65535 units, so a damaged count cannot ask for more.
        text.resize(length);
        for (char16_t& c : text) {
            uint16_t unit = 0;
            if (!ReadValue(unit)) {
                return false;
            }
            c = static_cast<char16_t>(unit);
        }
        return true;
    }
    int64_t Position() const { return m_position; }

private:
    // pread at the reader's own offset leaves the descriptor's file position alone; a result of 0
    // (end of file) and an error both end reading.
    bool Fill() {
        if (m_buffer.empty()) {
            m_buffer.resize(m_bufferSize);
        }
        const ssize_t got = kes::RetryOnInterrupt(
            [&] { return ::pread(m_fd, m_buffer.data(), m_buffer.size(), m_fileOffset); });
        if (got <= 0) {
            return false;
        }
        m_fileOffset += got;
        m_next = 0;
        m_filled = static_cast<size_t>(got);
        return true;
    }

    int m_fd;
    int64_t m_position;
    size_t m_bufferSize;
    // File offset of the next pread; it runs ahead of m_position by the bytes buffered but not yet
    // taken.
    int64_t m_fileOffset = m_position;
    std::vector<uint8_t> m_buffer;
    size_t m_next = 0;
    size_t m_filled = 0;
};

// One record as read, applied to the table only when it is complete.
struct LoadedRecord {
    uint32_t flags = 0;
    std::u16string path;
    std::u16string title, artist, album;
    uint32_t duration = 0, bitRate = 0, size = 0;
    uint64_t writeTime = 0;
    uint64_t changeTime = 0; // 0: the record has none
    CAlignedVector skeleton, deflection, spectrum;
    kes::PreciseBands bands;
};

// End: no complete flags field could be read, the normal end of the file; Bad: a record began but
// is cut short or malformed. Both stop the load; OutOfMemory also leaves the file as it is.
enum class ReadResult { Good, End, Bad, OutOfMemory };

// A record whose flags hold kCacheChangeTime carries the file's change time (u64, nanoseconds since 1970,
// low half first) right after the write time of its tag section. Records of earlier builds have none and
// load with a change time of 0, which the next scan takes for a changed file.

// A content vector of `expected` values or none: any other length is damage.
ReadResult ReadFloats(CacheReader& reader, CAlignedVector& vector, uint16_t expected, int site) {
    uint16_t n = 0;
    // A count other than 0 or `expected` is rejected before anything is allocated, so damage
    // cannot ask for a large vector.
    if (!reader.ReadValue(n) || (n != 0 && n != expected)) {
        return ReadResult::Bad;
    }
    vector.clear();
    if (n == 0) {
        return ReadResult::Good;
    }
    if (!vector.reserve(n) || !vector.resize(n)) {
        LogFailure("CComparer::LoadCache", site, E_OUTOFMEMORY);
        return ReadResult::OutOfMemory;
    }
    for (float& value : vector) {
        uint32_t bits = 0;
        if (!reader.ReadValue(bits)) {
            return ReadResult::Bad;
        }
        // The bits are taken as they are, so NaN or infinity can come through; the caller checks
        // for them.
        std::memcpy(&value, &bits, sizeof value);
    }
    return ReadResult::Good;
}

bool AllFinite(const CAlignedVector& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Reads the fields in the order BuildCacheRecord writes them, each section only when its flag is
// set; a kCacheChangeTime bit without kCachedTagInfo reads nothing. Any failure after the flags
// gives Bad.
ReadResult ReadRecord(CacheReader& reader, LoadedRecord& record) {
    if (!reader.ReadValue(record.flags)) {
        return ReadResult::End;
    }
    // An empty path is damage, since BuildCacheRecord never writes one.
    if (!reader.ReadText(record.path) || record.path.empty()) {
        return ReadResult::Bad;
    }
    if ((record.flags & kCachedTagInfo) != 0) {
        if (!reader.ReadText(record.title) || !reader.ReadText(record.artist) ||
            !reader.ReadText(record.album) || !reader.ReadValue(record.duration) ||
            !reader.ReadValue(record.bitRate) || !reader.ReadValue(record.size) ||
            !reader.ReadValue(record.writeTime) ||
            ((record.flags & kCacheChangeTime) != 0 && !reader.ReadValue(record.changeTime))) {
            return ReadResult::Bad;
        }
        // The decoder interface delivers no longer tags; likeness costs grow with the square of the length.
        for (std::u16string* text : {&record.title, &record.artist, &record.album}) {
            if (text->size() > kMaxCachedTagUnits) {
                text->resize(kMaxCachedTagUnits);
            }
        }
    }
    if ((record.flags & kCachedContent) != 0) {
        // Each content vector must have its fixed size; the third numbers are the log sites of a
        // failed allocation.
        for (auto [vector, expected, site] : {std::tuple{&record.skeleton, kes::kSkeletonSize, 845},
                                              std::tuple{&record.deflection, kes::kDeflectionSize, 852},
                                              std::tuple{&record.spectrum, kes::kContentSpectrumSize, 859}}) {
            const ReadResult result = ReadFloats(reader, *vector, static_cast<uint16_t>(expected), site);
            if (result != ReadResult::Good) {
                return result;
            }
        }
        // The vectors were read in full, so the reader already stands at the next section when the
        // content is dropped.
        if (!AllFinite(record.skeleton) || !AllFinite(record.deflection) || !AllFinite(record.spectrum)) {
            // Damaged values: the file is fingerprinted again instead.
            record.flags &= ~static_cast<uint32_t>(kCachedContent);
        }
    }
    if ((record.flags & kCachedPrecise) != 0) {
        uint16_t n = 0;
        if (!reader.ReadValue(n)) {
            return ReadResult::Bad;
        }
        // One count serves every band, and each band reads that many bytes, as the writer stores
        // one band length and then each band's bytes.
        for (auto& band : record.bands) {
            band.clear();
            if (n == 0) {
                continue;
            }
            if (!band.reserve(n) || !band.resize(n)) {
                LogFailure("CComparer::LoadCache", 874, E_OUTOFMEMORY);
                return ReadResult::OutOfMemory;
            }
            if (!reader.Read(band.data(), n)) {
                return ReadResult::Bad;
            }
        }
    }
    uint8_t mark[4] = {};
    // The end mark must follow at once; without it the fields before were misread, so the record
    // is not applied.
    if (!reader.Read(mark, sizeof mark) || std::memcmp(mark, kEndMark, sizeof mark) != 0) {
        return ReadResult::Bad;
    }
    return ReadResult::Good;
}

// Moves the loaded data into the table's record by swapping. Only sections whose flag is set are
// touched, so a later record for the same path replaces the sections it carries and keeps the
// rest.
void ApplyRecord(FileRecord& target, LoadedRecord& record) {
    if ((record.flags & kCachedTagInfo) != 0) {
        // Every text is replaced, so a tag emptied since an earlier record stays empty.
        target.title.swap(record.title);
        target.artist.swap(record.artist);
        target.album.swap(record.album);
        // The lower-case copies are rebuilt from the new texts, so they never disagree with them.
        target.lowerTitle = kes::LowerCase(target.title);
        target.lowerArtist = kes::LowerCase(target.artist);
        target.lowerAlbum = kes::LowerCase(target.album);
        target.duration = record.duration;
        target.bitRate = record.bitRate;
        target.size = record.size;
        target.writeTime = record.writeTime;
        target.changeTime = record.changeTime;
        target.cached |= kCachedTagInfo;
    }
    if ((record.flags & kCachedContent) != 0) {
        target.skeleton.swap(record.skeleton);
        target.deflection.swap(record.deflection);
        target.spectrum.swap(record.spectrum);
        // Cleared as the content vectors are replaced, so nothing kept for the old vectors
        // outlives them.
        target.moments.Clear();
        target.cached |= kCachedContent;
    }
    if ((record.flags & kCachedPrecise) != 0) {
        for (int b = 0; b < kes::kBandCount; ++b) {
            target.bands[b].swap(record.bands[b]);
        }
        target.prepared.Clear();
        target.cached |= kCachedPrecise;
    }
}

// The Put helpers write low byte first at `at` and advance it, with no bounds check: `out` must
// already hold the size BuildCacheRecord computes.
void PutU16(std::vector<uint8_t>& out, size_t& at, uint16_t value) {
    out[at++] = static_cast<uint8_t>(value);
    out[at++] = static_cast<uint8_t>(value >> 8);
}
void PutU32(std::vector<uint8_t>& out, size_t& at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at++] = static_cast<uint8_t>(value >> (8 * i));
    }
}
// The count is cut to 16 bits; BuildCacheRecord checks the lengths first.
void PutText(std::vector<uint8_t>& out, size_t& at, std::u16string_view text) {
    PutU16(out, at, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) {
        PutU16(out, at, static_cast<uint16_t>(c));
    }
}
void PutFloats(std::vector<uint8_t>& out, size_t& at, const CAlignedVector& values) {
    PutU16(out, at, static_cast<uint16_t>(values.size()));
    for (float value : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        PutU32(out, at, bits);
    }
}

} // namespace

// Lays out one whole record in `out`, matching ReadRecord field for field. E_FAIL when none of the
// four low flag bits is set; E_INVALIDARG for an empty path, a text, vector or band length over
// 65535, or bands of unequal length. Texts are checked even when the tag section is not written.
HResult CComparer::BuildCacheRecord(const FileRecord& record, uint32_t flags, std::vector<uint8_t>& out) {
    if ((flags & 15u) == 0) {
        return E_FAIL;
    }
    constexpr size_t kMaxUnits = 0xFFFF;
    const int64_t bandLength = record.BandLength();
    if (record.path.empty() || record.path.size() > kMaxUnits || record.title.size() > kMaxUnits ||
        record.artist.size() > kMaxUnits || record.album.size() > kMaxUnits || bandLength > 0xFFFF ||
        record.skeleton.size() > 0xFFFF || record.deflection.size() > 0xFFFF ||
        record.spectrum.size() > 0xFFFF) {
        return E_INVALIDARG;
    }
    for (const auto& band : record.bands) {
        if (band.size() != bandLength) {
            return E_INVALIDARG;
        }
    }
    // Fixed parts: flags 4, path count 2, end mark 4 = 10; tags add three counts (6), duration,
    // bit rate and size (12) and write time (8) = 26. A 10-unit path with tag texts of 3, 0 and 0
    // units and a change time gives 30 + 32 + 8 = 70 bytes.
    size_t size = 10 + 2 * record.path.size();
    // The change time goes only with the tag section, where ReadRecord looks for it; otherwise its
    // bit is cleared in the stored flags.
    const bool changeTime = (flags & kCachedTagInfo) != 0 && (flags & kCacheChangeTime) != 0;
    if ((flags & kCachedTagInfo) != 0) {
        size += 26 + 2 * (record.title.size() + record.artist.size() + record.album.size());
    }
    if (changeTime) {
        size += 8;
    }
    if ((flags & kCachedContent) != 0) {
        size += 6 + 4 * static_cast<size_t>(record.skeleton.size() + record.deflection.size() +
                                            record.spectrum.size());
    }
    if ((flags & kCachedPrecise) != 0) {
        size += 2 + 12 * static_cast<size_t>(bandLength);
    }
    out.assign(size, 0);
    size_t at = 0;
    PutU32(out, at, changeTime ? flags : flags & ~kCacheChangeTime);
    PutText(out, at, record.path);
    if ((flags & kCachedTagInfo) != 0) {
        PutText(out, at, record.title);
        PutText(out, at, record.artist);
        PutText(out, at, record.album);
        PutU32(out, at, record.duration);
        PutU32(out, at, record.bitRate);
        PutU32(out, at, record.size);
        // Each 64-bit time goes as two u32 halves, low first, which ReadValue joins back into one
        // uint64_t.
        PutU32(out, at, static_cast<uint32_t>(record.writeTime));
        PutU32(out, at, static_cast<uint32_t>(record.writeTime >> 32));
    }
    if (changeTime) {
        PutU32(out, at, static_cast<uint32_t>(record.changeTime));
        PutU32(out, at, static_cast<uint32_t>(record.changeTime >> 32));
    }
    if ((flags & kCachedContent) != 0) {
        PutFloats(out, at, record.skeleton);
        PutFloats(out, at, record.deflection);
        PutFloats(out, at, record.spectrum);
    }
    if ((flags & kCachedPrecise) != 0) {
        PutU16(out, at, static_cast<uint16_t>(bandLength));
        for (const auto& band : record.bands) {
            if (bandLength > 0) {
                std::memcpy(out.data() + at, band.data(), static_cast<size_t>(bandLength));
                at += static_cast<size_t>(bandLength);
            }
        }
    }
    // After the last section `at` is the size less 4, as counted above.
    std::memcpy(out.data() + at, kEndMark, sizeof kEndMark);
    return S_OK;
}

// Appends one record at cacheEnd. The record is built before the cache lock is taken, so only the
// write is serialised. A closed cache (no load yet, a load that ran out of memory, or a failed
// ClearCache) takes the record as S_OK and writes nothing.
HResult CComparer::WriteData(const FileRecord& record, uint32_t flags) {
    if ((flags & 15u) == 0) {
        return E_FAIL;
    }
    std::vector<uint8_t> buffer;
    HResult hr = E_OUTOFMEMORY;
    try {
        hr = BuildCacheRecord(record, flags, buffer);
    } catch (const std::bad_alloc&) {
        LogFailure("CComparer::WriteData", 1210, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (Failed(hr)) {
        LogFailure("CComparer::WriteData", 1212, hr);
        return hr;
    }
    State& state = m_state;
    std::lock_guard hold(state.cacheLock);
    if (!state.cacheFd.IsValid()) {
        return S_OK;
    }
    // Written at cacheEnd under cacheLock, so two appends never overlap.
    if (const int error = kes::WriteAllAt(state.cacheFd.Get(), buffer.data(), buffer.size(),
                                          static_cast<uint64_t>(state.cacheEnd));
        error != 0) {
        LogFailure("CComparer::WriteData", 1220, E_FAIL);
        // Every append's outcome, the error or 0, is reported as a save of the cache file.
        ReportSave(state, SavedFile::Cache, error);
        // A partial record must not stay behind the last good one.
        if (::ftruncate(state.cacheFd.Get(), state.cacheEnd) != 0) {
            LogFailure("CComparer::WriteData", 1222, E_FAIL);
        }
        return E_FAIL;
    }
    // cacheEnd moves only after a full write, so the next append goes over whatever a failed one
    // left.
    state.cacheEnd += static_cast<int64_t>(buffer.size());
    ReportSave(state, SavedFile::Cache, 0);
    return S_OK;
}

// Opens or creates the cache file, reads every record into the emptied table and keeps the file
// open for appends. E_FAIL when the path, open, lock, stat, header read or header write fails;
// E_OUTOFMEMORY when an allocation fails while reading, which keeps the records applied so far but
// leaves the cache closed.
HResult CComparer::LoadCache() {
    const std::string path = WorkingFilePath(u"cache.dat");
    if (path.empty()) {
        return E_FAIL;
    }
    kes::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.IsValid()) {
        return E_FAIL;
    }
    // Two running copies must not interleave their appends.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return E_FAIL;
    }
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    State& state = m_state;
    // Table lock before cache lock, the same order as ClearCache.
    auto hold = state.tableLock.LockExclusive();
    std::lock_guard cacheHold(state.cacheLock);
    // The file takes appends only once its header was checked or written; until then an append would go
    // over the header. On every failure below `fd` closes it.
    state.cacheFd.Reset();
    state.cacheEnd = 0;
    const int handle = fd.Get();

    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        return E_FAIL;
    }
    // A file shorter than the header (a new, empty one included) or with another header is started
    // afresh: the header is written and everything after it cut off.
    bool reset = info.st_size < static_cast<off_t>(sizeof kHeader);
    if (!reset) {
        char header[sizeof kHeader] = {};
        if (kes::ReadAllAt(handle, header, sizeof header, 0) != 0) {
            return E_FAIL;
        }
        reset = std::memcmp(header, kHeader, sizeof kHeader) != 0;
    }
    if (reset) {
        if (kes::WriteAllAt(handle, kHeader, sizeof kHeader, 0) != 0 ||
            ::ftruncate(handle, sizeof kHeader) != 0) {
            LogFailure("CComparer::LoadCache", 820, E_FAIL);
            return E_FAIL;
        }
    }

    // The table is emptied so it holds only what the file holds; Erase returns the record that
    // follows.
    for (FileRecord* record = state.table.Next(nullptr); record != nullptr;) {
        record = state.table.Erase(record);
    }
    // After a reset the file ends at the header, so the first read finds nothing and the loop ends
    // at once.
    CacheReader reader(handle, sizeof kHeader, reset ? static_cast<int64_t>(sizeof kHeader) : info.st_size);
    // Offset just past the last applied record; it starts at the header's end, so a file whose
    // first record is damaged is cut back to its header.
    int64_t lastGood = sizeof kHeader;
    HResult result = S_OK;
    for (;;) {
        LoadedRecord loaded;
        const ReadResult read = ReadRecord(reader, loaded);
        if (read == ReadResult::OutOfMemory) {
            result = E_OUTOFMEMORY;
            break;
        }
        // End and Bad both stop here: records before a damaged one are kept, those after it are
        // lost.
        if (read != ReadResult::Good) {
            break;
        }
        // A record for a path already in the table is applied over it, which is how later appends
        // for the same file take effect.
        FileRecord* record = state.table.FindPath(std::u16string_view(loaded.path));
        if (record == nullptr) {
            record = state.table.Add(FileRecord(loaded.path, 0));
            if (record == nullptr) {
                LogFailure("CComparer::LoadCache", 830, E_OUTOFMEMORY);
                result = E_OUTOFMEMORY;
                break;
            }
        }
        ApplyRecord(*record, loaded);
        lastGood = reader.Position();
    }
    // Set on every outcome, so a load stopped for memory still counts the records it applied.
    m_counters.SetCacheSize(static_cast<int32_t>(state.table.Count()));
    if (result == E_OUTOFMEMORY) {
        // The records after the last one read may well be good: the file is left as it is and takes no
        // appends this run.
        return result;
    }
    // Whatever follows the last good record is cut off, so later appends can never make old bytes
    // readable as records.
    if (::ftruncate(handle, lastGood) != 0) {
        LogFailure("CComparer::LoadCache", 890, E_FAIL);
    }
    // Only now does WriteData see an open file, with cacheEnd at the cut, so appends start right
    // after the last good record.
    state.cacheFd = std::move(fd);
    state.cacheEnd = lastGood;
    return result;
}

// Empties the table, the ignore pairs and the ignored paths, and cuts the cache file back to its
// header; E_FAIL only when that cut fails. A closed cache stays closed.
HResult CComparer::ClearCache() {
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    for (FileRecord* record = state.table.Next(nullptr); record != nullptr;) {
        record = state.table.Erase(record);
    }
    for (IgnorePair* pair = state.ignores.Next(nullptr); pair != nullptr;) {
        pair = state.ignores.Erase(pair);
    }
    state.ignoredPaths.clear();
    HResult hr = S_OK;
    {
        std::lock_guard cacheHold(state.cacheLock);
        if (state.cacheFd.IsValid()) {
            if (::ftruncate(state.cacheFd.Get(), sizeof kHeader) != 0) {
                LogFailure("CComparer::ClearCache", 1190, E_FAIL);
                hr = E_FAIL;
                // Appends behind the header would leave the old records' tail readable again at the
                // next load: the cache is closed instead.
                state.cacheFd.Reset();
                state.cacheEnd = 0;
            } else {
                state.cacheEnd = sizeof kHeader;
            }
        }
    }
    state.sequenceCounter.store(0, std::memory_order_relaxed);
    m_counters.SetCacheSize(0);
    return hr;
}
