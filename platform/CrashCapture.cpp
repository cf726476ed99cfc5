/*
 * Installs handlers for fatal signals and uncaught exceptions and reports a crash through a
 * separate process. On a crash, a fixed-size record of the signal, thread, context and frame
 * rectangle is encoded, then the program is started again with "/dump" (or a test executable) and
 * reads the record on its standard input from a pipe. The crashing process grants the child ptrace
 * permission and waits until the pipe is drained, the child ends or the read timeout passes. One
 * flag lets a single report run at a time. A thread with an armed recovery point jumps back to it
 * instead of exiting.
 */
#include "platform/CrashCapture.h"

#include "platform/CrashRecord.h"
#include "platform/Files.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Set to 1 while a report runs; the compare-exchange in SpawnCrashReporter lets one caller in at a
// time.
std::atomic<int32_t> g_reporting{0};
// Left, top, right and bottom, copied into every record.
std::atomic<int32_t> g_frameRect[4];
std::atomic<int> g_readTimeoutMs{10000};
bool g_portable = false;
// The reporter is this program, started through /proc/self/exe: that names the running image even after
// its file was replaced or deleted. The path read at start-up is only the reporter's argv[0].
constexpr char kSelfExe[] = "/proc/self/exe";
// Filled by InstallCrashHandlers; stays empty when readlink fails, and then the exec path is
// argv[0].
char g_programPath[4096];
// Test seam: another executable started as reporter; empty for the program itself.
char g_reporterPath[4096];

// initial-exec keeps the access to a fixed offset from the thread pointer, with no lazy allocation
// inside the signal handler.
__attribute__((tls_model("initial-exec"))) thread_local CrashContext* t_context = nullptr;

bool IsMainThread() {
    return ::gettid() == ::getpid();
}

int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    // Only the nanoseconds field is set, so ms must stay below 1000; the polling loop uses 10.
    timespec delay{0, ms * 1000000L};
    ::nanosleep(&delay, nullptr);
}

bool WriteRecord(int fd, const uint8_t* data, size_t size) {
    return kes::WriteAll(fd, data, size) == 0;
}

// True when the child has ended (and was reaped).
bool Reap(pid_t child, bool block) {
    int status = 0;
    // With WNOHANG a running child gives 0; a pid or -1 both count as ended.
    const pid_t result =
        kes::RetryOnInterrupt([&] { return ::waitpid(child, &status, block ? 0 : WNOHANG); });
    // A failure is ECHILD: someone else reaped it, or SIGCHLD is ignored.
    return result != 0;
}

// Waits until the reporter has taken the record out of the pipe, ended, or run out of time.
bool WaitUntilRead(int pipeFd, pid_t child, int& exited) {
    // With the default 10000 ms and 10 ms sleeps, this is about 1000 rounds.
    const int64_t deadline = NowMs() + g_readTimeoutMs.load(std::memory_order_relaxed);
    for (;;) {
        // Checked first: a dead reporter never drains the pipe, and exited tells the caller not to
        // kill it.
        if (Reap(child, false)) {
            exited = 1;
            return false;
        }
        int pending = 0;
        // Zero bytes left in the pipe means the reporter took the whole record; a failing ioctl
        // just keeps polling.
        if (::ioctl(pipeFd, FIONREAD, &pending) == 0 && pending == 0) {
            return true;
        }
        if (NowMs() >= deadline) {
            return false;
        }
        SleepMs(10);
    }
}

[[noreturn]] void RunReporterChild(int readFd) {
    // The fork inherits the handler's mask with the crash signals blocked, and execve keeps it, so
    // it is cleared for the reporter.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The duplicate loses O_CLOEXEC, so the record's read end survives execve as standard input.
    if (::dup2(readFd, STDIN_FILENO) < 0) {
        ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    } else {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
    }
    // Closes every inherited descriptor from 3 up; without close_range, the loop covers the first
    // 4096.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 4096; ++fd) {
            ::close(fd);
        }
    }
    const bool self = g_reporterPath[0] == '\0';
    char selfExe[sizeof kSelfExe];
    // Copied into a local array so both branches of the choice give a char*.
    std::memcpy(selfExe, kSelfExe, sizeof kSelfExe);
    char* const path = self ? selfExe : g_reporterPath;
    char dumpArg[] = "/dump";
    char* argv[] = {self && g_programPath[0] != '\0' ? g_programPath : path, dumpArg, nullptr};
    ::execve(path, argv, environ);
    ::_exit(127);
}

void FillRecord(CrashRecord& record, const CrashSignal& crash, uint64_t threadId, bool recoverable,
                const CrashContext* context) {
    record.processId = static_cast<uint32_t>(::getpid());
    record.threadId = static_cast<uint32_t>(threadId);
    record.kernelThreadId = threadId;
    record.recoverable = recoverable;
    if (context != nullptr) {
        record.context = *context;
        if (context->addsToSkipList) {
            record.flags |= crashrec::kFlagAddsToSkipList;
        }
    }
    if (g_portable) {
        record.flags |= crashrec::kFlagPortable;
    }
    record.contextAddress = reinterpret_cast<uintptr_t>(crash.context);
    record.signal = crash.signal;
    if (crash.info != nullptr) {
        record.signalCode = crash.info->si_code;
        record.faultAddress = reinterpret_cast<uintptr_t>(crash.info->si_addr);
    }
    const std::array<int32_t, 4> frame = CrashFrameRect();
    std::copy(frame.begin(), frame.end(), record.frameRect);
}

