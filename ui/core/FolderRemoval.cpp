#include "ui/core/FolderRemoval.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "ui/core/results/ResultsModel.h"

#include <map>
#include <sys/stat.h>

std::optional<FileOnDisk> CNameProbe::Look(const std::u16string& path) const {
    struct stat status {};
    if (::lstat(kes::Utf16ToUtf8(path).c_str(), &status) != 0) {
        return std::nullopt;
    }
    FileOnDisk item;
    item.device = static_cast<uint64_t>(status.st_dev);
    item.inode = static_cast<uint64_t>(status.st_ino);
    item.link = S_ISLNK(status.st_mode);
    if (S_ISDIR(status.st_mode)) {
        return item;
    }
    item.names = static_cast<uint64_t>(status.st_nlink);
    item.size = static_cast<uint64_t>(status.st_size);
    item.writeTime = kes::WriteTimeOf(status);
    item.changeTime = kes::ChangeTimeOf(status);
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

FolderRemovalDone ActOnFolderRemoval(const std::vector<PlannedFile>& plan, const IFileProbe& probe,
                                     const ActOnFile& act) {
    FolderRemovalDone result;
    std::map<std::u16string, FileOnDisk> looks;
    // Every item the question saw may go; the look right before is kept for what went.
    const CRemovalAct::MayGo keepLook = [&looks](const std::u16string& path, const FileOnDisk& now) {
        looks.insert_or_assign(path, now);
        return true;
    };
    CRemovalAct(probe).Run(plan, keepLook, act, result.done);
    result.went.reserve(result.done.gone.size());
    for (const std::u16string& path : result.done.gone) {
        const auto look = looks.find(path);
        result.went.push_back(
            {path, look != looks.end() ? std::optional<FileOnDisk>(look->second) : std::nullopt});
    }
    return result;
}

std::vector<std::u16string> WentAsScanned(const CResultsModel& model, const std::vector<PlannedFile>& went) {
    std::vector<std::u16string> paths;
    for (const PlannedFile& file : went) {
        if (!file.seen) {
            continue;
        }
        bool asScanned = true;
        model.VisitRefs(file.path, [&](const PairRef& ref) {
            const FileStamp& stamp = ref.side ? ref.pair->scan.file1 : ref.pair->scan.file2;
            asScanned = !stamp.KnowsFile() || IsAsScanned(*file.seen, stamp);
            return asScanned;
        });
        if (asScanned) {
            paths.push_back(file.path);
        }
    }
    return paths;
}
