#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// Sensitivities and thresholds are fractions while a page or dialog is open and whole percent in the
// settings and on the sliders. A slider cannot leave 0..100, so a stored value outside it comes back
// clamped.
inline int32_t PercentPosition(float fraction) {
    return static_cast<int32_t>(std::clamp(fraction * 100.0f + 0.5f, 0.0f, 100.0f));
}

inline float PercentFraction(int32_t percent) {
    return static_cast<float>(percent) * 0.01f;
}

// A slider's label: "75%".
std::u16string PercentText(int32_t position);
