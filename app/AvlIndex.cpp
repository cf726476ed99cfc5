#include "app/AvlIndex.h"

#include <cassert>

namespace {

uintptr_t Word(const AvlLinks* node) {
    return reinterpret_cast<uintptr_t>(node);
}

// `a` is two levels higher on side `d`, whose child `b` is not taller on the inner side: `b` becomes the
// top. Balance bits of the moved words are cleared; the caller sets the new ones.
AvlLinks* RotateSingle(AvlLinks* a, int d) {
    const int o = 1 - d;
    AvlLinks* b = AvlPtr(a->word[d]);
    const uintptr_t inner = b->word[o];
    // Without an inner child, b's inner word is a thread to a, so a's new word is a thread to b.
    a->word[d] = AvlIsThread(inner) ? (Word(b) | kAvlThread) : (inner & ~kAvlFlags);
    b->word[o] = Word(a);
    return b;
}

// `a` is two levels higher on side `d`, whose child `b` is taller on the inner side: b's inner child `c`
// becomes the top, with a and b balanced around it as c's own balance demands.
AvlLinks* RotateDouble(AvlLinks* a, int d) {
    const int o = 1 - d;
    AvlLinks* b = AvlPtr(a->word[d]);
    AvlLinks* c = AvlPtr(b->word[o]);
    const uintptr_t cOuter = c->word[o];
    const uintptr_t cInner = c->word[d];
    a->word[d] = AvlIsThread(cOuter) ? (Word(c) | kAvlThread) : (cOuter & ~kAvlFlags);
    b->word[o] = AvlIsThread(cInner) ? (Word(c) | kAvlThread) : (cInner & ~kAvlFlags);
    c->word[o] = Word(a);
    c->word[d] = Word(b);
    if (AvlIsTaller(cInner)) {
        a->word[o] |= kAvlTaller;
    }
    if (AvlIsTaller(cOuter)) {
        b->word[d] |= kAvlTaller;
    }
    return c;
}

AvlLinks* Extreme(AvlLinks* node, int side) {
    while (!AvlIsThread(node->word[side])) {
        node = AvlPtr(node->word[side]);
    }
    return node;
}

} // namespace

CAvlIndex::~CAvlIndex() {
    if (m_head != this) {
        Detach();
    } else if (m_next != nullptr) {
        DissolveChain();
    }
}

void CAvlIndex::Replace(AvlLinks* parent, int side, uintptr_t word) {
    if (parent == nullptr) {
        m_root = AvlIsThread(word) ? nullptr : AvlPtr(word);
        return;
    }
    // The parent's balance bit on that side stays; the walk upwards decides about it.
    parent->word[side] = (word & ~kAvlTaller) | (parent->word[side] & kAvlTaller);
}

void CAvlIndex::RebalanceInsert(AvlLinks* node, uintptr_t* path, int depth) {
    if (depth == 0) {
        node->word[kAvlLeft] = kAvlThread;
        node->word[kAvlRight] = kAvlThread;
        m_root = node;
        return;
    }
    AvlLinks* parent = AvlPtr(path[depth - 1]);
    const int side = static_cast<int>(path[depth - 1] & 1);
    node->word[1 - side] = Word(parent) | kAvlThread;
    node->word[side] = parent->word[side] & ~kAvlTaller;
    parent->word[side] = Word(node) | (parent->word[side] & kAvlTaller);

    for (int i = depth - 1; i >= 0; --i) {
        AvlLinks* a = AvlPtr(path[i]);
        const int d = static_cast<int>(path[i] & 1);
        const int o = 1 - d;
        if (AvlIsTaller(a->word[d])) {
            AvlLinks* top;
            if (AvlIsTaller(AvlPtr(a->word[d])->word[d])) {
                top = RotateSingle(a, d);
                top->word[d] &= ~kAvlTaller;
            } else {
                top = RotateDouble(a, d);
            }
            if (i > 0) {
                Replace(AvlPtr(path[i - 1]), static_cast<int>(path[i - 1] & 1), Word(top));
            } else {
                m_root = top;
            }
            return;
        }
        if (AvlIsTaller(a->word[o])) {
            a->word[o] &= ~kAvlTaller;
            return;
        }
        a->word[d] |= kAvlTaller;
    }
}

AvlLinks* CAvlIndex::FindParent(AvlLinks* node, int* side) const {
    // The subtree of `node` lies between its in-order neighbours; the parent is the neighbour whose child
    // on the facing side is the node.
    AvlLinks* pred = AvlPtr(Extreme(node, kAvlLeft)->word[kAvlLeft]);
    if (pred != nullptr && !AvlIsThread(pred->word[kAvlRight]) && AvlPtr(pred->word[kAvlRight]) == node) {
        *side = kAvlRight;
        return pred;
    }
    AvlLinks* succ = AvlPtr(Extreme(node, kAvlRight)->word[kAvlRight]);
    if (succ != nullptr && !AvlIsThread(succ->word[kAvlLeft]) && AvlPtr(succ->word[kAvlLeft]) == node) {
        *side = kAvlLeft;
        return succ;
    }
    return nullptr;
}

