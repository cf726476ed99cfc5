#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/options/ListMoves.h"
#include "ui/core/results/ResultTypes.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// The criteria list shared by the rearrange and automark dialogs, and the settings behind them.
// Interface thread only.

// The translation key of a criterion code; null outside 1..5.
const char16_t* CriterionTextKey(int32_t code);

// "ArrangeOrder" or "AutomarkOrder"; 0, or E_FAIL when the setting was missing or invalid and `order`
// became 1,2,3,4,5.
HResult LoadOrder(std::string_view key, CriteriaOrder& order);
// The five codes separated by ","; the store's code on failure, with its own failure entry.
HResult SaveOrder(const CriteriaOrder& order, std::string_view key);

// Writes "AutomarkOrder", "AutomarkMethod" and the three thresholds in whole percent.
HResult SaveAutomarkRules(const AutomarkRules& rules);

// The criteria as the list shows them, best first.
class CCriteriaList {
public:
    // Every code of 1..5 in `order`; any other code is left out.
    explicit CCriteriaList(const CriteriaOrder& order);

    const std::vector<int32_t>& Codes() const { return m_codes; }
    bool CanMoveUp(std::optional<size_t> selected) const { return ::CanMoveUp(m_codes, selected); }
    bool CanMoveDown(std::optional<size_t> selected) const { return ::CanMoveDown(m_codes, selected); }
    // The moved item's new place, or nullopt when it cannot move.
    std::optional<size_t> MoveUp(std::optional<size_t> selected) { return ::MoveUp(m_codes, selected); }
    std::optional<size_t> MoveDown(std::optional<size_t> selected) { return ::MoveDown(m_codes, selected); }
    // The list in order, 0 for places the list does not fill.
    CriteriaOrder Order() const;

private:
    std::vector<int32_t> m_codes;
};
