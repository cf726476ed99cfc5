/*
 * Records, for each own search id, up to kMaxPeers peers and whether each has answered; every call
 * holds m_lock for its whole body. Register stores the peer list, TakeAnswer and TakeBlank each
 * mark one peer answered, and Heard and Asked count the marks and the peers.
 */
#include "net/NetFindPeers.h"

#include <algorithm>

HResult CNetFindPeers::Register(uint32_t requestId, std::span<const uint32_t> peers) {
    if (peers.size() > kMaxPeers) {
        return E_INVALIDARG;
    }
    // The size check above keeps the copy within the array, and copying before locking keeps the
    // lock for the insert alone.
    Search search;
    std::copy(peers.begin(), peers.end(), search.peers.begin());
    search.count = peers.size();
    std::lock_guard guard(m_lock);
    // emplace leaves an existing entry untouched, so a reused id fails.
    return m_searches.emplace(requestId, search).second ? S_OK : E_INVALIDARG;
}

bool CNetFindPeers::TakeAnswer(uint32_t requestId, uint32_t peer) {
    std::lock_guard guard(m_lock);
    const auto found = m_searches.find(requestId);
    if (found == m_searches.end()) {
        return false;
    }
    Search& search = found->second;
    // Only the first slot holding `peer` is looked at, answered or not.
    for (size_t i = 0; i < search.count; ++i) {
        if (search.peers[i] == peer) {
            if (search.answered[i]) {
                return false;
            }
            search.answered[i] = true;
            return true;
        }
    }
    return false;
}

bool CNetFindPeers::TakeBlank(uint32_t peer) {
    std::lock_guard guard(m_lock);
    // Ids grow with every search, so the map's order is the order the searches went out.
    for (auto& [id, search] : m_searches) {
        for (size_t i = 0; i < search.count; ++i) {
            if (search.peers[i] == peer && !search.answered[i]) {
                search.answered[i] = true;
                return true;
            }
        }
    }
    return false;
}

size_t CNetFindPeers::Heard(uint32_t requestId) {
    std::lock_guard guard(m_lock);
    const auto found = m_searches.find(requestId);
    if (found == m_searches.end()) {
        return 0;
    }
    // Only the first `count` flags belong to asked peers.
    return static_cast<size_t>(std::count(found->second.answered.begin(),
                                          found->second.answered.begin() + found->second.count, true));
}

size_t CNetFindPeers::Asked(uint32_t requestId) {
    std::lock_guard guard(m_lock);
    const auto found = m_searches.find(requestId);
    return found == m_searches.end() ? 0 : found->second.count;
}
