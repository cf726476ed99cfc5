#pragma once

#include "net/node/NetTypes.h"

#include <cstdint>

// What the node tells the interface. Called on the network thread and on the threads that call the node,
// never while the node holds a lock that other callers wait for: an implementation only queues or posts and
// returns at once, and never calls back into the node.
class INetNotify {
public:
    virtual ~INetNotify() = default;

    // The state or the counters changed; `newAnswers` when search answers arrived.
    virtual void NetStateChanged(bool newAnswers) = 0;
    // A register or login that asked to be reported has ended.
    virtual void NetRequestDone(uint32_t requestId, NetRequestResult result) = 0;
    // The servers refused this program's protocol version: the interface warns the user once.
    virtual void NetProtocolChanged() = 0;
};
