#include "ui/core/results/KeptSelection.h"

#include <algorithm>

KeptSelection KeepSelection(const CResultsModel& model, const std::vector<int32_t>& rows, int32_t focus) {
    KeptSelection kept;
    for (const int32_t row : rows) {
        if (row >= 0 && row < model.RowCount()) {
            kept.selected.push_back(model.KeyOf(row));
        }
    }
    if (focus >= 0 && focus < model.RowCount()) {
        kept.focus = model.KeyOf(focus);
    }
    return kept;
}

RowSelection FollowSelection(const CResultsModel& model, const KeptSelection& kept, int32_t replacement) {
    RowSelection now;
    for (const RowKey& key : kept.selected) {
        if (const int32_t row = model.FindRow(key); row >= 0) {
            now.rows.push_back(row);
        }
    }
    std::sort(now.rows.begin(), now.rows.end());
    now.rows.erase(std::unique(now.rows.begin(), now.rows.end()), now.rows.end());
    now.focus = kept.focus ? model.FindRow(*kept.focus) : -1;
    // Only the row that took a removed one's place is selected for the user; a file focused but not
    // selected stays unselected, or the next Delete would take it.
    if (now.focus < 0 && replacement >= 0 && replacement < model.RowCount()) {
        now.focus = replacement;
        if (now.rows.empty() && !kept.selected.empty()) {
            now.rows.push_back(now.focus);
        }
    }
    return now;
}
