/*
 * Finds the executable's folder and the per-user XDG data and config folders from the environment,
 * and creates folder chains with owner-only permissions.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {
namespace {

std::string XdgFolder(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    // The XDG rules ignore relative values.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    std::string path = home;
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // For example, with the variable unset and HOME "/home/u/", the result is
    // "/home/u/.local/share".
    return path + homeRelative;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ProgramFolder() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A result that fills the whole buffer may be cut short, so it is treated as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<size_t>(n));
    const size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // For example, "/usr/bin/prog" gives "/usr/bin" and "/prog" gives "/".
    return buffer.substr(0, slash == 0 ? 1 : slash);
}

std::string UserDataHome() {
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string UserConfigHome() {
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

bool CreateFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // mkdir runs on each prefix that ends before a '/' and on the full path, starting at 1 so a
    // lone leading "/" is skipped. For example, "/a/b" tries "/a" and then "/a/b".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            // EEXIST is accepted even when the name is a file; the IsFolder check at the end
            // catches that.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return IsFolder(path);
}

} // namespace kes
