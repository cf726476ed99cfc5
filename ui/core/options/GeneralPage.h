#pragma once

#include <array>
#include <cstdint>
#include <string>

// The General options page without widgets: the update check, the compare methods and their four
// sensitivities. Interface thread only.
class CGeneralPageModel {
public:
    // The four methods in the page's order; each has a check box, a slider and a label.
    enum Method : size_t { kTags, kContent, kPrecise, kDuration, kMethodCount };
    static constexpr std::array<uint32_t, kMethodCount> kMethodBits{1, 2, 4, 8};

    // Reads "CheckUpdate", "CompareMethods" and the four sensitivities; a slider position is the
    // setting as a fraction, times 100, rounded, within the slider's 0..100.
    void Load();
    // Writes "CheckUpdate", "CompareMethods" (0 when no box is ticked) and the four sensitivities, in
    // that order. Failures are logged by the store; the sheet goes on.
    void Apply() const;

    bool IsTicked(Method method) const { return (methods & kMethodBits[method]) != 0; }
    void SetTicked(Method method, bool ticked);

    // The example under the duration slider: which durations a 3:00 song is compared with at `share`.
    static std::u16string DurationExample(int32_t share);

    bool checkUpdate = true;
    uint32_t methods = 15;
    std::array<int32_t, kMethodCount> positions{75, 75, 30, 70};
};
