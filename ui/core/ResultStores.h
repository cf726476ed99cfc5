#pragma once

#include "engine/ports/ResultsSink.h"
#include "engine/ports/StateParticipants.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Pairs found or restored, kept until the results view takes over this role. Worker threads and the
// state jobs add; the interface thread counts. The lock is taken after the engine's table lock.
class CPairStore final : public IResultsSink, public IStateResults {
public:
    void AddFileInfo(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view,
                     uint32_t, uint32_t, uint32_t) override {}
    void ClearResults() override;

    HResult SaveState(CStateSaver& saver) override;
    // Found by the comparer or restored by the state loader.
    HResult AddPair(const PairRecord& pair) override;

    int32_t Count() const;
    std::vector<PairRecord> Pairs() const;

private:
    mutable std::mutex m_lock;
    std::vector<PairRecord> m_pairs;
};
