#include "engine/pool/WorkQueue.h"

#include <algorithm>

void CWorkQueue::Post(uint32_t key, std::unique_ptr<WorkItem> item) {
    {
        std::lock_guard hold(m_mutex);
        m_packets.push_back(Packet{key, std::move(item)});
    }
    m_ready.notify_one();
}

CWorkQueue::Packet CWorkQueue::Wait(const void* holder) {
    std::unique_lock hold(m_mutex);
    m_ready.wait(hold, [this] { return !m_packets.empty(); });
    Packet packet = std::move(m_packets.front());
    m_packets.pop_front();
    if (packet.item) {
        m_held.push_back(Held{holder, packet.item.get()});
    }
    return packet;
}

bool CWorkQueue::TryTake(Packet& packet) {
    std::lock_guard hold(m_mutex);
    if (m_packets.empty()) {
        return false;
    }
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

void CWorkQueue::Done(const void* holder) {
    std::lock_guard hold(m_mutex);
    const auto found = std::find_if(m_held.begin(), m_held.end(),
                                    [holder](const Held& held) { return held.holder == holder; });
    if (found != m_held.end()) {
        m_held.erase(found);
    }
}
