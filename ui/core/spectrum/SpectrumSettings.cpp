/*
 * Reads and writes the spectrum window's options and placement through CConfig under fixed keys,
 * and supplies the size and overlap choices and window texts. Loaded options are not checked
 * against the choice lists; SpectrumChoiceIndex reports such a value as -1. Loading the placement
 * fills the rectangle and then tests it against the monitors.
 */
#include "ui/core/spectrum/SpectrumSettings.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "ui/core/Formatters.h"

#include <algorithm>

SpectrumOptions LoadSpectrumOptions() {
    SpectrumOptions options;
    // Stored as 1 or 0, but any non-zero value reads as logarithmic.
    options.logarithmic = CConfig::GetInt32("SpectrumYAxis", 1) != 0;
    options.size = CConfig::GetInt32("SpectrumSize", 4096);
    options.overlap = CConfig::GetInt32("SpectrumOverlap", 50);
    return options;
}

void SaveSpectrumOptions(const SpectrumOptions& options) {
    CConfig::SetInt32("SpectrumYAxis", options.logarithmic ? 1 : 0);
    CConfig::SetInt32("SpectrumSize", options.size);
    CConfig::SetInt32("SpectrumOverlap", options.overlap);
}

bool SpectrumPlacementUsable(const PixelRect& rect, const std::vector<PixelRect>& monitors) {
    // An empty monitor list makes every rectangle unusable.
    return !rect.IsEmpty() && std::any_of(monitors.begin(), monitors.end(),
                                          [&](const PixelRect& monitor) { return rect.Intersects(monitor); });
}

HResult LoadSpectrumPlacement(const std::vector<PixelRect>& monitors, SpectrumPlacement& placement) {
    placement.rect.left = CConfig::GetInt32("SpectrumWindowLeft", 0);
    placement.rect.top = CConfig::GetInt32("SpectrumWindowTop", 0);
    placement.rect.right = CConfig::GetInt32("SpectrumWindowRight", 0);
    placement.rect.bottom = CConfig::GetInt32("SpectrumWindowBottom", 0);
    placement.maximised = CConfig::GetInt32("SpectrumWindowMaximized", 0) != 0;
    // placement is filled even when E_FAIL is returned, so the caller must check the result before
    // using it.
    return SpectrumPlacementUsable(placement.rect, monitors) ? S_OK : E_FAIL;
}

void SaveSpectrumPlacement(const SpectrumPlacement& placement) {
    CConfig::SetInt32("SpectrumWindowMaximized", placement.maximised ? 1 : 0);
    CConfig::SetInt32("SpectrumWindowLeft", placement.rect.left);
    CConfig::SetInt32("SpectrumWindowTop", placement.rect.top);
    CConfig::SetInt32("SpectrumWindowRight", placement.rect.right);
    CConfig::SetInt32("SpectrumWindowBottom", placement.rect.bottom);
}

std::vector<int32_t> SpectrumSizeChoices() {
    std::vector<int32_t> sizes;
    // Doubling from 32 to 65536 gives 12 choices.
    for (int32_t size = 32; size <= 65536; size *= 2) {
        sizes.push_back(size);
    }
    return sizes;
}

std::vector<int32_t> SpectrumOverlapChoices() {
    std::vector<int32_t> overlaps;
    // 0 to 90 in steps of 10 gives 10 choices.
    for (int32_t overlap = 0; overlap <= 90; overlap += 10) {
        overlaps.push_back(overlap);
    }
    return overlaps;
}

int32_t SpectrumChoiceIndex(const std::vector<int32_t>& choices, int32_t value) {
    const auto found = std::find(choices.begin(), choices.end(), value);
    return found == choices.end() ? -1 : static_cast<int32_t>(found - choices.begin());
}

std::u16string SpectrumOverlapText(int32_t percent) {
    // Choices are 0 .. 90, so plain digits do.
    std::u16string text;
    const std::string digits = std::to_string(percent);
    // Each byte of the decimal text is a digit or a minus sign, so copying it byte by byte into
    // char16_t keeps it intact.
    text.assign(digits.begin(), digits.end());
    return text + u"%";
}

std::u16string SpectrumTitle(std::u16string_view path) {
    return std::u16string(Translate(u"SPECTRUM_ANALYSIS")) + u": " + std::u16string(path);
}

std::u16string SpectrumBuildingText(uint32_t progressMs) {
    return std::u16string(Translate(u"SPECTRUM_BUILDING")) + u" (" + FormatDuration(progressMs) + u")";
}
