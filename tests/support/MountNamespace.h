#pragma once

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kes::test {

// The exit code of InMountNamespace when the system lets the test mount nothing.
inline constexpr int kNoMountNamespace = 77;

// Runs `steps` in a child process with a mount namespace of its own, where a user may mount through a user
// namespace of its own. The child's exit code; kNoMountNamespace when the system allows neither, -1 when
// the child could not run or did not end by itself.
inline int InMountNamespace(const std::function<int()>& steps) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const auto write = [](const char* path, const std::string& text) {
            const int file = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool written =
                file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (file >= 0) {
                ::close(file);
            }
            return written;
        };
        bool own = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write("/proc/self/setgroups", "deny") &&
                   write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                   write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        own = own || ::unshare(CLONE_NEWNS) == 0;
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kNoMountNamespace);
        }
        ::_exit(steps());
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace kes::test
