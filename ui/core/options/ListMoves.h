#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// Moving the selected row of a short list one place up or down, as the arrow buttons of the decoders
// page and the criteria lists do. Nothing moves without a selection or past either end.
template <class T> bool CanMoveUp(const std::vector<T>& rows, std::optional<size_t> selected) {
    return selected && *selected > 0 && *selected < rows.size();
}

template <class T> bool CanMoveDown(const std::vector<T>& rows, std::optional<size_t> selected) {
    return selected && *selected + 1 < rows.size();
}

// The moved row's new place, or nullopt when it cannot move.
template <class T> std::optional<size_t> MoveUp(std::vector<T>& rows, std::optional<size_t> selected) {
    if (!CanMoveUp(rows, selected)) {
        return std::nullopt;
    }
    std::swap(rows[*selected - 1], rows[*selected]);
    return *selected - 1;
}

template <class T> std::optional<size_t> MoveDown(std::vector<T>& rows, std::optional<size_t> selected) {
    if (!CanMoveDown(rows, selected)) {
        return std::nullopt;
    }
    std::swap(rows[*selected], rows[*selected + 1]);
    return *selected + 1;
}
