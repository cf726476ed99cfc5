#pragma once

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

// Enable states of the network menu's Start, Stop and Relogin for a network state (0 created,
// 1 disconnected, 2 stopped, 3 registering, 4 logging in, 5 working, 6 closed).
struct NetCommandStates {
    bool start = false;
    bool stop = false;
    bool relogin = false;

    bool operator==(const NetCommandStates&) const = default;
};

NetCommandStates NetCommandsFor(int32_t netState, bool hasIdentity);
