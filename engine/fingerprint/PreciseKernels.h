#pragma once

#include <cstdint>

namespace kes::detail {

// Values of one precise window, padded with zeros to a whole number of vectors: of 16-bit values for
// DotProducts, of bytes for DotProductsBiased.
inline constexpr int kPaddedWindow = 304;
inline constexpr int kPaddedWindowBytes = 320;
// Bytes kept readable after a biased series, so the byte kernels may read past its last lag.
inline constexpr int kBiasedPadding = 64;
// Dot products are made four lags at a time.
inline constexpr int kLagBlock = 4;

// out[k] = sum over j < kPaddedWindow of x[k + j] y[j], for k < lags rounded up to kLagBlock; x must be
// readable that far. Integer sums of the stored bytes are exact, so every instruction set gives the same
// result; the widest the processor offers is chosen once, at first use.
void DotProducts(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);

// The instruction set the score's dot products run with ("avx512vnni", "avx2", "sse4.2" or "default").
const char* DotProductsIsa();

// out[k] = sum over j < kPaddedWindowBytes of (xBiased[k + j] - 128) y[j], for k < lags rounded up to
// kLagBlock: the stored bytes kept as unsigned (value + 128), which the byte instructions multiply by
// signed ones; the bias is taken off exactly with the window's sum. Only where HasBiasedKernel() says so.
void DotProductsBiased(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags);
bool HasBiasedKernel();

// Turns the dot products of one band into Pearson correlations with the windows' statistics, clamps
// negative ones to 0, adds them to accumulator[k] and returns the largest. Every lane does the same
// single-precision operations in the same order, so each instruction set gives the same bits.
float FinishCorrelations(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                         float yInverse, float* accumulator, int32_t lags);

// The variants behind DotProducts, for tests; only call those the processor supports.
void DotProductsDefault(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsSse(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsAvx2(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsBiasedDefault(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags);
void DotProductsBiasedVnni(const uint8_t* xBiased, const int8_t* y, int32_t* out, int32_t lags);
float FinishCorrelationsDefault(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                                float yInverse, float* accumulator, int32_t lags);
float FinishCorrelationsAvx512(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                               float yInverse, float* accumulator, int32_t lags);

} // namespace kes::detail
