#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// What a load of the working state ("state.dat") could not read, so that the user hears of it once after
// the start instead of finding fewer rows without a word.
struct StateDamage {
    // Nothing of the file could be read: it is no state file, or longer than one can be.
    bool unreadable = false;
    // Records dropped as damaged: an empty path, an analysis block of another size, a pair's scan without
    // its pair.
    uint64_t records = 0;
    // Bytes passed over as no record, and those cut off at the end with a record cut short.
    uint64_t bytes = 0;
    // Where the damaged file is kept. `inPlace`: no copy could be made, so it stays as "state.dat" (this
    // path) until the next save keeps it aside.
    std::u16string copy;
    bool inPlace = false;
};

// The damage found by the last load, from the loader's thread to the interface. Any thread.
class CStateDamageReport {
public:
    void Tell(StateDamage damage) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_damage = std::move(damage);
    }
    // The damage not taken yet: each load's is taken once.
    std::optional<StateDamage> Take() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_damage, std::nullopt);
    }

private:
    std::mutex m_lock;
    std::optional<StateDamage> m_damage;
};
