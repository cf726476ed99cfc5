#pragma once

#include "ui/core/results/ResultTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

// A key pressed in the results list: Delete, Space, or a letter with or without Ctrl.
struct ListKey {
    bool isDelete = false;
    bool isSpace = false;
    char16_t letter = 0; // upper case
    bool ctrl = false;
};

// The commands a key sends, in order; each test is made on its own, so Ctrl+M sends mark/unmark and then
// move.
std::vector<uint32_t> ResultsKeyCommands(const ListKey& key);

// The criteria order of "ArrangeOrder" or "AutomarkOrder" (the default when missing or invalid).
CriteriaOrder LoadCriteriaOrder(std::string_view key);
// "AutomarkMethod", the three thresholds in percent and "AutomarkOrder".
AutomarkRules LoadAutomarkRules();
