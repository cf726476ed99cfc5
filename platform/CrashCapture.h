#pragma once

#include "platform/CrashContext.h"
#include "platform/ResultCodes.h"

#include <array>
#include <csignal>
#include <cstdint>

// The crashing side of crash reporting. A crash (a fatal signal, an escaped C++ exception, std::terminate)
// starts a second copy of the program with the single argument "/dump" (the crash reporter), hands it the
// crash record through a pipe on its standard input and waits until it ends. Everything the report needs is
// prepared by InstallCrashHandlers, so reporting only makes async-signal-safe calls.

// Exit statuses of a crashed process (8-bit views of -1 and -100).
inline constexpr int kMainThreadCrashExit = -1;
inline constexpr int kOtherThreadCrashExit = -100;

// A fatal signal as its handler received it. `context` is the handler's ucontext_t.
struct CrashSignal {
    int signal = 0;
    const siginfo_t* info = nullptr;
    void* context = nullptr;
};

// Installs the process-wide handlers: SEGV, BUS, ILL, FPE, ABRT, TRAP and SYS on the alternate stack,
// std::terminate (escaped exceptions), SIGPIPE ignored. Gives the calling (main) thread its alternate
// stack and prepares the reporter's path. Call once from start-up on the main thread before any other
// thread starts; `portable` is passed on so the reporter reads the same settings. Never call it in
// reporter mode: a crash of the reporter is reported by nobody.
//
// After a crash is reported: a recoverable thread (kes::CThread with recoverable set) returns to its
// recovery point; the main thread ends the process with kMainThreadCrashExit (status 255), any other thread
// with kOtherThreadCrashExit (status 156).
HResult InstallCrashHandlers(bool portable);

// Reports a crash of the calling thread and returns 1 (the caller's own handling goes on). `crash` null
// means no signal (an exception caught by the caller): the current registers are reported instead.
// `context` null reports no crash context. Async-signal-safe.
int ReportCrash(const CrashSignal* crash, bool recoverable, const CrashContext* context);

// Starts the reporter and hands it the record; waits until it ends. Returns E_INVALIDARG without `crash`,
// S_FALSE when another report is in progress (this crash is not reported), otherwise S_OK whatever
// happened. A reporter that has not read the record within the read timeout is killed, so a broken
// reporter never holds the crashed thread. Async-signal-safe.
HResult SpawnCrashReporter(const CrashSignal* crash, uint64_t threadId, bool recoverable,
                           const CrashContext* context);

// The main window's frame (right and bottom exclusive), so the crash window can centre on it; all zero
// while there is no window to centre on. Any thread; async-signal-safe reads.
void SetCrashFrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The frame a crash report made now would carry: left, top, right, bottom.
std::array<int32_t, 4> CrashFrameRect();

// Test seams: the executable started as reporter (default: the program itself) and how long a reporter
// may take to read its record (default 10 s).
void SetCrashReporterPathForTesting(const char* path);
void SetCrashReporterReadTimeoutForTesting(int milliseconds);