void CAvlIndex::EraseNode(AvlLinks* node, uintptr_t* path, int depth) {
    const bool byThreads = depth == 0;
    uintptr_t local[kAvlMaxDepth];
    AvlLinks* parent = nullptr;
    int side = kAvlLeft;
    if (byThreads) {
        // Only entries below the node are recorded; its ancestors come from the threads.
        path = local;
        parent = FindParent(node, &side);
    } else {
        parent = AvlPtr(path[depth - 1]);
        side = static_cast<int>(path[depth - 1] & 1);
    }
    const int base = byThreads ? 0 : depth;

    if (!AvlIsThread(node->word[kAvlLeft]) && !AvlIsThread(node->word[kAvlRight])) {
        // The in-order successor takes the node's place.
        int k = base;
        path[k++] = Word(node) | kAvlRight;
        AvlLinks* succ = AvlPtr(node->word[kAvlRight]);
        while (!AvlIsThread(succ->word[kAvlLeft])) {
            assert(k < kAvlMaxDepth);
            path[k++] = Word(succ) | kAvlLeft;
            succ = AvlPtr(succ->word[kAvlLeft]);
        }
        Extreme(AvlPtr(node->word[kAvlLeft]), kAvlRight)->word[kAvlRight] = Word(succ) | kAvlThread;
        AvlLinks* start;
        int startSide;
        int known;
        if (k == base + 1) {
            succ->word[kAvlLeft] = node->word[kAvlLeft];
            succ->word[kAvlRight] =
                (succ->word[kAvlRight] & ~kAvlTaller) | (node->word[kAvlRight] & kAvlTaller);
            start = succ;
            startSide = kAvlRight;
            known = base;
        } else {
            AvlLinks* succParent = AvlPtr(path[k - 1]);
            const uintptr_t succRight = succ->word[kAvlRight];
            succParent->word[kAvlLeft] =
                (AvlIsThread(succRight) ? (Word(succ) | kAvlThread) : (succRight & ~kAvlFlags)) |
                (succParent->word[kAvlLeft] & kAvlTaller);
            succ->word[kAvlLeft] = node->word[kAvlLeft];
            succ->word[kAvlRight] = node->word[kAvlRight];
            path[base] = Word(succ) | kAvlRight;
            start = succParent;
            startSide = kAvlLeft;
            known = k - 1;
        }
        Replace(parent, side, Word(succ));
        RebalanceErase(start, startSide, path, known, byThreads);
        return;
    }

    const int childSide = AvlIsThread(node->word[kAvlLeft]) ? kAvlRight : kAvlLeft;
    if (AvlIsThread(node->word[childSide])) {
        // A leaf: its thread on the parent's side becomes the parent's thread.
        Replace(parent, side, node->word[side]);
    } else {
        const int other = 1 - childSide;
        AvlLinks* child = AvlPtr(node->word[childSide]);
        Extreme(child, other)->word[other] = node->word[other] & ~kAvlTaller;
        Replace(parent, side, Word(child));
    }
    if (parent != nullptr) {
        RebalanceErase(parent, side, path, byThreads ? 0 : depth - 1, byThreads);
    }
}

// Walks up from `node`, whose subtree on `side` got one level lower. `path[0..known)` are its ancestors
// nearest last; above them the threads (byThreads) or nothing (the path began at the root).
void CAvlIndex::RebalanceErase(AvlLinks* node, int side, uintptr_t* path, int known, bool byThreads) {
    for (;;) {
        AvlLinks* parent = nullptr;
        int parentSide = kAvlLeft;
        if (known > 0) {
            parent = AvlPtr(path[known - 1]);
            parentSide = static_cast<int>(path[known - 1] & 1);
        } else if (byThreads) {
            parent = FindParent(node, &parentSide);
        }

        const int other = 1 - side;
        bool shorter;
        if (AvlIsTaller(node->word[other])) {
            AvlLinks* child = AvlPtr(node->word[other]);
            AvlLinks* top;
            if (AvlIsTaller(child->word[side])) {
                top = RotateDouble(node, other);
                shorter = true;
            } else if (AvlIsTaller(child->word[other])) {
                top = RotateSingle(node, other);
                top->word[other] &= ~kAvlTaller;
                shorter = true;
            } else {
                // A balanced child: the subtree keeps its height.
                top = RotateSingle(node, other);
                node->word[other] |= kAvlTaller;
                top->word[side] |= kAvlTaller;
                shorter = false;
            }
            Replace(parent, parentSide, Word(top));
        } else if (AvlIsTaller(node->word[side])) {
            node->word[side] &= ~kAvlTaller;
            shorter = true;
        } else {
            node->word[other] |= kAvlTaller;
            shorter = false;
        }
        if (!shorter || parent == nullptr) {
            return;
        }
        node = parent;
        side = parentSide;
        if (known > 0) {
            --known;
        }
    }
}

