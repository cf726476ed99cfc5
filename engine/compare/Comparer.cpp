/*
 * Holds the comparer's shared state and the parts of its work that touch the whole file table.
 * Init fills the Hann window, and settings move through relaxed atomics. MarkFile and UnmarkFile
 * change one record's stamp under the exclusive table lock. ScannedNamesIn and SaveState walk
 * every record under the shared lock and pick out the stamped ones, and Reset clears every stamp.
 * The fingerprint and text calls pass straight through to the kes functions, adding only the
 * context's samples or the state's window.
 */
#include "engine/compare/Comparer.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/TextLikeness.h"
#include "engine/dsp/VectorOps.h"
#include "engine/fingerprint/ContentFingerprint.h"
#include "engine/ports/EngineCounters.h"
#include "engine/ports/ResultsSink.h"
#include "platform/Text.h"

#include <algorithm>

namespace kes::comparer {

// Returns an empty string when the working path cannot be resolved or comes back empty, so callers
// can test for empty instead of for a result code.
std::string WorkingFilePath(std::u16string_view fileName) {
    std::u16string path;
    if (Failed(CConfig::GetWorkingPath(fileName, path, CConfig::kLongPath)) || path.empty()) {
        return {};
    }
    return Utf16ToUtf8(path);
}

// A prepared fingerprint already published is returned as is. Bands shorter than kPreciseWindow
// give nullptr without touching hr, so a null result with hr unchanged means "too short", not a
// failure.
const PreparedFingerprint* GetPrepared(const FileRecord& record, HResult& hr) {
    if (const PreparedFingerprint* ready = record.prepared.Get()) {
        return ready;
    }
    if (record.BandLength() < kPreciseWindow) {
        return nullptr;
    }
    return record.prepared.Publish(record.bands, hr);
}

} // namespace kes::comparer

using namespace kes::comparer;

CComparer::CComparer(CEngineCounters& counters) : m_counters(counters) {}

