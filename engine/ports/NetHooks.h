#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The peer network as the comparer's peer-search jobs see it; the network node implements it.
//
// Threads: called on worker threads, several at once, with no engine lock held. The calls take copies
// of what they keep; the arguments are valid only during the call. Results are the network's; the
// comparer does not act on them.
class INetHooks {
public:
    virtual ~INetHooks() = default;

    // Sends a search for the file `query` (its path) with its 3600-byte search fingerprint.
    virtual HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) = 0;
    // Answers search `requestId` of peer `userId`: the three texts together, or all three null for a
    // blank answer.
    virtual HResult SendAnswer(const std::u16string* title, const std::u16string* artist,
                               const std::u16string* album, int32_t userId, int32_t requestId) = 0;
    // No search could be made for the file `query`: `tooShort` when it holds too little sound for a search
    // fingerprint (a short or silent file), else it could not be read. Whoever asked is told.
    virtual void SearchNotMade(std::u16string_view /*query*/, bool /*tooShort*/) {}
};
