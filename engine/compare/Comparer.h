#pragma once

#include "engine/compare/ComparerContext.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/FileRecord.h"
#include "engine/fingerprint/PreciseFingerprint.h"
#include "engine/fingerprint/PreciseScore.h"
#include "engine/ports/CompareMethods.h"
#include "engine/ports/EngineCounters.h"
#include "platform/ResultCodes.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

inline constexpr HResult E_KES_NOTFOUND = static_cast<HResult>(0x80040001u);
inline constexpr HResult E_KES_ALREADY = static_cast<HResult>(0x80040002u);

struct ComparerSettings {
    int32_t methods = 15;
    float tags = 0.75f;
    float content = 0.75f;
    float precise = 0.30f;
    float duration = 0.70f;
};

// Receives the files already compared when the working state is saved (the state saver).
class ICompareCacheSink {
public:
    virtual ~ICompareCacheSink() = default;
    // Called under the engine's shared table lock; a failure ends the walk.
    virtual HResult AddCompareCache(std::u16string_view path, int32_t group) = 0;
};

// The comparison engine: the file table, the ignore and skip sets, the cache file and the settings, shared
// by every worker thread. One per engine; the scan counters it changes belong to the engine.
//
// Locks: the table lock (reader/writer) guards the file table and both sets; the stamp lock, the
// cache-file lock and the sinks' own locks are taken inside it, never around it.
class CComparer {
public:
    explicit CComparer(CEngineCounters& counters);
    CComparer(const CComparer&) = delete;
    CComparer& operator=(const CComparer&) = delete;

    // Fills the 4096-point Hann window. Once, at start-up, before any worker runs.
    HResult Init();

    // Settings: read from the store at start and after the options change; plain reads by the workers.
    void LoadSettings();
    void SetSettings(const ComparerSettings& settings);
    ComparerSettings GetSettings();

    // The compare-file job (work item kind 1).
    HResult ProcessFile(ComparerContext& context, std::u16string_view path, int32_t group);
    // Makes sure the record of `path` holds what `methods` need, decoding only what is missing; with
    // `stamp` the record is stamped into the current scan. 0 done, 1 nothing could be gathered,
    // 0x8004000A stopped, 0x80040002 already stamped, 0x80004005 refused or failed, 0x8007000E.
    HResult PrepareFile(ComparerContext& context, std::u16string_view path, int32_t group, int32_t methods,
                        bool stamp);
    // Compares the stamped record of `path` with every record stamped before it.
    HResult CompareFile(ComparerContext& context, std::u16string_view path);
    HResult MarkFile(std::u16string_view path, int32_t group);
    HResult UnmarkFile(std::u16string_view path);
    // The paths stamped in this scan that led to one of `files` (sorted, no repeats) when they were
    // stamped; one walk of the table.
    std::vector<ScannedName> ScannedNames(const std::vector<DiskFileId>& files);
    // Hands every file stamped in this scan, up to the stamp `stampedUpTo`, to `saver`.
    HResult SaveState(ICompareCacheSink& saver, int32_t stampedUpTo = std::numeric_limits<int32_t>::max());
    // Starts a compare scan: clears the results, the counters and every stamp. E_FAIL without an owner.
    HResult Reset(const EngineOwner* owner);

    static float CompareStrings(std::u16string_view a, std::u16string_view b);
    static float StringMatchScore(const char16_t* x, size_t nx, const char16_t* y, size_t ny);
    static void TrimTag(const char16_t* text, const char16_t* end, std::u16string& out);

    // Fingerprints, as thin calls into the signal-processing code.
    static HResult LoadSound(ComparerContext& context);
    static HResult CalculateFFTDeflection(ComparerContext& context, CAlignedVector& spectrum,
                                          CAlignedVector& deflection);
    static HResult CalculateSkeleton(ComparerContext& context, CAlignedVector& skeleton);
    HResult AnalyseSound(ComparerContext& context, kes::PreciseBands& bands);
    static HResult Precalculate(const kes::PreciseBands& bands, kes::PreparedFingerprint& prepared);
    static float CalculatePrecise(const kes::PreparedFingerprint& x, const kes::PreparedFingerprint& y,
                                  kes::PreciseWorkspace& workspace);

