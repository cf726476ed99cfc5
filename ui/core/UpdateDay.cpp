/*
 * Decides whether the daily update check is due by comparing the UTC calendar days of two
 * timestamps.
 */
#include "ui/core/UpdateDay.h"

#include <ctime>

bool UpdateCheckDue(int64_t now, int64_t lastUpdate) {
    const std::time_t nowTime = static_cast<std::time_t>(now);
    const std::time_t lastTime = static_cast<std::time_t>(lastUpdate);
    std::tm nowUtc{};
    std::tm lastUtc{};
    if (::gmtime_r(&nowTime, &nowUtc) == nullptr || ::gmtime_r(&lastTime, &lastUtc) == nullptr) {
        // A timestamp that gmtime_r cannot convert makes the check due.
        return true;
    }
    return nowUtc.tm_year != lastUtc.tm_year || nowUtc.tm_yday != lastUtc.tm_yday;
}
