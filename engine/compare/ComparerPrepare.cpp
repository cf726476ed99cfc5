#include "app/Logger.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/compare/TextLikeness.h"
#include "engine/fingerprint/ContentFingerprint.h"
#include "engine/fingerprint/SampleSource.h"
#include "engine/ports/ResultsSink.h"
#include "engine/ports/StatusNotifier.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "plugins/Decoders.h"

#include <optional>

using namespace kes::comparer;

namespace {

// The thread's decoder set as the fingerprints' sample source.
class DecoderSource final : public ISampleSource {
public:
    explicit DecoderSource(CDecoders& decoders) : m_decoders(decoders) {}
    HResult ReadResampled(const float** samples, int32_t* count) override {
        uint32_t n = 0;
        const HResult hr = m_decoders.ReadResampled(*samples, n);
        *count = static_cast<int32_t>(n);
        return hr;
    }

private:
    CDecoders& m_decoders;
};

// What the disk shows of `path` now: the size and times the cached record is held to.
bool ReadAttributes(std::u16string_view path, FileStamp& attributes) {
    const std::optional<FileStamp> look = kes::LookAt(kes::Utf16ToUtf8(path));
    if (look) {
        attributes = *look;
    }
    return look.has_value();
}

} // namespace

// What one preparation gathered, moved into the record under the exclusive lock.
struct CComparer::Gathered {
    std::u16string title, lowerTitle, artist, lowerArtist, album, lowerAlbum;
    uint32_t duration = 0;
    uint32_t bitRate = 0;
    uint32_t size = 0;
    uint64_t writeTime = 0;
    uint64_t changeTime = 0;
    kes::PreciseBands bands;
    CAlignedVector skeleton, deflection, spectrum;
};

void CComparer::StoreGathered(FileRecord& record, Gathered& data, uint32_t needed) {
    if ((needed & kCachedTagInfo) != 0) {
        record.title.swap(data.title);
        record.lowerTitle.swap(data.lowerTitle);
        record.artist.swap(data.artist);
        record.lowerArtist.swap(data.lowerArtist);
        record.album.swap(data.album);
        record.lowerAlbum.swap(data.lowerAlbum);
        record.duration = data.duration;
        record.bitRate = data.bitRate;
        record.size = data.size;
        record.writeTime = data.writeTime;
        record.changeTime = data.changeTime;
        record.cached |= kCachedTagInfo;
    }
    if ((needed & kCachedPrecise) != 0) {
        for (int b = 0; b < kes::kBandCount; ++b) {
            record.bands[b].swap(data.bands[b]);
        }
        record.prepared.Clear();
        record.cached |= kCachedPrecise;
    }
    if ((needed & kCachedContent) != 0) {
        record.skeleton.swap(data.skeleton);
        record.deflection.swap(data.deflection);
        record.spectrum.swap(data.spectrum);
        record.moments.Clear();
        record.cached |= kCachedContent;
    }
}

HResult CComparer::LoadSound(ComparerContext& context) {
    DecoderSource source(context.decoders);
    return kes::LoadSound(source, context.samples);
}

HResult CComparer::ProcessFile(ComparerContext& context, std::u16string_view path, int32_t group) {
    State& state = m_state;
    const int32_t methods = state.methods.load(std::memory_order_relaxed);
    HResult hr = E_INVALIDARG;
    if (methods != 0) {
        hr = PrepareFile(context, path, group, methods, true);
        if (Succeeded(hr)) {
            // Stamped: later files may already have been compared with this one, so a stop no longer
            // cuts it short. Given up here, it would be compared again after a restore and every such
            // pair reported twice.
            hr = CompareStamped(context, path, false);
        }
    }
    if (context.IsStopping()) {
        return hr;
    }
    m_counters.FileEnded(hr);
    RequestStatusRefresh(context.owner.status);
    return hr;
}

// What the file table holds of the file and what is left to gather.
struct CComparer::PreparePlan {
    uint32_t needed = 0;
    bool changed = false;
    bool hadTagInfo = false;
    bool attributesRead = false;
    FileStamp attributes;
    // A link and its target are one file: the pair loop never compares them with each other.
    FileIdentity identity;
};

