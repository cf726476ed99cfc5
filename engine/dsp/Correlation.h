#pragma once

#include <cstdint>

// Pearson correlation of a[0..n-1] and b[0..n-1] in single precision. When either array is constant the
// denominator is 0 and the result is 1.0: constant arrays count as fully correlated.
float Correlation(const float* a, int64_t n, const float* b);

// What Correlation works out from one array alone: its mean and its centred sum of squares, summed in the
// same order, so that they can be kept per array and each pair only sums its products.
struct CorrelationMoments {
    float mean = 0.0f;
    float squares = 0.0f;
};
CorrelationMoments MomentsOf(const float* a, int64_t n);

// Correlation(a, n, b[k]) for kCorrelationLanes arrays b[k] at once, from the moments of every array; each
// result is bit for bit what Correlation gives (every lane sums in the same order). A lane that is not
// needed may point at `a`. Uses the widest vector unit the processor has that the sums gain from.
inline constexpr int kCorrelationLanes = 16;
void CorrelationLanes(const float* a, CorrelationMoments momentsA, const float* const* b,
                      const CorrelationMoments* momentsB, int64_t n, float* out);
// The same without vector instructions, for comparison.
void CorrelationLanesPlain(const float* a, CorrelationMoments momentsA, const float* const* b,
                           const CorrelationMoments* momentsB, int64_t n, float* out);
