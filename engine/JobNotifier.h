#pragma once

#include <cstdint>

// Sent to the waiting window when a state job has finished (no parameters).
inline constexpr uint32_t WM_JOBDONE = 0x8000 + 9;

// A window as the engine knows it: an id handed out by the interface side; 0 is no window.
using WindowId = uint64_t;

// How a state job tells the waiting window that it is done, without knowing any window class.
// Implemented by the interface side over its message posting.
class IJobNotifier {
public:
    virtual ~IJobNotifier() = default;

    // Posts `message` to `target`, wParam and lParam 0. Any thread; must not block on the interface
    // thread. A post to a window that is gone is dropped.
    virtual void Post(WindowId target, uint32_t message) = 0;
};
