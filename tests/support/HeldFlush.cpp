#include "tests/support/HeldFlush.h"

#include <atomic>
#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<CHeldFlush*> g_holder{nullptr};

// The file `fd` is open on; empty when it cannot be told.
std::string PathOf(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof(path));
    return length > 0 && static_cast<size_t>(length) < sizeof(path)
               ? std::string(path, static_cast<size_t>(length))
               : std::string();
}

} // namespace

CHeldFlush::CHeldFlush(std::function<bool(const std::string& path)> which,
                       std::function<void(const std::string& path)> atFlush)
    : m_which(std::move(which)), m_atFlush(std::move(atFlush)) {
    g_holder.store(this);
}

CHeldFlush::~CHeldFlush() {
    g_holder.store(nullptr);
}

void CHeldFlush::AtFlush(int fd) {
    if (m_held != 0) {
        return;
    }
    const std::string path = PathOf(fd);
    if (path.empty() || !m_which(path)) {
        return;
    }
    ++m_held;
    m_atFlush(path);
}

// Defined by the test program, so its own fsync calls land here; exported where a loaded plug-in's should.
extern "C" int fsync(int fd) {
    if (CHeldFlush* holder = g_holder.load(); holder != nullptr) {
        holder->AtFlush(fd);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
