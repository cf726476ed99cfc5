#include "engine/fingerprint/ContentFingerprint.h"

#include "app/Logger.h"
#include "engine/dsp/Correlation.h"
#include "engine/dsp/FFT2048.h"
#include "engine/dsp/VectorOps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kes {

namespace {

constexpr int kFrame = 2048;
constexpr int kStretches = 11;
constexpr int64_t kOnsetWindow = 11'025;
constexpr int64_t kOnsetPatience = 22'050;
constexpr int64_t kSegment = 6'615;

// A damaged float file can hold NaN or infinite samples; any score they reached would be NaN. They count
// as silence.
void ZeroNonFinite(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) {
            x[i] = 0.0f;
        }
    }
}

// Appends blocks until kMaxSamples are held or the source ends. `cutSite` and `wholeSite` name the
// failure entries of a cut and of a whole block.
HResult ReadUpToLimit(ISampleSource& source, CAlignedVector& samples, bool& ended, int cutSite,
                      int wholeSite) {
    while (!ended && samples.size() < kMaxSamples) {
        const float* block = nullptr;
        int32_t count = 0;
        if (Failed(source.ReadResampled(&block, &count))) {
            ended = true;
            break;
        }
        if (count <= 0) {
            continue;
        }
        const int64_t room = kMaxSamples - samples.size();
        if (count >= room) {
            if (!samples.insert(samples.end(), block, room)) {
                LogFailure("CComparer::LoadSound", cutSite, E_OUTOFMEMORY);
                return E_OUTOFMEMORY;
            }
            ZeroNonFinite(samples.data() + samples.size() - room, room);
            break;
        }
        if (!samples.insert(samples.end(), block, count)) {
            LogFailure("CComparer::LoadSound", wholeSite, E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        ZeroNonFinite(samples.data() + samples.size() - count, count);
    }
    return S_OK;
}

// Index of the sample that starts the kept sound: the steepest rise of the half-second mean level above
// a third of the file's mean level, searched until a second passes without a steeper one; without
// such a rise, the first sample above a tenth of the mean level.
int64_t FindStart(const float* x, int64_t n, float meanLevel) {
    constexpr float k = 1.0f / 11025.0f;
    float head = 0.0f;
    for (int64_t i = 0; i < kOnsetWindow; ++i) {
        head += std::fabs(x[i]);
    }
    head *= k;
    float before = 0.0f;
    float best = 0.0f;
    int64_t onset = -1;
    const float threshold = 0.333f * meanLevel;
    for (int64_t p = kOnsetWindow; p < n; ++p) {
        const float rise = head - before;
        if (rise > threshold && rise > best) {
            best = rise;
            onset = p;
        }
        if (onset >= 0 && p - onset > kOnsetPatience) {
            break;
        }
        if (p >= kOnsetPatience) {
            before -= k * std::fabs(x[p - kOnsetPatience]);
        }
        const float leaving = k * std::fabs(x[p - kOnsetWindow]);
        before += leaving;
        head = head - leaving + k * std::fabs(x[p]);
    }
    if (onset >= 0) {
        return onset - kOnsetWindow;
    }
    const float level = 0.1f * meanLevel;
    for (int64_t i = 0; i < n; ++i) {
        if (x[i] > level) {
            return i;
        }
    }
    // A sound that never rises above the level (all of it below zero) is kept whole.
    return 0;
}

} // namespace

HResult LoadSound(ISampleSource& source, CAlignedVector& samples) {
    samples.clear();
    // The whole span at once, kept from file to file: growing block by block would copy and fault in every
    // larger buffer. A failure here is no failure: the appends below grow the vector as they need.
    [[maybe_unused]] const bool reserved = samples.reserve(kMaxSamples);
    bool ended = false;
    if (HResult hr = ReadUpToLimit(source, samples, ended, 84, 87); Failed(hr)) {
        return hr;
    }
    const int64_t n = samples.size();
    if (n < kMinSamples) {
        return E_FAIL;
    }
    float norm = 0.0f;
    if (dsp::NormL1(samples.data(), n, &norm) != dsp::kDspOk) {
        LogFailure("CComparer::LoadSound", 93, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    const float meanLevel = norm / static_cast<float>(n);
    if (meanLevel < 1e-6f) {
        return E_FAIL;
    }
    const int64_t start = FindStart(samples.data(), n, meanLevel);
    if (start > 0) {
        dsp::Move(samples.data() + start, samples.data(), n - start);
        samples.resize(n - start);
    }
    if (HResult hr = ReadUpToLimit(source, samples, ended, 163, 166); Failed(hr)) {
        return hr;
    }
    return samples.size() >= kMinSamples ? S_OK : E_FAIL;
}

HResult CalculateFFTDeflection(const CAlignedVector& samples, CAlignedVector& spectrum,
                               CAlignedVector& deflection) {
    const int64_t n = samples.size();
    if (n < kFrame) {
        return E_FAIL;
    }
    if (!deflection.resize(kDeflectionSize)) {
        LogFailure("CComparer::CalculateFFTDeflection", 181, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    if (!spectrum.resize(kContentSpectrumSize)) {
        LogFailure("CComparer::CalculateFFTDeflection", 182, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    // Eleven stretch spectra, then the two transform arrays, in one block for the call.
    CAlignedVector scratch;
    if (!scratch.resize(static_cast<int64_t>(kStretches + 2) * kFrame)) {
        LogFailure("CComparer::CalculateFFTDeflection", 182, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    float* stretch = scratch.data();
    float* re = stretch + kStretches * kFrame;
    float* im = re + kFrame;
    std::array<int64_t, kStretches> counts{};

    const int64_t h = std::min(n, kContentSpan);
    const int64_t frames = (h + kFrame - 1) / kFrame;
    const float* x = samples.data();
    for (int64_t j = 0; j < frames; ++j) {
        const int64_t t = j * (kStretches * kFrame) / h;
        ++counts[t];
        const int64_t first = j * kFrame;
        const int64_t filled = std::min<int64_t>(kFrame, h - first);
        std::copy(x + first, x + first + filled, re);
        std::fill(re + filled, re + kFrame, 0.0f);
        std::fill(im, im + kFrame, 0.0f);
        FFT2048(re, im);
        float* s = stretch + t * kFrame;
        for (int i = 0; i < kFrame; ++i) {
            const float a = std::sqrt(re[i] * re[i] + im[i] * im[i]);
            spectrum[i] += a;
            s[i] += a;
        }
    }
    const auto frameScale = static_cast<float>(static_cast<int64_t>(kFrame) * frames);
    for (int i = 0; i < kFrame; ++i) {
        spectrum[i] = spectrum[i] * static_cast<float>(i + 1) / frameScale;
    }
    if (n <= static_cast<int64_t>(kStretches) * kFrame) {
        std::fill(deflection.begin(), deflection.end(), 0.0f);
        return S_OK;
    }
    for (int t = 0; t < kStretches; ++t) {
        const auto scale = static_cast<float>(static_cast<int64_t>(kFrame) * counts[t]);
        float* s = stretch + t * kFrame;
        for (int i = 0; i < kFrame; ++i) {
            s[i] = s[i] * static_cast<float>(i + 1) / scale;
        }
    }
    for (int t = 0; t < kDeflectionSize; ++t) {
        deflection[t] = Correlation(stretch + t * kFrame, 1025, stretch + (t + 1) * kFrame);
    }
    return S_OK;
}

HResult CalculateSkeleton(const CAlignedVector& samples, CAlignedVector& skeleton) {
    const int64_t n = samples.size();
    if (n < kFrame) {
        return E_FAIL;
    }
    if (!skeleton.resize(kSkeletonSize)) {
        LogFailure("CComparer::CalculateSkeleton", 238, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    std::fill(skeleton.begin(), skeleton.end(), 0.0f);
    // Segment boundaries are fixed by the 30 s span, so a shorter sound leaves the last segments at 0.
    const int64_t e = std::min(n, kContentSpan);
    const float* x = samples.data();
    for (int64_t s = 0; s * kSegment < e; ++s) {
        const int64_t first = s * kSegment;
        const int64_t last = std::min(first + kSegment, e);
        float sum = 0.0f;
        float squares = 0.0f;
        for (int64_t i = first; i < last; ++i) {
            sum += x[i];
            squares += x[i] * x[i];
        }
        const auto count = static_cast<float>(last - first);
        const float mean = sum / count;
        const float v = squares / count - mean * mean;
        skeleton[s] = v > 0.0f ? std::sqrt(v) : 0.0f;
    }
    return S_OK;
}

} // namespace kes
