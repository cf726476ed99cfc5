#pragma once

#include "ui/core/ColumnLayout.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The results list's eleven column slots, fixed in this order.
enum ResultsSlot : int32_t {
    kSlotFile,
    kSlotContent,
    kSlotTags,
    kSlotPrecise,
    kSlotDuration,
    kSlotSize,
    kSlotBitrate,
    kSlotArtist,
    kSlotTitle,
    kSlotAlbum,
    kSlotGroup,
    kSlotCount
};

// Title key of a slot ("RESULTS_FILE" ...).
const char16_t* ResultsSlotTitle(int32_t slot);
// Duration, size and bit rate are right-aligned.
bool ResultsSlotRightAligned(int32_t slot);

// The saved layout of the results list ("ResultsColumns").
class CResultsColumns final : public CColumnLayout {
public:
    static constexpr std::u16string_view kDefault =
        u"-1:300;0:80;1:80;2:80;3:80;4:80;5:80;6:200;7:200;8:200;9:50;";

    CResultsColumns() : CColumnLayout(kSlotCount, "CResultsView::SwitchField", 635) {}

    // Shows the three score slots exactly for the compare-method bits set.
    void ShowScoreColumns(IColumnHeader& header, uint32_t methods);
};
