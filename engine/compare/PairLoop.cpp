#include "engine/compare/PairLoop.h"

#include "app/Logger.h"
#include "engine/compare/TextLikeness.h"
#include "engine/dsp/Correlation.h"
#include "engine/ports/ResultsSink.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

float Likeness(std::u16string_view a, std::u16string_view b) {
    return CComparer::CompareStrings(a, b);
}

float Clamp01(float value) {
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

constexpr int kLanes = kCorrelationLanes;
constexpr int64_t kSpectrumLength = 1025;

// A record's content vectors with their moments, or none when the record has no spectrum.
struct ContentSide {
    const float* data[ContentMoments::kVectors] = {};
    int64_t length[ContentMoments::kVectors] = {};
    CorrelationMoments moments[ContentMoments::kVectors];
};

bool HasContent(const FileRecord& record) {
    return record.spectrum.size() > kSpectrumLength - 1;
}

void ReadContent(const FileRecord& record, ContentSide& side) {
    side.data[ContentMoments::kSpectrum] = record.spectrum.data();
    side.length[ContentMoments::kSpectrum] = kSpectrumLength;
    side.data[ContentMoments::kSkeleton] = record.skeleton.data();
    side.length[ContentMoments::kSkeleton] = record.skeleton.size();
    side.data[ContentMoments::kDeflection] = record.deflection.data();
    side.length[ContentMoments::kDeflection] = record.deflection.size();
    ContentMoments::Values values;
    if (!record.moments.Get(values)) {
        for (int v = 0; v < ContentMoments::kVectors; ++v) {
            const CorrelationMoments moments = MomentsOf(side.data[v], side.length[v]);
            values.means[v] = moments.mean;
            values.squares[v] = moments.squares;
        }
        record.moments.Publish(values);
    }
    for (int v = 0; v < ContentMoments::kVectors; ++v) {
        side.moments[v] = CorrelationMoments{values.means[v], values.squares[v]};
    }
}

// The pairs of one compared file waiting for their scores, in table order; their content scores are
// summed together, lane by lane.
struct Batch {
    const FileRecord* records[kLanes] = {};
    bool content[kLanes] = {};
    float contentScore[kLanes] = {};
    int count = 0;
};

// Content scores of the batch's pairs that have one. A vector pairs up only when both sides hold it with
// one length; the others count 0.
void ScoreContent(const ContentSide& o, Batch& batch) {
    ContentSide u[kLanes];
    bool any = false;
    for (int k = 0; k < batch.count; ++k) {
        if (batch.content[k]) {
            ReadContent(*batch.records[k], u[k]);
            any = true;
        }
    }
    if (!any) {
        return;
    }
    float likeness[ContentMoments::kVectors][kLanes] = {};
    for (int v = 0; v < ContentMoments::kVectors; ++v) {
        const int64_t n = o.length[v];
        if (n == 0) {
            continue;
        }
        const float* lanes[kLanes];
        CorrelationMoments moments[kLanes];
        bool used[kLanes];
        bool anyUsed = false;
        for (int k = 0; k < kLanes; ++k) {
            used[k] = k < batch.count && batch.content[k] && u[k].length[v] == n;
            anyUsed = anyUsed || used[k];
            lanes[k] = used[k] ? u[k].data[v] : o.data[v];
            moments[k] = used[k] ? u[k].moments[v] : o.moments[v];
        }
        if (!anyUsed) {
            continue;
        }
        float correlations[kLanes];
        CorrelationLanes(o.data[v], o.moments[v], lanes, moments, n, correlations);
        for (int k = 0; k < kLanes; ++k) {
            likeness[v][k] = used[k] ? std::fabs(correlations[k]) : 0.0f;
        }
    }
    for (int k = 0; k < batch.count; ++k) {
        const float a = likeness[ContentMoments::kSpectrum][k];
        const float b = likeness[ContentMoments::kSkeleton][k];
        const float c = likeness[ContentMoments::kDeflection][k];
        // Within 0 .. 1 as every score, also when a fingerprint holds values no correlation can take.
        batch.contentScore[k] = Clamp01(std::sqrt(0.6f * a * a + 0.2f * b * b + 0.2f * c * c));
    }
}

// The file as this scan saw it: stamped records hold the identity of this scan, and size, write time and
// change time were compared with the disk (or read from it) when the scan prepared the file, so a file
// rewritten in place after that differs from its stamp in the change time at least.
FileStamp StampOf(const FileRecord& record) {
    return FileStamp{record.device.load(std::memory_order_relaxed),
                     record.inode.load(std::memory_order_relaxed), record.size, record.writeTime,
                     record.changeTime};
}

// Everything about the compared file that does not depend on its partner.
struct Compared {
    Compared(const FileRecord& compared, const ComparerSettings& used) : record(compared), settings(used) {}

    const FileRecord& record;
    const ComparerSettings& settings;
    int32_t group = 0;
    bool tags = false;
    bool content = false;
    bool precise = false;
    ContentSide contentSide;
    const kes::PreparedFingerprint* prepared = nullptr;
};

// Scores the batch's pairs and reports those that reach a sensitivity, in order. A failed precise
// preparation ends the comparison after the pairs before it.
HResult ScoreBatch(Compared& o, Batch& batch, kes::comparer::PairOutput& output) {
    using kes::comparer::GetPrepared;
    const ComparerSettings& settings = o.settings;
    const int32_t methods = settings.methods;
    if (o.content) {
        ScoreContent(o.contentSide, batch);
    }
    for (int k = 0; k < batch.count; ++k) {
        const FileRecord& u = *batch.records[k];
        float tags = -1.0f;
        float content = -1.0f;
        float precise = -1.0f;
        if (o.precise && u.BandLength() >= kes::kPreciseWindow) {
            HResult hr = S_OK;
            if (o.prepared == nullptr) {
                o.prepared = GetPrepared(o.record, hr);
                if (o.prepared == nullptr) {
                    LogFailure("CComparer::CompareFile", 564, Failed(hr) ? hr : E_UNEXPECTED);
                    return Failed(hr) ? hr : E_UNEXPECTED;
                }
            }
            const kes::PreparedFingerprint* preparedU = GetPrepared(u, hr);
            if (preparedU == nullptr) {
                LogFailure("CComparer::CompareFile", 565, Failed(hr) ? hr : E_UNEXPECTED);
                return Failed(hr) ? hr : E_UNEXPECTED;
            }
            precise = Clamp01(kes::CalculatePrecise(*o.prepared, *preparedU, output.workspace));
        }
        if (batch.content[k]) {
            content = batch.contentScore[k];
        }
        if (o.tags) {
            tags = Clamp01(kes::comparer::TagsScore(u, o.record));
        }
        const bool report = ((methods & kMethodTags) != 0 && tags >= settings.tags) ||
                            ((methods & kMethodContent) != 0 && content >= settings.content) ||
                            ((methods & kMethodPrecise) != 0 && precise >= settings.precise);
        if (report && output.results != nullptr) {
            PairRecord& pair = output.pair;
            pair.path1.assign(o.record.path);
            pair.group1 = o.group;
            pair.path2.assign(u.path);
            pair.group2 = o.group >= 1 ? u.group.load(std::memory_order_relaxed) : 0;
            pair.tags = tags;
            pair.content = content;
            pair.precise = precise;
            // What this scan compared and saw, so the results judge the pair by it later, whatever the
            // settings and the files are by then.
            pair.scan.methods = static_cast<uint32_t>(methods);
            pair.scan.content = settings.content;
            pair.scan.precise = settings.precise;
            pair.scan.file1 = StampOf(o.record);
            pair.scan.file2 = StampOf(u);
            output.results->AddPair(pair);
        }
    }
    batch.count = 0;
    return S_OK;
}

} // namespace

