/*
 * Maps the pool's raw flags to one activity, then each activity, or each network state, to the
 * enable states of its commands. Both mappings are pure and start from all-false defaults.
 */
#include "ui/core/ScanCommands.h"

PoolActivity ClassifyPool(bool stopping, int32_t busyCount, bool paused) {
    if (stopping) {
        return PoolActivity::Stopping;
    }
    // A busy count of zero or below counts as idle even when paused is set, so Pause never shows
    // pressed over an empty pool.
    if (busyCount < 1) {
        return PoolActivity::Idle;
    }
    return paused ? PoolActivity::Paused : PoolActivity::Running;
}

ScanCommandStates ScanCommandsFor(PoolActivity activity) {
    switch (activity) {
    case PoolActivity::Stopping:
        return {};
    case PoolActivity::Idle:
        return {.start = true};
    case PoolActivity::Running:
        return {.pause = true, .stop = true};
    case PoolActivity::Paused:
        return {.pause = true, .pausePressed = true, .stop = true};
    }
    return {};
}

NetCommandStates NetCommandsFor(NetState state, bool hasIdentity) {
    switch (state) {
    case NetState::Working:
        return {.stop = true, .relogin = true};
    case NetState::Registering:
    case NetState::LoggingIn:
        return {};
    case NetState::Stopped:
        return {.start = true};
    case NetState::Disconnected:
        return {.start = true, .relogin = hasIdentity};
    case NetState::Created:
    case NetState::Closed:
        break;
    }
    // Created, Closed and any value outside the enum enable only Relogin, and only when an
    // identity exists.
    return {.relogin = hasIdentity};
}
