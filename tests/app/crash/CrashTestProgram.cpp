// A program whose threads crash on demand, for the crash tests. "/dump" runs the real reporter without a
// window; otherwise the first argument names the scenario. Prints "recovered <name>" from each recovery
// handler and "done" when the main thread ends normally.
#include "app/crash/CrashReporter.h"
#include "platform/CrashCapture.h"
#include "platform/Thread.h"

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Segv writes through this null pointer to fault. The pointee is volatile, so the store cannot be
// dropped.
volatile int* g_null = nullptr;

// noinline keeps Segv as its own frame on the crashed stack.
[[gnu::noinline]] void Segv() {
    *g_null = 42;
}

// The limit is 2^30 = 1073741824 calls, each with at least 1 KiB of frame, which is far past any
// stack. Being volatile, it cannot be folded into a compile-time bound.
volatile int g_limit = 1 << 30;

[[gnu::noinline]] int Recurse(int depth) {
    // The volatile 1 KiB buffer makes each call take real stack, so the overflow comes after a few
    // thousand frames.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth >= g_limit) {
        return 0;
    }
    // Adding pad[0] after the call keeps the call from being a tail call, so every frame stays on
    // the stack.
    return Recurse(depth + 1) + pad[0];
}

// The exception is never caught on the thread running the scenario, so it escapes the thread
// function.
[[noreturn]] void Throw() {
    throw std::runtime_error("escaped");
}

std::string OwnPath() {
    char path[4096] = {};
    // readlink does not NUL-terminate and returns -1 on failure. A failure therefore yields an
    // empty path.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void FillContext(CrashContext& context) {
    context.state = CrashContext::kFile;
    // The u00fc in the path puts a character beyond ASCII into the UTF-16 path the report carries.
    const std::u16string path = u"/music/Bad \u00fc file.mp3";
    const std::u16string decoder = u"Test decoder (synthesised)";
    path.copy(context.path, path.size());
    decoder.copy(context.decoder, decoder.size());
    context.addsToSkipList = true;
}

// Runs `crash` on a recoverable thread that has a crash context.
void RunRecoverable(void (*crash)(), const char* name) {
    kes::CThread thread;
    CrashContext context;
    FillContext(context);
    kes::ThreadOptions options;
    options.name = name;
    options.recoverable = true;
    options.priority = kes::ThreadPriority::Lowest;
    // The body installs the thread's crash context before crashing, so the crash can be reported
    // against it. The second lambda runs after recovery and clears the pointer before `context`
    // leaves scope.
    thread.Start(
        options,
        [&context, crash] {
            SetCurrentCrashContext(&context);
            crash();
        },
        [name] {
            SetCurrentCrashContext(nullptr);
            std::printf("recovered %s\n", name);
            std::fflush(stdout);
        });
    // Join keeps `context` and `name` alive until the thread, and any recovery handler, has
    // finished.
    thread.Join();
}

// `recoverable` keeps its default here and no recovery handler is given, unlike RunRecoverable.
void RunPlain(void (*crash)()) {
    kes::CThread thread;
    kes::ThreadOptions options;
    options.name = "plain";
    thread.Start(options, [crash] { crash(); });
    thread.Join();
}

void Overflow() {
    Recurse(0);
}

// Both threads meet at the barrier, then segfault at nearly the same moment, so two crashes are
// handled at once.
void TwoAtOnce() {
    std::barrier sync(2);
    kes::CThread threads[2];
    const char* names[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        kes::ThreadOptions options;
        options.name = names[i];
        options.recoverable = true;
        const char* name = names[i];
        threads[i].Start(
            options,
            [&sync] {
                // Each thread blocks here until the other has arrived.
                sync.arrive_and_wait();
                Segv();
            },
            [name] {
                std::printf("recovered %s\n", name);
                std::fflush(stdout);
            });
    }
    // Both threads are joined before `sync` leaves scope.
    threads[0].Join();
    threads[1].Join();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "/dump") == 0) {
        // The reporter's result becomes the exit status.
        return RunCrashReporter(nullptr);
    }
    InstallCrashHandlers(false);
    std::string scenario = argc >= 2 ? argv[1] : "";
    for (int i = 2; i < argc; ++i) {
        // 11 is the length of "--reporter=", and 15 is the length of "--read-timeout=" and of
        // "--replace-self=", so each value starts right after its prefix.
        if (std::strncmp(argv[i], "--reporter=", 11) == 0) {
            SetCrashReporterPathForTesting(argv[i] + 11);
        } else if (std::strncmp(argv[i], "--read-timeout=", 15) == 0) {
            // atoi gives 0 for a value that is not a number.
            SetCrashReporterReadTimeoutForTesting(std::atoi(argv[i] + 15));
        } else if (std::strcmp(argv[i], "--delete-self") == 0) {
            // As an upgrade or an uninstall does to a running program.
            ::unlink(OwnPath().c_str());
        } else if (std::strncmp(argv[i], "--replace-self=", 15) == 0) {
            ::rename(argv[i] + 15, OwnPath().c_str());
        }
    }
    if (scenario == "worker-segv") {
        RunRecoverable(Segv, "worker");
        // A later crash is reported too.
        RunRecoverable(Segv, "again");
    } else if (scenario == "worker-overflow") {
        RunRecoverable(Overflow, "worker");
    } else if (scenario == "worker-throw") {
        RunRecoverable(Throw, "worker");
    } else if (scenario == "two-workers") {
        TwoAtOnce();
    } else if (scenario == "main-segv") {
        // The main-thread scenarios crash with no crash context set and never reach "done".
        Segv();
    } else if (scenario == "main-overflow") {
        Overflow();
    } else if (scenario == "main-throw") {
        Throw();
    } else if (scenario == "main-report") {
        // A caught exception reported by hand, as start-up does around its inner run.
        try {
            Throw();
        } catch (...) {
            ReportCrash(nullptr, false, nullptr);
            // This scenario returns the crash exit code itself instead of printing "done".
            return kMainThreadCrashExit;
        }
    } else if (scenario == "thread-segv") {
        RunPlain(Segv);
    } else if (scenario == "thread-throw") {
        RunPlain(Throw);
    } else {
        Say("unknown scenario");
        return 2;
    }
    // Only reached when the scenario returned, so a recovered worker scenario prints its
    // "recovered" lines first.
    Say("done");
    return 0;
}
