#pragma once

#include "engine/ports/WorkItem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The compare and analysis items of a pool at one moment, copied out of its queue: their kinds and
// numbers in one array and their paths one after the other in one buffer, so the copy is quick and
// allocates nothing per item.
class CUnfinishedWork {
public:
    struct Item {
        WorkKind kind;
        std::u16string_view path;
        int32_t group;
        bool recurse;
    };

    size_t Count() const { return m_count; }
    Item operator[](size_t index) const {
        const Entry& entry = m_entries[index];
        return {entry.kind, std::u16string_view(m_paths).substr(entry.offset, entry.length), entry.group,
                entry.recurse};
    }

private:
    friend class CWorkQueue;
    struct Entry {
        WorkKind kind = WorkKind::CompareFile;
        int32_t group = 0;
        bool recurse = false;
        size_t offset = 0;
        size_t length = 0;
    };
    // Empties the copy and makes room for `items` items of `units` path units in all, the memory
    // touched now.
    void Prepare(size_t items, size_t units);
    void Add(const WorkItem& item);

    std::vector<Entry> m_entries;
    size_t m_count = 0;
    std::u16string m_paths;
    size_t m_used = 0;
};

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
    // Copies every compare and analysis item queued, then every one held, into `work` under the queue's
    // lock (nothing is taken or posted meanwhile), which is held for the copy alone: the room for it is
    // made before.
    void CopyUnfinished(CUnfinishedWork& work) const;

private:
    // The item leaves the queue (under the lock).
    void Forget(const WorkItem* item);

    struct Held {
        const void* holder = nullptr;
        const WorkItem* item = nullptr;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Packet> m_packets;
    // One entry per worker at most; the vector keeps its room, so taking an item allocates nothing.
    std::vector<Held> m_held;
    // The compare and analysis items queued or held, and the units of their paths: the size of a copy.
    size_t m_keptItems = 0;
    size_t m_keptUnits = 0;
};
