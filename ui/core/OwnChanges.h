#pragma once

#include "platform/FileStamp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the program's own acts did to files: a hard name removed (the file stays under its other names,
// with a new change time) and tags written and verified (the file at the name is what the write left).
// The results and the analysis take them in (Restamp), so that the program's own acts never count as a
// change by another program. Every act that changes a file someone holds a stamp of notes it here: the
// removals of each tab and the tag writes.
class COwnChanges {
public:
    // A name of the file `before` (as it was right before) was removed while the file keeps others
    // (`before.names` >= 2).
    void Removed(const FileStamp& before);
    // The tags of the file at `path` were written: it was `before` right before and is `after`.
    void Wrote(const std::u16string& path, const FileStamp& before, const FileStamp& after);

    bool Empty() const { return m_files.empty() && m_writes.empty(); }
    // Whether the acts moved the change time of names they did not act on (other hard names of the
    // files): only then may a stamp held for any path be concerned, else only those of WrittenPaths.
    bool TouchedOtherNames() const { return !m_files.empty(); }
    std::vector<std::u16string> WrittenPaths() const;
    // Whether `stamp`, held for `path`, may be one of these acts changed: worth a look at the path.
    bool Concerns(std::u16string_view path, const FileStamp& stamp) const;
    // Hands each path and the stamp held for it to the visitor it is given, a path's stamps one after
    // another.
    using StampWalk = std::function<void(const std::function<void(std::u16string_view, const FileStamp&)>&)>;
    // The paths worth a look (Concerns), once each: only the written paths unless the acts touched other
    // names, so that a write to many files does not walk every stamp (`walk`) for each of them.
    std::vector<std::u16string> ConcernedPaths(const StampWalk& walk) const;
    // Whether the tags of the file at `path` were written.
    bool WroteAt(std::u16string_view path) const;
    // `stamp`, held for `path` whose file looks as `now`, is taken over (TakeOwnChange) when these acts
    // explain the difference: a write at the path, or a removal of another name of the file (only the
    // change time moved). True when it changed.
    bool Restamp(std::u16string_view path, FileStamp& stamp, const FileStamp& now) const;

private:
    using FileKey = std::pair<uint64_t, uint64_t>;
    struct Write {
        FileStamp before;
        FileStamp after;
    };
    // Each file with other hard names acted on, as it was right before the first act: the later ones
    // moved its change time again, and stamps still hold the first.
    std::map<FileKey, FileStamp> m_files;
    // Each written path, as it was before its first write and after its last.
    std::map<std::u16string, Write, std::less<>> m_writes;
};

// Where own changes are told, so that the stamps held of the files take them in.
using OwnChangesSink = std::function<void(const COwnChanges& changes)>;
