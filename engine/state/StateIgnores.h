#pragma once

#include "engine/ports/StateParticipants.h"

class CComparer;
class CAnalysisIgnores;

// The comparer's ignore-pair set and the analysis ignore set as the state loader sees them.
class CStateIgnores : public IStateIgnores {
public:
    CStateIgnores(CComparer& comparer, CAnalysisIgnores& analysis)
        : m_comparer(comparer), m_analysis(analysis) {}

    bool IsIgnoredPair(std::u16string_view path1, std::u16string_view path2) override;
    bool IsIgnoredAnalysis(std::u16string_view path) override;

private:
    CComparer& m_comparer;
    CAnalysisIgnores& m_analysis;
};
