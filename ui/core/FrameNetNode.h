#pragma once

#include "net/node/NetNotify.h"
#include "net/node/NetServer.h"
#include "ui/core/FrameNetwork.h"

#include <atomic>

class IWorkSubmitter;

// The peer network node as the frame drives it. The node's notifications become WM_NETSTATE (wParam 1
// for new answers), WM_NETREQUESTRESULT and WM_NETPROTOCOL posts to the frame. Destroying it waits up to five
// seconds for the servers to accept a stop that was asked for, then closes the node. Interface thread, except
// the notifications, which come from the network and worker threads and only post.
class CFrameNetNode final : public IFrameNetwork, private INetNotify {
public:
    // `workers` (the engine's pool) takes received searches and must outlive the node; null refuses them.
    explicit CFrameNetNode(IWorkSubmitter* workers);
    ~CFrameNetNode() override;

    HResult Init() override;
    void SetNotifyTarget(IMessagePoster* poster, PostTarget target) override;
    NetState GetState() const override;
    bool HasIdentity() const override;
    bool AllServersFailed() const override;
    HResult Start(uint16_t listenPort, const std::u16string* proxyHost, uint16_t proxyPort) override;
    HResult RequestLogin(uint32_t& requestId) override;
    HResult RequestRegister(uint32_t& requestId) override;
    void RequestStop() override;
    void SignalWork() override;
    void SignalStop() override;
    INetHooks* EngineHooks() override { return &m_node; }
    NetStanding GetStanding() override;
    CNetCollector& Collector() override { return m_node.GetCollector(); }
    HResult QueueSearch(const std::u16string& path) override { return m_node.QueueInfo(path); }

    CNetServer& Node() { return m_node; }

private:
    void NetStateChanged(bool newAnswers) override;
    void NetRequestDone(uint32_t requestId, NetRequestResult result) override;
    void NetProtocolChanged() override;

    std::atomic<IMessagePoster*> m_poster{nullptr};
    std::atomic<PostTarget> m_target{kNoPostTarget};
    bool m_stopRequested = false;
    // Mutable: the directory's readers take its lock.
    mutable CNetServer m_node;
};
