#pragma once

#include "platform/ResultCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

// The peers each own search went to, so that each of them is heard once: a repeated or unasked answer
// must not add votes to the collector.
//
// Threads: searches are registered on worker threads and answers taken on the network thread; one small
// lock guards the table and nothing is called while it is held.
class CNetFindPeers {
public:
    static constexpr size_t kMaxPeers = 10;

    // Search `requestId` went to `peers` (at most kMaxPeers). E_INVALIDARG for more peers or an id that
    // is already registered.
    HResult Register(uint32_t requestId, std::span<const uint32_t> peers);
    // True the first time a peer that was asked answers; false for a repeat or a peer that was not asked.
    bool TakeAnswer(uint32_t requestId, uint32_t peer);
    // A peer answered a search of ours blank; a blank names no search, so it answers the oldest one that
    // went to that peer and is still unanswered. False when there is none.
    bool TakeBlank(uint32_t peer);
    // How many of the asked peers have answered search `requestId`, blank or not.
    size_t Heard(uint32_t requestId);
    // How many peers search `requestId` went to; 0 for a search not registered.
    size_t Asked(uint32_t requestId);

private:
    struct Search {
        std::array<uint32_t, kMaxPeers> peers{};
        std::array<bool, kMaxPeers> answered{};
        size_t count = 0;
    };

    std::mutex m_lock;
    std::map<uint32_t, Search> m_searches;
};
