#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the results actions ask of the engine: never report a pair again, compare a file afresh after its
// tags were edited, and which names of one file on disk the current compare scan found. Interface thread.
class IResultsEngine {
public:
    virtual ~IResultsEngine() = default;

    virtual HResult AddIgnore(std::u16string_view path1, std::u16string_view path2) = 0;
    virtual HResult UnmarkFile(std::u16string_view path) = 0;
    // The paths the current compare scan prepared that led to the file `device`/`inode` when they
    // entered it (hard names, links, one folder under two paths).
    virtual std::vector<std::u16string> ScannedNames(uint64_t device, uint64_t inode) = 0;
};
