#pragma once

#include "ui/core/Menu.h"
#include "ui/core/results/ResultsColumns.h"
#include "ui/core/results/ResultsModel.h"

#include <cstdint>
#include <string>

// What a cell of the results list shows, decided here and painted by the list's delegate.

// A score cell: the text, and for a score of 0 or more a bar filling `fraction` of its frame in a
// vertical gradient from `top` to `bottom` (0xRRGGBB).
struct ScoreCell {
    std::u16string text;
    bool bar = false;
    float fraction = 0.0f;
    uint32_t top = 0;
    uint32_t bottom = 0;
};

// `slot` is kSlotContent, kSlotTags or kSlotPrecise.
ScoreCell MakeScoreCell(int32_t slot, float score);

// The text of a cell of row `row` (the score text for a score cell, "#n" or "-" for the group cell;
// empty where the row has none, as detail cells of a file whose details cannot be read).
std::u16string ResultsCellText(CResultsModel& model, int32_t row, int32_t slot);

// The column chooser: one item per slot (command = slot number), checked when shown; the file column is
// checked and greyed.
Menu ColumnChooserMenu(const IColumnHeader& header);

// The counts the results popup is built from: files for the commands that act on files (a file that
// stands in several groups is one), pair rows for those that act on pairs.
struct SelectionCounts {
    int selectedFiles = 0;
    int selectedPairRows = 0;
    int markedFiles = 0;
    int markedPairRows = 0;
};
SelectionCounts CountSelection(const CResultsModel& model, const std::vector<int32_t>& selected);
