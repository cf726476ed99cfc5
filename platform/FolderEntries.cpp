/*
 * Lists folder entries through one readdir loop, ForEachEntry, which reuses a single path buffer
 * and hands each entry to a filter. One filter keeps the visible subfolders for the tree; the
 * other records every entry with size, time and kind. IsRealFolder uses lstat, so a symbolic link
 * never counts as a folder, both for IsSelectableFolder and when the listing gives no entry type.
 */
#include "platform/FolderEntries.h"

#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {

namespace {

// This deleter lets the unique_ptr call closedir on every return.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool IsSelectableFolder(const std::string& path) {
    // access checks read and search permission, so the folder can be listed and its entries
    // reached.
    return !path.empty() && IsRealFolder(path) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

namespace {

// Calls visit(name, entryPath, type) for every entry of `path` but "." and "..", `entryPath` being the
// folder's path and the name. False when `path` cannot be listed.
template <typename Visit> bool ForEachEntry(const std::string& path, Visit&& visit) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return false;
    }
    std::string entryPath = path;
    if (entryPath.empty() || entryPath.back() != '/') {
        // For example, "/a" becomes "/a/" while "/" stays as it is.
        entryPath += '/';
    }
    // Each name is appended after cutting entryPath back to this length, so one string serves
    // every entry. The reference passed to visit is valid only during that call.
    const size_t prefix = entryPath.size();
    // Entries come in readdir order, which is not sorted.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entryPath.resize(prefix);
        entryPath.append(name);
        visit(name, entryPath, entry->d_type);
    }
    return true;
}

} // namespace

bool ListShownSubfolders(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    return ForEachEntry(
        path, [&names](std::string_view name, const std::string& entryPath, unsigned char type) {
            // readdir never gives an empty name, so front is safe. DT_UNKNOWN comes from
            // filesystems that do not fill d_type and falls back to lstat; DT_LNK is never
            // accepted.
            if (name.front() != '.' && (type == DT_DIR || (type == DT_UNKNOWN && IsRealFolder(entryPath)))) {
                names.emplace_back(name);
            }
        });
}

bool ListFolderEntries(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    return ForEachEntry(path, [&entries](std::string_view name, const std::string& entryPath, unsigned char) {
        // The entry is added before stat, so an entry that cannot be examined stays listed with
        // folder false and size and time 0.
        FolderEntry& listed = entries.emplace_back();
        listed.name = name;
        struct stat info {};
        // A dangling link is listed as what it is, a link to nothing.
        if (::stat(entryPath.c_str(), &info) == 0 || ::lstat(entryPath.c_str(), &info) == 0) {
            listed.folder = S_ISDIR(info.st_mode);
            listed.size = listed.folder ? 0 : static_cast<uint64_t>(info.st_size);
            listed.modified = info.st_mtim.tv_sec;
        }
    });
}

} // namespace kes
