#pragma once

#include "app/AvlIndex.h"

#include <cassert>
#include <cstdlib>
#include <new>
#include <utility>

// The program's ordered container: a threaded AVL multimap. Equal entries stay in insertion order (they go
// to the right of their equals) and every find returns the first of them. A node is one allocation holding
// its link pairs and then the payload; payload pointers stay valid until that node is erased. No lock
// inside: the owner serialises every call.
//
// `Traits` gives the order and the keys of the finds, each as a static function returning a negative, zero
// or positive int; the key parts come first and the payload last:
//   Compare(a, b): the order of this index (required);
//   CompareKey: Find and EraseKey; ComparePath: FindPath and ErasePath;
//   ComparePair, CompareAnswer, CompareGroup, ComparePairRef, ComparePairRefBoth: the finds of those names.
// Only those an owner calls need to exist. A key order must agree with Compare: the payloads equal to a key
// form one run of neighbours in order.
//
// Further orderings of the same nodes: construct a CAvlMap over the head map (before its first Add); its
// finds, walks and erases work in its own order, and every add and erase reaches all of them.
template <class T, class Traits> class CAvlMap final : public CAvlIndex {
    static_assert(alignof(T) <= alignof(AvlLinks), "the payload follows the link pairs without padding");

public:
    // Constant-initialised, so a process-wide map is usable from the start.
    constexpr CAvlMap() = default;
    // A further index over the nodes of `head`, which must still be empty.
    template <class HeadTraits> explicit CAvlMap(CAvlMap<T, HeadTraits>& head) { AttachTo(head); }
    // Destroying the head, or a further index while entries remain, destroys every entry of the chain;
    // the other indexes are left empty and on their own.
    ~CAvlMap() override {
        if (m_head == this || !IsEmpty()) {
            DropAll(&DropNode, this);
        }
    }

    // Copies (moves) the payload into a new node linked into every index; null when memory runs out.
    T* Add(const T& payload) { return AddNode(payload); }
    T* Add(T&& payload) { return AddNode(std::move(payload)); }

    // The first entry equal to the key, or null.
    template <class... Key> T* Find(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::CompareKey(key..., item); }));
    }
    template <class... Key> const T* Find(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->Find(key...);
    }
    template <class... Key> T* FindPath(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::ComparePath(key..., item); }));
    }
    template <class... Key> const T* FindPath(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindPath(key...);
    }
    template <class... Key> T* FindPair(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::ComparePair(key..., item); }));
    }
    template <class... Key> const T* FindPair(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindPair(key...);
    }
    template <class... Key> T* FindAnswer(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::CompareAnswer(key..., item); }));
    }
    template <class... Key> const T* FindAnswer(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindAnswer(key...);
    }
    template <class... Key> T* FindGroup(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::CompareGroup(key..., item); }));
    }
    template <class... Key> const T* FindGroup(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindGroup(key...);
    }
    template <class... Key> T* FindPairRef(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::ComparePairRef(key..., item); }));
    }
    template <class... Key> const T* FindPairRef(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindPairRef(key...);
    }
    template <class... Key> T* FindPairRefBoth(const Key&... key) {
        return Payload(Search([&](const T& item) { return Traits::ComparePairRefBoth(key..., item); }));
    }
    template <class... Key> const T* FindPairRefBoth(const Key&... key) const {
        return const_cast<CAvlMap*>(this)->FindPairRefBoth(key...);
    }

    // In-order successor in this index; for null the first entry. Null at the end.
    T* Next(const T* payload) { return Payload(NextLinks(payload == nullptr ? nullptr : LinksOf(payload))); }
    const T* Next(const T* payload) const { return const_cast<CAvlMap*>(this)->Next(payload); }
    // In-order predecessor in this index; for null the last entry. Null at the start.
    T* Prev(const T* payload) { return Payload(PrevLinks(payload == nullptr ? nullptr : LinksOf(payload))); }
    const T* Prev(const T* payload) const { return const_cast<CAvlMap*>(this)->Prev(payload); }

    // Removes the entry (which must be in the map) from every index and destroys it; returns the entry that
    // followed it in this index, or null.
    T* Erase(T* payload) {
        T* next = Payload(NextLinks(LinksOf(payload)));
        EraseFromChain(BlockOf(payload), nullptr, 0);
        DestroyNode(payload);
        return next;
    }
    // Remove every entry equal to the key.
    template <class... Key> void EraseKey(const Key&... key) {
        EraseRun([&](const T& item) { return Traits::CompareKey(key..., item); });
    }
    template <class... Key> void ErasePath(const Key&... key) {
        EraseRun([&](const T& item) { return Traits::ComparePath(key..., item); });
    }

    void Insert(AvlLinks* node) override {
        const T& item = *static_cast<const T*>(PayloadOfLinks(node));
        uintptr_t path[kAvlMaxDepth];
        int depth = 0;
        for (AvlLinks* current = m_root; current != nullptr;) {
            assert(depth < kAvlMaxDepth);
            // Equal keys go right, behind their equals.
            const int side = Traits::Compare(item, *Payload(current)) < 0 ? kAvlLeft : kAvlRight;
            path[depth++] = reinterpret_cast<uintptr_t>(current) | static_cast<uintptr_t>(side);
            if (AvlIsThread(current->word[side])) {
                break;
            }
            current = AvlPtr(current->word[side]);
        }
        RebalanceInsert(node, path, depth);
    }

