#include "engine/compare/PairLoop.h"

#include "app/Logger.h"
#include "engine/compare/TextLikeness.h"
#include "engine/dsp/Correlation.h"
#include "engine/ports/ResultsSink.h"

#include <algorithm>
#include <cmath>

namespace {

float Likeness(std::u16string_view a, std::u16string_view b) {
    return CComparer::CompareStrings(a, b);
}

// The tags score of U (earlier) and O (compared), 0 .. 1, or -1 when nothing carries weight.
float TagsScore(const FileRecord& u, const FileRecord& o) {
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

float Clamp01(float value) {
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// |Correlation| of two vectors of one length; 0 unless both hold exactly `length` values.
float VectorLikeness(const CAlignedVector& a, const CAlignedVector& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0.0f;
    }
    return std::fabs(Correlation(a.data(), a.size(), b.data()));
}

float ContentScore(const FileRecord& o, const FileRecord& u) {
    const float a = std::fabs(Correlation(o.spectrum.data(), 1025, u.spectrum.data()));
    const float b = VectorLikeness(o.skeleton, u.skeleton);
    const float c = VectorLikeness(o.deflection, u.deflection);
    // Within 0 .. 1 as every score, also when a fingerprint holds values no correlation can take.
    return Clamp01(std::sqrt(0.6f * a * a + 0.2f * b * b + 0.2f * c * c));
}

} // namespace

namespace kes::comparer {

HResult CompareWithEarlier(const State& state, const FileRecord& o, const ComparerSettings& settings,
                           PairOutput& output) {
    const int32_t group = o.group.load(std::memory_order_relaxed);
    const int32_t sequence = o.sequence.load(std::memory_order_relaxed);
    const int32_t methods = settings.methods;
    const kes::PreparedFingerprint* preparedO = nullptr;

    for (const FileRecord* u = state.table.Next(nullptr); u != nullptr; u = state.table.Next(u)) {
        const int32_t uSequence = u->sequence.load(std::memory_order_relaxed);
        const int32_t uGroup = u->group.load(std::memory_order_relaxed);
        if (uSequence == 0 || uSequence >= sequence || (group >= 1 && uGroup == group)) {
            continue;
        }
        if (state.ignores.FindPair(std::u16string_view(u->path), std::u16string_view(o.path)) != nullptr ||
            state.ignores.FindPair(std::u16string_view(o.path), std::u16string_view(u->path)) != nullptr) {
            continue;
        }
        float tags = -1.0f;
        float content = -1.0f;
        float precise = -1.0f;
        if ((methods & kMethodDuration) != 0 && settings.duration > 1e-6f && o.duration != 0 &&
            u->duration != 0) {
            const float shorter = static_cast<float>(std::min(o.duration, u->duration));
            const float longer = static_cast<float>(std::max(o.duration, u->duration));
            if (shorter < settings.duration * longer) {
                continue;
            }
        }
        if ((methods & kMethodPrecise) != 0 && o.BandLength() >= kes::kPreciseWindow &&
            u->BandLength() >= kes::kPreciseWindow) {
            HResult hr = S_OK;
            if (preparedO == nullptr) {
                preparedO = GetPrepared(o, hr);
                if (preparedO == nullptr) {
                    LogFailure("CComparer::CompareFile", 564, Failed(hr) ? hr : E_UNEXPECTED);
                    return Failed(hr) ? hr : E_UNEXPECTED;
                }
            }
            const kes::PreparedFingerprint* preparedU = GetPrepared(*u, hr);
            if (preparedU == nullptr) {
                LogFailure("CComparer::CompareFile", 565, Failed(hr) ? hr : E_UNEXPECTED);
                return Failed(hr) ? hr : E_UNEXPECTED;
            }
            precise = Clamp01(kes::CalculatePrecise(*preparedO, *preparedU, output.workspace));
        }
        if ((methods & kMethodContent) != 0 && o.spectrum.size() > 1024 && u->spectrum.size() > 1024) {
            content = ContentScore(o, *u);
        }
        if ((methods & kMethodTags) != 0) {
            tags = TagsScore(*u, o);
            tags = Clamp01(tags);
        }
        const bool report = ((methods & kMethodTags) != 0 && tags >= settings.tags) ||
                            ((methods & kMethodContent) != 0 && content >= settings.content) ||
                            ((methods & kMethodPrecise) != 0 && precise >= settings.precise);
        if (report && output.results != nullptr) {
            PairRecord& pair = output.pair;
            pair.path1.assign(o.path);
            pair.group1 = group;
            pair.path2.assign(u->path);
            pair.group2 = group >= 1 ? uGroup : 0;
            pair.tags = tags;
            pair.content = content;
            pair.precise = precise;
            output.results->AddPair(pair);
        }
    }
    return S_OK;
}

} // namespace kes::comparer
