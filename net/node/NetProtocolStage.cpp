/*
 * Adapts the node's message stage to the parser and the user directory. Parse maps the request
 * kind to the parser's server exchange, runs one parser over the body, and copies its sender,
 * request id, flags and reply into the outcome. BuildHeader seals the head with this node's id
 * when the destination knows it, and otherwise with the public key, adding this node's record for
 * peers.
 */
#include "net/node/NetProtocolStage.h"

#include "app/Logger.h"
#include "net/NetParser.h"
#include "net/NetParserHost.h"
#include "net/NetUsers.h"
#include "net/node/NetTypes.h"

namespace {

NetServerExchange ServerExchangeOf(NetExchange exchange) {
    switch (exchange) {
    case NetExchange::Register:
        return NetServerExchange::Register;
    case NetExchange::Login:
        return NetServerExchange::Login;
    case NetExchange::Stop:
        return NetServerExchange::Stop;
    // Find, like None, has no server counterpart and maps to None.
    default:
        return NetServerExchange::None;
    }
}

} // namespace

HResult CNetProtocolStage::Parse(ChunkIterator body, bool incoming, NetExchange exchange, Outcome& outcome) {
    NetServerExchange serverExchange = ServerExchangeOf(exchange);
    if (incoming) {
        // The servers test reachability only while a register or login of this node waits.
        const NetState state = m_status.state.load();
        // On an incoming connection the requested kind is ignored: only the Registering or
        // LoggingIn state lets the parser accept a reachability test.
        serverExchange = state == NetState::Registering || state == NetState::LoggingIn
                             ? NetServerExchange::Reachability
                             : NetServerExchange::None;
    }
    CNetParser parser(m_host, serverExchange);
    const HResult hr = parser.Parse(body);
    // The outcome is filled even when parsing failed, so the caller gets the sender and whatever
    // reply the parser gathered along with the failure code.
    outcome.senderId = parser.GetSenderId();
    outcome.requestId = parser.GetRequestId();
    outcome.endsExchange = (parser.GetFlags() & CNetParser::kFlagServerDone) != 0;
    outcome.findQueued = (parser.GetFlags() & CNetParser::kFlagFindQueued) != 0;
    outcome.reply = parser.TakeReply();
    return hr;
}

HResult CNetProtocolStage::BuildHeader(CNetOut& out, uint32_t userId) {
    CNetUsers& users = m_host.GetUsers();
    UserRecord destination;
    bool knowsUs = false;
    if (const HResult hr = users.Get(userId, destination, &knowsUs); Failed(hr)) {
        LogFailure("CNetServer::BuildHeader", 1307, hr);
        return hr;
    }
    UserRecord self;
    if (knowsUs) {
        if (const HResult hr = users.GetSelf(self); Failed(hr)) {
            LogFailure("CNetServer::BuildHeader", 1312, hr);
            return hr;
        }
        if (!out.beginSealed(self.id, destination.aesKey)) {
            LogFailure("CNetServer::BuildHeader", 1314, E_UNEXPECTED);
            return E_UNEXPECTED;
        }
        return S_OK;
    }
    if (!out.beginSealed(users.GetPublicKey(), destination.aesKey)) {
        LogFailure("CNetServer::BuildHeader", 1322, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
    // The servers get only the sealed head; any other peer that does not know this node also
    // receives its record.
    if (userId == kServerUserId) {
        return S_OK;
    }
    // A peer that does not know this node learns its signed record first.
    if (const HResult hr = users.GetSelf(self); Failed(hr)) {
        LogFailure("CNetServer::BuildHeader", 1327, hr);
        return hr;
    }
    if (!WriteUserRecord(out, self)) {
        LogFailure("CNetServer::BuildHeader", 1327, E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HResult CNetProtocolStage::BuildBlank(ChunkChain& body) {
    CNetParser parser(m_host);
    const HResult hr = parser.BuildBlank();
    if (Succeeded(hr)) {
        // On failure `body` is left as it was.
        body = parser.TakeReply();
    }
    return hr;
}

void CNetProtocolStage::RegisterFailure(uint32_t userId) {
    m_host.GetUsers().RegisterFailure(userId);
}
