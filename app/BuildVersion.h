#pragma once

#include <cstdint>

// The program's version and build time, shown by the About dialog and sent by the update check.
struct BuildVersion {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
    // Build time as a calendar date and time (UTC); the day of week is kept at 0.
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

void GetBuildVersion(BuildVersion& version);
