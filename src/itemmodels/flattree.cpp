#include "flattree_p.h"

namespace ORN {
namespace Common {
namespace ItemModels {

namespace {
constexpr size_t firstChunkSize = 256;
constexpr size_t largestChunkSize = 65536;
} // namespace

FlatTree::FlatTree() : m_root() { }

FlatTree::~FlatTree() = default;

FlatNode *FlatTree::childAt(const FlatNode *parent, int position, int *rowsBefore)
{
    FlatNode *t = parent->children;
    int before = 0;
    while (t) {
        const int leftCount = count(t->left);
        if (position < leftCount) {
            t = t->left;
        } else if (position == leftCount) {
            *rowsBefore = before + sum(t->left);
            return t;
        } else {
            before += sum(t->left) + weight(t);
            position -= leftCount + 1;
            t = t->right;
        }
    }
    *rowsBefore = before;
    return nullptr;
}

int FlatTree::rowsBefore(const FlatNode *parent, int position)
{
    const FlatNode *t = parent->children;
    int before = 0;
    while (t && position > 0) {
        const int leftCount = count(t->left);
        if (position <= leftCount) {
            t = t->left;
        } else {
            before += sum(t->left) + weight(t);
            position -= leftCount + 1;
            t = t->right;
        }
    }
    return before;
}

FlatNode *FlatTree::childAtOffset(const FlatNode *parent, int offset, int *position,
                                  int *offsetInChild)
{
    FlatNode *t = parent->children;
    int pos = 0;
    while (t) {
        const int leftRows = sum(t->left);
        if (offset < leftRows) {
            t = t->left;
            continue;
        }
        offset -= leftRows;
        const int w = weight(t);
        if (offset < w) {
            *position = pos + count(t->left);
            *offsetInChild = offset;
            return t;
        }
        offset -= w;
        pos += count(t->left) + 1;
        t = t->right;
    }
    return nullptr;
}

int FlatTree::position(const FlatNode *node)
{
    int pos = count(node->left);
    for (const FlatNode *t = node; t->up; t = t->up) {
        if (t == t->up->right)
            pos += count(t->up->left) + 1;
    }
    return pos;
}

int FlatTree::flatRow(const FlatNode *node)
{
    int row = -1;
    for (const FlatNode *item = node; item->parent; item = item->parent) {
        int before = sum(item->left);
        for (const FlatNode *t = item; t->up; t = t->up) {
            if (t == t->up->right)
                before += sum(t->up->left) + weight(t->up);
        }
        row += 1 + before;
    }
    return row;
}

quint32 FlatTree::nextPriority()
{
    // xorshift32: cheap, and good enough to keep the treaps balanced.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

FlatNode *FlatTree::createNode()
{
    FlatNode *node = m_free;
    if (node) {
        m_free = node->parent;
    } else {
        if (m_chunks.empty() || m_chunkUsed == m_chunkSize) {
            m_chunkSize
                = m_chunks.empty() ? firstChunkSize : std::min(m_chunkSize * 2, largestChunkSize);
            m_chunks.emplace_back(new FlatNode[m_chunkSize]);
            m_chunkUsed = 0;
            m_capacity += m_chunkSize;
        }
        node = &m_chunks.back()[m_chunkUsed++];
    }
    *node = FlatNode{nullptr, nullptr, nullptr, nullptr, nullptr, nextPriority(), 1, 1};
    return node;
}

void FlatTree::update(FlatNode *n)
{
    n->count = 1 + count(n->left) + count(n->right);
    n->sum = weight(n) + sum(n->left) + sum(n->right);
}

FlatNode *FlatTree::link(FlatNode *const *nodes, size_t n, FlatNode *owner)
{
    // Builds the treap in one pass with a stack of its right spine (a Cartesian tree). A node
    // leaves the spine only once both its subtrees are final, which is when it is updated.
    std::vector<FlatNode *> &spine = m_stack;
    const size_t base = spine.size();
    for (size_t i = 0; i < n; ++i) {
        FlatNode *x = nodes[i];
        x->parent = owner;
        x->left = x->right = nullptr;
        FlatNode *last = nullptr;
        while (spine.size() > base && spine.back()->priority < x->priority) {
            last = spine.back();
            spine.pop_back();
            update(last);
        }
        x->left = last;
        if (last)
            last->up = x;
        if (spine.size() > base) {
            spine.back()->right = x;
            x->up = spine.back();
        } else {
            x->up = nullptr;
        }
        spine.push_back(x);
    }
    FlatNode *top = spine.size() > base ? spine[base] : nullptr;
    while (spine.size() > base) {
        update(spine.back());
        spine.pop_back();
    }
    return top;
}

void FlatTree::split(FlatNode *t, int position, FlatNode **before, FlatNode **after)
{
    if (!t) {
        *before = *after = nullptr;
        return;
    }
    if (position <= count(t->left)) {
        split(t->left, position, before, &t->left);
        if (t->left)
            t->left->up = t;
        update(t);
        *after = t;
    } else {
        split(t->right, position - count(t->left) - 1, &t->right, after);
        if (t->right)
            t->right->up = t;
        update(t);
        *before = t;
    }
}

FlatNode *FlatTree::merge(FlatNode *a, FlatNode *b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority) {
        a->right = merge(a->right, b);
        a->right->up = a;
        update(a);
        return a;
    }
    b->left = merge(a, b->left);
    b->left->up = b;
    update(b);
    return b;
}

void FlatTree::addWeight(FlatNode *item, int delta)
{
    // item's subtree grew by delta rows: so did each treap subtree that holds item, and so on up.
    for (; item; item = item->parent) {
        for (FlatNode *t = item; t; t = t->up)
            t->sum += delta;
    }
}

void FlatTree::setParent(FlatNode *run, FlatNode *parent)
{
    // Only the run's own treap is walked, not the items' subtrees: O(run's sibling count).
    std::vector<FlatNode *> &pending = m_walk;
    if (run)
        pending.push_back(run);
    while (!pending.empty()) {
        FlatNode *t = pending.back();
        pending.pop_back();
        t->parent = parent;
        if (t->left)
            pending.push_back(t->left);
        if (t->right)
            pending.push_back(t->right);
    }
}

void FlatTree::insertChildren(FlatNode *parent, int position, FlatNode *run)
{
    if (!run)
        return;
    const int rows = run->sum; // before merging makes run a part of a larger treap
    setParent(run, parent);
    run->up = nullptr;
    FlatNode *before = nullptr;
    FlatNode *after = nullptr;
    split(parent->children, position, &before, &after);
    parent->children = merge(merge(before, run), after);
    parent->children->up = nullptr;
    addWeight(parent, rows);
}

FlatNode *FlatTree::takeChildren(FlatNode *parent, int position, int n)
{
    FlatNode *before = nullptr;
    FlatNode *rest = nullptr;
    FlatNode *taken = nullptr;
    FlatNode *after = nullptr;
    split(parent->children, position, &before, &rest);
    split(rest, n, &taken, &after);
    parent->children = merge(before, after);
    if (parent->children)
        parent->children->up = nullptr;
    if (taken) {
        taken->up = nullptr;
        addWeight(parent, -taken->sum);
    }
    return taken;
}

void FlatTree::replaceChildren(FlatNode *parent, FlatNode *run)
{
    const int oldRows = sum(parent->children);
    destroy(parent->children);
    if (run) {
        setParent(run, parent);
        run->up = nullptr;
    }
    parent->children = run;
    addWeight(parent, sum(run) - oldRows);
}

void FlatTree::destroy(FlatNode *run)
{
    std::vector<FlatNode *> &pending = m_walk;
    if (run)
        pending.push_back(run);
    while (!pending.empty()) {
        FlatNode *t = pending.back();
        pending.pop_back();
        if (t->left)
            pending.push_back(t->left);
        if (t->right)
            pending.push_back(t->right);
        if (t->children)
            pending.push_back(t->children);
        t->parent = m_free;
        m_free = t;
    }
}

void FlatTree::clear()
{
    m_chunks.clear();
    m_chunkUsed = m_chunkSize = m_capacity = 0;
    m_free = nullptr;
    m_root = FlatNode();
}

size_t FlatTree::allocatedBytes() const
{
    return m_capacity * sizeof(FlatNode);
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