AvlLinks* CAvlIndex::NextLinks(const AvlLinks* node) const {
    if (node == nullptr) {
        return m_root == nullptr ? nullptr : Extreme(m_root, kAvlLeft);
    }
    const uintptr_t right = node->word[kAvlRight];
    return AvlIsThread(right) ? AvlPtr(right) : Extreme(AvlPtr(right), kAvlLeft);
}

AvlLinks* CAvlIndex::PrevLinks(const AvlLinks* node) const {
    if (node == nullptr) {
        return m_root == nullptr ? nullptr : Extreme(m_root, kAvlRight);
    }
    const uintptr_t left = node->word[kAvlLeft];
    return AvlIsThread(left) ? AvlPtr(left) : Extreme(AvlPtr(left), kAvlRight);
}

void CAvlIndex::DeleteSubtree(AvlLinks* top, void (*drop)(AvlLinks* node, void* context), void* context) {
    // Entries hold a node with bit 0 set once its right subtree is under way.
    uintptr_t stack[kAvlMaxDepth];
    int depth = 0;
    AvlLinks* node = top;
    for (;;) {
        while (node != nullptr) {
            assert(depth < kAvlMaxDepth);
            stack[depth++] = Word(node);
            node = AvlIsThread(node->word[kAvlLeft]) ? nullptr : AvlPtr(node->word[kAvlLeft]);
        }
        while (depth > 0) {
            const uintptr_t entry = stack[depth - 1];
            AvlLinks* current = AvlPtr(entry);
            if ((entry & 1) == 0) {
                stack[depth - 1] = entry | 1;
                if (!AvlIsThread(current->word[kAvlRight])) {
                    node = AvlPtr(current->word[kAvlRight]);
                    break;
                }
            }
            --depth;
            drop(current, context);
        }
        if (node == nullptr) {
            return;
        }
    }
}

void CAvlIndex::InsertIntoChain(AvlLinks* block) {
    for (CAvlIndex* index = m_head; index != nullptr; index = index->m_next) {
        index->Insert(block++);
    }
    ++m_head->m_count;
}

void CAvlIndex::EraseFromChain(AvlLinks* block, uintptr_t* path, int depth) {
    for (CAvlIndex* index = m_head; index != nullptr; index = index->m_next) {
        if (index == this) {
            index->EraseNode(block, path, depth);
        } else {
            index->EraseNode(block, nullptr, 0);
        }
        ++block;
    }
    --m_head->m_count;
}

void CAvlIndex::DropAll(void (*drop)(AvlLinks* node, void* context), void* context) {
    CAvlIndex* head = m_head;
    AvlLinks* root = head->m_root;
    for (CAvlIndex* index = head; index != nullptr; index = index->m_next) {
        index->m_root = nullptr;
    }
    head->m_count = 0;
    // The head's link pair is the first of every node, so its tree hands over whole blocks.
    DeleteSubtree(root, drop, context);
}

void CAvlIndex::AttachTo(CAvlIndex& head) {
    assert(head.m_head == &head && head.m_count == 0);
    assert(m_head == this && m_next == nullptr && m_root == nullptr && &head != this);
    CAvlIndex* tail = &head;
    while (tail->m_next != nullptr) {
        tail = tail->m_next;
    }
    tail->m_next = this;
    m_head = &head;
    size_t pairs = 0;
    for (CAvlIndex* index = &head; index != nullptr; index = index->m_next) {
        ++pairs;
    }
    for (CAvlIndex* index = &head; index != nullptr; index = index->m_next) {
        index->m_pairDistance = pairs--;
    }
}

void CAvlIndex::Detach() {
    if (m_head == this) {
        return;
    }
    assert(m_head->m_count == 0);
    CAvlIndex* head = m_head;
    CAvlIndex* before = head;
    while (before->m_next != this) {
        before = before->m_next;
    }
    before->m_next = m_next;
    m_head = this;
    m_next = nullptr;
    m_root = nullptr;
    m_pairDistance = 1;
    size_t pairs = 0;
    for (CAvlIndex* index = head; index != nullptr; index = index->m_next) {
        ++pairs;
    }
    for (CAvlIndex* index = head; index != nullptr; index = index->m_next) {
        index->m_pairDistance = pairs--;
    }
}

void CAvlIndex::DissolveChain() {
    CAvlIndex* index = m_head;
    while (index != nullptr) {
        CAvlIndex* next = index->m_next;
        index->m_root = nullptr;
        index->m_head = index;
        index->m_next = nullptr;
        index->m_pairDistance = 1;
        index->m_count = 0;
        index = next;
    }
}