// Recoverable only while the thread opted in, has an armed point and is not marked unrecoverable;
// only then is its context recorded.
void OnCrashSignal(int signal, siginfo_t* info, void* context) {
    kes::ThreadCrashState& thread = kes::CurrentThreadCrashState();
    const bool recoverable = thread.recoverable && thread.armed != 0 && thread.unrecoverable == 0;
    const CrashSignal crash{signal, info, context};
    ReportCrash(&crash, recoverable, recoverable ? t_context : nullptr);
    // The handler jumps instead of returning, since a return from a synchronous fault would run
    // the faulting instruction again.
    if (recoverable) {
        kes::JumpToRecoveryPoint();
    }
    ::_exit(IsMainThread() ? kMainThreadCrashExit : kOtherThreadCrashExit);
}

[[noreturn]] void OnTerminate() {
    // Goes through the SIGABRT handler, which reports and ends the process or returns to the recovery
    // point; abort() is avoided because it must not be left by a jump.
    ::raise(SIGABRT);
    ::_exit(IsMainThread() ? kMainThreadCrashExit : kOtherThreadCrashExit);
}

} // namespace

void SetCurrentCrashContext(CrashContext* context) {
    t_context = context;
}

HResult InstallCrashHandlers(bool portable) {
    g_portable = portable;
    // One byte is kept for the terminator, which readlink does not write; a failure leaves an
    // empty path.
    const ssize_t n = ::readlink(kSelfExe, g_programPath, sizeof(g_programPath) - 1);
    g_programPath[n > 0 ? n : 0] = '\0';

    HResult result = kes::PrepareCurrentThread(nullptr);

    // With SIGPIPE ignored, a write to a pipe whose reader died fails with EPIPE instead of ending
    // the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK uses the thread's alternate signal stack when it has one, so a stack overflow can
    // still be reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kCrashSignals) {
        ::sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kCrashSignals) {
        // A failed install sets E_FAIL, but the remaining signals are still installed.
        if (::sigaction(signal, &action, nullptr) != 0) {
            result = E_FAIL;
        }
    }
    std::set_terminate(OnTerminate);
    return result;
}

// Returns 1 in both paths, whatever the spawn gives.
int ReportCrash(const CrashSignal* crash, bool recoverable, const CrashContext* context) {
    const uint64_t threadId = static_cast<uint64_t>(::gettid());
    if (crash != nullptr) {
        SpawnCrashReporter(crash, threadId, recoverable, context);
        return 1;
    }
    // No signal: the caller's registers stand in for the signal context.
    ucontext_t here;
    ::getcontext(&here);
    const CrashSignal current{0, nullptr, &here};
    SpawnCrashReporter(&current, threadId, recoverable, context);
    return 1;
}

HResult SpawnCrashReporter(const CrashSignal* crash, uint64_t threadId, bool recoverable,
                           const CrashContext* context) {
    if (crash == nullptr) {
        return E_INVALIDARG;
    }
    int32_t idle = 0;
    // A second crash during a report, on any thread, returns at once instead of starting another
    // reporter.
    if (!g_reporting.compare_exchange_strong(idle, 1)) {
        return S_FALSE;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        CrashRecord record;
        FillRecord(record, *crash, threadId, recoverable, context);
        // Encoded before the fork, so the child only execs.
        uint8_t bytes[crashrec::kRecordSize];
        EncodeCrashRecord(record, bytes);

        // _Fork runs no atfork handlers, which could block on locks the crashing thread holds.
        const pid_t child = ::_Fork();
        if (child == 0) {
            RunReporterChild(fds[0]);
        }
        ::close(fds[0]);
        if (child > 0) {
            // The reporter reads this process's memory; Yama's restricted mode needs the permission.
            ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
            int exited = 0;
            const bool read =
                WriteRecord(fds[1], bytes, sizeof(bytes)) && WaitUntilRead(fds[1], child, exited);
            ::close(fds[1]);
            // Drained: the parent blocks until the reporter ends, keeping its memory readable
            // meanwhile.
            if (read) {
                Reap(child, true);
            } else if (exited == 0) {
                ::kill(child, SIGKILL);
                Reap(child, true);
            }
            ::prctl(PR_SET_PTRACER, 0, 0, 0, 0);
        } else {
            ::close(fds[1]);
        }
    }
    // Released so a later crash, after a recovery, can report again.
    g_reporting.exchange(0);
    return S_OK;
}

std::array<int32_t, 4> CrashFrameRect() {
    std::array<int32_t, 4> rect{};
    // Each corner is read on its own, so a concurrent SetCrashFrameRect may give a mix of old and
    // new values.
    for (size_t i = 0; i < rect.size(); ++i) {
        rect[i] = g_frameRect[i].load(std::memory_order_relaxed);
    }
    return rect;
}

void SetCrashFrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_frameRect[0].store(left, std::memory_order_relaxed);
    g_frameRect[1].store(top, std::memory_order_relaxed);
    g_frameRect[2].store(right, std::memory_order_relaxed);
    g_frameRect[3].store(bottom, std::memory_order_relaxed);
}

void SetCrashReporterPathForTesting(const char* path) {
    // A long path is cut to 4095 characters; null clears it, so the program reports through itself
    // again.
    std::strncpy(g_reporterPath, path != nullptr ? path : "", sizeof(g_reporterPath) - 1);
    g_reporterPath[sizeof(g_reporterPath) - 1] = '\0';
}

void SetCrashReporterReadTimeoutForTesting(int milliseconds) {
    g_readTimeoutMs.store(milliseconds);
}
