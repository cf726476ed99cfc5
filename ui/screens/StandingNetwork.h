#pragma once

#include "ui/core/FrameNetwork.h"

// A node that stands still: what it shows (its standing and the answers to its searches) is set by hand,
// and every request succeeds without doing anything. The pictures and the network tab's tests fill it.
class CStandingNetwork : public IFrameNetwork {
public:
    HResult Init() override { return S_OK; }
    void SetNotifyTarget(IMessagePoster*, PostTarget) override {}
    NetState GetState() const override { return standing.state; }
    bool HasIdentity() const override { return true; }
    bool AllServersFailed() const override { return false; }
    HResult Start(uint16_t, const std::u16string*, uint16_t) override { return S_OK; }
    HResult RequestLogin(uint32_t&) override { return S_OK; }
    HResult RequestRegister(uint32_t&) override { return S_OK; }
    void RequestStop() override {}
    void SignalWork() override {}
    void SignalStop() override {}
    INetHooks* EngineHooks() override { return nullptr; }
    NetStanding GetStanding() override { return standing; }
    CNetCollector& Collector() override { return collector; }
    HResult QueueSearch(const std::u16string&) override { return E_NOTIMPL; }

    NetStanding standing;
    CNetCollector collector;
};
