/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the interface thread through a non-blocking
 * pipe: the async handler writes one byte, a QSocketNotifier on the read end wakes the event loop,
 * and OnReadable() drains the pipe and runs the callback. The pipe and the previous handlers live
 * in globals shared by the handler and the one instance.
 */
#include "ui/SessionEnd.h"

#include "app/Logger.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler; -1 when none.
volatile sig_atomic_t g_writeFd = -1;
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

extern "C" void OnSessionSignal(int signal) {
    // write() may change errno, and the interrupted code may be reading it.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending end; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    errno = saved;
}

} // namespace

CSessionEnd::CSessionEnd(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {
    // Non-blocking, so the handler can never block on a full pipe; close-on-exec keeps the ends
    // out of child processes.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogFailure("CSessionEnd::CSessionEnd", 1, errno);
        return;
    }
    g_writeFd = g_pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, &CSessionEnd::OnReadable);
    struct sigaction action = {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    // System calls cut off by the signal are restarted instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            LogFailure("CSessionEnd::CSessionEnd", 2, errno);
            // One failed handler marks the whole set as not installed, though the others stay in
            // place.
            m_installed = false;
        }
    }
}

CSessionEnd::~CSessionEnd() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    // Handlers are restored first and the notifier goes before its descriptor is closed, so
    // nothing watches or writes to a closed end.
    m_notifier.reset();
    g_writeFd = -1;
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void CSessionEnd::OnReadable() {
    unsigned char numbers[16];
    // Reads until empty, so several signals give a single callback and the notifier does not fire
    // again for bytes left behind.
    while (::read(g_pipe[0], numbers, sizeof numbers) > 0) {
    }
    if (m_onEnd) {
        m_onEnd();
    }
}
