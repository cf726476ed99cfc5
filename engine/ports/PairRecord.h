#pragma once

#include <cstdint>
#include <string>

// A file as a scan saw it: the file on disk its path led to (links followed), its size, its write time
// (100 ns units since 1601) and its change time (ns since 1970). Zero where the scan did not know it, as
// for pairs from an older "state.dat".
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t writeTime = 0;
    uint64_t changeTime = 0;

    bool KnowsFile() const { return inode != 0; }
    bool KnowsContent() const { return writeTime != 0; }
    bool KnowsChangeTime() const { return changeTime != 0; }
    bool operator==(const FileStamp&) const = default;
};

// What the scan that found a pair compared: its compare methods and audio sensitivities, and both files
// as it saw them. `methods` 0: not known (a pair restored from an older "state.dat").
struct PairScan {
    uint32_t methods = 0;
    float content = 0.0f;
    float precise = 0.0f;
    FileStamp file1{};
    FileStamp file2{};

    bool operator==(const PairScan&) const = default;
};

// A pair of files reported alike, as the results sink receives it, as the results view keeps it and as
// "state.dat" stores it. `path1` is the compared (later) file and `path2` the earlier one it matched;
// groups are the files' folder groups (0 when folder groups are not in use); scores lie in 0..1 and are
// -1 for a method that was not computed.
struct PairRecord {
    std::u16string path1;
    int32_t group1 = 0;
    std::u16string path2;
    int32_t group2 = 0;
    float tags = -1.0f;
    float content = -1.0f;
    float precise = -1.0f;
    PairScan scan{};

    bool operator==(const PairRecord&) const = default;
};
