#pragma once

#include <cstdint>

// The automatic update check runs at most once a day: when the last successful check ("LastUpdate",
// seconds since 1970, 0 for never) lies in another year or on another day of the year (UTC) than now.
bool UpdateCheckDue(int64_t now, int64_t lastUpdate);