    // "cache.dat": loaded once at start (held exclusively until exit), appended per stored record.
    HResult LoadCache();
    HResult WriteData(const FileRecord& record, uint32_t flags);
    HResult ClearCache();
    // The bytes of one cache record holding the sections of `flags` (with kCacheChangeTime, a tag section
    // carries the change time); E_FAIL for no section, E_INVALIDARG for lengths the format cannot hold.
    static HResult BuildCacheRecord(const FileRecord& record, uint32_t flags, std::vector<uint8_t>& out);

    // "ignores.list" and "skips.list".
    HResult LoadIgnores();
    HResult SaveIgnores();
    HResult AddIgnore(std::u16string_view path1, std::u16string_view path2);
    bool IsIgnored(std::u16string_view path1, std::u16string_view path2);
    HResult LoadSkips();
    HResult AddSkip(const char16_t* path);
    bool IsSkipped(std::u16string_view path);
    // Appends `path` to "skips.list" (when the file can be opened) and adds it to the skip set; the crash
    // path of a worker calls this for the file it was decoding.
    HResult AppendSkip(const char16_t* path);

    // Peer searches (work item kinds 3 and 2).
    HResult NetInfo(ComparerContext& context, std::u16string_view path);
    HResult NetFind(ComparerContext& context, int32_t userId, int32_t requestId,
                    const std::vector<uint8_t>& fingerprint);
    // The middle 300 values of each band, band 0 first; empty when the bands are shorter.
    static void BuildSearchFingerprint(const kes::PreciseBands& bands, std::vector<uint8_t>& out);

    // The last stamp given in this scan.
    int32_t GetSequenceCounter() const;

    // Reads of one record for tests and views: a copy of what `visit` needs, under the shared lock.
    template <class Visit> bool VisitRecord(std::u16string_view path, Visit&& visit);
    size_t GetRecordCount();

    // Where failed writes of the cache, the ignore list and the skip list are told (null: nowhere). Before
    // any worker runs.
    void ReportSavesTo(CSaveProblems* saves) { m_state.saves = saves; }
    // The table lock, for the crash path of a worker that held it shared.
    CTableLock& TableLock() { return m_state.tableLock; }

private:
    struct PreparePlan;
    struct Gathered;

    // PrepareFile's steps: what the file table already holds (stamping a file that needs nothing more),
    // the file's tags and sound through the decoders, its fingerprints, and the record stored and stamped.
    HResult CheckRecord(ComparerContext& context, std::u16string_view path, int32_t group, bool stamp,
                        PreparePlan& plan);
    HResult DecodeFile(ComparerContext& context, std::u16string_view path, PreparePlan& plan, Gathered& data,
                       bool& haveSound);
    static void ReadTags(ComparerContext& context, std::u16string_view path, PreparePlan& plan,
                         Gathered& data);
    HResult FingerprintSound(ComparerContext& context, uint32_t needed, bool haveSound, Gathered& data);
    static void StoreGathered(FileRecord& record, Gathered& data, uint32_t needed);
    HResult StoreFile(ComparerContext& context, std::u16string_view path, int32_t group, bool stamp,
                      const PreparePlan& plan, Gathered& data);
    // CompareFile; `stoppable` false for a file this job has just stamped, which is compared whatever
    // the stop state: a stamp is only ever given to a file that then gets compared.
    HResult CompareStamped(ComparerContext& context, std::u16string_view path, bool stoppable);

    kes::comparer::State m_state;
    CEngineCounters& m_counters;
};

template <class Visit> bool CComparer::VisitRecord(std::u16string_view path, Visit&& visit) {
    CTableLock::SharedGuard hold(m_state.tableLock);
    const FileRecord* record = m_state.table.FindPath(path);
    if (record != nullptr) {
        visit(*record);
    }
    return record != nullptr;
}
