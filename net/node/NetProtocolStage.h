#pragma once

#include "net/node/NetMessageStage.h"

class INetParserHost;
struct NetNodeStatus;

// The peer protocol under the node's connections: the message parser, the builders and the directory.
class CNetProtocolStage final : public INetMessageStage {
public:
    // `host` is the node as the parser reaches it; `status` tells whether the servers may test this node.
    CNetProtocolStage(INetParserHost& host, const NetNodeStatus& status) : m_host(host), m_status(status) {}

    HResult Parse(ChunkIterator body, bool incoming, NetExchange exchange, Outcome& outcome) override;
    HResult BuildHeader(CNetOut& out, uint32_t userId) override;
    HResult BuildBlank(ChunkChain& body) override;
    void RegisterFailure(uint32_t userId) override;

private:
    INetParserHost& m_host;
    const NetNodeStatus& m_status;
};
