/*
 * Workers share a locked FIFO of packets: Post appends one and wakes a waiter, and Wait takes the
 * oldest and records its item as held by the caller until Done. TryTake takes without holding.
 * Counts of kept items and their path units rise on Post and fall through Forget, when an item
 * leaves by TryTake or Done. CopyUnfinished uses those counts to size a CUnfinishedWork before it
 * locks again to copy.
 */
#include "engine/pool/WorkQueue.h"

#include <algorithm>

namespace {

// The kinds a restart takes up again; peer searches are stale by then.
bool IsKept(const WorkItem& item) {
    return item.kind != WorkKind::NetFind && item.kind != WorkKind::NetInfo;
}

} // namespace

void CWorkQueue::Post(uint32_t key, std::unique_ptr<WorkItem> item) {
    {
        std::lock_guard hold(m_mutex);
        if (item && IsKept(*item)) {
            ++m_keptItems;
            m_keptUnits += item->path.size();
        }
        m_packets.push_back(Packet{key, std::move(item)});
    }
    // Notifying after the lock is released spares the woken worker from blocking on the mutex at
    // once.
    m_ready.notify_one();
}

CWorkQueue::Packet CWorkQueue::Wait(const void* holder) {
    std::unique_lock hold(m_mutex);
    m_ready.wait(hold, [this] { return !m_packets.empty(); });
    Packet packet = std::move(m_packets.front());
    m_packets.pop_front();
    if (packet.item) {
        // The kept counts are left alone here: a held item stays unfinished until Done forgets it.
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
    // The item is not held, so it leaves the counts now.
    Forget(packet.item.get());
    return true;
}

void CWorkQueue::Done(const void* holder) {
    std::lock_guard hold(m_mutex);
    const auto found = std::find_if(m_held.begin(), m_held.end(),
                                    [holder](const Held& held) { return held.holder == holder; });
    if (found != m_held.end()) {
        Forget(found->item);
        m_held.erase(found);
    }
}

void CWorkQueue::Forget(const WorkItem* item) {
    if (item != nullptr && IsKept(*item)) {
        --m_keptItems;
        m_keptUnits -= item->path.size();
    }
}

void CWorkQueue::CopyUnfinished(CUnfinishedWork& work) const {
    size_t items = 0;
    size_t units = 0;
    {
        std::lock_guard hold(m_mutex);
        items = m_keptItems;
        units = m_keptUnits;
    }
    // With room to spare for what is queued meanwhile.
    work.Prepare(items + items / 8 + 64, units + units / 8 + 4096);
    // The counts may have grown since the first lock; Add still grows the buffers when the room
    // runs short.
    std::lock_guard hold(m_mutex);
    for (const Packet& packet : m_packets) {
        if (packet.item && IsKept(*packet.item)) {
            work.Add(*packet.item);
        }
    }
    for (const Held& held : m_held) {
        if (IsKept(*held.item)) {
            work.Add(*held.item);
        }
    }
}

void CUnfinishedWork::Prepare(size_t items, size_t units) {
    m_count = 0;
    m_used = 0;
    // It never shrinks, so a reused copy keeps its room.
    m_entries.resize(std::max(items, m_entries.size()));
    m_paths.resize(std::max(units, m_paths.size()));
}

void CUnfinishedWork::Add(const WorkItem& item) {
    if (m_count == m_entries.size()) {
        m_entries.resize(m_entries.size() * 2 + 64);
    }
    if (m_paths.size() - m_used < item.path.size()) {
        // For example, a size of 100 with 90 used and a 20-unit path grows to 220.
        m_paths.resize(m_paths.size() * 2 + item.path.size());
    }
    m_entries[m_count++] = {item.kind, item.group, item.recurse, m_used, item.path.size()};
    std::copy(item.path.begin(), item.path.end(), m_paths.begin() + static_cast<std::ptrdiff_t>(m_used));
    m_used += item.path.size();
}
