#include "engine/pool/FolderScan.h"

#include "app/Logger.h"
#include "platform/FolderEntries.h"
#include "platform/TemporaryCopies.h"
#include "platform/Text.h"

#include <ctime>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

enum class EntryKind { File, Folder, Other };

EntryKind Classify(const std::string& fullPath, unsigned char type) {
    if (type == DT_REG) {
        return EntryKind::File;
    }
    if (type == DT_DIR) {
        return EntryKind::Folder;
    }
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat(fullPath.c_str(), &info) != 0) {
            return EntryKind::Other;
        }
        if (S_ISREG(info.st_mode)) {
            return EntryKind::File;
        }
        if (S_ISDIR(info.st_mode)) {
            return EntryKind::Folder;
        }
        if (!S_ISLNK(info.st_mode)) {
            return EntryKind::Other;
        }
    } else if (type != DT_LNK) {
        return EntryKind::Other;
    }
    // A link counts only when it leads to a regular file; a link to a folder is never followed.
    struct stat target {};
    if (::stat(fullPath.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        return EntryKind::File;
    }
    return EntryKind::Other;
}

// A tag write's copy that a killed write left behind goes, and the log says which file went.
void RemoveLeftOverCopy(const std::string& path, time_t now) {
    switch (kes::RemoveStaleTagCopy(path, now)) {
    case kes::StaleCopy::Kept:
        break;
    case kes::StaleCopy::Removed: {
        CLogEntry log;
        log.Write(path);
        log.Write(": a tag write's left-over copy removed");
        break;
    }
    case kes::StaleCopy::RemoveFailed: {
        CLogEntry log = LogSystemError();
        log.Write("Can't remove a tag write's left-over copy ");
        log.Write(path);
        break;
    }
    }
}

} // namespace

std::u16string MakeFindPattern(const std::u16string& folder) {
    std::u16string pattern = folder;
    if (!pattern.empty() && pattern.back() != u'/') {
        pattern += u'/';
    }
    pattern += u'*';
    return pattern;
}

HResult ScanPath(IWorkSubmitter& pool, const std::u16string& path, int32_t group, bool recurse,
                 ScanMode mode) {
    const std::string nativePath = kes::Utf16ToUtf8(path);
    struct stat info {};
    if (::lstat(nativePath.c_str(), &info) != 0) {
        LogFailure("CComparer::ScanPath", 641, E_FAIL);
        return E_FAIL;
    }
    // The rule the folders view selects by: a link to a folder is refused like a shortcut.
    if (!kes::IsSelectableFolder(nativePath)) {
        LogFailure("CComparer::ScanPath", 646, E_FAIL);
        return E_FAIL;
    }

    std::u16string prefix = MakeFindPattern(path);
    prefix.pop_back();
    const std::string nativePrefix = kes::Utf16ToUtf8(prefix);
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(nativePath.c_str()));
    if (!dir) {
        return E_FAIL;
    }
    std::string entryPath;
    const time_t now = std::time(nullptr);
    for (;;) {
        if (pool.IsStopping()) {
            return E_KES_STOPPED;
        }
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            return S_OK;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entryPath.assign(nativePrefix).append(name);
        std::unique_ptr<WorkItem> item;
        switch (Classify(entryPath, entry->d_type)) {
        case EntryKind::File:
            if (kes::IsOwnTemporaryName(name)) {
                // The program's own copy is no music; one left by a killed tag write goes once it is stale.
                RemoveLeftOverCopy(entryPath, now);
                break;
            }
            item = mode == ScanMode::Compare ? WorkItem::CompareFile(prefix + kes::Utf8ToUtf16(name), group)
                                             : WorkItem::AnalyzeFile(prefix + kes::Utf8ToUtf16(name));
            break;
        case EntryKind::Folder:
            if (recurse) {
                item = mode == ScanMode::Compare
                           ? WorkItem::ComparePath(prefix + kes::Utf8ToUtf16(name), group, true)
                           : WorkItem::AnalyzePath(prefix + kes::Utf8ToUtf16(name), true);
            }
            break;
        case EntryKind::Other:
            break;
        }
        if (item) {
            // A refused job (the pool has no threads or is stopping) is dropped; the listing goes on.
            pool.QueueRequest(item);
        }
    }
}
