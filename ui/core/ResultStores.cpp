/*
 * Keeps found or restored pairs in a vector behind one mutex. Each method holds the lock for its
 * whole body, so saving, adding, counting and copying never interleave.
 */
#include "ui/core/ResultStores.h"

#include "engine/state/StateJob.h"

void CPairStore::ClearResults() {
    std::lock_guard hold(m_lock);
    m_pairs.clear();
}

HResult CPairStore::SaveState(CStateSaver& saver) {
    std::lock_guard hold(m_lock);
    for (const PairRecord& pair : m_pairs) {
        // The first pair the saver does not accept stops the walk, and later pairs are not
        // offered.
        if (saver.AddComparePair(pair) != S_OK) {
            break;
        }
    }
    return S_OK;
}

HResult CPairStore::AddPair(const PairRecord& pair) {
    std::lock_guard hold(m_lock);
    m_pairs.push_back(pair);
    return S_OK;
}

int32_t CPairStore::Count() const {
    std::lock_guard hold(m_lock);
    return static_cast<int32_t>(m_pairs.size());
}

std::vector<PairRecord> CPairStore::Pairs() const {
    std::lock_guard hold(m_lock);
    // Returns a copy taken under the lock, so the caller can walk it while workers keep adding.
    return m_pairs;
}
