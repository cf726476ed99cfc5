/*
 * Turns the frame's network commands and timer into calls on IFrameNetwork, starting the node with
 * the stored settings before any register or login. Each register or login that is accepted is
 * recorded in m_retry; its result either arms the host's one-shot retry timer, whose expiry
 * resends the request, or clears the due time. m_joined and m_joinOffered keep the session's join
 * state, and m_retryDue feeds the next attempt shown by Standing.
 */
#include "ui/core/NetCommands.h"

#include "app/Logger.h"

CNetCommands::CNetCommands(IFrameNetwork& network, INetCommandHost& host, const FrameNetSettings& settings,
                           Clock clock)
    : m_network(network), m_host(host), m_settings(settings), m_clock(clock) {}

void CNetCommands::OnCreated() {
    if (m_settings.autoLogin && m_network.GetState() == NetState::Disconnected && m_network.HasIdentity()) {
        if (StartNode()) {
            RequestLogin();
        }
    }
}

bool CNetCommands::StartNode() {
    // A stored port past 16 bits would otherwise be cut to another port without a word.
    if (!m_settings.PortsInRange()) {
        // Start is not called at all in this case, so the node keeps its current state and
        // settings.
        LogFailure("CNetCommands::StartNode", 126, E_INVALIDARG);
        return false;
    }
    // The result of Start is not checked; the caller goes on to register or log in either way.
    m_network.Start(m_settings.ListenPort(), m_settings.ProxyHost(),
                    static_cast<uint16_t>(m_settings.proxyPort));
    return true;
}

void CNetCommands::RequestLogin() {
    // Clearing first means a result still arriving for an older request is no longer retried; a
    // request that fails to go out leaves nothing pending.
    m_retry.Clear();
    uint32_t id = 0;
    if (Succeeded(m_network.RequestLogin(id))) {
        m_retry.Set(PendingRequest::Login, id);
    }
}

void CNetCommands::RequestRegister() {
    m_retry.Clear();
    uint32_t id = 0;
    if (Succeeded(m_network.RequestRegister(id))) {
        m_retry.Set(PendingRequest::Register, id);
    }
}

void CNetCommands::OnStart() {
    const NetState state = m_network.GetState();
    if (state != NetState::Disconnected) {
        m_network.SignalWork();
        return;
    }
    // An identity the servers refused counts as none, so the user is sent to join again instead of
    // logging in with it.
    if (m_network.HasIdentity() && !IdentityRefused()) {
        if (StartNode()) {
            RequestLogin();
        }
    } else if (m_joined) {
        // Joined in this session, but the registration has not come through yet.
        if (StartNode()) {
            RequestRegister();
        }
    } else {
        Join();
    }
}

void CNetCommands::OnStop() {
    m_network.SignalStop();
}

void CNetCommands::OnRelogin() {
    // A node that is not disconnected is asked to log in without restarting.
    if (m_network.GetState() == NetState::Disconnected && !StartNode()) {
        return;
    }
    RequestLogin();
}

void CNetCommands::OnConnectionChanged() {
    if (!m_network.HasIdentity()) {
        return;
    }
    // The state is read before the restart, so it is the state the node had under the old
    // settings.
    const bool relogin = m_settings.autoLogin || m_network.GetState() == NetState::Working;
    if (StartNode() && relogin) {
        RequestLogin();
    }
}

void CNetCommands::OnNetworkTabShown() {
    // Offered once by itself; after that the user joins with Start.
    if (m_joinOffered || m_network.GetState() != NetState::Disconnected ||
        (m_network.HasIdentity() && !IdentityRefused())) {
        return;
    }
    m_joinOffered = true;
    Join();
}

bool CNetCommands::IdentityRefused() {
    return m_network.GetStanding().failure == NetFailure::IdentityRefused;
}

void CNetCommands::Join() {
    if (!m_host.ShowJoin()) {
        return;
    }
    // The settings are reloaded because the join dialog has just written them and m_settings is
    // read by StartNode below.
    m_joined = true;
    m_host.ReloadSettings();
    if (StartNode()) {
        RequestRegister();
    }
}

void CNetCommands::OnRequestResult(uint32_t id, int32_t result) {
    if (m_retry.OnResult(id, result, m_network.AllServersFailed())) {
        // m_retryDue is in seconds since 1970, hence the millisecond delay divided by 1000.
        m_retryDue = m_clock() + CRequestRetry::kRetryDelayMs / 1000;
        m_host.StartRetryTimer(CRequestRetry::kRetryDelayMs);
    } else if (m_retry.Pending() == PendingRequest::None) {
        m_retryDue = 0;
    }
}

void CNetCommands::OnRetryTimer() {
    // The timer is stopped first, so it fires once per start.
    m_host.StopRetryTimer();
    m_retryDue = 0;
    switch (m_retry.OnTimer()) {
    case PendingRequest::Register:
        RequestRegister();
        break;
    case PendingRequest::Login:
        RequestLogin();
        break;
    case PendingRequest::None:
        break;
    }
}

NetCommandStates CNetCommands::Commands() const {
    return NetCommandsFor(m_network.GetState(), m_network.HasIdentity());
}

NetStanding CNetCommands::Standing() {
    NetStanding standing = m_network.GetStanding();
    // The frame's own resend replaces the node's next attempt only while disconnected, and only
    // when the node has none or the frame's comes sooner.
    if (m_retryDue != 0 && standing.state == NetState::Disconnected &&
        (standing.nextAttempt == 0 || m_retryDue < standing.nextAttempt)) {
        standing.nextAttempt = m_retryDue;
    }
    return standing;
}