namespace kes::comparer {

namespace {

// The formula with U in the earlier file's place and O in the compared one's.
float TagsScoreAsGiven(const FileRecord& u, const FileRecord& o) {
    float title = Likeness(u.lowerTitle, o.lowerTitle);
    float artist = Likeness(u.lowerArtist, o.lowerArtist);
    const float crossedTitle = Likeness(u.lowerArtist, o.lowerTitle);
    const float crossedArtist = Likeness(u.lowerTitle, o.lowerArtist);
    if (crossedTitle >= title && crossedArtist >= artist) {
        title = crossedTitle;
        artist = crossedArtist;
    }
    const std::u16string_view oName = o.LowerName();
    const std::u16string_view uName = u.LowerName();
    if (o.title.empty()) {
        title = std::max(title, Likeness(oName, u.title));
    }
    if (u.title.empty()) {
        title = std::max(title, Likeness(o.title, uName));
    }
    if (o.artist.empty()) {
        artist = std::max(artist, Likeness(oName, u.artist));
    }
    if (u.artist.empty()) {
        artist = std::max(artist, Likeness(o.artist, uName));
    }
    const float name = Likeness(uName, oName);
    const float album = Likeness(u.lowerAlbum, o.lowerAlbum);
    float weight = 0.0f;
    if (title != 0.0f || (!u.title.empty() && !o.title.empty())) {
        weight += 0.4f;
    }
    if (artist != 0.0f || (!u.artist.empty() && !o.artist.empty())) {
        weight += 0.3f;
    }
    if (name != 0.0f || (!uName.empty() && !oName.empty())) {
        weight += 0.15f;
    }
    if (album != 0.0f || !u.album.empty() || !o.album.empty()) {
        weight += 0.15f;
    }
    if (weight <= 0.0f) {
        return -1.0f;
    }
    return (0.4f * title + 0.3f * artist + 0.15f * (album + name)) / weight;
}

} // namespace

float TagsScore(const FileRecord& a, const FileRecord& b) {
    return a.path <= b.path ? TagsScoreAsGiven(a, b) : TagsScoreAsGiven(b, a);
}

const std::vector<PairIndexEntry>* CurrentPairIndex(State& state) {
    PairIndex& index = state.pairIndex;
    std::lock_guard hold(index.lock);
    const uint64_t now = state.tableLock.ExclusiveHolds();
    if (index.builtAt != now) {
        index.entries.clear();
        index.builtAt = UINT64_MAX;
        try {
            for (const FileRecord* record = state.table.Next(nullptr); record != nullptr;
                 record = state.table.Next(record)) {
                index.entries.push_back(PairIndexEntry{record, record->duration});
            }
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        index.builtAt = now;
    }
    return &index.entries;
}

HResult CompareWithEarlier(State& state, const FileRecord& o, const ComparerSettings& settings,
                           PairOutput& output) {
    const int32_t methods = settings.methods;
    Compared compared(o, settings);
    compared.group = o.group.load(std::memory_order_relaxed);
    compared.tags = (methods & kMethodTags) != 0;
    compared.content = (methods & kMethodContent) != 0 && HasContent(o);
    compared.precise = (methods & kMethodPrecise) != 0 && o.BandLength() >= kes::kPreciseWindow;
    if (compared.content) {
        ReadContent(o, compared.contentSide);
    }
    const int32_t group = compared.group;
    const int32_t sequence = o.sequence.load(std::memory_order_relaxed);
    const bool durationFilter =
        (methods & kMethodDuration) != 0 && settings.duration > 1e-6f && o.duration != 0;
    // Only a file named by some ignored pair has partners to look up.
    const bool ignores = state.ignoredPaths.find(std::u16string_view(o.path)) != state.ignoredPaths.end();

    const std::vector<PairIndexEntry>* index = CurrentPairIndex(state);
    if (index == nullptr) {
        LogFailure("CComparer::CompareFile", 566, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    Batch batch;
    for (const PairIndexEntry& entry : *index) {
        if (durationFilter && entry.duration != 0) {
            const float shorter = static_cast<float>(std::min(o.duration, entry.duration));
            const float longer = static_cast<float>(std::max(o.duration, entry.duration));
            if (shorter < settings.duration * longer) {
                continue;
            }
        }
        const FileRecord* u = entry.record;
        // Acquire: the stamp carries the identity that SameFileAs reads.
        const int32_t uSequence = u->sequence.load(std::memory_order_acquire);
        if (uSequence == 0 || uSequence >= sequence || u->SameFileAs(o)) {
            continue;
        }
        if (group >= 1 && u->group.load(std::memory_order_relaxed) == group) {
            continue;
        }
        if (ignores &&
            (state.ignores.FindPair(std::u16string_view(u->path), std::u16string_view(o.path)) != nullptr ||
             state.ignores.FindPair(std::u16string_view(o.path), std::u16string_view(u->path)) != nullptr)) {
            continue;
        }
        batch.records[batch.count] = u;
        batch.content[batch.count] = compared.content && HasContent(*u);
        if (++batch.count == kLanes) {
            if (const HResult hr = ScoreBatch(compared, batch, output); Failed(hr)) {
                return hr;
            }
        }
    }
    return batch.count > 0 ? ScoreBatch(compared, batch, output) : S_OK;
}

} // namespace kes::comparer
