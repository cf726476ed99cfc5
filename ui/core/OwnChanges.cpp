/*
 * Records the program's own removals of hard names and tag writes, then answers from those two
 * maps which held stamps they may have changed and whether they explain a difference. Wrote may
 * call Removed, so a write to a file with several names also lands in the file map. Concerns and
 * ConcernedPaths pick the stamps to look at, and Restamp takes them over.
 */
#include "ui/core/OwnChanges.h"

void COwnChanges::Removed(const FileStamp& before) {
    // emplace leaves an existing entry alone, so a second removal from the same file keeps the
    // stamp from before the first one.
    m_files.emplace(FileKey{before.device, before.inode}, before);
}

void COwnChanges::Wrote(const std::u16string& path, const FileStamp& before, const FileStamp& after) {
    // Other names of the file lose this one when the write replaced the file: their change time moves.
    if (before.names >= 2) {
        Removed(before);
    }
    // A repeated write to the same path keeps the first before and only moves after forward.
    const auto [it, added] = m_writes.try_emplace(path, Write{before, after});
    if (!added) {
        it->second.after = after;
    }
}

std::vector<std::u16string> COwnChanges::WrittenPaths() const {
    std::vector<std::u16string> paths;
    paths.reserve(m_writes.size());
    for (const auto& [path, write] : m_writes) {
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::u16string> COwnChanges::ConcernedPaths(const StampWalk& walk) const {
    if (!TouchedOtherNames()) {
        return WrittenPaths();
    }
    std::vector<std::u16string> paths;
    walk([&](std::u16string_view path, const FileStamp& stamp) {
        // Only neighbouring duplicates are dropped, which is enough because the walk hands a
        // path's stamps one after another.
        if (Concerns(path, stamp) && (paths.empty() || paths.back() != path)) {
            paths.emplace_back(path);
        }
    });
    return paths;
}

bool COwnChanges::WroteAt(std::u16string_view path) const {
    return m_writes.find(path) != m_writes.end();
}

bool COwnChanges::Concerns(std::u16string_view path, const FileStamp& stamp) const {
    return stamp.KnowsFile() && (WroteAt(path) || m_files.count(FileKey{stamp.device, stamp.inode}) != 0);
}

bool COwnChanges::Restamp(std::u16string_view path, FileStamp& stamp, const FileStamp& now) const {
    if (const auto write = m_writes.find(path); write != m_writes.end()) {
        // The file at the name must still be the one the write left.
        return now == write->second.after && TakeOwnChange(stamp, write->second.before, now);
    }
    // A write entry at the path decides alone: the removal map is consulted only for paths that
    // were never written.
    const auto file = m_files.find(FileKey{stamp.device, stamp.inode});
    return file != m_files.end() && TakeOwnStatusChange(stamp, file->second, now);
}
