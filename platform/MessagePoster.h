#pragma once

#include <cstdint>

// A window or other receiver of messages, named by a number that is never reused in a run, so a number
// kept past its receiver's end can never reach a newer one. 0 names nothing.
using PostTarget = uint32_t;
inline constexpr PostTarget kNoPostTarget = 0;

// How the engine and the network reach the interface without knowing it: messages (WM_APP + n, see
// AppMessages.h) with two pointer-sized arguments. The interface implements it over its event loop;
// tests pass a fake that records the calls.
class IMessagePoster {
public:
    virtual ~IMessagePoster() = default;

    // Queues the message for the target's thread and returns at once; any thread. False when the target
    // is gone or the message is not one of the program's: the message is dropped, as a post to a
    // destroyed window is. A message still queued when its target is destroyed is dropped too.
    virtual bool Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

    // Delivers the message before returning and gives the handler's result; 0 when the target is gone
    // or the message is not the program's. Only on the target's own thread (the interface thread):
    // elsewhere nothing is delivered and the result is 0.
    virtual intptr_t Send(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};
