/*
 * Adapts the network node to the main frame: the frame's calls go through to the node, and the
 * node's callbacks, which come from the network thread, turn into posted window messages. Poster
 * and target are read atomically, and a callback that finds no poster posts nothing. Searches that
 * could not be made are queued under a lock and handed over in one batch by TakeSearchMisses.
 */
#include "ui/core/FrameNetNode.h"

#include "app/Config.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"

#include <chrono>
#include <utility>

// The node gets this object as its listener, so its callbacks land in the methods below.
CFrameNetNode::CFrameNetNode(IWorkSubmitter* workers) : m_node(workers, this) {}

CFrameNetNode::~CFrameNetNode() {
    // Only a stop the node accepted is waited for, at most five seconds, before the node is shut
    // down.
    if (m_stopRequested) {
        m_node.WaitForStopAccepted(std::chrono::seconds(5));
    }
    m_node.Shutdown();
}

HResult CFrameNetNode::Init() {
    return m_node.Init();
}

void CFrameNetNode::SetNotifyTarget(IMessagePoster* poster, PostTarget target) {
    // The target is stored before the poster, so a callback that sees the new poster also finds
    // its target.
    m_target = target;
    m_poster = poster;
}

NetState CFrameNetNode::GetState() const {
    return m_node.GetState();
}

bool CFrameNetNode::HasIdentity() const {
    return m_node.GetUsers().HasIdentity();
}

bool CFrameNetNode::AllServersFailed() const {
    return Failed(m_node.GetUsers().AllServersFailed());
}

HResult CFrameNetNode::Start(uint16_t listenPort, const std::u16string* proxyHost, uint16_t proxyPort) {
    NetServerConfig config;
    config.listenPort = listenPort;
    // Without a proxy host the config's proxy fields stay as they are.
    if (proxyHost != nullptr) {
        config.proxyHost = kes::Utf16ToUtf8(*proxyHost);
        config.proxyPort = proxyPort;
    }
    return m_node.Start(config);
}

HResult CFrameNetNode::RequestLogin(uint32_t& requestId) {
    return m_node.RequestLogin(&requestId);
}

HResult CFrameNetNode::RequestRegister(uint32_t& requestId) {
    return m_node.RequestRegister(&requestId);
}

void CFrameNetNode::RequestStop() {
    m_stopRequested = Succeeded(m_node.RequestStop());
}

void CFrameNetNode::SignalWork() {
    m_node.SignalWork();
}

void CFrameNetNode::SignalStop() {
    m_node.SignalStop();
}

NetStanding CFrameNetNode::GetStanding() {
    NetStanding standing;
    m_node.GetStatistics(standing.statistics);
    standing.state = GetState();
    CNetUsers& users = m_node.GetUsers();
    const uint32_t status = users.GetStatus();
    // Both flags come from one status read, so they agree with each other.
    standing.hasIdentity = (status & kNetStatusIdentity) != 0;
    standing.signedValid = (status & kNetStatusSigned) != 0;
    UserRecord self;
    // Asked only with an identity: without one the read logs a failure, and the network tab reads this often.
    if (standing.hasIdentity && Succeeded(users.GetSelf(self))) {
        standing.selfKnown = true;
        standing.userId = self.id;
        standing.port = self.port;
        standing.reachable = self.IsReachable();
    }
    standing.failure = m_node.GetLastFailure();
    standing.failedPort = m_node.GetFailedPort();
    standing.nextAttempt = m_node.GetNextAttempt();
    standing.unsentSearches = m_node.GetUnsentSearches();
    standing.defaultServers = CConfig::GetString("NetServers", u"").empty();
    return standing;
}

void CFrameNetNode::NetStateChanged(bool newAnswers) {
    if (IMessagePoster* poster = m_poster.load()) {
        poster->Post(m_target.load(), WM_NETSTATE, newAnswers ? 1 : 0, 0);
    }
}

void CFrameNetNode::NetProtocolChanged() {
    // The warning is a box on the interface thread; the network thread goes on meanwhile.
    if (IMessagePoster* poster = m_poster.load()) {
        poster->Post(m_target.load(), WM_NETPROTOCOL, 0, 0);
    }
}

void CFrameNetNode::NetRequestDone(uint32_t requestId, NetRequestResult result) {
    if (IMessagePoster* poster = m_poster.load()) {
        // The request id travels as the message's first parameter and the result as the second.
        poster->Post(m_target.load(), WM_NETREQUESTRESULT, requestId, static_cast<intptr_t>(result));
    }
}

HResult CFrameNetNode::RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) {
    return m_node.RequestFind(query, data);
}

HResult CFrameNetNode::SendAnswer(const std::u16string* title, const std::u16string* artist,
                                  const std::u16string* album, int32_t userId, int32_t requestId) {
    return m_node.SendAnswer(title, artist, album, userId, requestId);
}

void CFrameNetNode::SearchNotMade(std::u16string_view query, bool tooShort) {
    bool first = false;
    {
        std::lock_guard hold(m_missLock);
        // An empty list means the frame has taken the last batch.
        first = m_misses.empty();
        m_misses.push_back({std::u16string(query), tooShort});
    }
    // One post for files that miss while the frame has not taken the last ones yet.
    if (IMessagePoster* poster = m_poster.load(); poster != nullptr && first) {
        poster->Post(m_target.load(), WM_NETSEARCHMISSED, 0, 0);
    }
}

std::vector<SearchMiss> CFrameNetNode::TakeSearchMisses() {
    std::lock_guard hold(m_missLock);
    // Swapping in an empty list under the lock means the next miss posts again.
    return std::exchange(m_misses, {});
}
