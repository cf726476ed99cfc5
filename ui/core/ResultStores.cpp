#include "ui/core/ResultStores.h"

#include "engine/state/StateJob.h"

void CPairStore::ClearResults() {
    std::lock_guard hold(m_lock);
    m_pairs.clear();
}

HResult CPairStore::SaveState(CStateSaver& saver) {
    std::lock_guard hold(m_lock);
    for (const PairRecord& pair : m_pairs) {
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
    return m_pairs;
}

HResult CAnalysisStore::AddResult(const AnalysisResult& record) {
    const StateAnalysisData data = ToStateRecord(record);
    std::lock_guard hold(m_lock);
    m_results.push_back(data);
    return S_OK;
}

HResult CAnalysisStore::SaveState(CStateSaver& saver) {
    std::lock_guard hold(m_lock);
    for (const StateAnalysisData& result : m_results) {
        if (Failed(saver.AddAnalyzeData(result))) {
            break;
        }
    }
    return S_OK;
}

HResult CAnalysisStore::AddResult(const StateAnalysisData& result) {
    std::lock_guard hold(m_lock);
    m_results.push_back(result);
    return S_OK;
}

void CAnalysisStore::Clear() {
    std::lock_guard hold(m_lock);
    m_results.clear();
}

int32_t CAnalysisStore::Count() const {
    std::lock_guard hold(m_lock);
    return static_cast<int32_t>(m_results.size());
}
