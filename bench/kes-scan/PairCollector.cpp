#include "bench/kes-scan/PairCollector.h"

#include <algorithm>
#include <tuple>

HResult CPairCollector::AddPair(const PairRecord& pair) {
    std::lock_guard hold(m_mutex);
    m_pairs.push_back({pair.path1, pair.path2, pair.tags, pair.content, pair.precise});
    return S_OK;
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
