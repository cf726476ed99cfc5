#pragma once

#include "net/ChunkChain.h"
#include "net/NetOut.h"
#include "platform/ResultCodes.h"

#include <cstdint>

// What a request to the servers was, so that their answers are taken only for it.
enum class NetExchange : uint8_t { None, Register, Login, Stop, Find };

// The peer-protocol stage under the node's connections: opening a received message and sealing the head
// of one to send. The node calls it on its network thread only.
class INetMessageStage {
public:
    virtual ~INetMessageStage() = default;

    struct Outcome {
        uint32_t senderId = 0;
        uint32_t requestId = 0;    // of a received search
        ChunkChain reply;          // a body to send back, when the message asks for one
        bool endsExchange = false; // the servers' last word (success, stop accepted)
        bool findQueued = false;   // a search went to the worker pool; the connection waits for it
    };

    // Parses the message whose body starts at `body`, received on an incoming connection or as the
    // answer to a request of kind `exchange`. A failure code chooses the canned reply of an incoming
    // request (E_ACCESSDENIED: 403, else 400).
    virtual HResult Parse(ChunkIterator body, bool incoming, NetExchange exchange, Outcome& outcome) = 0;
    // The sealed head for destination `userId`; the body is joined behind it and sealed by `out`.
    virtual HResult BuildHeader(CNetOut& out, uint32_t userId) = 0;
    // An empty answer, for a request that needs no other.
    virtual HResult BuildBlank(ChunkChain& body) = 0;
    // Counts a failed exchange against a peer (one of its lives) or the servers (the next address).
    virtual void RegisterFailure(uint32_t userId) = 0;
};
