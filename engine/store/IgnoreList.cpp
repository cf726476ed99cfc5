/*
 * Keeps the comparer's unordered path pairs whose differences are ignored, in memory and in the
 * ignores.list working file. Loading widens the file's bytes to UTF-16 and hands each quoted pair
 * to AddIgnorePair under the exclusive table lock. Saving snapshots the pairs under the shared
 * lock and replaces the file as a whole. Adding and lookup both check a pair in both orders, so
 * (a, b) and (b, a) are one entry.
 */
#include "app/Logger.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/store/ListFormats.h"
#include "platform/Files.h"

#include <new>

using namespace kes::comparer;

// The caller holds the exclusive table lock. Each path also goes into ignoredPaths, and an
// allocation failure in either step comes back as E_OUTOFMEMORY instead of an exception.
HResult kes::comparer::AddIgnorePair(State& state, std::u16string_view path1, std::u16string_view path2) {
    try {
        state.ignoredPaths.emplace(path1);
        state.ignoredPaths.emplace(path2);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (state.ignores.Add(IgnorePair{std::u16string(path1), std::u16string(path2)}) == nullptr) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HResult CComparer::LoadIgnores() {
    const std::string path = WorkingFilePath(u"ignores.list");
    std::string bytes;
    if (path.empty()) {
        return E_FAIL;
    }
    if (const int error = kes::ReadWholeFile(path, bytes, kes::kMaxListFileBytes); error != 0) {
        if (kes::IsRefusedRead(error)) {
            LogUnsignedFailure("CComparer::LoadIgnores", 1, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    const std::u16string text = kes::UnitsFromBytes(bytes);
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    HResult hr = S_OK;
    // Parsing runs to the end of the text, but after the first failed add hr stays E_OUTOFMEMORY
    // and later pairs are passed over.
    kes::ParseIgnoreList(text, [&](std::u16string_view path1, std::u16string_view path2) {
        if (Succeeded(hr) && Failed(AddIgnorePair(state, path1, path2))) {
            hr = E_OUTOFMEMORY;
        }
    });
    return hr;
}

HResult CComparer::SaveIgnores() {
    const std::string path = WorkingFilePath(u"ignores.list");
    if (path.empty()) {
        return E_FAIL;
    }
    // Starting with U+FEFF makes the file begin with bytes FF FE, since units are written low byte
    // first.
    std::u16string text(1, u'\xFEFF');
    {
        State& state = m_state;
        // The shared lock covers only building text; it is released before the file is written.
        CTableLock::SharedGuard hold(state.tableLock);
        for (const IgnorePair* pair = state.ignores.Next(nullptr); pair != nullptr;
             pair = state.ignores.Next(pair)) {
            kes::AppendIgnoreLine(text, pair->path1, pair->path2);
        }
    }
    // Replaced as a whole: a failed save keeps the previous list.
    const int error = kes::ReplaceFileAtomically(path, kes::BytesFromUnits(text));
    ReportSave(m_state, SavedFile::Ignores, error);
    if (error != 0) {
        LogFailure("CComparer::SaveIgnores", 1240, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

HResult CComparer::AddIgnore(std::u16string_view path1, std::u16string_view path2) {
    if (path1.empty() || path2.empty()) {
        LogFailure("CComparer::AddIgnore", 1255, E_FAIL);
        return E_FAIL;
    }
    // The list quotes each path, so a path holding a quote could not be read back.
    if (path1.find(u'"') != std::u16string_view::npos || path2.find(u'"') != std::u16string_view::npos) {
        LogFailure("CComparer::AddIgnore", 1256, E_FAIL);
        return E_FAIL;
    }
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    // Checked in both orders under the exclusive lock, so adding (b, a) after (a, b) gives
    // E_KES_ALREADY and no second entry.
    if (state.ignores.FindPair(path1, path2) != nullptr || state.ignores.FindPair(path2, path1) != nullptr) {
        return E_KES_ALREADY;
    }
    if (Failed(AddIgnorePair(state, path1, path2))) {
        LogFailure("CComparer::AddIgnore", 1262, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool CComparer::IsIgnored(std::u16string_view path1, std::u16string_view path2) {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    return state.ignores.FindPair(path1, path2) != nullptr || state.ignores.FindPair(path2, path1) != nullptr;
}
