/*
 * Decides what each cell of the results list shows: its text, and for score cells a bar and two
 * colours. The text comes from the model row by slot: the row's file, one of the pair's three
 * scores, its folder group, or details the model reads and caches per file. The column chooser and
 * the counts the popup is built from read the model in the same way.
 */
#include "ui/core/results/ResultsCells.h"

#include "ui/core/ColumnMenu.h"
#include "ui/core/Formatters.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Each channel is clamped to 0..255 before packing, so callers may pass values past the range:
// Rgb(325, 325, 255) gives 0xFFFFFF.
uint32_t Rgb(int r, int g, int b) {
    const auto channel = [](int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

float PairScore(const ResultPair& pair, int32_t slot) {
    return slot == kSlotContent ? pair.content : (slot == kSlotTags ? pair.tags : pair.precise);
}

} // namespace

ScoreCell MakeScoreCell(int32_t slot, float score) {
    ScoreCell cell;
    // Written as a negated test so that a NaN score, like a negative one, shows "-" with no bar.
    if (!(score >= 0.0f)) {
        cell.text = u"-";
        return cell;
    }
    // Scores above 1 are shown and drawn as 100%.
    const float shown = std::min(score, 1.0f);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(shown) * 100.0);
    cell.text.assign(text, text + std::char_traits<char>::length(text));
    cell.bar = true;
    cell.fraction = shown;
    // Higher scores give stronger colours: 0.5 gives x = 170 and light = 240, so a content cell
    // runs from (170,170,255) to (240,240,255), while 0 gives x = 255 and a white bottom once 325
    // is clamped. Content is tinted blue, tags green and precise red.
    const int x = 255 - static_cast<int>(shown * 170.0f);
    const int light = x + 70;
    if (slot == kSlotContent) {
        cell.top = Rgb(x, x, 255);
        cell.bottom = Rgb(light, light, 255);
    } else if (slot == kSlotTags) {
        cell.top = Rgb(x, 255, x);
        cell.bottom = Rgb(light, 255, light);
    } else {
        cell.top = Rgb(255, x, x);
        cell.bottom = Rgb(255, light, light);
    }
    return cell;
}

std::u16string ResultsCellText(CResultsModel& model, int32_t row, int32_t slot) {
    switch (slot) {
    case kSlotFile:
        return model.RowFile(row);
    case kSlotContent:
    case kSlotTags:
    case kSlotPrecise: {
        const ResultPair* pair = model.RowPair(row);
        // Header rows have no pair, so their score cells are empty.
        return pair == nullptr ? std::u16string() : MakeScoreCell(slot, PairScore(*pair, slot)).text;
    }
    case kSlotGroup: {
        const int32_t group = model.RowFolderGroup(row);
        // Only groups 1 to 4 get a number, as one digit; any other value shows "-".
        if (group >= 1 && group <= 4) {
            return u"#" + std::u16string(1, static_cast<char16_t>(u'0' + group));
        }
        return u"-";
    }
    default:
        break;
    }
    // The other slots need the file's details; GetInfo may read them from the file on first use,
    // and a file it cannot read leaves the cell empty.
    const ResultFileInfo* info = model.GetInfo(model.RowFile(row));
    if (info == nullptr) {
        return {};
    }
    switch (slot) {
    case kSlotDuration:
        return FormatDuration(info->duration);
    case kSlotSize:
        return FormatSize(info->size);
    case kSlotBitrate:
        return FormatBitrate(info->bitrate);
    case kSlotArtist:
        return info->artist;
    case kSlotTitle:
        return info->title;
    case kSlotAlbum:
        return info->album;
    default:
        return {};
    }
}

Menu ColumnChooserMenu(const IColumnHeader& header) {
    static_assert(kSlotFile == 0, "the chooser keeps slot 0 shown");
    // Slots are offered in their fixed numbering, built once at compile time.
    static constexpr auto kOrder = [] {
        std::array<int32_t, kSlotCount> order{};
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            order[static_cast<size_t>(slot)] = slot;
        }
        return order;
    }();
    return ColumnChooserMenu(header, kOrder, &ResultsSlotTitle);
}

SelectionCounts CountSelection(const CResultsModel& model, const std::vector<int32_t>& selected) {
    SelectionCounts counts;
    // A file shown in several rows or groups counts once among the files, while each pair row
    // counts; rows outside the list are skipped.
    counts.selectedFiles = static_cast<int>(model.FilesOf(selected).size());
    for (const int32_t row : selected) {
        if (row >= 0 && row < model.RowCount()) {
            counts.selectedPairRows += !model.Row(row).IsHeader();
        }
    }
    std::vector<int32_t> marked;
    // Marked rows are gathered from the whole list, not from the selection.
    for (int32_t row = 0; row < model.RowCount(); ++row) {
        if (model.Row(row).marked) {
            marked.push_back(row);
            counts.markedPairRows += !model.Row(row).IsHeader();
        }
    }
    counts.markedFiles = static_cast<int>(model.FilesOf(marked).size());
    return counts;
}
