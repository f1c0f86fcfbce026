#ifndef ORNCOMMON_ITEMMODELS_FLATTREE_P_H
#define ORNCOMMON_ITEMMODELS_FLATTREE_P_H

//
// Internal to ornCommon; not part of the public interface.
//

#include <QtCore/QtGlobal>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace ORN {
namespace Common {
namespace ItemModels {

/*
 * A segment of one item's children in the mirrored source tree: either one item, with its own
 * children, or a run of `leaves` consecutive items whose children are not in the mirror (leaves
 * of the source, or items that are collapsed and were never expanded), which need no node each.
 * Most items of a tree are leaves, so runs keep the mirror small and cheap to build.
 *
 * The segments of an item's children form an implicit treap (a randomised balanced binary tree
 * ordered by position), so that finding the child at a position, the child that covers a flat
 * offset, and inserting or removing a run of children all cost O(log(segments)).
 *
 * Invariants, for every segment s:
 *   items(s)  = s->leaves > 0 ? s->leaves : 1          items the segment stands for
 *   rows(s)   = s->leaves > 0 ? s->leaves              flat rows those items show: a run's
 *             : s->leaves == 0 ? 1 + treeRows(children)  leaves, an expanded item and its
 *             : 1                                         children's rows, a collapsed item
 *   s->treeItems = items(s) + treeItems(s->left) + treeItems(s->right)
 *   s->treeRows  = rows(s) + treeRows(s->left) + treeRows(s->right)
 *   s->priority >= the priorities of s->left and s->right
 *   a run has no children
 * A collapsed item keeps its children, with their own rows counted, for the next expand.
 */
struct FlatNode
{
    // The item that owns the treap (the root for top-level items). On the free list: the next
    // free node.
    FlatNode *parent;
    FlatNode *up; // treap parent, null at the treap's root
    FlatNode *left;
    FlatNode *right;
    FlatNode *children;
    quint32 priority;
    int treeItems;
    int treeRows;
    int leaves; // > 0: a run of that many leaves; 0: an expanded item; -1: a collapsed item
};

/*
 * The mirror of a source tree: a root (the source's invisible root, or the proxy's root item;
 * flat row -1) and the segments below it, allocated from a pool. All walks over items are
 * iterative, so the depth of the source tree is not limited by the stack; only treap
 * operations recurse, to the treap's height.
 *
 * Positions count items; a "run item" is addressed by its segment and its index in the run.
 */
class FlatTree
{
public:
    FlatTree();
    ~FlatTree();
    FlatTree(const FlatTree &) = delete;
    FlatTree &operator=(const FlatTree &) = delete;

    FlatNode *root() { return &m_root; }
    int rowCount() const { return treeRows(m_root.children); }

    static bool isRun(const FlatNode *s) { return s->leaves > 0; }
    static bool isExpanded(const FlatNode *s) { return s->leaves == 0; }
    // Rows one item of the segment shows, its visible descendants included.
    static int itemRows(const FlatNode *s)
    {
        return s->leaves == 0 ? 1 + treeRows(s->children) : 1;
    }
    // Rows below an item, shown or not (those it shows again when expanded).
    static int descendantRows(const FlatNode *s)
    {
        return s->leaves > 0 ? 0 : treeRows(s->children);
    }
    static int childCount(const FlatNode *item) { return treeItems(item->children); }

    struct Child
    {
        FlatNode *segment = nullptr; // null past the last child
        int item = 0; // index in the segment
        int rowsBefore = 0; // rows of the subtrees of all earlier children
    };
    // The child at `position`.
    static Child childAt(const FlatNode *parent, int position);
    // Rows of the subtrees of the first `position` children (all of them for childCount()).
    static int rowsBefore(const FlatNode *parent, int position);

    struct Row
    {
        FlatNode *segment = nullptr; // null past the last row
        int item = 0; // index in the segment
        int position = 0; // among the parent's children
        int offset = 0; // within the child's subtree, 0 for the child itself
    };
    // The child whose subtree covers the `offset`-th row below parent.
    static Row childAtOffset(const FlatNode *parent, int offset);
    // The position of an item segment among its parent's children, and the rows of the
    // subtrees of the children before it.
    static int positionOf(const FlatNode *segment);
    static int rowsBeforeSegment(const FlatNode *segment);
    // Steps to the next sibling; false after the last. Amortised O(1) over all siblings.
    static bool nextSibling(FlatNode **segment, int *item);

