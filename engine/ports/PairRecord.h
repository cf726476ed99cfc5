#pragma once

#include "platform/FileStamp.h"

#include <cstdint>
#include <string>

// What the scan that found a pair compared: its compare methods and audio sensitivities, and both files
// as it saw them (zero where it did not know them). `methods` 0: not known (a pair restored from an older
// "state.dat").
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
