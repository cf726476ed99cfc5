#pragma once

#include <cstdint>
#include <string>

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The progress pane of the status bar: how much of the scan is done, as a bar and a percentage.
// Counters read while workers change them may be a step apart, so done above queued reads as full.
struct ProgressLook {
    float share = 0.0f;  // 0 .. 1
    std::u16string text; // "75.0%"
    Rgb top;             // gradient, lighter at the top
    Rgb bottom;

    // Width of the filled part of a bar `width` pixels wide.
    int FilledWidth(int width) const;
};

// `finished`: the scan ran to its end. It then shows full: files that crashed a decoder or were passed by
// never count as done, so the counters alone would leave it short of the end for good. A scan the user
// stopped is not finished: it keeps what was done of what was queued.
ProgressLook ProgressFor(int32_t done, int32_t queued, bool finished = false);
