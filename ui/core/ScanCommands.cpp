#include "ui/core/ScanCommands.h"

PoolActivity ClassifyPool(bool stopping, int32_t busyCount, bool paused) {
    if (stopping) {
        return PoolActivity::Stopping;
    }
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

NetCommandStates NetCommandsFor(int32_t netState, bool hasIdentity) {
    switch (netState) {
    case 5: // working
        return {.stop = true, .relogin = true};
    case 3: // registering
    case 4: // logging in
        return {};
    case 2: // stopped
        return {.start = true};
    default:
        return {.relogin = hasIdentity};
    }
}
