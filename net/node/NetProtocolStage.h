#pragma once

#include "net/node/NetMessageStage.h"

class CNetServer;

// The peer protocol under the node's connections: the message parser, the builders and the directory.
class CNetProtocolStage final : public INetMessageStage {
public:
    explicit CNetProtocolStage(CNetServer& node) : m_node(node) {}

    HResult Parse(ChunkIterator body, bool incoming, NetExchange exchange, Outcome& outcome) override;
    HResult BuildHeader(CNetOut& out, uint32_t userId) override;
    HResult BuildBlank(ChunkChain& body) override;
    void RegisterFailure(uint32_t userId) override;

private:
    CNetServer& m_node;
};