    // A new item segment, or a run of `leaves` leaves, not linked anywhere yet.
    FlatNode *createItem(bool expanded = true) { return create(expanded ? 0 : -1); }
    FlatNode *createRun(int leaves) { return create(leaves); }
    // Links `segments` (in order, their own subtrees complete) into one treap owned by owner.
    FlatNode *link(FlatNode *const *segments, size_t n, FlatNode *owner);

    // Makes the child at `position` an item of its own (out of a run), so it can have children.
    // A new item is expanded, with no children.
    FlatNode *materialize(FlatNode *parent, int position);
    // Expands or collapses an item; its children stay as they are.
    static void setExpanded(FlatNode *item, bool expanded);
    // Puts a run of children at `position` of parent. Segments coming from takeChildren() need
    // reparent() first; link() sets the owner already.
    void insertChildren(FlatNode *parent, int position, FlatNode *run);
    void reparent(FlatNode *run, FlatNode *parent);
    // Detaches `n` children of parent from `position` on and returns them as a treap.
    FlatNode *takeChildren(FlatNode *parent, int position, int n);
    // Removes and frees `n` children of parent from `position` on, with their subtrees.
    void removeChildren(FlatNode *parent, int position, int n);
    // Replaces all children of parent by run (null, or linked with parent as owner).
    void replaceChildren(FlatNode *parent, FlatNode *run);
    // Frees the segments of a treap and all their descendants.
    void destroy(FlatNode *run);
    // Frees everything but the root.
    void clear();

    // Checks every invariant stated above over the whole tree, the links between nodes (each
    // segment's owner and treap parent), and that each node of the pool is either in the tree or
    // free, once. Returns an empty string when all hold, else what does not, naming the first
    // node found wrong. O(nodes), for tests and debugging; no operation calls it. The root's own
    // counts are not kept (it is no segment of any treap).
    std::string check() const;

    // Items a segment stands for, and the rows they show, its own subtrees left out.
    static int segmentItems(const FlatNode *s) { return items(s); }
    static int segmentRows(const FlatNode *s) { return rows(s); }
    static int treeItems(const FlatNode *s) { return s ? s->treeItems : 0; }
    static int treeRows(const FlatNode *s) { return s ? s->treeRows : 0; }

private:
    static int items(const FlatNode *s) { return s->leaves > 0 ? s->leaves : 1; }
    static int rows(const FlatNode *s)
    {
        return s->leaves > 0 ? s->leaves : s->leaves == 0 ? 1 + treeRows(s->children) : 1;
    }
    static void update(FlatNode *s);
    static void split(FlatNode *t, int position, FlatNode **before, FlatNode **after);
    static FlatNode *merge(FlatNode *a, FlatNode *b);
    // Adds to the item and row counts of a segment and its treap ancestors.
    static void adjust(FlatNode *segment, int items, int rows);
    // The rows below an item changed by delta: so do the rows it shows, and those of the items
    // above it, up to the first collapsed one.
    static void addRows(FlatNode *item, int delta);
    // Makes `position` a boundary between segments, cutting a run in two where needed.
    void cut(FlatNode *parent, int position);
    // Allocation is inline, as build() makes a node for most items of a deep tree.
    FlatNode *create(int leaves)
    {
        FlatNode *node = m_free;
        if (node)
            m_free = node->parent;
        else if (m_next != m_end)
            node = m_next++;
        else
            node = grow();
        const int n = leaves > 0 ? leaves : 1;
        return new (node)
            FlatNode{nullptr, nullptr, nullptr, nullptr, nullptr, nextPriority(), n, n, leaves};
    }
    // A node from a new chunk.
    FlatNode *grow();
    // Nodes in the chunk made as the `index`-th one.
    static size_t chunkCapacity(size_t index);
    quint32 nextPriority()
    {
        // xorshift32: cheap, and good enough to keep the treaps balanced.
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        return m_seed;
    }

    FlatNode m_root;
    struct ChunkDeleter
    {
        bool mapped = false; // a huge chunk, mapped on its own
        void operator()(FlatNode *chunk) const;
    };
    std::vector<std::unique_ptr<FlatNode, ChunkDeleter>> m_chunks;
    FlatNode *m_next = nullptr; // the unused part of the last chunk
    FlatNode *m_end = nullptr;
    size_t m_chunkSize = 0;
    FlatNode *m_free = nullptr;
    quint32 m_seed = 0x9E3779B9u;
    std::vector<FlatNode *> m_stack; // spine of link()
    std::vector<FlatNode *> m_walk; // pending segments of reparent() and destroy()
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATTREE_P_H
