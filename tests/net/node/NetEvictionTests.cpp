// The choice of the connection that makes room at the cap: what is spared, which address gives way, and
// that the answer never depends on the order the candidates come in.
#include "net/node/NetEviction.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The address group shared by the crowd's identities in the choice cases.
constexpr uint32_t kCrowd = 0x7F000002; // 127.0.0.2
// A second group, distinct from kCrowd, for the peers that are not part of the crowd.
constexpr uint32_t kHonest = 0x7F000003;

// One candidate as a case lists it. inFlight and useful default to false, so most cases give only
// a name, a group and senderHolds.
struct Peer {
    const char* name;
    uint32_t group;
    size_t senderHolds;
    bool inFlight = false;
    bool useful = false;
};

// The name of the candidate chosen from `peers` (accepted in this order, oldest first), the same for
// every order in which they are handed over; "mixed" when two orders disagree.
std::string Chosen(const std::vector<Peer>& peers, size_t (*choose)(std::span<NetEvictionCandidate>)) {
    // Holds indices into `peers`. Each round hands the candidates over in the order this vector
    // has at that point.
    std::vector<size_t> order(peers.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::string first;
    // Each of the 24 rounds builds the candidates in a new order. Any round whose choice differs
    // from round 0's makes the whole answer "mixed".
    for (int round = 0; round < 24; ++round) {
        std::vector<NetEvictionCandidate> candidates;
        for (size_t i : order) {
            NetEvictionCandidate c;
            // The acceptance order comes from the peer's place in the case list, not from its
            // place in this round's order. So "oldest first" means the same thing in every round.
            c.order = 100 + i;
            c.group = peers[i].group;
            c.senderHolds = peers[i].senderHolds;
            c.inFlight = peers[i].inFlight;
            c.useful = peers[i].useful;
            // The tag carries the peer's index through the shuffle. The chosen position in
            // `candidates` can then be mapped back to the peer's name.
            c.tag = i;
            candidates.push_back(c);
        }
        const size_t chosen = choose(candidates);
        // The chooser returns a position in this round's `candidates`, or kNoEviction when it
        // picks none.
        const std::string name = chosen == kNoEviction ? "none" : peers[candidates[chosen].tag].name;
        if (round == 0) {
            first = name;
        } else if (name != first) {
            return "mixed";
        }
        // With no peers, order.size() is zero and the modulo below would divide by zero, so the
        // empty case skips reshuffling.
        if (!order.empty()) {
            std::next_permutation(order.begin(), order.end());
            // Rotating by round % size after next_permutation also moves the front elements. For
            // four peers, round 1 rotates by 1 and round 5 by 1 again, from a different
            // permutation.
            std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(round % order.size()),
                        order.end());
        }
    }
    return first;
}

// `what` labels a failing case. `closed` is the expected name, or "none" when nothing is chosen.
struct ChoiceCase {
    const char* what;
    std::vector<Peer> peers;
    const char* closed;
};

void ExpectChoices(const std::vector<ChoiceCase>& cases, size_t (*choose)(std::span<NetEvictionCandidate>)) {
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(c.closed, Chosen(c.peers, choose)) << c.what;
    }
}

