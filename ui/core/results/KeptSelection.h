#pragma once

#include "ui/core/results/ResultsModel.h"

#include <cstdint>
#include <optional>
#include <vector>

// The results list's selection and focus held by the files their rows show, so that they stay on those
// files whatever happens to the rows meanwhile (new pairs placed above them, sorting, rearranging,
// removals). Row numbers alone would land on other files.
struct KeptSelection {
    std::vector<RowKey> selected;
    std::optional<RowKey> focus;
};

struct RowSelection {
    std::vector<int32_t> rows; // increasing
    int32_t focus = -1;

    bool operator==(const RowSelection&) const = default;
};

KeptSelection KeepSelection(const CResultsModel& model, const std::vector<int32_t>& rows, int32_t focus);

// The rows that show the kept files now. When the focused file has no row left, `replacement` (the row
// that took the place of a removed one, or -1) takes the focus, and it is selected when none of the
// selected files has a row left. Without a replacement, files that went leave nothing selected.
RowSelection FollowSelection(const CResultsModel& model, const KeptSelection& kept, int32_t replacement = -1);
