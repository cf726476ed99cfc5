#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/spectrum/SpectrumGeometry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The spectrum window's choices as the settings keep them. Values are taken as stored: one that is not
// among the choices leaves its list without a selection (the computation refuses what it cannot use).
struct SpectrumOptions {
    bool logarithmic = true;
    int32_t size = 4096;
    int32_t overlap = 50;
};

SpectrumOptions LoadSpectrumOptions();
void SaveSpectrumOptions(const SpectrumOptions& options);

// The window's normal (restored) rectangle and whether it was maximised.
struct SpectrumPlacement {
    PixelRect rect;
    bool maximised = false;
};

// A saved rectangle is usable when it is not empty and meets at least one monitor.
bool SpectrumPlacementUsable(const PixelRect& rect, const std::vector<PixelRect>& monitors);
// Reads the saved placement; E_FAIL when it is not usable on `monitors`.
HResult LoadSpectrumPlacement(const std::vector<PixelRect>& monitors, SpectrumPlacement& placement);
void SaveSpectrumPlacement(const SpectrumPlacement& placement);

// The transform sizes 32 .. 65536 and the overlaps 0 .. 90 %, in list order.
std::vector<int32_t> SpectrumSizeChoices();
std::vector<int32_t> SpectrumOverlapChoices();
// The position of `value` in `choices`, or -1.
int32_t SpectrumChoiceIndex(const std::vector<int32_t>& choices, int32_t value);
std::u16string SpectrumOverlapText(int32_t percent);

// "Spectrum analysis: <path>".
std::u16string SpectrumTitle(std::u16string_view path);
// "Building spectrum (0:42)".
std::u16string SpectrumBuildingText(uint32_t progressMs);
