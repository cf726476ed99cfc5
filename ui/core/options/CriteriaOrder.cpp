/*
 * Keeps the criteria order for the rearrange and automark dialogs. Settings text is parsed into a
 * CriteriaOrder and written back as comma-separated codes. CCriteriaList holds the editable list
 * between loading and saving.
 */
#include "ui/core/options/CriteriaOrder.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "platform/Text.h"
#include "ui/core/options/Percent.h"
#include "ui/core/results/CompareFiles.h"

#include <string>
#include <utility>

const char16_t* CriterionTextKey(int32_t code) {
    static constexpr const char16_t* kKeys[] = {u"RESULTS_BITRATE", u"RESULTS_SIZE", u"RESULTS_DURATION",
                                                u"OPTIONS_TAGS", u"RESULTS_GROUP"};
    // Code 1 gives "RESULTS_BITRATE" and 5 gives "RESULTS_GROUP". Codes 0 and 6 give null, which
    // CCriteriaList uses to drop unknown codes.
    return code >= 1 && code <= 5 ? kKeys[code - 1] : nullptr;
}

HResult LoadOrder(std::string_view key, CriteriaOrder& order) {
    return ParseCriteriaOrder(CConfig::GetString(key, u""), order) ? S_OK : E_FAIL;
}

HResult SaveOrder(const CriteriaOrder& order, std::string_view key) {
    std::u16string text;
    for (const int32_t code : order) {
        if (!text.empty()) {
            text += u',';
        }
        // For example, 2,1,3,4,5 becomes "2,1,3,4,5". A 0 from a partly filled list is written as
        // 0.
        text += kes::AsciiToUtf16(std::to_string(code));
    }
    const HResult hr = CConfig::SetString(key, text);
    if (Failed(hr)) {
        LogFailure("CRearrangeDlg::Save", 298, hr);
    }
    return hr;
}

HResult SaveAutomarkRules(const AutomarkRules& rules) {
    // Only the order's result is returned; the four integer writes report nothing back.
    const HResult hr = SaveOrder(rules.order, "AutomarkOrder");
    CConfig::SetInt32("AutomarkMethod", static_cast<int32_t>(rules.methods));
    CConfig::SetInt32("AutomarkTags", PercentPosition(rules.tags));
    CConfig::SetInt32("AutomarkContent", PercentPosition(rules.content));
    CConfig::SetInt32("AutomarkPrecise", PercentPosition(rules.precise));
    return hr;
}

CCriteriaList::CCriteriaList(const CriteriaOrder& order) {
    // A repeated valid code is kept each time it appears.
    for (const int32_t code : order) {
        if (CriterionTextKey(code) != nullptr) {
            m_codes.push_back(code);
        }
    }
}

CriteriaOrder CCriteriaList::Order() const {
    CriteriaOrder order{};
    // Codes past the array's size are dropped, and places past the list's end stay 0.
    for (size_t k = 0; k < order.size() && k < m_codes.size(); ++k) {
        order[k] = m_codes[k];
    }
    return order;
}
