// What the user's own removals do to the stamps of the files that stay.
#include "ui/core/results/ResultsModel.h"

#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace {

// A file on disk with the change time a scan saw it with.
using SeenFile = std::tuple<uint64_t, uint64_t, uint64_t>;

SeenFile SeenOf(const FileStamp& stamp) {
    return {stamp.device, stamp.inode, stamp.changeTime};
}

const FileStamp& OwnStamp(const PairRef& ref) {
    return ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
}

FileStamp& OwnStamp(PairRef& ref) {
    return ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
}

} // namespace

void CResultsModel::TakeOwnRemoval(const PathSet& removed, const IFileProbe& probe) {
    std::set<SeenFile> seen;
    std::vector<std::u16string> others;
    {
        std::lock_guard list(m_listLock);
        for (const std::u16string& path : removed) {
            VisitRefs(path, [&](const PairRef& ref) {
                const FileStamp& stamp = OwnStamp(ref);
                if (stamp.KnowsFile() && stamp.KnowsChangeTime()) {
                    seen.insert(SeenOf(stamp));
                }
                return true;
            });
        }
        if (seen.empty()) {
            return;
        }
        for (const auto& [key, ref] : m_refs) {
            if (removed.count(key.own) == 0 && seen.count(SeenOf(OwnStamp(ref))) != 0 &&
                (others.empty() || others.back() != key.own)) {
                others.emplace_back(key.own);
            }
        }
    }
    // Looked at outside the list lock: the saver may walk the list meanwhile. Only this thread changes it.
    for (const std::u16string& path : others) {
        const std::optional<FileOnDisk> now = probe.Look(path);
        if (!now) {
            continue;
        }
        std::lock_guard list(m_listLock);
        for (auto it = m_refs.lower_bound(RefKey{path, std::u16string_view()});
             it != m_refs.end() && it->first.own == path; ++it) {
            FileStamp& stamp = OwnStamp(it->second);
            FileStamp before = stamp;
            before.changeTime = now->changeTime;
            if (seen.count(SeenOf(stamp)) != 0 && IsAsScanned(*now, before)) {
                stamp.changeTime = now->changeTime;
            }
        }
    }
}
