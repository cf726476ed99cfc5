/*
 * Forwards notifications to an optional target. State changes made by the holding thread are
 * deferred until Release hands them back, and PassOn then replays them in order.
 */
#include "net/node/NetNotifyGate.h"

#include <utility>

std::vector<bool> CNetNotifyGate::Release() {
    // A default id matches no running thread, so after this every caller passes straight through.
    m_holder.store(std::thread::id());
    return std::exchange(m_kept, {});
}

void CNetNotifyGate::PassOn(const std::vector<bool>& kept) {
    for (const bool newAnswers : kept) {
        NetStateChanged(newAnswers);
    }
}

void CNetNotifyGate::NetStateChanged(bool newAnswers) {
    if (m_target == nullptr) {
        return;
    }
    if (m_holder.load() == std::this_thread::get_id()) {
        m_kept.push_back(newAnswers);
        return;
    }
    m_target->NetStateChanged(newAnswers);
}

void CNetNotifyGate::NetRequestDone(uint32_t requestId, NetRequestResult result) {
    if (m_target != nullptr) {
        m_target->NetRequestDone(requestId, result);
    }
}

void CNetNotifyGate::NetProtocolChanged() {
    if (m_target != nullptr) {
        m_target->NetProtocolChanged();
    }
}
