/*
 * Chooses the incoming connection to close when room must be made. Both choosers sort the caller's
 * span in place by group and then by accept order, so each group becomes one contiguous run.
 * LargestGroup then finds the longest run, using a tie-break that each chooser supplies. The index
 * returned refers to the reordered span.
 */
#include "net/node/NetEviction.h"

#include <algorithm>

namespace {

using Candidates = std::span<NetEvictionCandidate>;

bool ByGroupThenAge(const NetEvictionCandidate& a, const NetEvictionCandidate& b) {
    return a.group != b.group ? a.group < b.group : a.order < b.order;
}

// The run of `sorted` (by ByGroupThenAge) of the group that holds most; `better` breaks a tie between two
// runs of equal length.
template <typename Better> Candidates LargestGroup(Candidates sorted, Better better) {
    Candidates best;
    for (size_t start = 0; start < sorted.size();) {
        size_t end = start + 1;
        while (end < sorted.size() && sorted[end].group == sorted[start].group) {
            ++end;
        }
        const Candidates run = sorted.subspan(start, end - start);
        // An empty `best` takes the first run; a later run replaces it only when it is longer, or
        // equally long and preferred by `better`.
        if (best.empty() || run.size() > best.size() || (run.size() == best.size() && better(run, best))) {
            best = run;
        }
        start = end;
    }
    return best;
}

size_t IndexIn(Candidates all, const NetEvictionCandidate* chosen) {
    return static_cast<size_t>(chosen - all.data());
}

} // namespace

uint32_t NetAddressGroup(const std::array<uint8_t, 4>& address) {
    const uint32_t host = (uint32_t{address[0]} << 24) | (uint32_t{address[1]} << 16) |
                          (uint32_t{address[2]} << 8) | uint32_t{address[3]};
    // 172.16 to 172.31 are matched on the top four bits of the second byte: 172.20 gives 0x14 &
    // 0xF0 = 0x10, so it is local; 172.32 gives 0x20, so it is public.
    const bool local = address[0] == 127 || address[0] == 10 ||
                       (address[0] == 172 && (address[1] & 0xF0) == 16) ||
                       (address[0] == 192 && address[1] == 168) || (address[0] == 169 && address[1] == 254);
    return local ? host : host & 0xFFFFFF00u;
}

size_t NetChooseKnownToClose(Candidates candidates) {
    if (candidates.empty()) {
        return kNoEviction;
    }
    // Unspared candidates move to the front and end at `open`; the spared ones after it count only
    // when nothing else is left.
    const auto open = std::partition(candidates.begin(), candidates.end(),
                                     [](const NetEvictionCandidate& c) { return !c.inFlight && !c.useful; });
    Candidates rest = candidates.first(static_cast<size_t>(open - candidates.begin()));
    // The longest-held half stays: a crowd that comes and goes cannot push out peers that stay.
    const size_t longest = rest.size() / 2;
    // With five unspared, `longest` is 2: the two oldest land before the nth position and subspan
    // drops them, leaving the three newest. With one unspared, nothing is dropped.
    std::nth_element(
        rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(longest), rest.end(),
        [](const NetEvictionCandidate& a, const NetEvictionCandidate& b) { return a.order < b.order; });
    rest = rest.subspan(longest);
    if (rest.empty()) {
        rest = candidates;
    }
    std::sort(rest.begin(), rest.end(), ByGroupThenAge);
    // Sorted by age within a group: the last of a run is its newest.
    const Candidates group = LargestGroup(
        rest, [](Candidates run, Candidates best) { return run.back().order > best.back().order; });
    // Picks the sender that holds most, and among equals the newest connection. An unknown sender
    // counts 0, so any known sender outranks it.
    const auto chosen = std::max_element(
        group.begin(), group.end(), [](const NetEvictionCandidate& a, const NetEvictionCandidate& b) {
            return a.senderHolds != b.senderHolds ? a.senderHolds < b.senderHolds : a.order < b.order;
        });
    return IndexIn(candidates, &*chosen);
}

size_t NetChooseUnknownToClose(Candidates candidates) {
    if (candidates.empty()) {
        return kNoEviction;
    }
    std::sort(candidates.begin(), candidates.end(), ByGroupThenAge);
    const Candidates group = LargestGroup(
        candidates, [](Candidates run, Candidates best) { return run.front().order < best.front().order; });
    // The front of the winning run is the oldest connection of that group.
    return IndexIn(candidates, &group.front());
}
