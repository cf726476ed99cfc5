#include "bench/kes-scan/PairCollector.h"

#include <algorithm>
#include <tuple>

void CPairCollector::AddPair(std::u16string_view path, int32_t, std::u16string_view partner, int32_t,
                             float tags, float content, float precise) {
    std::lock_guard hold(m_mutex);
    m_pairs.push_back({std::u16string(path), std::u16string(partner), tags, content, precise});
}

void CPairCollector::ClearResults() {
    std::lock_guard hold(m_mutex);
    m_pairs.clear();
}

std::vector<CPairCollector::Pair> CPairCollector::TakeSorted() {
    std::vector<Pair> pairs;
    {
        std::lock_guard hold(m_mutex);
        pairs.swap(m_pairs);
    }
    // Which file of a pair was compared last depends on the threads; the smaller path goes first.
    for (Pair& pair : pairs) {
        if (pair.partner < pair.path) {
            pair.path.swap(pair.partner);
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.path, a.partner) < std::tie(b.path, b.partner);
    });
    return pairs;
}
