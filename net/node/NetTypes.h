#pragma once

#include <atomic>
#include <cstdint>

// The node's state; changed only by atomic exchange and compare-exchange, read without a lock.
enum class NetState : int32_t {
    Created = 0,
    Disconnected = 1, // started or initialised, not logged in
    Stopped = 2,      // the user paused the network
    Registering = 3,
    LoggingIn = 4,
    Working = 5,
    Closed = 6, // shut down
};

// How a request that asked to be reported ended.
enum class NetRequestResult : int32_t {
    Disconnected = 1, // still queued or unanswered when its connection closed
    TransferFailed = 2,
    Answered = 3,
    ProtocolError = 4,
    VersionRefused = 5, // the server answered 406
};

// The network view's header figures.
struct NetStatistics {
    uint32_t findsReceived = 0;
    uint32_t answersSent = 0;
    uint32_t findsSent = 0;
    uint32_t knownPeers = 0;
    uint32_t activePeers = 0;
    float rating = 0.0f;
};

// Strictly between -10 and 10: positive for a node that answers more searches than it asks.
float ComputeRating(uint32_t findsReceived, uint32_t findsSent);

// Why the node is not working, for the interface to say; None after a success.
enum class NetFailure : int32_t {
    None = 0,
    ServersUnreachable = 1, // no server answered: names that do not resolve, refused or silent connects
    ServersRefused = 2,     // an answer the node could not use: an HTTP or protocol error, an expired record
    VersionRefused = 3,     // the servers refused this program's protocol version
    PortInUse = 4,          // the listening port is taken by another program
    PortFailed = 5,         // the listening port could not be opened for another reason
    IdentityRefused = 6,    // the servers no longer know this node's identity: only joining again helps
};

// What the node's public face and its session share: read from any thread, changed by the session on
// the network thread and by the face's lifecycle calls.
struct NetNodeStatus {
    std::atomic<NetState> state{NetState::Created};
    std::atomic<uint32_t> requestCounter{0};
    std::atomic<NetFailure> lastFailure{NetFailure::None};
    std::atomic<uint16_t> failedPort{0};
    // Seconds since 1970 when the next automatic register or login is due; 0 when none is.
    std::atomic<int64_t> nextAttempt{0};
    std::atomic<uint32_t> unsentSearches{0};
    // The listening port that test replies announce; 0 without one or behind a proxy.
    std::atomic<uint16_t> advertisedPort{0};
};
