#pragma once

#include <cstdint>

// Pearson correlation of a[0..n-1] and b[0..n-1] in single precision. When either array is constant the
// denominator is 0 and the result is 1.0: constant arrays count as fully correlated.
float Correlation(const float* a, int64_t n, const float* b);
