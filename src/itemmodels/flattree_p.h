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
 * One item of the mirrored source tree. The children of an item are kept in an implicit treap
 * (a randomised balanced binary tree ordered by position), so that finding the child at a
 * position, the child that covers a flat offset, and inserting or removing a run of children
 * all cost O(log(children)).
 *
 * Invariants, for every node n:
 *   weight(n) = 1 + (n->children ? n->children->sum : 0)       rows of n's subtree, n included
 *   n->count  = 1 + count(n->left) + count(n->right)            siblings in n's treap subtree
 *   n->sum    = weight(n) + sum(n->left) + sum(n->right)        rows of those siblings' subtrees
 *   n->priority >= the priorities of n->left and n->right
 * `parent` is the item that owns the sibling treap (the root for top-level items), `up` the treap
 * parent (null at the treap's root).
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
};

/*
 * The mirror of a source tree: a root (the source's invisible root, flat row -1) and the nodes
 * below it, allocated from a pool. All walks over items are iterative, so the depth of the source
 * tree is not limited by the stack; only treap operations recurse, to the treap's height.
 */
class FlatTree
{
public:
    FlatTree();
    ~FlatTree();
    FlatTree(const FlatTree &) = delete;
    FlatTree &operator=(const FlatTree &) = delete;

    FlatNode *root() { return &m_root; }
    const FlatNode *root() const { return &m_root; }
    int rowCount() const { return sum(m_root.children); }

    static int weight(const FlatNode *node) { return 1 + sum(node->children); }
    static int childCount(const FlatNode *node) { return count(node->children); }

    // The child at `position`; `rowsBefore` receives the rows of the subtrees of earlier children.
    static FlatNode *childAt(const FlatNode *parent, int position, int *rowsBefore);
    // Rows of the subtrees of the first `position` children (all of them for childCount()).
    static int rowsBefore(const FlatNode *parent, int position);
    // The child whose subtree covers the `offset`-th row below parent; `position` receives its
    // position and `offsetInChild` the offset within its subtree (0 for the child itself).
    static FlatNode *childAtOffset(const FlatNode *parent, int offset, int *position,
                                   int *offsetInChild);
    // The position of a node among its siblings, and its flat row (-1 for the root).
    static int position(const FlatNode *node);
    static int flatRow(const FlatNode *node);

    FlatNode *createNode();
    // Links `nodes` (in order, their own subtrees complete) into one treap of children of owner.
    FlatNode *link(FlatNode *const *nodes, size_t n, FlatNode *owner);
    // Puts a run of children (a treap made by link() or takeChildren()) at `position` of parent.
    void insertChildren(FlatNode *parent, int position, FlatNode *run);
    // Detaches `n` children of parent from `position` on and returns them as a treap.
    FlatNode *takeChildren(FlatNode *parent, int position, int n);
    // Replaces all children of parent by run (which may be null); the old ones are destroyed.
    void replaceChildren(FlatNode *parent, FlatNode *run);
    // Frees the nodes of a run and all their descendants.
    void destroy(FlatNode *run);
    // Frees everything but the root.
    void clear();

    // Bytes held by the pool, for the benchmark's memory figures.
    size_t allocatedBytes() const;

private:
    static int count(const FlatNode *n) { return n ? n->count : 0; }
    static int sum(const FlatNode *n) { return n ? n->sum : 0; }
    static void update(FlatNode *n);
    static void split(FlatNode *t, int position, FlatNode **before, FlatNode **after);
    static FlatNode *merge(FlatNode *a, FlatNode *b);
    static void addWeight(FlatNode *item, int delta);
    void setParent(FlatNode *run, FlatNode *parent);
    quint32 nextPriority();

    FlatNode m_root;
    std::vector<std::unique_ptr<FlatNode[]>> m_chunks;
    size_t m_chunkUsed = 0;
    size_t m_chunkSize = 0;
    size_t m_capacity = 0;
    FlatNode *m_free = nullptr;
    quint32 m_seed = 0x9E3779B9u;
    std::vector<FlatNode *> m_stack; // spine of link()
    std::vector<FlatNode *> m_walk; // pending nodes of setParent() and destroy()
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATTREE_P_H
