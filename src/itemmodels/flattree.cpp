#include "flattree_p.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <unordered_set>
#include <utility>

#ifdef Q_OS_LINUX
#    include <sys/mman.h>
#endif

namespace ORN {
namespace Common {
namespace ItemModels {

namespace {
constexpr size_t firstChunkSize = 64;
constexpr size_t smallChunkSize = 1024; // 56 KiB: served from the heap, not mmap
constexpr size_t smallChunks = 32; // then the tree is large: chunks of one huge page
constexpr size_t hugePage = size_t(2) << 20;
constexpr size_t listLevel = 16; // link() makes levels of up to this many segments a list

// Large mirrors take chunks of 2 MiB, aligned so that the kernel can back each with one huge
// page: a million nodes then cost a few dozen page faults instead of fourteen thousand. They are
// mapped and unmapped directly: through the heap, a chunk would land in memory that the heap
// trims and grows again, or that is not aligned, and be faulted in 4 KiB pages.
FlatNode *allocateChunk(size_t nodes, bool huge)
{
    void *memory = nullptr;
#ifdef Q_OS_LINUX
    if (huge) {
        // Twice the size is mapped because any 4 MiB range contains an aligned 2 MiB block. With
        // start at 3 MiB, aligned is 4 MiB, and the ranges 3 to 4 and 6 to 7 MiB are given back.
        void *mapped = mmap(nullptr, 2 * hugePage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<quintptr>(mapped);
        const quintptr aligned = (start + hugePage - 1) & ~quintptr(hugePage - 1);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (aligned + hugePage < start + 2 * hugePage)
            munmap(reinterpret_cast<void *>(aligned + hugePage),
                   start + 2 * hugePage - aligned - hugePage);
        memory = reinterpret_cast<void *>(aligned);
        // Only a hint, so its result is not checked: the memory works with ordinary pages too.
        madvise(memory, hugePage, MADV_HUGEPAGE);
        return static_cast<FlatNode *>(memory);
    }
#else
    Q_UNUSED(huge);
#endif
    memory = std::malloc(nodes * sizeof(FlatNode));
    if (!memory)
        throw std::bad_alloc();
    return static_cast<FlatNode *>(memory);
}
} // namespace

void FlatTree::ChunkDeleter::operator()(FlatNode *chunk) const
{
#ifdef Q_OS_LINUX
    // The length must match what allocateChunk() kept after trimming, which is one huge page
    // whatever the node count.
    if (mapped) {
        munmap(chunk, hugePage);
        return;
    }
#endif
    std::free(chunk);
}

// Zeroing the root gives it leaves == 0, so it counts as expanded, and a null parent, which ends
// the upward walk in addRows().
FlatTree::FlatTree() : m_root() { }

FlatTree::~FlatTree() = default;

// Position is made relative to each subtree entered. For a run of 3 as the left child of an item,
// position 3 skips the run, leaving position 0 and rowsBefore 3, and finds the item. Past the end
// the segment is null and rowsBefore holds all rows.
FlatTree::Child FlatTree::childAt(const FlatNode *parent, int position)
{
    FlatNode *t = parent->children;
    Child found;
    while (t) {
        const int leftItems = treeItems(t->left);
        if (position < leftItems) {
            t = t->left;
            continue;
        }
        position -= leftItems;
        found.rowsBefore += treeRows(t->left);
        if (position < items(t)) {
            found.segment = t;
            found.item = position;
            found.rowsBefore += position; // the earlier items of a run are single rows
            return found;
        }
        position -= items(t);
        found.rowsBefore += rows(t);
        t = t->right;
    }
    return found;
}

int FlatTree::rowsBefore(const FlatNode *parent, int position)
{
    if (position >= childCount(parent))
        return treeRows(parent->children);
    return childAt(parent, std::max(position, 0)).rowsBefore;
}

// For a run of 3 followed by an expanded item showing 4 rows below it, offset 5 passes the run and
// gives position 3 with offset 2: the second row below that item.
FlatTree::Row FlatTree::childAtOffset(const FlatNode *parent, int offset)
{
    FlatNode *t = parent->children;
    Row found;
    while (t) {
        const int leftRows = treeRows(t->left);
        if (offset < leftRows) {
            t = t->left;
            continue;
        }
        offset -= leftRows;
        found.position += treeItems(t->left);
        if (offset < rows(t)) {
            const int inRun = t->leaves > 0 ? offset : 0;
            found.segment = t;
            found.item = inRun;
            found.position += inRun;
            found.offset = offset - inRun;
            return found;
        }
        offset -= rows(t);
        found.position += items(t);
        t = t->right;
    }
    // A fresh Row, because found has already summed up the positions that were passed.
    return Row();
}

// Climbs to the treap's root. Each step up from a right child adds the treap parent and its left
// subtree, which all come earlier. This relies on up being null at the root, so every edit must
// restore that.
int FlatTree::positionOf(const FlatNode *segment)
{
    int position = treeItems(segment->left);
    for (const FlatNode *t = segment; t->up; t = t->up) {
        if (t == t->up->right)
            position += treeItems(t->up->left) + items(t->up);
    }
    return position;
}

int FlatTree::rowsBeforeSegment(const FlatNode *segment)
{
    int before = treeRows(segment->left);
    for (const FlatNode *t = segment; t->up; t = t->up) {
        if (t == t->up->right)
            before += treeRows(t->up->left) + rows(t->up);
    }
    return before;
}

bool FlatTree::nextSibling(FlatNode **segment, int *item)
{
    FlatNode *s = *segment;
    if (*item + 1 < items(s)) {
        ++*item;
        return true;
    }
    // In-order successor: the leftmost segment of the right subtree, or else the first ancestor
    // reached from a left child. When there is none, segment and item stay unchanged.
    FlatNode *t = s->right;
    if (t) {
        while (t->left)
            t = t->left;
    } else {
        t = s;
        while (t->up && t == t->up->right)
            t = t->up;
        t = t->up;
    }
    if (!t)
        return false;
    *segment = t;
    *item = 0;
    return true;
}

size_t FlatTree::chunkCapacity(size_t index)
{
    // Doubling from firstChunkSize up to smallChunkSize, then huge pages.
    return index >= smallChunks
               ? hugePage / sizeof(FlatNode)
               : std::min(firstChunkSize << std::min(index, size_t(16)), smallChunkSize);
}

FlatNode *FlatTree::grow()
{
    const bool huge = m_chunks.size() >= smallChunks;
    m_chunkSize = chunkCapacity(m_chunks.size());
    m_chunks.emplace_back(allocateChunk(m_chunkSize, huge), ChunkDeleter{huge});
    FlatNode *chunk = m_chunks.back().get();
    m_next = chunk + 1;
    m_end = chunk + m_chunkSize;
    return chunk;
}

// Reads the stored counts of both subtrees and of the children, so those must be final first;
// callers work from the bottom up.
void FlatTree::update(FlatNode *s)
{
    s->treeItems = items(s) + treeItems(s->left) + treeItems(s->right);
    s->treeRows = rows(s) + treeRows(s->left) + treeRows(s->right);
}

FlatNode *FlatTree::link(FlatNode *const *segments, size_t n, FlatNode *owner)
{
    // Builds the treap in one pass with a stack of its right spine (a Cartesian tree). A segment
    // leaves the spine only once both its subtrees are final, which is when it is updated.
    std::vector<FlatNode *> &spine = m_stack;
    const size_t base = spine.size();
    if (n <= listLevel) {
        // A small level becomes a list, each segment the right child of the one before, by
        // handing out its own priorities from the highest down: reads in order then step from
        // sibling to sibling without the unpredictable branches of a random treap's in-order
        // step, and a search among so few segments costs little more. Inserts later on keep
        // it a valid treap.
        quint32 priorities[listLevel];
        for (size_t i = 0; i < n; ++i)
            priorities[i] = segments[i]->priority;
        std::sort(priorities, priorities + n, std::greater<quint32>());
        for (size_t i = 0; i < n; ++i)
            segments[i]->priority = priorities[i];
    }
    for (size_t i = 0; i < n; ++i) {
        FlatNode *x = segments[i];
        x->parent = owner;
        x->right = nullptr;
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

// Segments before position go to one treap, the rest to the other. The up links of the two
// resulting roots may be stale, so callers reset them or merge the pieces.
void FlatTree::split(FlatNode *t, int position, FlatNode **before, FlatNode **after)
{
    // `position` is a boundary between segments (see cut()).
    if (!t) {
        *before = *after = nullptr;
        return;
    }
    const int leftItems = treeItems(t->left);
    if (position <= leftItems) {
        split(t->left, position, before, &t->left);
        if (t->left)
            t->left->up = t;
        update(t);
        *after = t;
    } else {
        Q_ASSERT(position >= leftItems + items(t));
        split(t->right, position - leftItems - items(t), &t->right, after);
        if (t->right)
            t->right->up = t;
        update(t);
        *before = t;
    }
}

// Everything in a must come before everything in b. The root with the higher priority stays on
// top, which keeps the heap order; the up link of the returned root is left to the caller.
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

// Stays within one treap. Rows of the items that own it are changed separately, by addRows().
void FlatTree::adjust(FlatNode *segment, int itemDelta, int rowDelta)
{
    for (FlatNode *t = segment; t; t = t->up) {
        t->treeItems += itemDelta;
        t->treeRows += rowDelta;
    }
}

void FlatTree::addRows(FlatNode *item, int delta)
{
    // A collapsed item shows one row whatever happens below it.
    for (; item && item->leaves == 0; item = item->parent) {
        for (FlatNode *t = item; t; t = t->up)
            t->treeRows += delta;
    }
}

void FlatTree::cut(FlatNode *parent, int position)
{
    if (position <= 0 || position >= childCount(parent))
        return;
    const Child child = childAt(parent, position);
    FlatNode *s = child.segment;
    const int item = child.item;
    if (item == 0)
        return; // a boundary already
    // Cutting a run of 5 at index 2 shortens it to 2 and creates a tail of 3. The counts must
    // shrink before split(), which needs a segment to end exactly at position.
    const int rest = s->leaves - item;
    s->leaves = item;
    adjust(s, -rest, -rest);
    FlatNode *tail = createRun(rest);
    tail->parent = parent;
    FlatNode *head = nullptr;
    FlatNode *after = nullptr;
    split(parent->children, position, &head, &after);
    parent->children = merge(merge(head, tail), after);
    parent->children->up = nullptr;
}

// Position must name an existing child. The two cuts turn position 2 of a run of 5 into runs of 2,
// 1 and 2, and the middle one becomes the item. A child that already is an item is returned with
// its state unchanged.
FlatNode *FlatTree::materialize(FlatNode *parent, int position)
{
    cut(parent, position);
    cut(parent, position + 1);
    FlatNode *s = childAt(parent, position).segment;
    if (s->leaves > 0) {
        // A run of one leaf is an item without children: its item and row counts stay 1.
        s->leaves = 0;
        s->children = nullptr;
    }
    return s;
}

void FlatTree::setExpanded(FlatNode *item, bool expanded)
{
    if (item->leaves > 0 || expanded == (item->leaves == 0))
        return;
    const int delta = expanded ? treeRows(item->children) : -treeRows(item->children);
    item->leaves = expanded ? 0 : -1;
    // Done here rather than by addRows(item), which would stop at once at an item that has just
    // been collapsed.
    for (FlatNode *t = item; t; t = t->up)
        t->treeRows += delta;
    addRows(item->parent, delta);
}

void FlatTree::insertChildren(FlatNode *parent, int position, FlatNode *run)
{
    if (!run)
        return;
    const int rowsAdded = run->treeRows; // before merging makes run a part of a larger treap
    if (run->leaves > 0 && !run->left && !run->right) {
        // Leaves next to a run join it, so inserting leaves creates no segment.
        FlatNode *s = nullptr;
        // The segment before position is tried first, then the one at it. Leaves in a run are
        // interchangeable, so 3 leaves inserted anywhere inside a run of 5 just make it 8.
        if (position > 0)
            s = childAt(parent, position - 1).segment;
        if ((!s || s->leaves <= 0) && position < childCount(parent))
            s = childAt(parent, position).segment;
        if (s && s->leaves > 0) {
            s->leaves += run->leaves;
            adjust(s, run->leaves, run->leaves);
            addRows(parent, rowsAdded);
            // The node is recycled, so the caller must not use run after this call.
            run->parent = m_free;
            m_free = run;
            return;
        }
    }
    cut(parent, position);
    run->up = nullptr;
    FlatNode *before = nullptr;
    FlatNode *after = nullptr;
    split(parent->children, position, &before, &after);
    parent->children = merge(merge(before, run), after);
    parent->children->up = nullptr;
    addRows(parent, rowsAdded);
}

void FlatTree::reparent(FlatNode *run, FlatNode *parent)
{
    // Only the run's own treap is walked, not the items' subtrees: O(segments).
    std::vector<FlatNode *> &pending = m_walk;
    if (run)
        pending.push_back(run);
    while (!pending.empty()) {
        FlatNode *t = pending.back();
        pending.pop_back();
        // The items' children need no change: their parent is the item's node, which has not
        // moved.
        t->parent = parent;
        if (t->left)
            pending.push_back(t->left);
        if (t->right)
            pending.push_back(t->right);
    }
}

FlatNode *FlatTree::takeChildren(FlatNode *parent, int position, int n)
{
    cut(parent, position);
    cut(parent, position + n);
    FlatNode *before = nullptr;
    FlatNode *rest = nullptr;
    FlatNode *taken = nullptr;
    FlatNode *after = nullptr;
    split(parent->children, position, &before, &rest);
    // Counted from the start of rest, hence n and not position + n.
    split(rest, n, &taken, &after);
    parent->children = merge(before, after);
    if (parent->children)
        parent->children->up = nullptr;
    if (taken) {
        // The detached treap needs a null up link at its root, but its segments still name the old
        // parent as owner.
        taken->up = nullptr;
        addRows(parent, -taken->treeRows);
    }
    return taken;
}

void FlatTree::removeChildren(FlatNode *parent, int position, int n)
{
    const Child child = childAt(parent, position);
    FlatNode *s = child.segment;
    // Strictly more than n, because a run cut down to 0 leaves would read as an expanded item.
    // Taking 2 from a run of 5 leaves 3; taking all 5 goes through takeChildren().
    if (s && s->leaves > n && child.item + n <= s->leaves) {
        // Leaves out of a run: the run just gets shorter.
        s->leaves -= n;
        adjust(s, -n, -n);
        addRows(parent, -n);
        return;
    }
    destroy(takeChildren(parent, position, n));
}

void FlatTree::replaceChildren(FlatNode *parent, FlatNode *run)
{
    // Read first, since destroy() recycles these nodes and leaves the counts of the items above
    // untouched.
    const int oldRows = treeRows(parent->children);
    destroy(parent->children);
    if (run)
        run->up = nullptr;
    parent->children = run;
    addRows(parent, treeRows(run) - oldRows);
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
        // The parent field doubles as the free-list link, so the node's subtrees and children are
        // queued before it is recycled. The memory stays in its chunk.
        t->parent = m_free;
        m_free = t;
    }
}

std::string FlatTree::check() const
{
    // Every node met, to find cycles, nodes linked twice and linked nodes that are free.
    std::unordered_set<const FlatNode *> seen;
    const auto describe = [](const FlatNode *s, int depth) {
        std::string text = s->leaves > 0 ? "the run of " + std::to_string(s->leaves) + " leaves"
                                         : std::string(s->leaves == 0 ? "the expanded item"
                                                                      : "the collapsed item");
        return text + " at depth " + std::to_string(depth) + ": ";
    };
    if (m_root.up || m_root.left || m_root.right)
        return "the root is linked into a treap";
    if (m_root.leaves != 0)
        return "the root is not an expanded item";
    // Segments to check, with their depth (0 for the root's children).
    std::vector<std::pair<const FlatNode *, int>> pending;
    if (m_root.children) {
        if (m_root.children->up)
            return describe(m_root.children, 0) + "the top of a treap has a treap parent";
        pending.emplace_back(m_root.children, 0);
    }
    while (!pending.empty()) {
        const FlatNode *t = pending.back().first;
        const int depth = pending.back().second;
        pending.pop_back();
        const std::string at = describe(t, depth);
        if (!seen.insert(t).second)
            return at + "reached twice (a cycle, or linked in two places)";
        if (t->leaves < -1)
            return at + "leaves is " + std::to_string(t->leaves);
        if (t->leaves > 0 && t->children)
            return at + "a run has children";
        const FlatNode *owner = depth == 0 ? &m_root : t->parent;
        if (t->parent != owner)
            return at + "its owner is not the item of its treap";
        for (const FlatNode *child : {t->left, t->right}) {
            if (!child)
                continue;
            if (child->up != t)
                return describe(child, depth) + "its treap parent is not the segment above it";
            if (child->parent != t->parent)
                return describe(child, depth) + "its owner differs from its treap parent's";
            if (child->priority > t->priority)
                return describe(child, depth) + "its priority is above its treap parent's";
            pending.emplace_back(child, depth);
        }
        if (t->children) {
            if (t->children->up)
                return describe(t->children, depth + 1) + "the top of a treap has a treap parent";
            if (t->children->parent != t)
                return describe(t->children, depth + 1) + "its owner is not the item above it";
            pending.emplace_back(t->children, depth + 1);
        }
        const int wantItems = items(t) + treeItems(t->left) + treeItems(t->right);
        if (t->treeItems != wantItems)
            return at + "treeItems is " + std::to_string(t->treeItems) + ", its treap holds "
                   + std::to_string(wantItems);
        const int wantRows = rows(t) + treeRows(t->left) + treeRows(t->right);
        if (t->treeRows != wantRows)
            return at + "treeRows is " + std::to_string(t->treeRows) + ", its treap shows "
                   + std::to_string(wantRows);
    }
    const size_t linked = seen.size();
    for (const FlatNode *f = m_free; f; f = f->parent) {
        if (!seen.insert(f).second)
            return "a free node is linked in the tree, or the free list has a cycle";
    }
    // Every node comes from the pool, which has made exactly as many as were met.
    std::vector<std::pair<quintptr, quintptr>> chunks; // [begin, end) of the nodes made
    size_t made = 0;
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const FlatNode *begin = m_chunks[i].get();
        const FlatNode *end = i + 1 == m_chunks.size() ? m_next : begin + chunkCapacity(i);
        chunks.emplace_back(quintptr(begin), quintptr(end));
        made += size_t(end - begin);
    }
    std::sort(chunks.begin(), chunks.end());
    for (const FlatNode *node : seen) {
        const auto address = quintptr(node);
        auto chunk = std::upper_bound(
            chunks.begin(), chunks.end(), address,
            [](quintptr a, const std::pair<quintptr, quintptr> &c) { return a < c.first; });
        if (chunk == chunks.begin() || address >= (--chunk)->second)
            return "a node in the tree or on the free list is not from the pool";
    }
    if (seen.size() != made)
        return std::to_string(made - seen.size()) + " nodes of the pool are neither in the tree"
               + " nor free (" + std::to_string(linked) + " are in the tree)";
    return std::string();
}

// Releases the chunks without visiting nodes, which makes all node pointers except the root
// invalid. The free list and the unused range point into those chunks, so they must be reset too.
void FlatTree::clear()
{
    m_chunks.clear();
    m_next = m_end = nullptr;
    m_chunkSize = 0;
    m_free = nullptr;
    m_root = FlatNode();
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
