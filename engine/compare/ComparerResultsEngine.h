#pragma once

#include "engine/ports/ResultsEngine.h"

class CComparer;

// The results actions' requests, carried out by the comparer of the running engine.
class CComparerResultsEngine final : public IResultsEngine {
public:
    explicit CComparerResultsEngine(CComparer& comparer) : m_comparer(comparer) {}

    HResult AddIgnore(std::u16string_view path1, std::u16string_view path2) override;
    HResult UnmarkFile(std::u16string_view path) override;
    std::vector<ScannedName> ScannedNames(const std::vector<DiskFileId>& files) override;

private:
    CComparer& m_comparer;
};
