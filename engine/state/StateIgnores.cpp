/*
 * Forwards the state loader's ignore checks: path pairs go to the comparer, single paths to the
 * analysis ignore set.
 */
#include "engine/state/StateIgnores.h"

#include "engine/analysis/AnalysisIgnores.h"
#include "engine/compare/Comparer.h"

bool CStateIgnores::IsIgnoredPair(std::u16string_view path1, std::u16string_view path2) {
    return m_comparer.IsIgnored(path1, path2);
}

bool CStateIgnores::IsIgnoredAnalysis(std::u16string_view path) {
    return m_analysis.Contains(path);
}
