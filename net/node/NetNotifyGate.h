#pragma once

#include "net/node/NetNotify.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Passes the node's notifications on, except on the thread that holds the node's run lock: there the state
// changes are kept, in order, and passed on once the lock is released, so that the interface never hears
// from the node while the node holds a lock that the interface's own calls wait for. Request results and
// the protocol warning come only from the network thread, which never takes the run lock.
class CNetNotifyGate final : public INetNotify {
public:
    // `target` may be null.
    explicit CNetNotifyGate(INetNotify* target) : m_target(target) {}

    // From now until Release, the state changes that this thread notifies are kept.
    void Hold() { m_holder.store(std::this_thread::get_id()); }
    // Ends the hold and hands over what was kept; called by the holder while it still holds the run lock.
    std::vector<bool> Release();
    // Passes on what Release handed over, once the run lock is released.
    void PassOn(const std::vector<bool>& kept);

    void NetStateChanged(bool newAnswers) override;
    void NetRequestDone(uint32_t requestId, NetRequestResult result) override;
    void NetProtocolChanged() override;

private:
    INetNotify* m_target;
    std::atomic<std::thread::id> m_holder{};
    // The kept state changes, each with its new-answers flag; touched only by the holder.
    std::vector<bool> m_kept;
};
