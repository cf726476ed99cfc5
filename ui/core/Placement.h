#pragma once

#include <cstdint>
#include <vector>

// A rectangle by its edges, Windows-style: right and bottom lie just outside it.
struct Edges {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// One screen: its whole area and the part not taken by panels.
struct ScreenAreas {
    Edges whole;
    Edges available;
};

// A saved window rectangle is usable when it is not empty and meets the available area of the screen
// it lies on: the screen it overlaps most. A rectangle on no screen is not usable.
bool PlacementUsable(const Edges& rect, const std::vector<ScreenAreas>& screens);

// The largest width or height a window can take.
inline constexpr int64_t kMaxWindowLength = 16777215;

// The rectangle a usable saved placement opens at: as saved, unless it is larger than a window can be;
// then the part of it on the available area of its screen, so the window opens where it was seen instead
// of being cut to the largest size somewhere off the screen (and saved back there).
Edges FitPlacement(const Edges& rect, const std::vector<ScreenAreas>& screens);
