#pragma once

#include "net/node/NetTypes.h"

#include <cstdint>

// The node's standing as the network tab and the status dialog show it, copied at one moment.
struct NetStanding {
    NetStatistics statistics;
    // 0 created, 1 disconnected, 2 stopped, 3 registering, 4 logging in, 5 working, 6 closed.
    int32_t state = 1;
    bool hasIdentity = false;
    // The own record is still signed and valid: searches can go out.
    bool signedValid = false;
    // The own record could be read; then its id, listening port and reachable flag follow.
    bool selfKnown = false;
    uint32_t userId = 0;
    uint16_t port = 0;
    bool reachable = false;
};
