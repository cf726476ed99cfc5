/*
 * Moves the General page's values between the settings store and its fields, and formats the
 * example shown under the duration slider. Load and Apply walk kSensitivities in step with
 * kMethodBits, so index k names the same method in both tables.
 */
#include "ui/core/options/GeneralPage.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "platform/Text.h"
#include "ui/core/options/Percent.h"

#include <string_view>

namespace {

struct SensitivitySetting {
    std::string_view key;
    int32_t fallback;
};
// The fallbacks equal the default slider positions in `positions`.
constexpr std::array<SensitivitySetting, CGeneralPageModel::kMethodCount> kSensitivities{{
    {"SensitivityTags", 75},
    {"SensitivityContent", 75},
    {"SensitivityPrecise", 30},
    {"SensitivityDuration", 70},
}};

std::u16string MinutesAndSeconds(int32_t seconds) {
    const int32_t rest = seconds % 60;
    std::u16string text = kes::AsciiToUtf16(std::to_string(seconds / 60));
    text += u':';
    // The seconds always take two digits: 108 gives "1:48" and 65 gives "1:05".
    text += static_cast<char16_t>(u'0' + rest / 10);
    text += static_cast<char16_t>(u'0' + rest % 10);
    return text;
}

} // namespace

void CGeneralPageModel::Load() {
    checkUpdate = CConfig::GetInt32("CheckUpdate", 1) != 0;
    methods = static_cast<uint32_t>(CConfig::GetInt32("CompareMethods", 15));
    for (size_t k = 0; k < kMethodCount; ++k) {
        positions[k] = PercentPosition(
            PercentFraction(CConfig::GetInt32(kSensitivities[k].key, kSensitivities[k].fallback)));
    }
}

void CGeneralPageModel::Apply() const {
    uint32_t ticked = 0;
    // Only the four method bits are kept, so 0x13 is written as 3.
    for (const uint32_t bit : kMethodBits) {
        ticked |= methods & bit;
    }
    CConfig::SetInt32("CheckUpdate", checkUpdate ? 1 : 0);
    CConfig::SetInt32("CompareMethods", static_cast<int32_t>(ticked));
    for (size_t k = 0; k < kMethodCount; ++k) {
        CConfig::SetInt32(kSensitivities[k].key, positions[k]);
    }
}

void CGeneralPageModel::SetTicked(Method method, bool ticked) {
    methods = ticked ? methods | kMethodBits[method] : methods & ~kMethodBits[method];
}

std::u16string CGeneralPageModel::DurationExample(int32_t share) {
    std::u16string range;
    // A share of 0 or less shows the "all" text on both sides of the range, and a share from 1 to
    // 9 shows the "almost all" text.
    if (share <= 0) {
        const std::u16string all = Translate(u"DURATION_ALL");
        range = all + u" - " + all;
    } else if (share < 10) {
        const std::u16string almost = Translate(u"DURATION_ALMOST_ALL");
        range = almost + u" - " + almost;
    } else {
        // This is integer arithmetic on a 180-second song. Share 50 gives 90 and 360 seconds,
        // "1:30 - 6:00"; share 100 gives "3:00 - 3:00"; share 10 gives "0:18 - 30:00".
        range = MinutesAndSeconds(share * 180 / 100) + u" - " + MinutesAndSeconds(18000 / share);
    }
    return std::u16string(Translate(u"DURATION_EXAMPLE")) + u" (" + range + u")";
}
