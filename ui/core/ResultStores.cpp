#include "ui/core/ResultStores.h"

#include "engine/state/StateJob.h"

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
