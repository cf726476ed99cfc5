/*
 * Looks at the items of a Delete when the question opens and again when they are trashed, so that
 * one changed in between can be kept. The plan pairs each path with what the probe saw, and the
 * removal hands the plan and the same probe to CRemovalAct.
 */
#include "ui/core/FolderRemoval.h"

#include "platform/FileStamp.h"
#include "platform/Text.h"

#include <sys/stat.h>

std::optional<FileOnDisk> CNameProbe::Look(const std::u16string& path) const {
    struct stat status {};
    // lstat does not follow a link, so a link is looked at as itself; a path that cannot be read
    // gives no record.
    if (::lstat(kes::Utf16ToUtf8(path).c_str(), &status) != 0) {
        return std::nullopt;
    }
    FileOnDisk item;
    if (S_ISDIR(status.st_mode)) {
        item.device = static_cast<uint64_t>(status.st_dev);
        item.inode = static_cast<uint64_t>(status.st_ino);
        item.names = 1;
        return item;
    }
    static_cast<FileStamp&>(item) = kes::StampOf(status);
    item.link = S_ISLNK(status.st_mode);
    return item;
}

std::vector<PlannedFile> PlanFolderRemoval(const std::vector<std::u16string>& paths,
                                           const IFileProbe& probe) {
    std::vector<PlannedFile> plan;
    plan.reserve(paths.size());
    for (const std::u16string& path : paths) {
        plan.push_back({path, probe.Look(path)});
    }
    return plan;
}

RemovalDone ActOnFolderRemoval(const std::vector<PlannedFile>& plan, const IFileProbe& probe,
                               const ActOnFile& act) {
    RemovalDone done;
    // Every item the question saw may go.
    CRemovalAct(probe).Run(plan, {}, act, done);
    return done;
}
