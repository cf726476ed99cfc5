#pragma once

#include "platform/ResultCodes.h"

#include <csetjmp>
#include <csignal>
#include <functional>
#include <thread>

// Every thread the program starts goes through CThread: it is named, gets its own alternate signal stack
// (so a stack overflow can still be reported) and, when recoverable, a recovery point that the crash
// handler jumps back to after the crash has been reported.
namespace kes {

// Size of each thread's alternate signal stack: room for the crash report after a stack overflow.
inline constexpr size_t kAltStackSize = 64 * 1024;

enum class ThreadPriority { Normal, Lowest };

struct ThreadOptions {
    // Shown by the system (at most 15 bytes are kept); must outlive the thread (a literal).
    const char* name = "kes";
    // A crash in the body returns to the thread's recovery point and runs onCrash instead of ending the
    // program.
    bool recoverable = false;
    // Lowest: nice raised by 10 for this thread only (worker threads).
    ThreadPriority priority = ThreadPriority::Normal;
};

// Per-thread crash state read by the crash signal handler. Plain data; lives in thread-local storage of
// the initial-exec model, so a signal handler may read it.
struct ThreadCrashState {
    sigjmp_buf recovery;
    // Set while the body runs on a recoverable thread: the recovery point is valid.
    volatile sig_atomic_t armed = 0;
    bool recoverable = false;
    bool prepared = false;
    // Above 0 while the thread holds something that a crash would leave broken for other threads: a
    // crash then is not recovered even on a recoverable thread.
    volatile sig_atomic_t unrecoverable = 0;
};

// The calling thread's crash state; never null.
ThreadCrashState& CurrentThreadCrashState();

// Between the two calls a crash of the calling thread ends the program even on a recoverable thread. For
// holds of shared state that a crash would leave half changed. Pairs nest.
void BeginUnrecoverable();
void EndUnrecoverable();

// Returns to the current thread's recovery point. Only valid when CurrentThreadCrashState().armed is set;
// called from the crash signal handler after the report.
[[noreturn]] void JumpToRecoveryPoint();

// Gives the calling thread an alternate signal stack and a name. For the main thread (start-up calls it
// through the crash handlers' installation) and for threads the program does not start itself; a null name
// leaves the name alone. The stack is released when the thread ends. Returns S_OK or E_OUTOFMEMORY.
HResult PrepareCurrentThread(const char* name);

// A joinable thread started through the helper. Not copyable; destruction joins, except on the thread
// itself, which then runs on detached.
class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    CThread(CThread&&) noexcept = default;
    CThread& operator=(CThread&&) noexcept;
    ~CThread();

    // Starts `body` on a new thread. On a recoverable thread a crash inside `body` (a fatal signal or an
    // escaping exception) is reported by the installed crash handlers, then `onCrash` runs on the same
    // thread and the thread ends; state the body held at the crash is abandoned, not unwound.
    // Returns S_OK, E_INVALIDARG (no body, already started) or E_FAIL (the system refused the thread).
    HResult Start(const ThreadOptions& options, std::function<void()> body,
                  std::function<void()> onCrash = {});

    bool IsStarted() const { return m_thread.joinable(); }
    void Join();
    // Lets the thread run on by itself; nothing waits for its end any more.
    void Detach();
    std::thread::id GetId() const { return m_thread.get_id(); }

private:
    // Joins, or detaches when called on the thread itself.
    void Release();

    std::thread m_thread;
};

} // namespace kes
