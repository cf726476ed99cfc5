#include "ui/core/results/RemovalAct.h"

#include "engine/ports/ResultsEngine.h"

#include <algorithm>
#include <utility>

bool UnchangedSince(const FileOnDisk& now, const FileOnDisk& seen) {
    return now.SameFileAs(seen) && now.link == seen.link && now.size == seen.size &&
           now.writeTime == seen.writeTime && now.changeTime == seen.changeTime;
}

void RemovalDone::TakeLeftAlone(const std::vector<std::u16string>& planChanged,
                                const std::vector<std::u16string>& planRemounted) {
    changed.insert(changed.begin(), planChanged.begin(), planChanged.end());
    remounted.insert(remounted.begin(), planRemounted.begin(), planRemounted.end());
}

std::vector<std::u16string> PlannedPaths(const std::vector<PlannedFile>& files) {
    std::vector<std::u16string> paths;
    paths.reserve(files.size());
    for (const PlannedFile& file : files) {
        paths.push_back(file.path);
    }
    return paths;
}

namespace {

void Record(const std::u16string& path, ActResult result, RemovalDone& done) {
    switch (result.end) {
    case ActResult::End::Done:
        done.gone.push_back(path);
        break;
    case ActResult::End::AlreadyThere:
        done.alreadyThere.push_back(path);
        break;
    case ActResult::End::LeftBoth:
        done.leftBoth.push_back({path, std::move(result.target)});
        break;
    case ActResult::End::Failed:
        if (done.failed++ == 0) {
            done.firstFailed = path;
            done.firstTarget = std::move(result.target);
            done.firstError = result.error;
        }
        break;
    }
}

} // namespace

void CRemovalAct::Run(const std::vector<PlannedFile>& files, const MayGo& mayGo, const ActOnFile& act,
                      RemovalDone& done) const {
    std::vector<std::optional<FileOnDisk>> expected;
    expected.reserve(files.size());
    // Files with several hard names, by file: removing one name moves the change time of the others.
    std::vector<std::pair<DiskFileId, size_t>> shared;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::optional<FileOnDisk>& seen = files[i].seen;
        expected.push_back(seen);
        if (seen && !seen->link && seen->names >= 2) {
            shared.emplace_back(DiskFileId{seen->device, seen->inode}, i);
        }
    }
    std::sort(shared.begin(), shared.end());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::u16string& path = files[i].path;
        const std::optional<FileOnDisk> now = m_probe.Look(path);
        // A file gone meanwhile leaves nothing to act on; its rows go with the others.
        if (!now) {
            done.gone.push_back(path);
            continue;
        }
        if (!expected[i] || !UnchangedSince(*now, *expected[i])) {
            done.changed.push_back(path);
            continue;
        }
        if (mayGo && !mayGo(path, *now)) {
            done.nowLast.push_back(path);
            continue;
        }
        Record(path, act(path), done);
        if (now->link || now->names < 2) {
            continue;
        }
        // Hard names share one inode: the other names of this file still to come were as expected right
        // before this act when they were seen with the change time it had then. They are expected as the
        // disk shows them after it, as long as it is the same file with the same size and write time.
        const DiskFileId id{now->device, now->inode};
        const auto first = std::lower_bound(shared.begin(), shared.end(), std::make_pair(id, i + 1));
        for (auto it = first; it != shared.end() && it->first == id; ++it) {
            std::optional<FileOnDisk>& other = expected[it->second];
            const std::optional<FileOnDisk> after = m_probe.Look(files[it->second].path);
            if (other && after && other->changeTime == now->changeTime && after->SameFileAs(*other) &&
                after->link == other->link && after->size == other->size &&
                after->writeTime == other->writeTime) {
                other = after;
            }
        }
    }
}
