/*
 * Checks saved window rectangles against the screens and fits oversized ones, both through
 * BestScreen, which picks the screen by overlap with its whole area.
 */
#include "ui/core/Placement.h"

#include <algorithm>

namespace {

int64_t OverlapArea(const Edges& a, const Edges& b) {
    const int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Rectangles that do not overlap give a zero or negative width or height, which counts as no
    // overlap.
    return width > 0 && height > 0 ? width * height : 0;
}

// The screen that `rect` overlaps most; null when it lies on none.
const ScreenAreas* BestScreen(const Edges& rect, const std::vector<ScreenAreas>& screens) {
    const ScreenAreas* best = nullptr;
    int64_t bestArea = 0;
    for (const ScreenAreas& screen : screens) {
        const int64_t area = OverlapArea(rect, screen.whole);
        // Only a strictly larger overlap wins, so on a tie the earlier screen is kept, and a
        // rectangle touching no screen leaves the result null.
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

bool PlacementUsable(const Edges& rect, const std::vector<ScreenAreas>& screens) {
    if (rect.IsEmpty()) {
        return false;
    }
    const ScreenAreas* best = BestScreen(rect, screens);
    return best != nullptr && OverlapArea(rect, best->available) > 0;
}

Edges FitPlacement(const Edges& rect, const std::vector<ScreenAreas>& screens) {
    if (rect.right - rect.left <= kMaxWindowLength && rect.bottom - rect.top <= kMaxWindowLength) {
        return rect;
    }
    const ScreenAreas* best = BestScreen(rect, screens);
    if (best == nullptr) {
        return rect;
    }
    const Edges& area = best->available;
    Edges fitted{std::max(rect.left, area.left), std::max(rect.top, area.top),
                 std::min(rect.right, area.right), std::min(rect.bottom, area.bottom)};
    // When the rectangle misses the available area, as one lying wholly to its right, the clip is
    // empty and the window takes the whole available area.
    return fitted.IsEmpty() ? area : fitted;
}
