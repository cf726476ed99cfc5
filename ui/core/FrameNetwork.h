#pragma once

#include "net/NetCollector.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/core/NetStanding.h"

#include <cstdint>
#include <string>
#include <vector>

class INetHooks;

// The peer network node as the main frame drives it. Interface thread only, except where the node posts
// (WM_NETSTATE, WM_NETREQUESTRESULT) to its notify target from its own thread.
class IFrameNetwork {
public:
    virtual ~IFrameNetwork() = default;

    // Loads or creates the node's keys and identity; the node is then disconnected (state 1).
    virtual HResult Init() = 0;
    virtual void SetNotifyTarget(IMessagePoster* poster, PostTarget target) = 0;
    virtual NetState GetState() const = 0;
    // The own identity exists.
    virtual bool HasIdentity() const = 0;
    // Every bootstrap server has failed its allowance: the frame stops resending.
    virtual bool AllServersFailed() const = 0;
    // Port 0 does not listen; a null proxy connects directly.
    virtual HResult Start(uint16_t listenPort, const std::u16string* proxyHost, uint16_t proxyPort) = 0;
    virtual HResult RequestLogin(uint32_t& requestId) = 0;
    virtual HResult RequestRegister(uint32_t& requestId) = 0;
    // Asks a working node to stop; the node's owner waits for the stop when it destroys it.
    virtual void RequestStop() = 0;
    virtual void SignalWork() = 0;
    virtual void SignalStop() = 0;
    // What the engine's peer searches use; null when searches go nowhere.
    virtual INetHooks* EngineHooks() = 0;
    // The counters, state and own record that the network tab and the status dialog show.
    virtual NetStanding GetStanding() = 0;
    // The own searches and the answers that came back; filled on the network thread.
    virtual CNetCollector& Collector() = 0;
    // Asks the peers who the file at `path` is: the worker pool takes its fingerprint, then the node sends
    // it.
    virtual HResult QueueSearch(const std::u16string& path) = 0;
    // The files whose search could not be made since the last call (WM_NETSEARCHMISSED says there are
    // some).
    virtual std::vector<SearchMiss> TakeSearchMisses() { return {}; }
};

// A node that stays offline, the frame's default when it is given none: initialises, stays disconnected,
// has no identity and refuses every request.
class COfflineNetwork final : public IFrameNetwork {
public:
    HResult Init() override { return S_OK; }
    void SetNotifyTarget(IMessagePoster*, PostTarget) override {}
    NetState GetState() const override { return NetState::Disconnected; }
    bool HasIdentity() const override { return false; }
    bool AllServersFailed() const override { return true; }
    HResult Start(uint16_t, const std::u16string*, uint16_t) override { return E_NOTIMPL; }
    HResult RequestLogin(uint32_t&) override { return E_NOTIMPL; }
    HResult RequestRegister(uint32_t&) override { return E_NOTIMPL; }
    void RequestStop() override {}
    void SignalWork() override {}
    void SignalStop() override {}
    INetHooks* EngineHooks() override { return nullptr; }
    NetStanding GetStanding() override { return {}; }
    CNetCollector& Collector() override { return m_collector; }
    HResult QueueSearch(const std::u16string&) override { return E_NOTIMPL; }

private:
    CNetCollector m_collector;
};