// The cases expect these outcomes. The group holding most loses its newest candidate, even when an
// honest peer is newer. Busy or useful peers are spared. Within a group, the sender holding most
// goes first. A tie between groups goes against the one with the newest connection.
TEST(NetEvictionTest, TheAddressThatHoldsMostGivesWayWithItsNewestAndWhatIsBusyOrProvenIsSpared) {
    ExpectChoices(
        {
            {"identities of one connection each tie with the honest peer: the crowd's address goes, its "
             "newest",
             {{"honest", kHonest, 1},
              {"c1", kCrowd, 1},
              {"c2", kCrowd, 1},
              {"c3", kCrowd, 1},
              {"c4", kCrowd, 1}},
             "c4"},
            {"the honest peer newest of all still stays: its address holds less",
             {{"c1", kCrowd, 1},
              {"c2", kCrowd, 1},
              {"c3", kCrowd, 1},
              {"c4", kCrowd, 1},
              {"honest", kHonest, 1}},
             "c4"},
            {"a search or an answer in flight is spared, newest of the busiest address as it is",
             {{"h1", kHonest, 1},
              {"h2", kHonest, 1},
              {"h3", kHonest, 1},
              {"c1", kCrowd, 1},
              {"h4", kHonest, 1},
              {"parked", kHonest, 1, true}},
             "h4"},
            {"a peer that answered usefully lately is spared",
             {{"h1", kHonest, 1},
              {"h2", kHonest, 1},
              {"c1", kCrowd, 1},
              {"h3", kHonest, 1},
              {"useful", kHonest, 1, false, true}},
             "h3"},
            {"the longest-held half is spared: of one address, the newest goes",
             {{"a", kHonest, 1}, {"b", kHonest, 1}, {"c", kHonest, 1}, {"d", kHonest, 1}},
             "d"},
            {"within the address, the sender that holds most goes first, its newest",
             {{"x1", kHonest, 3},
              {"y1", kHonest, 1},
              {"x2", kHonest, 3},
              {"x3", kHonest, 3},
              {"y2", kHonest, 1}},
             "x3"},
            {"two addresses that hold as many: the one with the newest connection goes",
             {{"h1", kHonest, 1}, {"c1", kCrowd, 1}, {"h2", kHonest, 1}, {"c2", kCrowd, 1}},
             "c2"},
            {"... and the other way round",
             {{"c1", kCrowd, 1}, {"h1", kHonest, 1}, {"c2", kCrowd, 1}, {"h2", kHonest, 1}},
             "h2"},
            {"everything spared: the same choice over all",
             {{"h1", kHonest, 1, true}, {"c1", kCrowd, 1, true}, {"c2", kCrowd, 1, false, true}},
             "c2"},
            {"a single candidate goes", {{"only", kCrowd, 1}}, "only"},
            {"none", {}, "none"},
        },
        NetChooseKnownToClose);
}

// Unlike the known chooser, these cases expect the oldest candidate of the largest group to go.
// Equal groups fall to the oldest candidate overall.
TEST(NetEvictionTest, OfThoseNotKnownYetTheOldestOfTheAddressThatHoldsMostGoes) {
    ExpectChoices(
        {
            {"one address: the oldest", {{"a", kCrowd, 0}, {"b", kCrowd, 0}, {"c", kCrowd, 0}}, "a"},
            {"a newcomer oldest of all stays while another address holds more",
             {{"newcomer", kHonest, 0}, {"c1", kCrowd, 0}, {"c2", kCrowd, 0}},
             "c1"},
            {"two addresses that hold as many: the oldest of both goes",
             {{"c1", kCrowd, 0}, {"h1", kHonest, 0}, {"h2", kHonest, 0}, {"c2", kCrowd, 0}},
             "c1"},
            {"none", {}, "none"},
        },
        NetChooseUnknownToClose);
}

TEST(NetEvictionTest, LocalAddressesAreHostsOfTheirOwnAndOthersCountByTheirBlock) {
    struct Case {
        std::array<uint8_t, 4> a;
        std::array<uint8_t, 4> b;
        bool same;
    };
    // The cases expect loopback, private and link-local addresses each to count as their own
    // group. Public addresses, including 172.32.x.x, are expected to share a group when their
    // first three bytes agree.
    const Case cases[] = {
        {{127, 0, 0, 2}, {127, 0, 0, 3}, false},     {{10, 1, 2, 3}, {10, 1, 2, 4}, false},
        {{192, 168, 1, 5}, {192, 168, 1, 6}, false}, {{172, 16, 0, 1}, {172, 16, 0, 2}, false},
        {{169, 254, 0, 1}, {169, 254, 0, 2}, false}, {{203, 0, 113, 5}, {203, 0, 113, 77}, true},
        {{172, 32, 0, 1}, {172, 32, 0, 2}, true},    {{203, 0, 113, 5}, {203, 0, 114, 5}, false},
        {{127, 0, 0, 2}, {127, 0, 0, 2}, true},
    };
    for (const Case& c : cases) {
        // int{} makes each byte print as a number rather than as a character.
        EXPECT_EQ(c.same, NetAddressGroup(c.a) == NetAddressGroup(c.b))
            << int{c.a[0]} << "." << int{c.a[1]} << "." << int{c.a[2]} << "." << int{c.a[3]} << " and "
            << int{c.b[0]} << "." << int{c.b[1]} << "." << int{c.b[2]} << "." << int{c.b[3]};
    }
}

} // namespace
