/*
 * Passes each results request (adding an ignored pair, unmarking a file, listing scanned names)
 * straight to the comparer it was built with and returns the comparer's result.
 */
#include "engine/compare/ComparerResultsEngine.h"

#include "engine/compare/Comparer.h"

HResult CComparerResultsEngine::AddIgnore(std::u16string_view path1, std::u16string_view path2) {
    return m_comparer.AddIgnore(path1, path2);
}

HResult CComparerResultsEngine::UnmarkFile(std::u16string_view path) {
    return m_comparer.UnmarkFile(path);
}

std::vector<ScannedName> CComparerResultsEngine::ScannedNames(const std::vector<DiskFileId>& files) {
    return m_comparer.ScannedNames(files);
}
