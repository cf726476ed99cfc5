#include "platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kes {

namespace {

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Every byte but the unreserved ones and the separators as %XX, as the Trash's info files hold paths.
std::string PercentEncoded(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("-._~/").find(c) != std::string_view::npos;
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

int MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return 0;
    }
    struct stat status {};
    return errno == EEXIST && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : errno;
}

// The user's Trash, made when missing; empty when there is no home to hold it.
std::string HomeTrash() {
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        data = std::string(home) + "/.local/share";
        MakeFolder(std::string(home) + "/.local");
    } else {
        return {};
    }
    MakeFolder(data);
    return data + "/Trash";
}

// The top folder of the file system that holds `path`: the last folder upwards on the same device.
std::string TopOf(const std::string& path, dev_t device) {
    std::string top = ParentOf(path);
    while (top != "/") {
        const std::string parent = ParentOf(top);
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device) {
            break;
        }
        top = parent;
    }
    return top;
}

int Prepare(const std::string& trash) {
    int error = MakeFolder(trash);
    if (error == 0) {
        error = MakeFolder(trash + "/files");
    }
    if (error == 0) {
        error = MakeFolder(trash + "/info");
    }
    return error;
}

// Names the entry in `trash` after `name`, claiming the name by its info file; moves the file in.
int MoveInto(const std::string& trash, const std::string& path, const std::string& shownPath) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    char date[32] = {};
    const time_t now = std::time(nullptr);
    struct tm local {};
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", ::localtime_r(&now, &local));
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncoded(shownPath) + "\nDeletionDate=" + date + "\n";
    constexpr int kTries = 1000;
    for (int n = 1; n <= kTries; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return errno;
        }
        const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
        int error = written ? 0 : errno != 0 ? errno : EIO;
        if (::close(fd) != 0 && error == 0) {
            error = errno;
        }
        const std::string target = trash + "/files/" + entry;
        struct stat taken {};
        if (error == 0 && ::lstat(target.c_str(), &taken) == 0) {
            ::unlink(infoPath.c_str()); // a file without its info file is in the way
            continue;
        }
        if (error == 0 && ::rename(path.c_str(), target.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(infoPath.c_str());
        }
        return error;
    }
    return EEXIST;
}

// A folder that holds only this user's trashed files: a real folder (no link) of the user's own. In an
// administrator's Trash, which everyone may write, another user could have made it first.
bool IsOwnFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// The administrator's Trash at the top of a file system: a real folder with the sticky bit, so no user can
// take another's folder away. Anything else there (a file, a link, a folder anyone may empty) is not used.
bool IsSharedTrash(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
}

} // namespace

int MoveToTrashAtTop(const std::string& path, const std::string& top) {
    const std::string root = top == "/" ? std::string() : top;
    if (path.size() <= root.size() + 1 || path.compare(0, root.size() + 1, root + "/") != 0) {
        return EINVAL;
    }
    const std::string uid = std::to_string(::getuid());
    const std::string relative = path.substr(root.size() + 1);
    const std::string shared = root + "/.Trash";
    if (IsSharedTrash(shared)) {
        const std::string own = shared + "/" + uid;
        if (MakeFolder(own) == 0 && IsOwnFolder(own) && Prepare(own) == 0) {
            return MoveInto(own, path, relative);
        }
    }
    const std::string trash = root + "/.Trash-" + uid;
    const int error = Prepare(trash);
    return error != 0 ? error : MoveInto(trash, path, relative);
}

int MoveToTrash(const std::string& path) {
    struct stat status {};
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &status) != 0) {
        return path.empty() || path.front() != '/' ? EINVAL : errno;
    }
    const std::string home = HomeTrash();
    struct stat homeStatus {};
    if (!home.empty() && ::stat(ParentOf(home).c_str(), &homeStatus) == 0 &&
        homeStatus.st_dev == status.st_dev) {
        const int error = Prepare(home);
        return error != 0 ? error : MoveInto(home, path, path);
    }
    // Another file system: its own Trash at its top, the path kept relative to the top.
    return MoveToTrashAtTop(path, TopOf(path, status.st_dev));
}

} // namespace kes
