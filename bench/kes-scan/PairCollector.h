#pragma once

#include "engine/ports/ResultsSink.h"

#include <mutex>
#include <string>
#include <vector>

// Keeps every reported pair for printing after the scan. Worker threads add, the main thread reads once
// the pool is idle.
class CPairCollector final : public IResultsSink {
public:
    struct Pair {
        std::u16string path;
        std::u16string partner;
        float tags, content, precise;
    };

    HResult AddPair(const PairRecord& pair) override;
    void AddFileInfo(std::u16string_view, std::u16string_view, std::u16string_view, std::u16string_view,
                     uint32_t, uint32_t, uint32_t) override {}
    void ClearResults() override;

    // The pairs ordered by their paths, so a run prints the same lines whatever the threads did.
    std::vector<Pair> TakeSorted();

private:
    std::mutex m_mutex;
    std::vector<Pair> m_pairs;
};
