#include "ui/core/Placement.h"

#include <algorithm>

namespace {

int64_t OverlapArea(const Edges& a, const Edges& b) {
    const int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

bool PlacementUsable(const Edges& rect, const std::vector<ScreenAreas>& screens) {
    if (rect.IsEmpty()) {
        return false;
    }
    const ScreenAreas* best = nullptr;
    int64_t bestArea = 0;
    for (const ScreenAreas& screen : screens) {
        const int64_t area = OverlapArea(rect, screen.whole);
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best != nullptr && OverlapArea(rect, best->available) > 0;
}
