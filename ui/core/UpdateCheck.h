#pragma once

// A running update check. It posts WM_UPDATECHECKED with its result to the window that started it;
// a post to a window that is gone is dropped. Destroying the object waits for the check's thread (or
// gives up on it safely after a bounded wait), so the frame destroys it before it goes away.
class IUpdateCheck {
public:
    virtual ~IUpdateCheck() = default;
};
