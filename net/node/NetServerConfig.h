#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// A proxy host name longer than this is refused without a look-up.
inline constexpr size_t kMaxProxyHost = 99;

// What the node is started with. Tests point it at loopback and shorten its times; the bootstrap servers
// and their key are the directory's settings ("NetServers", "NetServerKey").
struct NetServerConfig {
    // The listening port for peers and the servers' reachability tests: 1..65535, or 0 for none.
    int32_t listenPort = 0;
    // An HTTP proxy for every outgoing connection; none when the host is empty or the port 0.
    std::string proxyHost;
    uint16_t proxyPort = 0;
    // How long the network thread sleeps between looks at the login refresh.
    std::chrono::milliseconds wakeUpInterval = std::chrono::minutes(30);
    // An idle node looks at the refresh this long after half of its record's life has passed: the
    // record's life counts whole seconds.
    std::chrono::milliseconds refreshLateBy = std::chrono::seconds(1);
    // Every exchange (connect to answer, request to reply, a parked search, an idle connection) ends after
    // this long.
    std::chrono::milliseconds exchangeTimeout = std::chrono::seconds(30);
    // Incoming connections held at once, kept well under the descriptor limit so that a crowd of idle
    // connections cannot keep peers out; 0 takes half of what the limit leaves. At the cap, while those
    // whose sender is not known yet hold less than a quarter, a known sender's connection is closed (the
    // newest of the address that holds most, busy and long-held ones spared), else the oldest of those
    // not known yet from the address that holds most of them.
    size_t maxIncoming = 0;
    // Incoming connections one known sender may hold, a further one closing its oldest; also its searches
    // waiting in the worker pool at once, a further one answered with a blank.
    size_t maxPerSender = 4;
    // Bytes held in all by incoming connections for messages still arriving, known senders included;
    // past it the connection that holds most is closed. The node's own connections are not counted: the
    // servers' answers, the largest messages, come on them.
    size_t maxHeldBytes = 16 * 1024 * 1024;
    // After a register or login that failed while the user takes part, the next one follows after this
    // long, twice as long after each further failure, up to the limit.
    std::chrono::milliseconds retryDelay = std::chrono::seconds(30);
    std::chrono::milliseconds retryDelayLimit = std::chrono::minutes(30);
};
