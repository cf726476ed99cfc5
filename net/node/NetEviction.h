#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// An incoming connection as the cap sees it when one must make room.
struct NetEvictionCandidate {
    uint64_t order = 0;     // when it was accepted: a larger one is newer, no two are equal
    uint32_t group = 0;     // its remote address group, NetAddressGroup
    size_t senderHolds = 0; // connections its sender holds in all; 0 while the sender is not known
    bool inFlight = false;  // a search waits in the worker pool, or an answer is being written
    bool useful = false;    // its sender answered one of the node's own searches lately
    size_t tag = 0;         // the caller's, kept through the reordering
};

inline constexpr size_t kNoEviction = static_cast<size_t>(-1);

// The group that an IPv4 address (network order) counts for. Loopback, private and link-local addresses
// each are a host of their own: machines of one network, or the addresses of a test. Any other address
// counts with its /24, the smallest block that providers hand out together, so that one party holding
// neighbouring addresses counts once; a /16 would lump the customers of a large provider together.
uint32_t NetAddressGroup(const std::array<uint8_t, 4>& address);

// The known sender's connection to close, as long-lived peer-to-peer nodes choose it: those with a search
// or an answer in flight and those of peers that answered usefully lately are spared, then the
// longest-held half of the rest; of what is left, the group that holds most gives way (a tie to the group
// with the newest connection), within it the sender that holds most, its newest connection. When
// everything is spared, the same choice runs over all. Reorders `candidates`; the index into the reordered
// span, kNoEviction when it is empty.
size_t NetChooseKnownToClose(std::span<NetEvictionCandidate> candidates);

// The connection not known yet to close: the group that holds most of them (a tie to the group with the
// oldest), its oldest. Reorders `candidates`, as above.
size_t NetChooseUnknownToClose(std::span<NetEvictionCandidate> candidates);
