#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A file on disk, as device and inode.
struct DiskFileId {
    uint64_t device = 0;
    uint64_t inode = 0;

    // The check takes the defaulted comparison's zero for a null pointer.
    auto operator<=>(const DiskFileId&) const = default; // NOLINT(modernize-use-nullptr)
};

// One name under which the current compare scan found a file on disk.
struct ScannedName {
    DiskFileId file;
    std::u16string path;
};

// What the results actions ask of the engine: never report a pair again, compare a file afresh after its
// tags were edited, and which names of one file on disk the current compare scan found. Interface thread.
class IResultsEngine {
public:
    virtual ~IResultsEngine() = default;

    virtual HResult AddIgnore(std::u16string_view path1, std::u16string_view path2) = 0;
    virtual HResult UnmarkFile(std::u16string_view path) = 0;
    // The paths the current compare scan prepared that led to one of `files` (sorted, no repeats) when
    // they entered it (hard names, links, one folder under two paths): one look at the whole scan however
    // many files are asked about.
    virtual std::vector<ScannedName> ScannedNames(const std::vector<DiskFileId>& files) = 0;
};
