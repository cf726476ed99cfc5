#include "net/NetFindPeers.h"

#include <algorithm>

HResult CNetFindPeers::Register(uint32_t requestId, std::span<const uint32_t> peers) {
    if (peers.size() > kMaxPeers) {
        return E_INVALIDARG;
    }
    Search search;
    std::copy(peers.begin(), peers.end(), search.peers.begin());
    search.count = peers.size();
    std::lock_guard guard(m_lock);
    return m_searches.emplace(requestId, search).second ? S_OK : E_INVALIDARG;
}

bool CNetFindPeers::TakeAnswer(uint32_t requestId, uint32_t peer) {
    std::lock_guard guard(m_lock);
    const auto found = m_searches.find(requestId);
    if (found == m_searches.end()) {
        return false;
    }
    Search& search = found->second;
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
