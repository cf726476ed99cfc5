#pragma once

#include "net/node/NetNotify.h"
#include "net/node/NetServer.h"
#include "ui/core/FrameNetwork.h"

#include <atomic>
#include <mutex>
#include <vector>

class IWorkSubmitter;

// The peer network node as the frame drives it. The node's notifications become WM_NETSTATE (wParam 1
// for new answers), WM_NETREQUESTRESULT and WM_NETPROTOCOL posts to the frame; the engine's peer searches
// reach the node through it, and a search the engine could not make becomes WM_NETSEARCHMISSED. Destroying it
// waits up to five seconds for the servers to accept a stop that was asked for, then closes the node.
// Interface thread, except the notifications, which come from the network and worker threads and only post.
class CFrameNetNode final : public IFrameNetwork, private INetNotify, private INetHooks {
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
    INetHooks* EngineHooks() override { return this; }
    NetStanding GetStanding() override;
    CNetCollector& Collector() override { return m_node.GetCollector(); }
    HResult QueueSearch(const std::u16string& path) override { return m_node.QueueInfo(path); }
    std::vector<SearchMiss> TakeSearchMisses() override;

    CNetServer& Node() { return m_node; }

private:
    void NetStateChanged(bool newAnswers) override;
    void NetRequestDone(uint32_t requestId, NetRequestResult result) override;
    void NetProtocolChanged() override;
    // INetHooks, on worker threads.
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) override;
    HResult SendAnswer(const std::u16string* title, const std::u16string* artist, const std::u16string* album,
                       int32_t userId, int32_t requestId) override;
    void SearchNotMade(std::u16string_view query, bool tooShort) override;

    std::atomic<IMessagePoster*> m_poster{nullptr};
    std::atomic<PostTarget> m_target{kNoPostTarget};
    bool m_stopRequested = false;
    std::mutex m_missLock;
    std::vector<SearchMiss> m_misses; // under m_missLock
    // Mutable: the directory's readers take its lock.
    mutable CNetServer m_node;
};
