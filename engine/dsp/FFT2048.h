#pragma once

// In-place complex FFT of 2048 points held in two separate arrays (radix 2, decimation in time, positive
// exponent). Callers use magnitudes only. Allocates nothing.
void FFT2048(float* re, float* im);
