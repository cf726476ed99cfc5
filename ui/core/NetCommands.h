#pragma once

#include "ui/core/FrameNetSettings.h"
#include "ui/core/FrameNetwork.h"
#include "ui/core/RequestRetry.h"
#include "ui/core/ScanCommands.h"

#include <cstdint>
#include <ctime>

// What the network commands need from the frame. Interface thread only.
class INetCommandHost {
public:
    virtual ~INetCommandHost() = default;
    // The one-shot timer that resends the frame's own register or login; OnRetryTimer when it fires.
    virtual void StartRetryTimer(int milliseconds) = 0;
    virtual void StopRetryTimer() = 0;
    // The join dialog, modal; true when it ended with OK and wrote the network settings.
    virtual bool ShowJoin() = 0;
    // Reads the settings again, `settings` among them.
    virtual void ReloadSettings() = 0;
};

// The main frame's network commands: Start, Stop and Relogin, the automatic login, the restart after the
// options, the join offered by the network tab, and the resend of the frame's own register or login.
// It reads the connection settings that the frame keeps. Interface thread only.
class CNetCommands {
public:
    // `network`, `host` and `settings` outlive it. `clock` gives seconds since 1970 for the due time shown.
    using Clock = std::time_t (*)();
    CNetCommands(
        IFrameNetwork& network, INetCommandHost& host, const FrameNetSettings& settings,
        Clock clock = [] { return std::time(nullptr); });

    // At the end of the frame's creation: logs in when the user chose so and has an identity.
    void OnCreated();
    // Start: a stopped node works again; a disconnected one joins, registers or logs in, whichever it
    // still needs (it joins again when the servers no longer know its identity).
    void OnStart();
    void OnStop();
    // Relogin: restarts a disconnected node, then logs in.
    void OnRelogin();
    // The options changed the connection settings: a node with an identity restarts with them, and logs in
    // again when it worked or logs in by itself.
    void OnConnectionChanged();
    // The network tab was shown: a node without identity, or whose identity the servers no longer know,
    // offers to join, once a session.
    void OnNetworkTabShown();
    // The result of a register or login that asked for one.
    void OnRequestResult(uint32_t id, int32_t result);
    void OnRetryTimer();

    NetCommandStates Commands() const;
    bool Working() const { return m_network.GetState() == NetState::Working; }
    // The node's standing, with the frame's own resend as the next attempt when it comes first.
    NetStanding Standing();

private:
    // False, with a log entry, when a stored port does not fit; the node is then left as it is.
    bool StartNode();
    void RequestLogin();
    void RequestRegister();
    void Join();
    // The servers refused the identity itself at the last login.
    bool IdentityRefused();

    IFrameNetwork& m_network;
    INetCommandHost& m_host;
    const FrameNetSettings& m_settings;
    CRequestRetry m_retry;
    int64_t m_retryDue = 0;
    bool m_joinOffered = false;
    bool m_joined = false;
    Clock m_clock;
};
