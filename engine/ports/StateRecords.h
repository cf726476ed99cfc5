#pragma once

#include "engine/ports/PairRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The records of "state.dat" as plain values, so that the worker pool, the comparer and the views convert
// to and from them without knowing the file. A result pair (records 4 and 8; record 4 gives both files
// group 0; a record 9 or 10 before a record 8 gives its scan) is a PairRecord. Groups are signed; scores lie
// in 0..1 and are negative for a method that was not computed.

// The kind that starts every record in the file. Any other value is no record: a reader passes over it
// four bytes at a time.
enum class StateRecordKind : uint32_t {
    ComparePath = 1,  // recurse, group, path
    CompareFile = 2,  // group, path
    CompareCache = 3, // group, path: already compared in the interrupted compare scan
    PairNoGroups = 4, // path 1, path 2, tags, content, precise (read only, never written)
    AnalyzePath = 5,  // recurse, path
    AnalyzeFile = 6,  // path
    AnalyzeData = 7,  // path, block length (112), block
    ComparePair = 8,  // path 1, group 1, path 2, group 2, tags, content, precise
    // The scan of the ComparePair record that follows: methods, content and precise sensitivities, then
    // device, inode, size and write time (u64 each) of file 1 and of file 2. Older files have none. Read
    // only, never written: its files' change times are not known.
    PairScan = 9,
    // As PairScan, each file with its change time (u64, ns since 1970; 0 when not known) after its
    // write time.
    PairScanTimes = 10,
    // An analysis result with the file as the analysis saw it: path, block length (112), block, then
    // device, inode, size, write time (100 ns units since 1601) and change time (ns since 1970) of the
    // file, u64 each. Written in place of AnalyzeData when the file is known; older files have none.
    AnalyzeStamped = 11,
    // folder, device (u64): the device alone, from older files (read only, never written). It cannot
    // tell the folder from an empty mount point on the same device, so it proves nothing.
    FolderDevice = 16,
    // folder, device (u64), inode (u64): the folder itself while files that the records above name in it
    // were there. Written after them; a folder without one is not known to be the folder they were in.
    FolderId = 17,
    // folder, name, inode, size, write time, change time (u64 each): one of those files as it was, written
    // after its folder's FolderId. A folder's file system is known to be the one saved only while such a
    // file is still there as it was; older files have none, and their folders prove nothing.
    FolderWitness = 18,
    // folder, device (u64), inode (u64): a folder whose missing files a load could not judge because the
    // folder or drive now at its path did not match what the save before had recorded (another drive, an
    // empty mount point). Its record and witnesses as that save wrote them, carried over by the next save
    // instead of a proof made of the files there now, which may be another drive's of the same names. It
    // proves no deletion: a load that finds its witnesses back keeps the rows once more and lets the next
    // save record the folder afresh.
    FolderInDoubt = 19,
};

// The work requests that survive a restart, with the worker pool's kind numbers.
enum class StateWorkKind : uint32_t {
    ComparePath = 0,
    CompareFile = 1,
    AnalyzePath = 4,
    AnalyzeFile = 5,
};

// A pending work request (records 1, 2, 5 and 6). `group` is 0 for the analysis kinds; `recurse` only
// means something for the folder kinds.
struct StateWorkItem {
    StateWorkKind kind = StateWorkKind::CompareFile;
    std::u16string path;
    int32_t group = 0;
    bool recurse = false;

    bool operator==(const StateWorkItem&) const = default;
};

// Size of an analysis result's data block, stored exactly as the analyzer lays it out.
inline constexpr size_t kAnalysisDataSize = 112;

// An analysis result (records 7 and 11): the path, the analyzer's data block, byte for byte, and the file as
// the analysis saw it (all zero from a record 7).
struct StateAnalysisData {
    std::u16string path;
    std::array<uint8_t, kAnalysisDataSize> block{};
    FileStamp file{};

    bool operator==(const StateAnalysisData&) const = default;
};
