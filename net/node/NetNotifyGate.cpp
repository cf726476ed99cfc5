#include "net/node/NetNotifyGate.h"

#include <utility>

void CNetNotifyGate::Release() {
    m_holder.store(std::thread::id());
    for (const bool newAnswers : std::exchange(m_kept, {})) {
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
