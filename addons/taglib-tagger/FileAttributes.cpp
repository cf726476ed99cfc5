#include "addons/taglib-tagger/FileAttributes.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The kernel's limit for one value and for the list of names alike.
constexpr size_t kAttributeMax = 65536;

int CopyExtendedAttributes(const std::string& source, int fd) {
    std::vector<char> names(kAttributeMax);
    const ssize_t listed = ::listxattr(source.c_str(), names.data(), names.size());
    if (listed < 0) {
        return errno == ENOTSUP ? 0 : errno;
    }
    std::vector<char> value(kAttributeMax);
    std::vector<char> held(kAttributeMax);
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = ::getxattr(source.c_str(), name, value.data(), value.size());
        if (size < 0) {
            return errno;
        }
        if (::fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0) == 0) {
            continue;
        }
        const int error = errno;
        // The system may give every new file the same (a security label); then the copy has it already.
        const ssize_t own = ::fgetxattr(fd, name, held.data(), held.size());
        if (own != size || std::memcmp(held.data(), value.data(), static_cast<size_t>(size)) != 0) {
            return error;
        }
    }
    return 0;
}

} // namespace

int TakeOverAttributes(const std::string& source, const struct stat& status, int fd) {
    struct stat copy {};
    if (::fstat(fd, &copy) != 0) {
        return errno;
    }
    // The owner before the mode: a change of owner clears set-user-ID bits that the mode sets again.
    if ((copy.st_uid != status.st_uid || copy.st_gid != status.st_gid) &&
        ::fchown(fd, status.st_uid, status.st_gid) != 0) {
        return errno;
    }
    if (::fchmod(fd, status.st_mode & 07777) != 0) {
        return errno;
    }
    return CopyExtendedAttributes(source, fd);
}
