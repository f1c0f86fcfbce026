#ifndef ORNCOMMON_ITEMMODELS_FLATTREE_P_H
#define ORNCOMMON_ITEMMODELS_FLATTREE_P_H

//
// Internal to ornCommon; not part of the public interface.
//

#include <QtCore/QtGlobal>

#include <memory>
#include <vector>

namespace ORN {
namespace Common {
namespace ItemModels {

/*
 * A segment of one item's children in the mirrored source tree: either one item (`leaves` 0),
 * with its own children, or a run of `leaves` consecutive leaf items, which need no node each.
 * Most items of a tree are leaves, so runs keep the mirror small and cheap to build.
 *
 * The segments of an item's children form an implicit treap (a randomised balanced binary tree
 * ordered by position), so that finding the child at a position, the child that covers a flat
 * offset, and inserting or removing a run of children all cost O(log(segments)).
 *
 * Invariants, for every segment s:
 *   items(s)  = s->leaves ? s->leaves : 1                 items the segment stands for
 *   rows(s)   = s->leaves ? s->leaves : 1 + sum(children)  flat rows of those items' subtrees
 *   s->count  = items(s) + count(s->left) + count(s->right)
 *   s->sum    = rows(s) + sum(s->left) + sum(s->right)
 *   s->priority >= the priorities of s->left and s->right
 *   a run has no children
 * `parent` is the item that owns the treap (the root for top-level items), `up` the treap parent
 * (null at the treap's root).
 */
struct FlatNode
{
    FlatNode *parent;
    FlatNode *up;
    FlatNode *left;
    FlatNode *right;
    FlatNode *children;
    quint32 priority;
    int count;
    int sum;
    int leaves;
};

/*
 * The mirror of a source tree: a root (the source's invisible root, flat row -1) and the
 * segments below it, allocated from a pool. All walks over items are iterative, so the depth of
 * the source tree is not limited by the stack; only treap operations recurse, to the treap's
 * height.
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
    int rowCount() const { return sum(m_root.children); }

    // Rows of the subtree of one item of the segment, the item included.
    static int itemRows(const FlatNode *s) { return s->leaves ? 1 : 1 + sum(s->children); }
    static int childCount(const FlatNode *item) { return count(item->children); }

    // The segment of the child at `position`, with the item's index in it and the rows of the
    // subtrees of all earlier children.
    static FlatNode *childAt(const FlatNode *parent, int position, int *item, int *rowsBefore);
    // Rows of the subtrees of the first `position` children (all of them for childCount()).
    static int rowsBefore(const FlatNode *parent, int position);
    // The child whose subtree covers the `offset`-th row below parent: its segment, its index in
    // the segment, its position, and the offset within its subtree (0 for the child itself).
    static FlatNode *childAtOffset(const FlatNode *parent, int offset, int *item, int *position,
                                   int *offsetInChild);
    // Steps to the next sibling; false after the last. Amortised O(1) over all siblings.
    static bool nextSibling(FlatNode **segment, int *item);

    // A new item segment, or a run of `leaves` leaves, not linked anywhere yet.
    FlatNode *createItem() { return create(0); }
    FlatNode *createRun(int leaves) { return create(leaves); }
    // Links `segments` (in order, their own subtrees complete) into one treap owned by owner.
    FlatNode *link(FlatNode *const *segments, size_t n, FlatNode *owner);

    // Makes the child at `position` an item of its own (out of a run), so it can have children.
    FlatNode *materialize(FlatNode *parent, int position);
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

private:
    static int count(const FlatNode *s) { return s ? s->count : 0; }
    static int sum(const FlatNode *s) { return s ? s->sum : 0; }
    static int items(const FlatNode *s) { return s->leaves ? s->leaves : 1; }
    static int rows(const FlatNode *s) { return s->leaves ? s->leaves : 1 + sum(s->children); }
    static void update(FlatNode *s);
    static void split(FlatNode *t, int position, FlatNode **before, FlatNode **after);
    static FlatNode *merge(FlatNode *a, FlatNode *b);
    // Adds to count and sum of a segment and its treap ancestors.
    static void adjust(FlatNode *segment, int items, int rows);
    // An item's subtree grew by delta rows: so did every treap subtree and item above it.
    static void addRows(FlatNode *item, int delta);
    // Makes `position` a boundary between segments, cutting a run in two where needed.
    void cut(FlatNode *parent, int position);
    FlatNode *create(int leaves);
    quint32 nextPriority();

    FlatNode m_root;
    struct ChunkDeleter
    {
        void operator()(FlatNode *chunk) const;
    };
    std::vector<std::unique_ptr<FlatNode, ChunkDeleter>> m_chunks;
    size_t m_chunkUsed = 0;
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
