#pragma once

#include "net/node/NetTypes.h"

#include <cstdint>
#include <string>

// The node's standing as the network tab and the status dialog show it, copied at one moment.
struct NetStanding {
    NetStatistics statistics;
    NetState state = NetState::Disconnected;
    bool hasIdentity = false;
    // The own record is still signed and valid: searches can go out.
    bool signedValid = false;
    // The own record could be read; then its id, listening port and reachable flag follow.
    bool selfKnown = false;
    uint32_t userId = 0;
    uint16_t port = 0;
    bool reachable = false;
    // Why the node last failed to start, register or log in, and the port that could not be opened.
    NetFailure failure = NetFailure::None;
    uint16_t failedPort = 0;
    // Seconds since 1970 of the next register or login that follows by itself; 0 when none is due.
    int64_t nextAttempt = 0;
    // Own searches that went nowhere because no peer was known.
    uint32_t unsentSearches = 0;
    // "NetServers" is not set: the built-in addresses name servers that nobody runs.
    bool defaultServers = false;
};

// A file that "Find in network" could not search for: too short (or silent) for a search fingerprint, or
// not readable at all.
struct SearchMiss {
    std::u16string path;
    bool tooShort = false;
    bool operator==(const SearchMiss&) const = default;
};
