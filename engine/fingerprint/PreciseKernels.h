#pragma once

#include <cstdint>

namespace kes::detail {

// Values of one precise window, padded with zeros to a whole number of 16-bit vectors for DotProducts.
inline constexpr int kPaddedWindow = 304;
// DotProducts makes four lags at a time; the byte kernel sixteen.
inline constexpr int kLagBlock = 4;
inline constexpr int kByteLagBlock = 16;
// The window's values as groups of four bytes, one per 32-bit lane of the byte instructions.
inline constexpr int kWindowGroups = 75;

// out[k] = sum over j < kPaddedWindow of x[k + j] y[j], for k < lags rounded up to kLagBlock; x must be
// readable that far. Integer sums of the stored bytes are exact, so every instruction set gives the same
// result; the widest the processor offers is chosen once, at first use.
void DotProducts(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);

// The instruction set the score's dot products run with ("avx512vnni", "avx2", "sse4.2" or "default").
const char* DotProductsIsa();

// Positions of a band expanded for the byte kernel with `lags` lags.
int32_t ExpandedPositions(int32_t lags);

// expanded[p] = the four bytes band[p .. p + 3], each + 128, as one little-endian word (bytes past `length`
// read as 0): every 32-bit lane of a vector loaded at p then holds the four values that one lag multiplies
// with a group of the window, so the byte instructions make sixteen lags at once with no sums across lanes.
void ExpandBand(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded);

// out[k] = sum over j < 300 of x[k + j] window[j] for k < lags rounded up to kByteLagBlock, from the band x
// expanded by ExpandBand; the + 128 of the expanded bytes is taken off exactly with the window's sum. Only
// where HasByteKernel() says so.
void DotProductsBytes(const uint32_t* expanded, const int8_t* window, int32_t* out, int32_t lags);
bool HasByteKernel();

// Mean and reciprocal deviation of values / 128 over each of the length - 299 windows of 300 values of the
// band x, as running single-precision sums give them: the sums are exact (multiples of 2^-14 far below
// 2^24 units), so they are made here from integer sums and only the final operations are in floats.
void WindowStats(const int8_t* x, int32_t length, float* means, float* inverses);
// The same for the single window starting at `start`.
void WindowStatsAt(const int8_t* x, int32_t start, float& mean, float& inverse);

// Turns the dot products of one band into Pearson correlations with the windows' statistics, clamps
// negative ones to 0, adds them to accumulator[k] and returns the largest. Every lane does the same
// single-precision operations in the same order, so each instruction set gives the same bits.
float FinishCorrelations(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                         float yInverse, float* accumulator, int32_t lags);

// The variants behind the functions above, for tests; only call those the processor supports.
void DotProductsDefault(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsSse(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void DotProductsAvx2(const int16_t* x, const int16_t* y, int32_t* out, int32_t lags);
void ExpandBandDefault(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded);
void ExpandBandAvx512(const int8_t* band, int32_t length, int32_t positions, uint32_t* expanded);
void DotProductsBytesVnni(const uint32_t* expanded, const int8_t* window, int32_t* out, int32_t lags);
void WindowStatsDefault(const int8_t* x, int32_t length, float* means, float* inverses);
void WindowStatsAvx2(const int8_t* x, int32_t length, float* means, float* inverses);
void WindowStatsAvx512(const int8_t* x, int32_t length, float* means, float* inverses);
float FinishCorrelationsDefault(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                                float yInverse, float* accumulator, int32_t lags);
float FinishCorrelationsAvx512(const int32_t* dots, const float* xMeans, const float* xInverses, float yMean,
                               float yInverse, float* accumulator, int32_t lags);

} // namespace kes::detail
