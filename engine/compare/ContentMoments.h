#pragma once

#include <atomic>

// The means and centred sums of squares of a record's three content vectors (spectrum, skeleton,
// deflection), summed in the order the correlation sums them, so that a pair's correlation only has to sum
// the products. Filled on first use by whichever thread needs it (under the shared table lock; two
// threads that fill it at once store the same values) and cleared with the vectors under the exclusive
// lock.
class ContentMoments {
public:
    enum : int { kSpectrum = 0, kSkeleton = 1, kDeflection = 2, kVectors = 3 };
    struct Values {
        float means[kVectors];
        float squares[kVectors];
    };

    ContentMoments() = default;
    ContentMoments(const ContentMoments&) = delete;
    ContentMoments& operator=(const ContentMoments&) = delete;

    bool Get(Values& out) const {
        if (m_ready.load(std::memory_order_acquire) == 0) {
            return false;
        }
        for (int v = 0; v < kVectors; ++v) {
            out.means[v] = m_means[v].load(std::memory_order_relaxed);
            out.squares[v] = m_squares[v].load(std::memory_order_relaxed);
        }
        return true;
    }
    void Publish(const Values& values) const {
        for (int v = 0; v < kVectors; ++v) {
            m_means[v].store(values.means[v], std::memory_order_relaxed);
            m_squares[v].store(values.squares[v], std::memory_order_relaxed);
        }
        m_ready.store(1, std::memory_order_release);
    }
    void Clear() { m_ready.store(0, std::memory_order_relaxed); }

private:
    mutable std::atomic<int> m_ready{0};
    mutable std::atomic<float> m_means[kVectors] = {};
    mutable std::atomic<float> m_squares[kVectors] = {};
};
