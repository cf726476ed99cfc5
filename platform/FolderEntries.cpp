#include "platform/FolderEntries.h"

#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool IsSelectableFolder(const std::string& path) {
    return !path.empty() && IsRealFolder(path) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

bool ListShownSubfolders(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return false;
    }
    std::string prefix = path;
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    std::string entryPath;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            names.emplace_back(name);
        } else if (entry->d_type == DT_UNKNOWN) {
            entryPath.assign(prefix).append(name);
            if (IsRealFolder(entryPath)) {
                names.emplace_back(name);
            }
        }
    }
    return true;
}

bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return false;
    }
    std::string entryPath = path;
    if (entryPath.empty() || entryPath.back() != '/') {
        entryPath += '/';
    }
    const size_t prefix = entryPath.size();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entryPath.resize(prefix);
        entryPath.append(name);
        FolderEntry& listed = entries.emplace_back();
        listed.name = name;
        struct stat info {};
        // A dangling link is listed as what it is, a link to nothing.
        if (::stat(entryPath.c_str(), &info) == 0 || ::lstat(entryPath.c_str(), &info) == 0) {
            listed.folder = S_ISDIR(info.st_mode);
            listed.size = listed.folder ? 0 : static_cast<uint64_t>(info.st_size);
            listed.modified = info.st_mtim.tv_sec;
        }
    }
    return true;
}

} // namespace kes
