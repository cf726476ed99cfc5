/*
 * Turns samples into int8 series that score, band by band, how closely each block of four spectrum
 * frames matches the block just before it. BuildFFT slides a Hann-windowed real FFT over the
 * samples with hop kFrameBins and keeps kFrameBins magnitudes per frame. BuildBarks keeps running
 * four-frame sums in a five-slot ring, together with each slot's per-band means and reciprocal
 * deviations, and correlates every new block with the one four frames back. AnalyseSound chains
 * the two and converts the correlations to int8. BandEdges builds the band boundaries once, on
 * first use, for BandStatistics and BuildBarks.
 */
#include "engine/fingerprint/PreciseFingerprint.h"

#include "app/Logger.h"
#include "engine/dsp/RealFftPlan.h"
#include "engine/dsp/VectorOps.h"

#include <cmath>

namespace kes {

using namespace dsp;

namespace {

constexpr int kBlockFrames = 4;
constexpr int kRingSlots = 5;

std::array<int, kBandCount + 1> MakeBandEdges() {
    constexpr std::array<int, kBandCount - 1> kEdgesHz{200,  400,  630,  920,  1270, 1720,
                                                       2320, 3150, 4400, 6400, 9500};
    std::array<int, kBandCount + 1> edges{};
    for (int b = 0; b < kBandCount - 1; ++b) {
        // Each frequency becomes the frame index Hz * kFrameBins / 11025, multiplied before the
        // integer division so it rounds down once. edges[0] stays 0 from value-initialisation and
        // the last edge is kFrameBins, so the bands tile the whole frame.
        edges[b + 1] = kEdgesHz[b] * kFrameBins / 11025;
    }
    edges[kBandCount] = kFrameBins;
    return edges;
}

// Mean and reciprocal population deviation of each band of one block; a flat band keeps its (tiny)
// sample deviation in place of the reciprocal, which drives its correlations towards 0.
bool BandStatistics(const float* block, float* means, float* inverses) {
    const auto& edges = BandEdges();
    for (int b = 0; b < kBandCount; ++b) {
        const int n = edges[b + 1] - edges[b];
        float deviation = 0.0f;
        if (MeanStdDev(block + edges[b], n, &means[b], &deviation) != kDspOk) {
            return false;
        }
        // MeanStdDev divides by n - 1, and the factor sqrt(n / (n - 1)) turns 1 / sample deviation
        // into 1 / population deviation, matching the population moments used in BuildBarks. A
        // one-bin band has deviation 0 and keeps it; an empty band makes MeanStdDev fail.
        inverses[b] = deviation > 1e-6f
                          ? std::sqrt(static_cast<float>(n) / static_cast<float>(n - 1)) / deviation
                          : deviation;
    }
    return true;
}

} // namespace

const std::array<int, kBandCount + 1>& BandEdges() {
    static const std::array<int, kBandCount + 1> edges = MakeBandEdges();
    return edges;
}

HResult AnalyseSound(const CAlignedVector& samples, const float* hannWindow, PreciseBands& bands) {
    CAlignedVector frames;
    if (HResult hr = BuildFFT(frames, samples.data(), samples.size(), hannWindow); Failed(hr)) {
        LogFailure("CComparer::AnalyseSound", 1732, hr);
        return hr;
    }
    BandSeries series;
    if (HResult hr = BuildBarks(frames, frames.size(), series); Failed(hr)) {
        LogFailure("CComparer::AnalyseSound", 1734, hr);
        return hr;
    }
    for (int b = 0; b < kBandCount; ++b) {
        const int64_t length = series[b].size();
        if (!bands[b].reserve(length) || !bands[b].resize(length)) {
            LogFailure("CComparer::AnalyseSound", 1739, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        if (length > 0) {
            // Scale -7 multiplies by 128, so a correlation of 0.5 becomes 64 and 1.0 saturates at
            // 127.
            ConvertToInt8TowardZero(series[b].data(), bands[b].data(), length, -7);
        }
    }
    return S_OK;
}

HResult BuildFFT(CAlignedVector& frames, const float* samples, int64_t count, const float* hannWindow) {
    if (samples == nullptr || count < 1 || hannWindow == nullptr) {
        LogFailure("CComparer::BuildFFT", 1418, E_INVALIDARG);
        return E_INVALIDARG;
    }
    frames.clear();
    CAlignedVector work;
    if (!work.resize(kPreciseFftSize)) {
        LogFailure("CComparer::BuildFFT", 1444, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    CAlignedVector transform;
    if (!transform.resize(kPreciseFftSize + 2)) {
        LogFailure("CComparer::BuildFFT", 1445, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    CRealFftPlan plan;
    if (!plan.Create(kPreciseFftSize, work.data(), transform.data())) {
        LogFailure("CComparer::BuildFFT", 1437, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // p below is the end of each window and steps by kFrameBins. For example, count =
    // kPreciseFftSize + 2 kFrameBins + 5 gives 3 frames, leaving the last 5 samples unused. A
    // count below the FFT size gives no frames and S_OK, which BuildBarks then rejects.
    const int64_t frameCount = count >= kPreciseFftSize ? (count - kPreciseFftSize) / kFrameBins + 1 : 0;
    if (!frames.reserve(frameCount * kFrameBins)) {
        LogFailure("CComparer::BuildFFT", 1444, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    for (int64_t p = kPreciseFftSize; p <= count; p += kFrameBins) {
        // Each window reads kPreciseFftSize samples from p - kPreciseFftSize and the same count
        // from hannWindow.
        if (Mul(samples + (p - kPreciseFftSize), hannWindow, work.data(), kPreciseFftSize) != kDspOk) {
            LogFailure("CComparer::BuildFFT", 1451, E_UNEXPECTED);
            return E_UNEXPECTED;
        }
        // The plan is bound to work and transform, so the Mul above feeds it. Magnitude then
        // overwrites work, and the next Mul rewrites it before the next execute.
        plan.Execute();
        if (Magnitude(transform.data(), work.data(), kPreciseFftSize / 2 + 1) != kDspOk) {
            LogFailure("CComparer::BuildFFT", 1455, E_UNEXPECTED);
            return E_UNEXPECTED;
        }
        // Bin 0 (the mean level) is left out.
        if (!frames.insert(frames.end(), work.data() + 1, kFrameBins)) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HResult BuildBarks(const CAlignedVector& frames, int64_t total, BandSeries& series) {
    // One correlation needs at least two blocks of kBlockFrames frames. total counts floats, and
    // the division below drops a trailing partial frame.
    if (total < static_cast<int64_t>(2 * kBlockFrames) * kFrameBins || total > frames.size()) {
        return E_INVALIDARG;
    }
    CAlignedVector ring;
    if (!ring.resize(static_cast<int64_t>(kRingSlots) * kFrameBins)) {
        LogFailure("CComparer::BuildBarks", 1538, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    CAlignedVector means;
    if (!means.resize(kRingSlots * kBandCount)) {
        LogFailure("CComparer::BuildBarks", 1539, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    CAlignedVector inverses;
    if (!inverses.resize(kRingSlots * kBandCount)) {
        LogFailure("CComparer::BuildBarks", 1540, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    const int64_t frameCount = total / kFrameBins;
    // Gives one value per pair of adjacent, non-overlapping blocks; with 8 frames, frames 0..3
    // against frames 4..7 give one value.
    const int64_t length = frameCount - 2 * kBlockFrames + 1;
    for (auto& s : series) {
        s.clear();
        if (!s.reserve(length)) {
            return E_OUTOFMEMORY;
        }
    }
    auto frame = [&](int64_t k) { return frames.data() + k * kFrameBins; };
    auto slot = [&](int s) { return ring.data() + static_cast<int64_t>(s) * kFrameBins; };
    auto statistics = [&](int s) {
        return BandStatistics(slot(s), means.data() + s * kBandCount, inverses.data() + s * kBandCount);
    };

    // Slot s ends up holding the sum of frames s .. s + 3. Slot 0 is summed directly, and each
    // later slot copies the previous sum, drops its first frame and adds the next one.
    Copy(frame(0), slot(0), kFrameBins);
    for (int k = 1; k < kBlockFrames; ++k) {
        AddInPlace(frame(k), slot(0), kFrameBins);
    }
    if (!statistics(0)) {
        return E_UNEXPECTED;
    }
    for (int s = 1; s < kBlockFrames; ++s) {
        Copy(slot(s - 1), slot(s), kFrameBins);
        SubInPlace(frame(s - 1), slot(s), kFrameBins);
        AddInPlace(frame(s + kBlockFrames - 1), slot(s), kFrameBins);
        if (!statistics(s)) {
            return E_UNEXPECTED;
        }
    }
    const auto& edges = BandEdges();
    int previous = kBlockFrames - 1;
    for (int64_t k = kBlockFrames - 1; k + kBlockFrames + 1 <= frameCount; ++k) {
        // slot(previous) holds the block starting at frame k, so fresh becomes frames k + 1 .. k +
        // 4. The loop condition keeps frame k + 4 below frameCount, giving frameCount - 7
        // iterations, which equals length.
        const int fresh = (previous + 1) % kRingSlots;
        Copy(slot(previous), slot(fresh), kFrameBins);
        SubInPlace(frame(k), slot(fresh), kFrameBins);
        AddInPlace(frame(k + kBlockFrames), slot(fresh), kFrameBins);
        if (!statistics(fresh)) {
            return E_UNEXPECTED;
        }
        // The slot after the fresh one holds the block four frames earlier.
        const int old = (fresh + 1) % kRingSlots;
        for (int b = 0; b < kBandCount; ++b) {
            const int n = edges[b + 1] - edges[b];
            float d = 0.0f;
            CrossCorr(slot(old) + edges[b], n, slot(fresh) + edges[b], &d, 1, 0);
            const float meanOld = means[old * kBandCount + b];
            const float meanNew = means[fresh * kBandCount + b];
            // The mean of products minus the product of means is the population covariance.
            // Multiplied by the two reciprocal deviations, it gives the Pearson correlation of the
            // band's bins in the two blocks.
            float r = d / static_cast<float>(n) - meanOld * meanNew;
            r = r * inverses[old * kBandCount + b] * inverses[fresh * kBandCount + b];
            series[b].insert(series[b].end(), &r, 1);
        }
        previous = fresh;
    }
    return S_OK;
}

} // namespace kes
