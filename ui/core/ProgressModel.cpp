/*
 * Turns scan counters into the share, percentage text and gradient colours of the status bar's
 * progress pane.
 */
#include "ui/core/ProgressModel.h"

#include <algorithm>
#include <cstdio>

int ProgressLook::FilledWidth(int width) const {
    return static_cast<int>(static_cast<float>(std::max(width, 0)) * share);
}

ProgressLook ProgressFor(int32_t done, int32_t queued, bool finished) {
    ProgressLook look;
    // With nothing queued the share stays 0, even when finished.
    if (queued != 0) {
        look.share =
            finished ? 1.0f : std::clamp(static_cast<float>(done) / static_cast<float>(queued), 0.0f, 1.0f);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(look.share * 100.0f));
    for (const char* c = text; *c != '\0'; ++c) {
        look.text.push_back(static_cast<char16_t>(*c));
    }
    // Greener as the scan goes on; the bottom of the gradient 70 lighter in red and blue.
    const int f = static_cast<int>(look.share * 170.0f);
    look.top = {255 - f, 255, 255 - f};
    look.bottom = {std::min(255, 325 - f), 255, std::min(255, 325 - f)};
    return look;
}