HResult CComparer::PrepareFile(ComparerContext& context, std::u16string_view path, int32_t group,
                               int32_t methods, bool stamp) {
    if (path.empty() || path.size() > kMaxPathUnits) {
        return E_FAIL;
    }
    PreparePlan plan;
    plan.needed = static_cast<uint32_t>(methods) & 15u;
    if (stamp) {
        plan.identity = ReadFileIdentity(path);
    }
    const HResult checked = CheckRecord(context, path, group, stamp, plan);
    if (checked != S_OK || (plan.needed == 0 && !plan.changed)) {
        return checked;
    }
    // A file decoded for its fingerprints keeps its size and write time too (they come with the tags), so
    // a later scan can tell that its audio was replaced, whatever methods that scan runs.
    if ((plan.needed & (kCachedContent | kCachedPrecise)) != 0 && !plan.hadTagInfo) {
        plan.needed |= kCachedTagInfo;
    }
    Gathered data;
    bool haveSound = false;
    if (Failed(DecodeFile(context, path, plan, data, haveSound)) ||
        Failed(FingerprintSound(context, plan.needed, haveSound, data))) {
        return E_FAIL;
    }
    if (plan.needed == 0) {
        return S_FALSE;
    }
    return StoreFile(context, path, group, stamp, plan, data);
}

HResult CComparer::CheckRecord(ComparerContext& context, std::u16string_view path, int32_t group, bool stamp,
                               PreparePlan& plan) {
    State& state = m_state;
    CTableLock::SharedGuard hold(state.tableLock);
    if (stamp && context.IsStopping()) {
        return E_KES_STOPPED;
    }
    if (state.skips.find(path) != state.skips.end()) {
        return E_FAIL;
    }
    FileRecord* record = state.table.FindPath(path);
    if (record == nullptr) {
        return S_OK;
    }
    plan.hadTagInfo = (record->cached & kCachedTagInfo) != 0;
    // Size, write time and change time live with the tags; whatever methods run now, a file that changed
    // is prepared anew for everything its record holds, or its old fingerprints would stand for audio it no
    // longer has. Size and write time alone do not tell: a copy can carry them over to another recording.
    // A record stored without the change time (earlier builds) cannot tell either, so it counts as changed
    // once and then holds the change time.
    if (record->checked.exchange(1) == 0) {
        if (plan.hadTagInfo && ReadAttributes(path, plan.attributes)) {
            plan.attributesRead = true;
            if (plan.attributes.size > kMaxFileSize) {
                LogFailure("CComparer::PrepareFile", 328, E_FAIL);
                return E_FAIL;
            }
            plan.changed = plan.attributes.size != record->size ||
                           plan.attributes.writeTime != record->writeTime ||
                           plan.attributes.changeTime != record->changeTime;
        } else if (!plan.hadTagInfo && (record->cached & (kCachedContent | kCachedPrecise)) != 0) {
            // Fingerprints stored without the size and time (earlier builds wrote them so): nothing tells
            // whether they still stand for the file's audio, so they are made anew once.
            plan.changed = true;
        }
    }
    plan.needed &= ~record->cached;
    if (plan.changed) {
        plan.needed |= record->cached & 15u;
    }
    if (stamp && plan.needed == 0 && !plan.changed) {
        std::lock_guard stampHold(state.stampLock);
        if (record->sequence.load(std::memory_order_relaxed) > 0) {
            return E_KES_ALREADY;
        }
        record->Stamp(group, state.sequenceCounter.fetch_add(1, std::memory_order_relaxed) + 1,
                      plan.identity);
    }
    return S_OK;
}

HResult CComparer::DecodeFile(ComparerContext& context, std::u16string_view path, PreparePlan& plan,
                              Gathered& data, bool& haveSound) {
    const std::u16string terminated(path);
    if (Failed(context.decoders.Open(terminated.c_str()))) {
        return E_FAIL;
    }
    if ((plan.needed & kCachedTagInfo) != 0 || plan.changed) {
        if (!plan.attributesRead && ReadAttributes(path, plan.attributes)) {
            plan.attributesRead = true;
            if (plan.attributes.size > kMaxFileSize) {
                LogFailure("CComparer::PrepareFile", 375, E_FAIL);
                context.decoders.Close();
                return E_FAIL;
            }
        }
        ReadTags(context, path, plan, data);
    }
    haveSound = false;
    if ((plan.needed & (kCachedContent | kCachedPrecise)) != 0) {
        const HResult hr = LoadSound(context);
        if (hr == E_FAIL) {
            // Too short or silent: the file has no fingerprints, which is stored like any other finding
            // so it is not decoded again, and it still takes part in the tag comparison.
            haveSound = false;
        } else if (Failed(hr)) {
            context.decoders.Close();
            return E_FAIL;
        } else {
            haveSound = true;
        }
    }
    context.decoders.Close();
    return S_OK;
}

