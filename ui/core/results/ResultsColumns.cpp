/*
 * Gives the results columns their title keys and alignment, and shows or hides the three score
 * columns to match a scan's compare methods.
 */
#include "ui/core/results/ResultsColumns.h"

#include <utility>

namespace {

constexpr const char16_t* kTitles[kSlotCount] = {u"RESULTS_FILE",    u"RESULTS_CONTENT",  u"RESULTS_TAGS",
                                                 u"RESULTS_PRECISE", u"RESULTS_DURATION", u"RESULTS_SIZE",
                                                 u"RESULTS_BITRATE", u"RESULTS_ARTIST",   u"RESULTS_TITLE",
                                                 u"RESULTS_ALBUM",   u"RESULTS_GROUP"};

} // namespace

const char16_t* ResultsSlotTitle(int32_t slot) {
    // A slot outside the table gets an empty key instead of a read past its end.
    return slot >= 0 && slot < kSlotCount ? kTitles[slot] : u"";
}

bool ResultsSlotRightAligned(int32_t slot) {
    return slot == kSlotDuration || slot == kSlotSize || slot == kSlotBitrate;
}

void CResultsColumns::ShowScoreColumns(IColumnHeader& header, uint32_t methods) {
    const std::pair<int32_t, uint32_t> scores[] = {{kSlotContent, 2}, {kSlotTags, 1}, {kSlotPrecise, 4}};
    for (const auto& [slot, bit] : scores) {
        // A slot is switched only when its shown state differs from its bit, so matching columns
        // are left alone and a repeated call changes nothing.
        if (header.IsShown(slot) != ((methods & bit) != 0)) {
            Switch(header, slot);
        }
    }
}
