/*
 * Replaces getaddrinfo for the whole test program. A lookup of kBlockedHost waits on a shared
 * condition variable until released or a minute passes, then fails with EAI_NONAME. Other names go
 * to the next getaddrinfo that dlsym finds.
 */
#include "tests/net/support/BlockedLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace {

struct Blocked {
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
};

Blocked& State() {
    static Blocked state;
    return state;
}

} // namespace

int BlockedLookups() {
    Blocked& s = State();
    std::lock_guard guard(s.lock);
    return s.waiting;
}

void ReleaseBlockedLookups() {
    Blocked& s = State();
    std::lock_guard guard(s.lock);
    s.released = true;
    s.changed.notify_all();
}

void BlockLookupsAgain() {
    Blocked& s = State();
    std::lock_guard guard(s.lock);
    s.released = false;
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    if (node != nullptr && std::strcmp(node, kBlockedHost) == 0) {
        Blocked& s = State();
        std::unique_lock guard(s.lock);
        ++s.waiting;
        // released stays true until BlockLookupsAgain, so lookups arriving after a release return
        // at once.
        s.changed.wait_for(guard, std::chrono::minutes(1), [&] { return s.released; });
        --s.waiting;
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT skips this definition; the pointer is looked up once.
    static const auto system = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, res);
}
