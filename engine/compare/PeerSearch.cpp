/*
 * Both sides of a network song search. NetInfo prepares a local file, takes one window from the
 * middle of each band of its fingerprint, and passes those bytes to the network hooks. NetFind
 * takes the same layout of bytes from a peer, prepares it once, and scores it against every tagged
 * table record; texts go back only when IsAnswerWorthTexts accepts the best score. Both read the
 * table under the shared table lock and copy out what they need before the hold ends, so no
 * network call runs under it.
 */
#include "engine/compare/PeerSearch.h"

#include "app/Logger.h"
#include "engine/compare/Comparer.h"
#include "engine/compare/ComparerState.h"
#include "engine/dsp/VectorOps.h"
#include "engine/ports/NetHooks.h"

#include <cstring>

using namespace kes::comparer;

namespace {

// Size of a search fingerprint: one window per band, stored band after band. NetInfo sends only
// this exact size, and NetFind rejects any other.
constexpr size_t kSearchBytes = static_cast<size_t>(kes::kBandCount) * kes::kPreciseWindow;

bool HasTexts(const std::u16string& title, const std::u16string& artist, const std::u16string& album) {
    return !title.empty() || !artist.empty() || !album.empty();
}

} // namespace

bool kes::IsAnswerWorthTexts(float best, const std::u16string& title, const std::u16string& artist,
                             const std::u16string& album) {
    // The comparison is strict, so a best of exactly 0.9 gets no texts; NetFind starts `best` at
    // 0, so a search with no match never qualifies.
    return HasTexts(title, artist, album) && best > 0.9f;
}

// Leaves `out` empty when band 0 is shorter than a window or any band's length differs from band
// 0's. Bands already appended are cleared too, so NetInfo's size check catches both cases.
void CComparer::BuildSearchFingerprint(const kes::PreciseBands& bands, std::vector<uint8_t>& out) {
    out.clear();
    const int64_t length = bands[0].size();
    if (length < kes::kPreciseWindow) {
        return;
    }
    for (const auto& band : bands) {
        if (band.size() != length) {
            out.clear();
            return;
        }
        // The window is centred, e.g. a length of 10 and a window of 4 give start 3 and elements 3
        // .. 6. An odd surplus leaves the extra element at the end.
        const int64_t start = (length - kes::kPreciseWindow) / 2;
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(band.data() + start),
                   reinterpret_cast<const uint8_t*>(band.data() + start + kes::kPreciseWindow));
    }
}

// Each failure goes through `notMade`, which logs it and returns its code, so every early exit is
// a single return.
HResult CComparer::NetInfo(ComparerContext& context, std::u16string_view path) {
    INetHooks* network = context.owner.network;
    // Logged, and the user told why no search went out; a stop is the user's own doing.
    const auto notMade = [network, path](int site, HResult code, bool tooShort) {
        LogFailure("CComparer::NetInfo", site, code);
        if (network != nullptr && code != E_KES_STOPPED) {
            network->SearchNotMade(path, tooShort);
        }
        return code;
    };
    // The file is prepared before the table lookup; a failed preparation is reported to the
    // network as not too short.
    if (const HResult hr = PrepareFile(context, path, 0, kMethodPrecise, false); Failed(hr)) {
        return notMade(1392, hr, false);
    }
    std::vector<uint8_t> bytes;
    bool found = false;
    {
        // The shared hold lasts only for the lookup and the byte copy; the network call below runs
        // without it.
        State& state = m_state;
        CTableLock::SharedGuard hold(state.tableLock);
        if (const FileRecord* record = state.table.FindPath(path); record != nullptr) {
            found = true;
            BuildSearchFingerprint(record->bands, bytes);
        }
    }
    // The path has no record in the table.
    if (!found) {
        return notMade(1398, E_FAIL, false);
    }
    // Too short a fingerprint (a short or silent file, or a foreign cache): the network needs all 3600
    // bytes, so nothing is sent.
    if (bytes.size() != kSearchBytes) {
        return notMade(1401, E_FAIL, true);
    }
    // Without network hooks the fingerprint is built but not sent, and the call still succeeds.
    if (network != nullptr) {
        network->RequestFind(path, bytes);
    }
    return S_OK;
}

