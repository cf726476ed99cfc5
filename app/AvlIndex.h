#pragma once

#include <cstddef>
#include <cstdint>

// One link pair of a node: a left word and a right word. The two lowest bits of each word are flags
// (nodes are at least 4-byte aligned); the rest points to the link pair of another node in the same index.
struct AvlLinks {
    uintptr_t word[2];
};

inline constexpr int kAvlLeft = 0;
inline constexpr int kAvlRight = 1;
// No child on this side: the word points to the in-order neighbour on that side, or is only this bit when
// there is none.
inline constexpr uintptr_t kAvlThread = 2;
// The subtree on this side is one level higher than the other; at most one word of a pair has it.
inline constexpr uintptr_t kAvlTaller = 1;
inline constexpr uintptr_t kAvlFlags = kAvlThread | kAvlTaller;
// Depth of a search path. A tree of 48 levels needs far more nodes than memory holds.
inline constexpr int kAvlMaxDepth = 48;

inline AvlLinks* AvlPtr(uintptr_t word) {
    return reinterpret_cast<AvlLinks*>(word & ~kAvlFlags);
}
inline bool AvlIsThread(uintptr_t word) {
    return (word & kAvlThread) != 0;
}
inline bool AvlIsTaller(uintptr_t word) {
    return (word & kAvlTaller) != 0;
}

// One ordering of a threaded AVL tree. Several indexes may share the same nodes (a chain): a node holds
// one link pair per index, in chain order, then the payload. The first index of the chain (the head)
// owns the nodes and keeps the count. Untyped: CAvlMap adds the payload type and the key order.
// No lock inside; the owner serialises every call.
class CAvlIndex {
public:
    constexpr CAvlIndex() = default;
    CAvlIndex(const CAvlIndex&) = delete;
    CAvlIndex& operator=(const CAvlIndex&) = delete;
    virtual ~CAvlIndex();

    // Links `node` (this index's link pair of a new node) into this index's tree.
    virtual void Insert(AvlLinks* node) = 0;

    // Number of nodes of the chain.
    size_t Count() const { return m_head->m_count; }
    bool IsEmpty() const { return Count() == 0; }

protected:
    // Links `node` below the last node of the search path (`depth` entries, each a link pair with bit 0
    // set when the walk went right) and rebalances upwards. An empty path makes the node the root.
    void RebalanceInsert(AvlLinks* node, uintptr_t* path, int depth);
    // Unlinks `node` from this index and rebalances. `path` holds its ancestors from the root (entries as
    // above) and has room for kAvlMaxDepth entries; with depth 0 the parents are found through the threads.
    void EraseNode(AvlLinks* node, uintptr_t* path, int depth);
    // The parent of `node` and the side it hangs on, found through the threads; null for the root.
    AvlLinks* FindParent(AvlLinks* node, int* side) const;

    // In-order neighbours of `node` in this index; for null, the first (last) node. Null at the end.
    AvlLinks* NextLinks(const AvlLinks* node) const;
    AvlLinks* PrevLinks(const AvlLinks* node) const;

    // Post-order walk over the subtree under `top`, handing every node's link pair to `drop` after both
    // of its subtrees; `drop` may free the node.
    static void DeleteSubtree(AvlLinks* top, void (*drop)(AvlLinks* node, void* context), void* context);

    // Link pairs in every node of the chain; the payload follows them.
    size_t ChainPairs() const { return m_head->m_pairDistance; }
    // Links a new node (`block`: its first link pair) into every index of the chain and counts it.
    void InsertIntoChain(AvlLinks* block);
    // Unlinks a node from every index of the chain and uncounts it. `searched` (this index) uses `path` and
    // `depth` as EraseNode does; the others use the threads.
    void EraseFromChain(AvlLinks* block, uintptr_t* path, int depth);
    // Hands every node (its first link pair) to `drop` and leaves every index of the chain empty.
    void DropAll(void (*drop)(AvlLinks* node, void* context), void* context);

    // Appends this (empty, unchained) index to the chain of `head`; every index's pair distance follows.
    void AttachTo(CAvlIndex& head);
    // Takes this secondary index out of its chain; only while the chain is empty.
    void Detach();
    // After the head dropped every node: every index of the chain becomes an empty index of its own.
    void DissolveChain();

    // The link pair of this index in the node whose payload is `payload`, and back.
    AvlLinks* LinksOfPayload(const void* payload) const {
        return const_cast<AvlLinks*>(static_cast<const AvlLinks*>(payload)) - m_pairDistance;
    }
    void* PayloadOfLinks(const AvlLinks* links) const {
        return const_cast<AvlLinks*>(links + m_pairDistance);
    }

    AvlLinks* m_root = nullptr;
    // Link pairs from this index's pair in a node to the payload.
    size_t m_pairDistance = 1;
    CAvlIndex* m_head = this;
    CAvlIndex* m_next = nullptr;
    // Kept in the head only.
    size_t m_count = 0;

private:
    void Replace(AvlLinks* parent, int side, uintptr_t word);
    void RebalanceErase(AvlLinks* node, int side, uintptr_t* path, int known, bool byThreads);

    friend struct AvlMapInspector; // structural checks in the tests
};
