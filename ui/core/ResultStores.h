#pragma once

#include "engine/ports/AnalysisSink.h"
#include "engine/ports/StateParticipants.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Analysis results found or restored, kept until the analysis view takes over this role.
class CAnalysisStore final : public IAnalysisSink, public IStateAnalysis {
public:
    HResult AddResult(const AnalysisResult& record) override;
    HResult SaveState(CStateSaver& saver) override;
    HResult AddResult(const StateAnalysisData& result) override;

    void Clear();
    int32_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<StateAnalysisData> m_results;
};
