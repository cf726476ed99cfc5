/*
 * Carries out a planned removal file by file. Each path is probed again, compared with what the
 * plan saw, passed through the caller's last-copy check, then handed to the act callback. Every
 * outcome is sorted into RemovalDone. done.own is consulted before each file's checks and updated
 * after each hard-name removal, so later files are judged against the disk as this removal left
 * it.
 */
#include "ui/core/results/RemovalAct.h"

#include <utility>

bool UnchangedSince(const FileOnDisk& now, const FileOnDisk& seen) {
    // Adds the link flag to the stamp comparison, so a name that turned from a file into a
    // symlink, or back, counts as changed.
    return now.link == seen.link && UnchangedSince(static_cast<const FileStamp&>(now), seen);
}

void RemovalDone::TakeLeftAlone(const std::vector<std::u16string>& planChanged,
                                const std::vector<std::u16string>& planRemounted) {
    // Inserted at the front, so what the plan left alone is listed before what this run found.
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
        // Every failure is counted, but the post-increment makes this true only for the first,
        // whose details are kept.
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
    for (const PlannedFile& file : files) {
        const std::u16string& path = file.path;
        const std::optional<FileOnDisk> now = m_probe.Look(path);
        // A file gone meanwhile leaves nothing to act on; its rows go with the others.
        if (!now) {
            done.gone.push_back(path);
            continue;
        }
        if (!file.seen) {
            done.changed.push_back(path);
            continue;
        }
        // seen is a copy, so done.own can restamp it with what this removal already did to the
        // file's other names.
        FileOnDisk seen = *file.seen;
        done.own.Restamp(path, seen, *now);
        if (!UnchangedSince(*now, seen)) {
            done.changed.push_back(path);
            continue;
        }
        if (mayGo && !mayGo(path, *now, done.own)) {
            done.nowLast.push_back(path);
            continue;
        }
        Record(path, act(path), done);
        // Only a real file with two or more hard names is noted, because removing one name moves
        // the others' change time.
        if (!now->link && now->names >= 2) {
            done.own.Removed(*now);
        }
    }
}