private:
    T* Payload(const AvlLinks* links) const {
        return links == nullptr ? nullptr : static_cast<T*>(PayloadOfLinks(links));
    }
    AvlLinks* LinksOf(const T* payload) const { return LinksOfPayload(payload); }
    AvlLinks* BlockOf(const T* payload) const {
        return const_cast<AvlLinks*>(reinterpret_cast<const AvlLinks*>(payload)) - ChainPairs();
    }

    template <class... Args> T* AddNode(Args&&... args) {
        const size_t pairs = ChainPairs();
        void* block = std::malloc(pairs * sizeof(AvlLinks) + sizeof(T));
        if (block == nullptr) {
            return nullptr;
        }
        // The flag bits of the link words need two free low bits.
        if (reinterpret_cast<uintptr_t>(block) % 4 != 0) {
            std::free(block);
            return nullptr;
        }
        AvlLinks* links = static_cast<AvlLinks*>(block);
        T* payload;
        try {
            payload = ::new (static_cast<void*>(links + pairs)) T(std::forward<Args>(args)...);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        } catch (...) {
            std::free(block);
            throw;
        }
        InsertIntoChain(links);
        return payload;
    }

    void DestroyNode(T* payload) {
        AvlLinks* block = BlockOf(payload);
        payload->~T();
        std::free(block);
    }

    static void DropNode(AvlLinks* block, void* context) {
        CAvlMap* self = static_cast<CAvlMap*>(context);
        self->DestroyNode(reinterpret_cast<T*>(block + self->ChainPairs()));
    }

    // The first node equal by `order`; with `path`, the ancestors of that node are left in it and their
    // number in `matchDepth`.
    template <class Order>
    AvlLinks* Search(Order&& order, uintptr_t* path = nullptr, int* matchDepth = nullptr) const {
        AvlLinks* found = nullptr;
        int depth = 0;
        for (AvlLinks* current = m_root; current != nullptr;) {
            const int result = order(*Payload(current));
            int side = kAvlRight;
            if (result <= 0) {
                side = kAvlLeft;
                if (result == 0) {
                    found = current;
                    if (matchDepth != nullptr) {
                        *matchDepth = depth;
                    }
                }
            }
            if (path != nullptr) {
                assert(depth < kAvlMaxDepth);
                path[depth++] = reinterpret_cast<uintptr_t>(current) | static_cast<uintptr_t>(side);
            }
            if (AvlIsThread(current->word[side])) {
                break;
            }
            current = AvlPtr(current->word[side]);
        }
        return found;
    }

    template <class Order> void EraseRun(Order&& order) {
        uintptr_t path[kAvlMaxDepth];
        int depth = 0;
        AvlLinks* node = Search(order, path, &depth);
        while (node != nullptr) {
            AvlLinks* next = NextLinks(node);
            T* payload = Payload(node);
            // The search path is good for the first node only; later ones are found through the threads.
            EraseFromChain(BlockOf(payload), path, depth);
            depth = 0;
            DestroyNode(payload);
            node = next != nullptr && order(*Payload(next)) == 0 ? next : nullptr;
        }
    }
};
