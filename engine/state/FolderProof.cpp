#include "engine/state/FolderProof.h"

#include "platform/Text.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (path != u"/") {
        path += u'/';
    }
    path += name;
    return path;
}

bool LookAtFolder(const std::string& folder, FolderId& id) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

// A path the system would read up to its first U+0000 names another file than the one saved.
bool HoldsNul(std::u16string_view path) {
    return path.find(u'\0') != std::u16string_view::npos;
}

} // namespace

std::u16string_view FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) {
        return {};
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

FileLook LookAtFile(std::u16string_view path) {
    FileLook look;
    if (path.empty() || path.front() != u'/' || HoldsNul(path)) {
        return look;
    }
    struct stat info {};
    if (::lstat(kes::Utf16ToUtf8(path).c_str(), &info) == 0 || errno != ENOENT) {
        return look;
    }
    look.state = LookAtFolder(kes::Utf16ToUtf8(FolderOf(path)), look.folder) ? FileLook::State::Missing
                                                                             : FileLook::State::Unreachable;
    return look;
}

void CSavedFolders::Note(std::u16string_view file) {
    const std::u16string_view folder = FolderOf(file);
    if (folder.empty() || file.front() != u'/' || HoldsNul(file)) {
        return;
    }
    const std::u16string_view name = file.substr(folder.size() == 1 ? 1 : folder.size() + 1);
    if (name.empty() || name == u"." || name == u"..") {
        return;
    }
    auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
        found = m_folders.emplace(std::u16string(folder), Names{}).first;
    }
    Names& names = found->second;
    if (names.count < kNamesPerFolder) {
        names.joined.append(name);
        names.joined.push_back(u'\0');
        ++names.count;
    }
}

std::vector<std::pair<std::u16string, FolderId>> CSavedFolders::FoldersNow() const {
    std::vector<std::pair<std::u16string, FolderId>> folders;
    for (const auto& [folder, names] : m_folders) {
        std::u16string_view rest = names.joined;
        while (!rest.empty()) {
            const size_t end = rest.find(u'\0');
            const std::u16string_view name = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            struct stat info {};
            if (::lstat(kes::Utf16ToUtf8(JoinPath(folder, name)).c_str(), &info) != 0) {
                continue;
            }
            FolderId id;
            if (LookAtFolder(kes::Utf16ToUtf8(folder), id)) {
                folders.emplace_back(folder, id);
            }
            break;
        }
    }
    return folders;
}
