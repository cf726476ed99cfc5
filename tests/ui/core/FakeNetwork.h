#pragma once

#include "platform/Text.h"
#include "ui/core/FrameNetwork.h"

#include <string>
#include <utility>
#include <vector>

// A network node that a test steers and watches.
class FakeNetwork final : public IFrameNetwork {
public:
    HResult initResult = S_OK;
    NetState state = NetState::Disconnected;
    bool identity = false;
    bool serversFailed = false;
    uint32_t nextId = 100;
    std::vector<std::string> calls;

    HResult Init() override {
        calls.push_back("Init");
        return initResult;
    }
    void SetNotifyTarget(IMessagePoster*, PostTarget) override {}
    NetState GetState() const override { return state; }
    bool HasIdentity() const override { return identity; }
    bool AllServersFailed() const override { return serversFailed; }
    HResult Start(uint16_t port, const std::u16string* proxy, uint16_t proxyPort) override {
        // A missing proxy is logged as '-'.
        calls.push_back("Start " + std::to_string(port) + " " +
                        (proxy != nullptr ? kes::Utf16ToUtf8(*proxy) : "-") + " " +
                        std::to_string(proxyPort));
        return S_OK;
    }
    HResult RequestLogin(uint32_t& id) override {
        calls.push_back("Login");
        // Ids are pre-incremented from 100, so the first login or register request gets 101.
        id = ++nextId;
        return S_OK;
    }
    HResult RequestRegister(uint32_t& id) override {
        calls.push_back("Register");
        id = ++nextId;
        return S_OK;
    }
    void RequestStop() override { calls.push_back("RequestStop"); }
    void SignalWork() override { calls.push_back("SignalWork"); }
    void SignalStop() override { calls.push_back("SignalStop"); }
    INetHooks* EngineHooks() override { return nullptr; }
    NetStanding GetStanding() override {
        // The standing reports the current state and identity fields over whatever else the test
        // put in `standing`.
        NetStanding copy = standing;
        copy.state = state;
        copy.hasIdentity = identity;
        return copy;
    }
    CNetCollector& Collector() override { return collector; }
    HResult QueueSearch(const std::u16string& path) override {
        calls.push_back("Search " + kes::Utf16ToUtf8(path));
        return S_OK;
    }

    // Hands back the recorded misses and leaves the list empty.
    std::vector<SearchMiss> TakeSearchMisses() override { return std::exchange(misses, {}); }

    NetStanding standing;
    CNetCollector collector;
    std::vector<SearchMiss> misses;
};
