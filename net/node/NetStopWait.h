#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A request that the servers take this node off their lists, from the moment it is asked until they
// accept it. The interface thread asks and waits; the network thread hears the acceptance.
class CNetStopWait {
public:
    // False when a request is pending already.
    bool Begin();
    // Forgets a pending request.
    void Cancel();
    bool Pending();
    // The servers accepted: a waiter returns.
    void Accept();
    // Waits up to `timeout` for the acceptance; true when it came or none is pending.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_lock;
    std::condition_variable m_accepted;
    bool m_pending = false;
    bool m_done = false;
};
