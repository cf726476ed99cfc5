#pragma once

#include "ui/core/results/ResultTypes.h"

#include <cstdint>
#include <string_view>

// Ranks two files by the criteria of `order`, taken in turn; codes outside 1..5 are passed over.
// Returns 1 when file1 is the better copy, -1 when file2 is, 0 when no criterion tells them apart.
// A file without details (null: no decoder opens it, or it is gone) ranks below one with details, so a
// rule that keeps the better copy never keeps the one that cannot be read.
int CompareFilesByOrder(const CriteriaOrder& order, const ResultFileInfo* file1, int32_t group1,
                        const ResultFileInfo* file2, int32_t group2);

// "ArrangeOrder" and "AutomarkOrder": up to five runs of digits, any other characters between them.
// Five codes holding each of 1..5 once, or the default order and false.
bool ParseCriteriaOrder(std::u16string_view text, CriteriaOrder& order);
