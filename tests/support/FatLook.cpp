/*
 * Replaces lstat for the whole test program with the newfstatat system call, not following links;
 * while a CFatLook is registered, a regular file directly in its folder comes back with altered
 * times and inode number.
 */
#include "tests/support/FatLook.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<CFatLook*> g_look{nullptr};

} // namespace

CFatLook::CFatLook(std::string folder) : m_folder(std::move(folder)) {
    g_look.store(this);
}

CFatLook::~CFatLook() {
    g_look.store(nullptr);
}

// Defined by the test program, so that its own lstat calls land here.
extern "C" int lstat(const char* path, struct stat* info) {
    const int result = static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW));
    const CFatLook* look = g_look.load();
    if (result != 0 || look == nullptr || !S_ISREG(info->st_mode)) {
        return result;
    }
    const std::string file(path);
    const std::string& folder = look->Folder();
    // Only direct children pass: for folder /f, the path /f/a passes, while /f, /fx/a and /f/d/a
    // do not.
    if (file.size() <= folder.size() + 1 || file.compare(0, folder.size(), folder) != 0 ||
        file[folder.size()] != '/' || file.find('/', folder.size() + 1) != std::string::npos) {
        return result;
    }
    // Cuts to even seconds: 1001 s becomes 1000 s.
    info->st_mtim.tv_sec -= info->st_mtim.tv_sec % 2;
    info->st_mtim.tv_nsec = 0;
    info->st_ctim = info->st_mtim;
    // The result always lies between 1000 and 1000999.
    info->st_ino = 1000 + std::hash<std::string>()(file.substr(folder.size() + 1)) % 1'000'000;
    return result;
}
