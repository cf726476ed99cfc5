#pragma once

#include <cstdint>

namespace kes::detail {

// Values of one precise window, padded with zeros to a whole number of vectors.
inline constexpr int kPaddedWindow = 304;
// Dot products are made four lags at a time.
inline constexpr int kLagBlock = 4;

// out[k] = sum over j < kPaddedWindow of x[k + j] y[j], for k < lags rounded up to kLagBlock; x must be
// readable that far. Integer sums of the stored bytes are exact, so every instruction set gives the same
// result; the widest the processor offers is chosen once, at first use.
void DotProducts(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);

// The instruction set DotProducts runs with ("avx2", "sse4.2" or "default").
const char* DotProductsIsa();

// The variants behind DotProducts, for tests; only call those the processor supports.
void DotProductsDefault(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsSse(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsAvx2(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);

} // namespace kes::detail
