/*
 * A column header for tests: shown slots are kept in display order in a vector, and a slot's
 * position is its index there, -1 when hidden. Widths sit in a fixed array indexed by slot, so
 * slots must stay below 32.
 */
#pragma once

#include "ui/core/ColumnLayout.h"

#include <algorithm>
#include <array>
#include <vector>

// A header as a list of shown slots in display order, with widths.
class FakeColumnHeader final : public IColumnHeader {
public:
    bool IsShown(int32_t slot) const override { return Position(slot) >= 0; }
    int32_t SlotAt(int32_t position) const override {
        return position >= 0 && position < static_cast<int32_t>(order.size())
                   ? order[static_cast<size_t>(position)]
                   : -1;
    }
    int32_t Position(int32_t slot) const override {
        const auto it = std::find(order.begin(), order.end(), slot);
        return it == order.end() ? -1 : static_cast<int32_t>(it - order.begin());
    }
    int32_t Width(int32_t slot) const override { return widths[static_cast<size_t>(slot)]; }
    void Show(int32_t slot, int32_t width, int32_t after) override {
        widths[static_cast<size_t>(slot)] = width;
        // A negative `after` appends; otherwise the slot goes right behind `after`, which must be
        // shown.
        order.insert(after < 0 ? order.end() : order.begin() + Position(after) + 1, slot);
    }
    void Hide(int32_t slot) override { order.erase(order.begin() + Position(slot)); }

    std::vector<int32_t> order;
    std::array<int32_t, 32> widths{};
};