HResult CComparer::NetFind(ComparerContext& context, int32_t userId, int32_t requestId,
                           const std::vector<uint8_t>& fingerprint) {
    // Checked before any lock is taken; the band split below relies on this exact size.
    if (fingerprint.size() != kSearchBytes) {
        LogFailure("CComparer::NetFind", 1327, E_INVALIDARG);
        return E_INVALIDARG;
    }
    State& state = m_state;
    std::u16string title;
    std::u16string artist;
    std::u16string album;
    float best = 0.0f;
    {
        CTableLock::SharedGuard hold(state.tableLock);
        kes::PreciseBands received;
        for (int b = 0; b < kes::kBandCount; ++b) {
            // Reserving first gives an exact capacity, because a resize from empty would allocate
            // half again as much.
            if (!received[b].reserve(kes::kPreciseWindow) || !received[b].resize(kes::kPreciseWindow)) {
                LogFailure("CComparer::NetFind", 1343, E_OUTOFMEMORY);
                return E_OUTOFMEMORY;
            }
            std::memcpy(received[b].data(), fingerprint.data() + static_cast<size_t>(b) * kes::kPreciseWindow,
                        kes::kPreciseWindow);
        }
        // The received fingerprint is prepared once into scratchX and reused against every record.
        if (HResult hr = kes::Precalculate(received, context.scratchX); Failed(hr)) {
            LogFailure("CComparer::NetFind", 1345, hr);
            return hr;
        }
        const FileRecord* match = nullptr;
        for (const FileRecord* record = state.table.Next(nullptr); record != nullptr;
             record = state.table.Next(record)) {
            // A match without texts cannot be answered: a looked-up untagged copy must not hide a
            // tagged one of the same song.
            if (record->BandLength() < kes::kPreciseWindow ||
                !HasTexts(record->title, record->artist, record->album)) {
                continue;
            }
            // A record kept prepared by the current scan is used as it is; others are prepared for this
            // search only, so searches do not grow the table's memory.
            const kes::PreparedFingerprint* prepared = record->prepared.Get();
            if (prepared == nullptr) {
                // scratchY is overwritten by each unprepared record, so it is valid only until the
                // next loop step.
                if (HResult hr = kes::Precalculate(record->bands, context.scratchY); Failed(hr)) {
                    LogFailure("CComparer::NetFind", 1351, hr);
                    return hr;
                }
                prepared = &context.scratchY;
            }
            std::array<float, kes::kBandCount> bests{};
            float overall = 0.0f;
            if (HResult hr = kes::Correlate(context.scratchX, *prepared, context.workspace, bests, overall);
                Failed(hr)) {
                LogFailure("CComparer::NetFind", 1351, hr);
                return hr;
            }
            float mean = 0.0f;
            if (kes::dsp::Mean(bests.data(), kes::kBandCount, &mean) != kes::dsp::kDspOk) {
                LogFailure("CComparer::NetFind", 1357, E_UNEXPECTED);
                return E_UNEXPECTED;
            }
            // The overall score is scaled by how far it stands above the mean of the band bests.
            // An overall of 0.8 with a mean of 0.9 gives about 0.71, while 0.9 with 0.8 gives
            // about 1.01. A mean of 0 or less gives 0, which can never beat the starting best.
            const float score = mean > 0.0f ? overall * (overall / mean) : 0.0f;
            // The comparison is strict, so ties keep the earlier record in table order.
            if (score > best) {
                best = score;
                match = record;
            }
        }
        // The texts are copied while the hold still keeps the record alive.
        if (match != nullptr) {
            title = match->title;
            artist = match->artist;
            album = match->album;
        }
    }
    // An answer goes out even when nothing matched, with null texts; only the error returns above
    // leave a request unanswered.
    if (context.owner.network != nullptr) {
        if (kes::IsAnswerWorthTexts(best, title, artist, album)) {
            context.owner.network->SendAnswer(&title, &artist, &album, userId, requestId);
        } else {
            context.owner.network->SendAnswer(nullptr, nullptr, nullptr, userId, requestId);
        }
    }
    return S_OK;
}