HResult CComparer::Init() {
    State& state = m_state;
    // The buffer is set to 1.0 across all kHannSize values before WinHann runs on it; if either
    // step fails, Init returns E_UNEXPECTED.
    if (kes::dsp::Set(1.0f, state.hann.data(), kHannSize) != kes::dsp::kDspOk ||
        kes::dsp::WinHann(state.hann.data(), kHannSize) != kes::dsp::kDspOk) {
        LogFailure("CComparer::Init", 52, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    return S_OK;
}

void CComparer::LoadSettings() {
    ComparerSettings settings;
    // The store holds percentages: SensitivityTags 75 becomes 0.75f. The defaults here are the
    // same values as ComparerSettings' own defaults.
    settings.methods = CConfig::GetInt32("CompareMethods", 15);
    settings.tags = static_cast<float>(CConfig::GetInt32("SensitivityTags", 75)) * 0.01f;
    settings.content = static_cast<float>(CConfig::GetInt32("SensitivityContent", 75)) * 0.01f;
    settings.precise = static_cast<float>(CConfig::GetInt32("SensitivityPrecise", 30)) * 0.01f;
    settings.duration = static_cast<float>(CConfig::GetInt32("SensitivityDuration", 70)) * 0.01f;
    SetSettings(settings);
}

void CComparer::SetSettings(const ComparerSettings& settings) {
    State& state = m_state;
    // Each field is its own atomic, so a GetSettings running alongside may see some new values and
    // some old ones.
    state.methods.store(settings.methods, std::memory_order_relaxed);
    state.sensitivityTags.store(settings.tags, std::memory_order_relaxed);
    state.sensitivityContent.store(settings.content, std::memory_order_relaxed);
    state.sensitivityPrecise.store(settings.precise, std::memory_order_relaxed);
    state.sensitivityDuration.store(settings.duration, std::memory_order_relaxed);
}

ComparerSettings CComparer::GetSettings() {
    const State& state = m_state;
    ComparerSettings settings;
    settings.methods = state.methods.load(std::memory_order_relaxed);
    settings.tags = state.sensitivityTags.load(std::memory_order_relaxed);
    settings.content = state.sensitivityContent.load(std::memory_order_relaxed);
    settings.precise = state.sensitivityPrecise.load(std::memory_order_relaxed);
    settings.duration = state.sensitivityDuration.load(std::memory_order_relaxed);
    return settings;
}

HResult CComparer::MarkFile(std::u16string_view path, int32_t group) {
    State& state = m_state;
    // The identity is read from disk before the exclusive lock is taken, keeping file access
    // outside the lock.
    const FileIdentity identity = ReadFileIdentity(path);
    auto hold = state.tableLock.LockExclusive();
    FileRecord* record = state.table.FindPath(path);
    if (record == nullptr) {
        return E_KES_NOTFOUND;
    }
    // Only an unstamped record is stamped, so a repeated MarkFile returns S_OK and leaves the
    // counters alone. The stamp is the counter plus one: with the counter at 4, fetch_add returns
    // 4, the stamp is 5 and the counter is left at 5.
    if (record->sequence.load(std::memory_order_relaxed) == 0) {
        m_counters.AddDone();
        m_counters.AddQueued(1);
        record->Stamp(group, state.sequenceCounter.fetch_add(1, std::memory_order_relaxed) + 1, identity);
    }
    return S_OK;
}

HResult CComparer::UnmarkFile(std::u16string_view path) {
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    FileRecord* record = state.table.FindPath(path);
    if (record == nullptr) {
        return E_KES_NOTFOUND;
    }
    // Only the stamp is cleared; the group and identity written by Stamp stay in the record.
    record->sequence.store(0, std::memory_order_relaxed);
    return S_OK;
}

std::vector<ScannedName> CComparer::ScannedNames(const std::vector<DiskFileId>& files) {
    return ScannedNamesIn(m_state, files);
}

std::vector<ScannedName> kes::comparer::ScannedNamesIn(State& state, const std::vector<DiskFileId>& files) {
    std::vector<ScannedName> names;
    // An empty list returns before the table lock is taken.
    if (files.empty()) {
        return names;
    }
    CTableLock::SharedGuard hold(state.tableLock);
    for (const FileRecord* record = state.table.Next(nullptr); record != nullptr;
         record = state.table.Next(record)) {
        // The identity is written before the stamp: seen stamped, it is the one of this scan.
        if (record->sequence.load(std::memory_order_acquire) <= 0) {
            continue;
        }
        const DiskFileId file{record->device.load(std::memory_order_relaxed),
                              record->inode.load(std::memory_order_relaxed)};
        // binary_search needs `files` sorted; a record whose inode is 0 never matches.
        if (file.inode != 0 && std::binary_search(files.begin(), files.end(), file)) {
            names.push_back({file, record->path});
        }
    }
    return names;
}

HResult CComparer::SaveState(ICompareCacheSink& saver, int32_t stampedUpTo) {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    for (const FileRecord* record = state.table.Next(nullptr); record != nullptr;
         record = state.table.Next(record)) {
        // The default stampedUpTo takes every stamped record; with 10, stamps 1 to 10 are handed
        // over and 11 onward skipped. A failing AddCompareCache ends the walk, yet SaveState still
        // returns S_OK.
        const int32_t sequence = record->sequence.load(std::memory_order_relaxed);
        if (sequence > 0 && sequence <= stampedUpTo &&
            Failed(saver.AddCompareCache(record->path, record->group.load(std::memory_order_relaxed)))) {
            break;
        }
    }
    return S_OK;
}

HResult CComparer::Reset(const EngineOwner* owner) {
    // A null owner returns before the lock is taken, so nothing is cleared.
    if (owner == nullptr) {
        return E_FAIL;
    }
    State& state = m_state;
    auto hold = state.tableLock.LockExclusive();
    // The results are cleared while the exclusive lock is held, so no comparison holding the
    // shared lock runs at the same time.
    if (owner->results != nullptr) {
        owner->results->ClearResults();
    }
    m_counters.ResetScan();
    // sequenceCounter is not reset here, so stamps keep rising from one scan to the next.
    for (FileRecord* record = state.table.Next(nullptr); record != nullptr;
         record = state.table.Next(record)) {
        record->sequence.store(0, std::memory_order_relaxed);
        record->group.store(0, std::memory_order_relaxed);
        // Each scan looks at the files again: one changed since the last Start is prepared anew.
        record->checked.store(0, std::memory_order_relaxed);
    }
    return S_OK;
}

float CComparer::CompareStrings(std::u16string_view a, std::u16string_view b) {
    // b is passed as the first text and a as the second.
    return kes::StringMatchScore(b.data(), b.size(), a.data(), a.size());
}

float CComparer::StringMatchScore(const char16_t* x, size_t nx, const char16_t* y, size_t ny) {
    return kes::StringMatchScore(x, nx, y, ny);
}

void CComparer::TrimTag(const char16_t* text, const char16_t* end, std::u16string& out) {
    kes::TrimTag(text, end, out);
}

HResult CComparer::CalculateFFTDeflection(ComparerContext& context, CAlignedVector& spectrum,
                                          CAlignedVector& deflection) {
    return kes::CalculateFFTDeflection(context.samples, spectrum, deflection);
}

HResult CComparer::CalculateSkeleton(ComparerContext& context, CAlignedVector& skeleton) {
    return kes::CalculateSkeleton(context.samples, skeleton);
}

HResult CComparer::AnalyseSound(ComparerContext& context, kes::PreciseBands& bands) {
    return kes::AnalyseSound(context.samples, m_state.hann.data(), bands);
}

HResult CComparer::Precalculate(const kes::PreciseBands& bands, kes::PreparedFingerprint& prepared) {
    return kes::Precalculate(bands, prepared);
}

float CComparer::CalculatePrecise(const kes::PreparedFingerprint& x, const kes::PreparedFingerprint& y,
                                  kes::PreciseWorkspace& workspace) {
    return kes::CalculatePrecise(x, y, workspace);
}

int32_t CComparer::GetSequenceCounter() const {
    return m_state.sequenceCounter.load(std::memory_order_relaxed);
}

size_t CComparer::GetRecordCount() {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    return state.table.Count();
}
