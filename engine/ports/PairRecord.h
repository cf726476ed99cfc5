#pragma once

#include <cstdint>
#include <string>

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

    bool operator==(const PairRecord&) const = default;
};
