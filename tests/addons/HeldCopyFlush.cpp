#include "tests/addons/HeldCopyFlush.h"

#include "platform/TemporaryCopies.h"

#include <atomic>
#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<CHeldCopyFlush*> g_holder{nullptr};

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

CHeldCopyFlush::CHeldCopyFlush(std::function<void(const std::string& copy)> atFlush)
    : m_atFlush(std::move(atFlush)) {
    g_holder.store(this);
}

CHeldCopyFlush::~CHeldCopyFlush() {
    g_holder.store(nullptr);
}

void CHeldCopyFlush::AtFlush(int fd) {
    if (m_held != 0) {
        return;
    }
    const std::string path = PathOf(fd);
    if (!kes::IsTagCopyName(path.substr(path.rfind('/') + 1))) {
        return;
    }
    ++m_held;
    m_atFlush(path);
}

// Exported from the test program (see CMakeLists.txt), so the add-on's fsync lands here.
extern "C" int fsync(int fd) {
    if (CHeldCopyFlush* holder = g_holder.load(); holder != nullptr) {
        holder->AtFlush(fd);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
