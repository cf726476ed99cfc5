#pragma once

#include "engine/ports/WorkItem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// The worker pool's FIFO of packets: an item with key 1, or key 0 (no item) telling one worker to end.
// Packets leave in the order they were posted. Any thread.
class CWorkQueue {
public:
    struct Packet {
        uint32_t key = 0;
        std::unique_ptr<WorkItem> item;
    };

    void Post(uint32_t key, std::unique_ptr<WorkItem> item);
    // Blocks until a packet is there.
    Packet Wait();
    // The next packet without waiting; false when the queue is empty.
    bool TryTake(Packet& packet);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
};
