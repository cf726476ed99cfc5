/*
 * Runs each thread through one entry path: CThread::Start moves the body into a std::thread whose
 * lambda calls RunThread. RunThread names the thread and installs its alternate signal stack
 * through PrepareCurrentThread, lowers its priority on request, and on recoverable threads sets a
 * sigsetjmp recovery point in the thread-local t_crashState. JumpToRecoveryPoint returns to that
 * point, after which RunThread calls onCrash. The stack lives in a thread_local AltStack released
 * at thread exit.
 */
#include "platform/Thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kes {
namespace {

// Maps and installs the alternate stack of the calling thread; unmaps it when the thread ends.
class AltStack {
public:
    bool Install() {
        if (m_memory != nullptr) {
            return true;
        }
        void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            return false;
        }
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kAltStackSize;
        // On failure the fresh mapping is unmapped and m_memory stays null, so a later call tries
        // again.
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kAltStackSize);
            return false;
        }
        m_memory = memory;
        return true;
    }

    // Runs at thread exit through thread_local destruction; the stack is disabled with SS_DISABLE
    // before it is unmapped so no signal is delivered onto freed memory.
    ~AltStack() {
        if (m_memory == nullptr) {
            return;
        }
        stack_t stack{};
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack(&stack, nullptr);
        ::munmap(m_memory, kAltStackSize);
    }

private:
    void* m_memory = nullptr;
};

thread_local AltStack t_altStack;
// Initial-exec TLS sits at a fixed offset and needs no allocation on first access, which lets a
// signal handler read t_crashState.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCrashState t_crashState;

void SetName(const char* name) {
    // pthread_setname_np takes at most 16 bytes with the terminator, so a 20-character name keeps
    // its first 15.
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    ::pthread_setname_np(::pthread_self(), shortName);
}

void LowerPriority() {
    // The thread id from gettid limits the change to this thread; the new nice is the current one
    // plus 10, capped at 19, e.g. 0 becomes 10 and 12 becomes 19.
    const pid_t tid = ::gettid();
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) {
        nice = 0;
    }
    // Linux applies PRIO_PROCESS with a thread id to that thread alone.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 10 > 19 ? 19 : nice + 10);
}

void RunThread(const ThreadOptions& options, const std::function<void()>& body,
               const std::function<void()>& onCrash) {
    PrepareCurrentThread(options.name);
    if (options.priority == ThreadPriority::Lowest) {
        LowerPriority();
    }
    ThreadCrashState& state = t_crashState;
    if (!options.recoverable) {
        // An exception escaping here reaches std::terminate and so the crash handlers.
        body();
        return;
    }
    // armed is set only after sigsetjmp has filled recovery, so while armed is 1 the buffer holds
    // this frame.
    state.recoverable = true;
    // A nonzero second argument saves the signal mask, so a jump back from a signal handler
    // restores the mask saved here.
    if (sigsetjmp(state.recovery, 1) == 0) {
        state.armed = 1;
        try {
            body();
        } catch (...) {
            // Reported like a fatal signal: the handler returns here through the recovery point.
            ::raise(SIGABRT);
        }
        // Cleared on a normal return so that the frame which is about to go is no longer offered
        // as a recovery point.
        state.armed = 0;
        return;
    }
    // Reached through siglongjmp with value 1 after the crash report; locals of body were not
    // unwound.
    state.armed = 0;
    if (onCrash) {
        onCrash();
    }
}

} // namespace

ThreadCrashState& CurrentThreadCrashState() {
    return t_crashState;
}

void BeginUnrecoverable() {
    t_crashState.unrecoverable = t_crashState.unrecoverable + 1;
}

void EndUnrecoverable() {
    t_crashState.unrecoverable = t_crashState.unrecoverable - 1;
}

void JumpToRecoveryPoint() {
    siglongjmp(t_crashState.recovery, 1);
}

HResult PrepareCurrentThread(const char* name) {
    if (name != nullptr) {
        SetName(name);
    }
    if (!t_altStack.Install()) {
        return E_OUTOFMEMORY;
    }
    t_crashState.prepared = true;
    return S_OK;
}

// Release joins or detaches the thread held so far, since assigning over a joinable std::thread
// would call std::terminate.
CThread& CThread::operator=(CThread&& other) noexcept {
    if (this != &other) {
        Release();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

CThread::~CThread() {
    Release();
}

void CThread::Release() {
    // A thread cannot join itself; one that drops its own handle runs on, detached, to its end.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    Join();
}

HResult CThread::Start(const ThreadOptions& options, std::function<void()> body,
                       std::function<void()> onCrash) {
    // A finished but unjoined thread is still joinable, so it also blocks a second Start.
    if (!body || m_thread.joinable()) {
        return E_INVALIDARG;
    }
    try {
        m_thread = std::thread([options, body = std::move(body), onCrash = std::move(onCrash)] {
            RunThread(options, body, onCrash);
        });
    } catch (const std::system_error&) {
        return E_FAIL;
    }
    return S_OK;
}

void CThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void CThread::Detach() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

} // namespace kes
