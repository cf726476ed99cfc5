#pragma once

// The comparer's data; shared by the comparer's sources only.
#include "app/AvlMap.h"
#include "engine/compare/FileRecord.h"
#include "engine/compare/TableLock.h"
#include "engine/ports/ResultsEngine.h"
#include "engine/ports/SaveProblems.h"
#include "platform/Files.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kes::comparer {

inline int CompareExact(std::u16string_view a, std::u16string_view b) {
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

struct RecordTraits {
    static int Compare(const FileRecord& a, const FileRecord& b) { return CompareExact(a.path, b.path); }
    static int ComparePath(std::u16string_view path, const FileRecord& item) {
        return CompareExact(path, item.path);
    }
};
using FileTable = CAvlMap<FileRecord, RecordTraits>;

struct IgnorePair {
    std::u16string path1;
    std::u16string path2;
};
struct IgnoreTraits {
    static int Compare(const IgnorePair& a, const IgnorePair& b) {
        const int first = CompareExact(a.path1, b.path1);
        return first != 0 ? first : CompareExact(a.path2, b.path2);
    }
    static int ComparePair(std::u16string_view path1, std::u16string_view path2, const IgnorePair& item) {
        const int first = CompareExact(path1, item.path1);
        return first != 0 ? first : CompareExact(path2, item.path2);
    }
};
using IgnoreSet = CAvlMap<IgnorePair, IgnoreTraits>;

// The table's records in table order with their durations, so that the pair loop walks an array and
// filters by duration without touching the records. Rebuilt on first use after the table may have
// changed (an exclusive hold of the table lock); read under the shared hold it was built under.
struct PairIndexEntry {
    const FileRecord* record;
    uint32_t duration;
};
struct PairIndex {
    std::mutex lock;
    uint64_t builtAt = UINT64_MAX; // CTableLock::ExclusiveHolds when built
    std::vector<PairIndexEntry> entries;
};

inline constexpr int kHannSize = 4096;
inline constexpr uint32_t kMaxFileSize = 0x40000000; // 1 GiB
// Longest path a record can hold: its parts are 16-bit ranges and the cache stores a 16-bit length.
inline constexpr size_t kMaxPathUnits = 4096;

struct State {
    CTableLock tableLock;
    FileTable table;
    IgnoreSet ignores;
    // Every path named by an ignored pair: a file outside it needs no pair lookups.
    std::set<std::u16string, std::less<>> ignoredPaths;
    std::set<std::u16string, std::less<>> skips;
    PairIndex pairIndex;

    // Serialises stamps given under the shared table lock.
    std::mutex stampLock;

    // Serialises appends to "cache.dat"; cacheEnd is where the next record goes.
    std::mutex cacheLock;
    kes::UniqueFd cacheFd;
    int64_t cacheEnd = 0;

    // Where failed writes of "cache.dat", "ignores.list" and "skips.list" are told; may be null.
    CSaveProblems* saves = nullptr;

    alignas(64) std::array<float, kHannSize> hann{};

    // The last stamp given: records compare only with records stamped before them.
    std::atomic<int32_t> sequenceCounter{0};

    std::atomic<int32_t> methods{15};
    std::atomic<float> sensitivityTags{0.75f};
    std::atomic<float> sensitivityContent{0.75f};
    std::atomic<float> sensitivityPrecise{0.30f};
    std::atomic<float> sensitivityDuration{0.70f};
};

// The paths stamped in this scan that led to one of `files` (sorted, no repeats) when they were stamped:
// one walk of the table under the shared lock.
std::vector<ScannedName> ScannedNamesIn(State& state, const std::vector<DiskFileId>& files);

// Adds an ignored pair and names both paths in `ignoredPaths`; under the exclusive table lock.
HResult AddIgnorePair(State& state, std::u16string_view path1, std::u16string_view path2);

// Tells the engine's save problems how a write of `file` went: errno, or 0 for a success.
inline void ReportSave(State& state, SavedFile file, int error) {
    if (state.saves != nullptr) {
        state.saves->Report(file, error);
    }
}

// Native (UTF-8) path of a working file in the data folder; empty when there is none.
std::string WorkingFilePath(std::u16string_view fileName);

// Loads a record's precise fingerprint prepared, building and publishing it on first use. Null when the
// record has fewer than 300 values per band; `hr` then stays 0 unless preparing failed.
const kes::PreparedFingerprint* GetPrepared(const FileRecord& record, HResult& hr);

} // namespace kes::comparer