void CComparer::ReadTags(ComparerContext& context, std::u16string_view path, PreparePlan& plan,
                         Gathered& data) {
    data.size = static_cast<uint32_t>(plan.attributes.size);
    data.writeTime = plan.attributes.writeTime;
    data.changeTime = plan.attributes.changeTime;
    StreamInfo info{};
    if (Failed(context.decoders.GetInfo(&info))) {
        return;
    }
    constexpr size_t kUnits = sizeof info.title / sizeof info.title[0];
    kes::TrimTag(info.title, info.title + kUnits, data.title);
    kes::TrimTag(info.artist, info.artist + kUnits, data.artist);
    kes::TrimTag(info.album, info.album + kUnits, data.album);
    data.lowerTitle = kes::LowerCase(data.title);
    data.lowerArtist = kes::LowerCase(data.artist);
    data.lowerAlbum = kes::LowerCase(data.album);
    data.duration = static_cast<uint32_t>(info.duration);
    data.bitRate = static_cast<uint32_t>(info.bitrate);
    if (context.owner.results != nullptr) {
        context.owner.results->AddFileInfo(path, data.title, data.artist, data.album, data.duration,
                                           data.bitRate, data.size);
    }
    if (plan.changed) {
        plan.needed |= kCachedTagInfo;
    }
}

HResult CComparer::FingerprintSound(ComparerContext& context, uint32_t needed, bool haveSound,
                                    Gathered& data) {
    if (!haveSound) {
        return S_OK;
    }
    if ((needed & kCachedPrecise) != 0 && Failed(AnalyseSound(context, data.bands))) {
        return E_FAIL;
    }
    // Exact capacities: a table of many files keeps these for the whole run.
    if ((needed & kCachedContent) != 0 &&
        (!data.spectrum.reserve(kes::kContentSpectrumSize) ||
         !data.deflection.reserve(kes::kDeflectionSize) || !data.skeleton.reserve(kes::kSkeletonSize) ||
         Failed(CalculateFFTDeflection(context, data.spectrum, data.deflection)) ||
         Failed(CalculateSkeleton(context, data.skeleton)))) {
        return E_FAIL;
    }
    return S_OK;
}

HResult CComparer::StoreFile(ComparerContext& context, std::u16string_view path, int32_t group, bool stamp,
                             const PreparePlan& plan, Gathered& data) {
    const uint32_t needed = plan.needed;
    State& state = m_state;
    auto exclusive = state.tableLock.LockExclusive();
    if (stamp && context.IsStopping()) {
        return E_KES_STOPPED;
    }
    FileRecord* record = state.table.FindPath(path);
    if (record == nullptr) {
        record = state.table.Add(FileRecord(path, 1));
        if (record == nullptr) {
            LogFailure("CComparer::PrepareFile", 436, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
    }
    if (stamp) {
        if (record->sequence.load(std::memory_order_relaxed) > 0) {
            return E_KES_ALREADY;
        }
        record->Stamp(group, state.sequenceCounter.fetch_add(1, std::memory_order_relaxed) + 1,
                      plan.identity);
    }
    StoreGathered(*record, data, needed);
    m_counters.SetCacheSize(static_cast<int32_t>(state.table.Count()));
    exclusive.Release();

    // Stamped now, so the file goes on to its comparison even when the stop came meanwhile.
    CTableLock::SharedGuard hold(state.tableLock);
    if (const FileRecord* stored = state.table.FindPath(path)) {
        // A failed append is logged by WriteData; the file itself is prepared.
        WriteData(*stored, (needed & kCachedTagInfo) != 0 ? needed | kCacheChangeTime : needed);
    }
    return S_OK;
}
