#pragma once

#include "engine/ports/WorkItem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The worker pool's FIFO of packets: an item with key 1, or key 0 (no item) telling one worker to end.
// Packets leave in the order they were posted. An item taken by a worker counts as held by it until the
// worker says it is done, so a look at the unfinished work sees every item either queued or held, never
// neither. Any thread.
class CWorkQueue {
public:
    struct Packet {
        uint32_t key = 0;
        std::unique_ptr<WorkItem> item;
    };

    void Post(uint32_t key, std::unique_ptr<WorkItem> item);
    // Blocks until a packet is there. Its item counts as held by `holder` until Done(holder); the item
    // must live that long.
    Packet Wait(const void* holder);
    // The next packet without waiting; false when the queue is empty. Its item is not held.
    bool TryTake(Packet& packet);
    // The item that `holder` took is finished or dropped.
    void Done(const void* holder);
    // Every queued item, then every held one, under the queue's lock: nothing is taken or posted
    // meanwhile. `visit` must not call back into the queue.
    template <class Visit> void VisitUnfinished(Visit&& visit) const {
        std::lock_guard hold(m_mutex);
        for (const Packet& packet : m_packets) {
            if (packet.item) {
                visit(*packet.item);
            }
        }
        for (const Held& held : m_held) {
            visit(*held.item);
        }
    }

private:
    struct Held {
        const void* holder = nullptr;
        const WorkItem* item = nullptr;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
    // One entry per worker at most; the vector keeps its room, so taking an item allocates nothing.
    std::vector<Held> m_held;
};
