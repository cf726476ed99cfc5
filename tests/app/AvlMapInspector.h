/*
 * Verifies a CAvlMap's internal invariants by reading its index fields directly and returns a text
 * report instead of failing on the first fault. Check first has the recursive Height walk collect
 * every node in in-order sequence while testing balance bits against real subtree heights. That
 * node list is then the reference for the chain of indexes, the count, the threaded links, key
 * order and the Next and Prev walks. The public Height overload reuses the same walk and discards
 * its errors.
 */
#pragma once

#include "app/AvlMap.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// Structural checks of a CAvlMap index: threads, balance bits and heights, chain fields, count, and that
// walking by Next and Prev visits the same nodes as the tree's own in-order walk.
struct AvlMapInspector {
    // An empty string when the index is sound, else what is wrong. `inOrder` gets the payloads in order.
    template <class T, class Traits>
    static std::string Check(const CAvlMap<T, Traits>& map, std::vector<const T*>* inOrder = nullptr) {
        // Each fault is appended as a phrase ending in "; ", so one call reports every problem
        // found instead of stopping at the first.
        std::ostringstream error;
        const CAvlIndex& index = map;
        std::vector<const AvlLinks*> nodes;
        if (index.m_root != nullptr) {
            // Height pushes each node between its left and right recursion, so nodes ends up in
            // key order and serves as ground truth for the later checks.
            Height(index.m_root, nodes, error, 0);
        }
        const size_t pairs = ChainLength(index);
        size_t position = 0;
        for (const CAvlIndex* i = index.m_head; i != nullptr; i = i->m_next, ++position) {
            if (i->m_head != index.m_head) {
                error << "chain member " << position << " has another head; ";
            }
            // Pair distance must count down along the chain: with three indexes the head holds 3,
            // the next 2 and the last 1.
            if (i->m_pairDistance != pairs - position) {
                error << "chain member " << position << " pair distance " << i->m_pairDistance << "; ";
            }
        }
        // This dereferences the head without a null test, so the map is expected to always have
        // one.
        if (index.m_head->m_head != index.m_head) {
            error << "head is not its own head; ";
        }
        if (nodes.size() != map.Count()) {
            error << "count " << map.Count() << " but " << nodes.size() << " nodes; ";
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            const uintptr_t left = nodes[i]->word[kAvlLeft];
            const uintptr_t right = nodes[i]->word[kAvlRight];
            // The first and last nodes expect a thread to null, which here is zero with only the
            // thread bit set, because nothing lies before or after them.
            const uintptr_t before = i == 0 ? 0 : reinterpret_cast<uintptr_t>(nodes[i - 1]);
            const uintptr_t after = i + 1 == nodes.size() ? 0 : reinterpret_cast<uintptr_t>(nodes[i + 1]);
            // Only threaded links are compared with neighbours; real child links were already
            // followed and checked inside Height.
            if (AvlIsThread(left) && left != (before | kAvlThread)) {
                error << "left thread of node " << i << " is wrong; ";
            }
            if (AvlIsThread(right) && right != (after | kAvlThread)) {
                error << "right thread of node " << i << " is wrong; ";
            }
        }
        std::vector<const T*> payloads;
        for (const AvlLinks* node : nodes) {
            payloads.push_back(static_cast<const T*>(index.PayloadOfLinks(node)));
        }
        for (size_t i = 1; i < payloads.size(); ++i) {
            // Only a strict inversion counts as an error, because equal neighbours are normal when
            // keys repeat.
            if (Traits::Compare(*payloads[i - 1], *payloads[i]) > 0) {
                error << "nodes " << i - 1 << " and " << i << " out of order; ";
            }
        }
        std::vector<const T*> forward;
        // The size cap lets the walk collect at most one entry more than the node count, so a
        // cyclic Next chain ends and still yields a list that differs from payloads.
        for (const T* p = map.Next(nullptr); p != nullptr && forward.size() <= nodes.size();
             p = map.Next(p)) {
            forward.push_back(p);
        }
        if (forward != payloads) {
            error << "walking by Next differs from the tree; ";
        }
        std::vector<const T*> backward;
        for (const T* p = map.Prev(nullptr); p != nullptr && backward.size() <= nodes.size();
             p = map.Prev(p)) {
            backward.push_back(p);
        }
        // The Prev walk collects from last to first, so it is reversed before being compared with
        // the in-order payloads.
        std::reverse(backward.begin(), backward.end());
        if (backward != payloads) {
            error << "walking by Prev differs from the tree; ";
        }
        if (inOrder != nullptr) {
            *inOrder = std::move(payloads);
        }
        return error.str();
    }

    static int Height(const CAvlIndex& index) {
        std::vector<const AvlLinks*> nodes;
        std::ostringstream ignored;
        // An empty tree has height 0; any structural errors found on the way are discarded.
        return index.m_root == nullptr ? 0 : Height(index.m_root, nodes, ignored, 0);
    }

private:
    static size_t ChainLength(const CAvlIndex& index) {
        size_t length = 0;
        for (const CAvlIndex* i = index.m_head; i != nullptr; i = i->m_next) {
            ++length;
        }
        return length;
    }

    // Heights by recursion: fine in a test, and the depth is checked against the search path's bound.
    static int Height(const AvlLinks* node, std::vector<const AvlLinks*>& nodes, std::ostringstream& error,
                      int depth) {
        // Beyond the search-path bound the subtree counts as height 0, which also stops endless
        // recursion if the links form a cycle.
        if (depth >= kAvlMaxDepth) {
            error << "deeper than a search path; ";
            return 0;
        }
        const uintptr_t left = node->word[kAvlLeft];
        const uintptr_t right = node->word[kAvlRight];
        // A threaded side has no child and contributes height 0.
        const int leftHeight = AvlIsThread(left) ? 0 : Height(AvlPtr(left), nodes, error, depth + 1);
        nodes.push_back(node);
        const int rightHeight = AvlIsThread(right) ? 0 : Height(AvlPtr(right), nodes, error, depth + 1);
        // For example, left height 2 and right height 1 give 1, so the left taller bit must be set
        // and the right one clear.
        const int expected = leftHeight - rightHeight;
        const int marked = (AvlIsTaller(left) ? 1 : 0) - (AvlIsTaller(right) ? 1 : 0);
        if (AvlIsTaller(left) && AvlIsTaller(right)) {
            error << "both sides marked taller; ";
        }
        // A difference beyond one is reported alone, since no pair of balance bits can express it.
        if (expected < -1 || expected > 1) {
            error << "subtree heights " << leftHeight << " and " << rightHeight << "; ";
        } else if (marked != expected) {
            error << "balance bits say " << marked << " but heights differ by " << expected << "; ";
        }
        return 1 + std::max(leftHeight, rightHeight);
    }
};
