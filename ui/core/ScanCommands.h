#pragma once

#include "net/node/NetTypes.h"

#include <cstdint>

// What the worker pool is doing, as the scan commands see it.
enum class PoolActivity { Idle, Running, Paused, Stopping };

// A stop request wins over everything; a pool with nothing queued or running is idle.
PoolActivity ClassifyPool(bool stopping, int32_t busyCount, bool paused);

// Enable states of Start (with Start compare and Start analyze), Pause and Stop; `pausePressed` shows
// the Pause button held down while paused. The tray menu uses the same states.
struct ScanCommandStates {
    bool start = false;
    bool pause = false;
    bool pausePressed = false;
    bool stop = false;

    bool operator==(const ScanCommandStates&) const = default;
};

ScanCommandStates ScanCommandsFor(PoolActivity activity);

// Enable states of the network menu's Start, Stop and Relogin for a network state. Start also serves a
// disconnected node: it joins, registers or logs in, whatever the node still lacks.
struct NetCommandStates {
    bool start = false;
    bool stop = false;
    bool relogin = false;

    bool operator==(const NetCommandStates&) const = default;
};

NetCommandStates NetCommandsFor(NetState state, bool hasIdentity);
