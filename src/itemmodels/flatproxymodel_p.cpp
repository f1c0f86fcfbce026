#include "flatproxymodel_p.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace ORN {
namespace Common {
namespace ItemModels {

namespace {
// The flat walk goes down through column 0 only: children of other cells are not part of it.
bool inWalk(const QModelIndex &parent)
{
    return !parent.isValid() || parent.column() == 0;
}

enum ColumnKind { InsertColumns, RemoveColumns, MoveColumns };

// The internal pointer of the first child of `item`, null without one: in sources of one node
// per row it stays with the row when the row's column-0 cell comes or goes.
void *firstChildPointer(const QAbstractItemModel *model, const QModelIndex &item)
{
    const QModelIndex first = model->index(0, 0, item);
    return first.isValid() ? first.internalPointer() : nullptr;
}
} // namespace

// --- Binding -------------------------------------------------------------------------------------

FlatProxyModelPrivate::FlatProxyModelPrivate(FlatProxyModel *qq) : q(qq) { }

void FlatProxyModelPrivate::setSourceModel(QAbstractItemModel *model)
{
    // A source that reads this proxy, itself or through other proxies, would ask it for its
    // rows while it answers them, without end.
    QSet<const QAbstractItemModel *> chain;
    for (const QAbstractItemModel *link = model; link && !chain.contains(link);) {
        if (link == q) {
            qWarning("FlatProxyModel::setSourceModel: the model is this proxy or reads it "
                     "through its sources; the source stays as it was");
            return;
        }
        chain.insert(link);
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(link);
        link = proxy ? proxy->sourceModel() : nullptr;
    }
    // Through the virtual setSourceModel(), as the call would have been made.
    if (deferWhileBusy([this, bound = QPointer<QAbstractItemModel>(model), model] {
            if (bound == model)
                q->setSourceModel(model); // unless the model went meanwhile
        }))
        return;
    bind(model);
}

void FlatProxyModelPrivate::bind(QAbstractItemModel *model)
{
    const QModelIndex rootBefore = q->rootIndex();
    reset([&] {
        disconnectSource();
        m_source = nullptr;
        m_orphaned = false;
        invalidate(Invalidation::Binding);
        m_expansion.bindRoot(model);
        if (model)
            watchPendingRoot();
        // Connected before the base class connects its own: Qt 6's QAbstractProxyModel
        // announces header changes from the source's row signals, and views that read rows then
        // must find the proxy already in step.
        if (model)
            connectSource(model);
        q->QAbstractProxyModel::setSourceModel(model);
        // After the base class's own: by the time this runs, the base has let go of the source,
        // so unbinding it disconnects nothing by name from an object that is no model any more
        // (which Qt 6 warns about once per signal).
        if (model)
            m_connections.push_back(
                QObject::connect(model, &QObject::destroyed, q, [this] { sourceDestroyed(); }));
        m_source = model;
        invalidate(Invalidation::Binding);
    });
    if (q->rootIndex() != rootBefore)
        Q_EMIT q->rootIndexChanged();
}

void FlatProxyModelPrivate::connectSource(QAbstractItemModel *model)
{
    using M = QAbstractItemModel;
    using P = FlatProxyModel;
    const auto columns = [this](int kind) {
        return [this, kind](const QModelIndex &parent, int first, int last) {
            sourceColumnsAboutToChange(parent, first, last, parent, first, kind);
        };
    };
    const auto columnsDone = [this](int kind) {
        return [this, kind](const QModelIndex &parent, int first, int last) {
            sourceColumnsChanged(parent, first, last, parent, first, kind);
        };
    };
    m_connections = {
        QObject::connect(model, &M::dataChanged, q, &P::onSourceDataChanged),
        QObject::connect(model, &M::modelAboutToBeReset, q, &P::modelAboutToBeResetSlot),
        QObject::connect(model, &M::modelReset, q, &P::modelResetSlot),
        QObject::connect(model, &M::layoutAboutToBeChanged, q,
                         [this](const QList<QPersistentModelIndex> &, M::LayoutChangeHint hint) {
                             sourceLayoutAboutToBeChanged(hint);
                         }),
        QObject::connect(model, &M::layoutChanged, q,
                         [this](const QList<QPersistentModelIndex> &, M::LayoutChangeHint hint) {
                             sourceLayoutChanged(hint);
                         }),
        QObject::connect(model, &M::rowsAboutToBeInserted, q, &P::rowsAboutToBeInsertedSlot),
        QObject::connect(model, &M::rowsInserted, q, &P::rowsInsertedSlot),
        QObject::connect(model, &M::rowsAboutToBeRemoved, q, &P::rowsAboutToBeRemovedSlot),
        QObject::connect(model, &M::rowsRemoved, q, &P::rowsRemovedSlot),
        QObject::connect(model, &M::rowsAboutToBeMoved, q, &P::rowsAboutToBeMovedSlot),
        QObject::connect(model, &M::rowsMoved, q, &P::rowsMovedSlot),
        QObject::connect(model, &M::columnsAboutToBeInserted, q, columns(InsertColumns)),
        QObject::connect(model, &M::columnsInserted, q, columnsDone(InsertColumns)),
        QObject::connect(model, &M::columnsAboutToBeRemoved, q, columns(RemoveColumns)),
        QObject::connect(model, &M::columnsRemoved, q, columnsDone(RemoveColumns)),
        QObject::connect(model, &M::columnsAboutToBeMoved, q,
                         [this](const QModelIndex &sourceParent, int first, int last,
                                const QModelIndex &destinationParent, int destination) {
                             sourceColumnsAboutToChange(sourceParent, first, last,
                                                        destinationParent, destination,
                                                        MoveColumns);
                         }),
        QObject::connect(model, &M::columnsMoved, q,
                         [this](const QModelIndex &sourceParent, int first, int last,
                                const QModelIndex &destinationParent, int destination) {
                             sourceColumnsChanged(sourceParent, first, last, destinationParent,
                                                  destination, MoveColumns);
                         }),
        QObject::connect(model, &M::headerDataChanged, q,
                         [this](Qt::Orientation orientation, int first, int last) {
                             sourceHeaderDataChanged(orientation, first, last);
                         }),
    };
}

void FlatProxyModelPrivate::disconnectSource()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

void FlatProxyModelPrivate::disconnectAll()
{
    disconnectSource();
    for (const QMetaObject::Connection &connection : m_pendingConnections)
        QObject::disconnect(connection);
    m_pendingConnections.clear();
}

void FlatProxyModelPrivate::sourceDestroyed()
{
    m_connections.clear();
    if (m_toggling) {
        // The toggle's rows were announced: they stay until it has ended, with no data.
        m_source = nullptr;
        m_orphaned = true;
        m_deferred.push_back([this] {
            if (m_orphaned)
                sourceDestroyed();
        });
        return;
    }
    // Only QObject is left of the source: listeners of the reset's begin find its rows without
    // data, as during a toggle.
    m_source = nullptr;
    m_orphaned = true;
    const bool hadRoot = m_expansion.hasRoot();
    reset([this] {
        m_orphaned = false;
        invalidate(Invalidation::Binding);
        m_expansion.dropRoot();
        q->QAbstractProxyModel::setSourceModel(nullptr);
        m_source = nullptr;
    });
    if (hadRoot)
        Q_EMIT q->rootIndexChanged();
}

// --- What each kind of change drops --------------------------------------------------------------

void FlatProxyModelPrivate::invalidate(Invalidation what)
{
    m_cursor.clear();
    if (what == Invalidation::Cursor)
        return;
    m_columns = -1;
    if (what == Invalidation::Columns)
        return;
    m_tree.clear();
    ++m_generation;
    m_mayHoldCollapsed = false;
    m_built = false;
    m_insert = PendingInsert();
    m_held.clear();
    m_holding = false;
    if (what == Invalidation::Shape)
        return;
    m_open = OpenChange();
    m_insertOpen = false;
    m_dataChangedWhileOpen = false;
    m_layoutProxyIndexes.clear();
    m_layoutSourceItems.clear();
    m_firstChildren.clear();
    m_firstChildPointers.clear();
    m_hadChildren.clear();
    m_layoutRoles.clear();
    m_expansion.forgetStates();
}

void FlatProxyModelPrivate::clearMappings()
{
    if (deferWhileBusy([this] { clearMappings(); }))
        return;
    invalidate(Invalidation::Shape);
}

int FlatProxyModelPrivate::fetchColumnCount()
{
    QAbstractItemModel *model = source();
    if (!model)
        return 0;
    // A root removed from the source leaves the list empty with the columns it had: nothing
    // announced a change of them.
    m_columns = m_expansion.rootGone() && m_goneRootColumns >= 0 ? m_goneRootColumns
                                                                 : model->columnCount(rootIndex());
    return m_columns;
}

// --- The mirror and its build --------------------------------------------------------------------

void FlatProxyModelPrivate::buildMirror()
{
    QAbstractItemModel *model = source();
    if (!model)
        return;
    m_built = true;
    if (m_expansion.rootGone())
        return; // the root item is gone: the list stays empty
    const QModelIndex root = rootIndex();
    // A source that lists children when asked for their count changes while the mirror is
    // built: its signals are not followed then (no row has been announced yet), and the build
    // starts again from the source as it is, a few times at most.
    for (int attempt = 0;; ++attempt) {
        m_building = true;
        m_changedWhileBuilding = false;
        const int rows = model->rowCount(root);
        if (rows > 0)
            m_tree.replaceChildren(m_tree.root(), build(root, 0, rows - 1, m_tree.root()));
        m_building = false;
        if (!m_changedWhileBuilding || attempt == 3)
            return;
        m_tree.clear();
    }
}

FlatNode *FlatProxyModelPrivate::build(const QModelIndex &sourceParent, int first, int last,
                                       FlatNode *owner)
{
    // A depth-first sweep with an explicit stack. The segments of every open level wait in
    // `segments`; a level is linked into a treap once all its items' subtrees are complete.
    // Consecutive leaves, and items whose children are not built, share one run segment.
    //
    // This is the cost of binding and of expanding all, so the loop over a level's rows keeps
    // its state in locals (the source's calls could change anything in memory, so fields would
    // be read again after each), counts a run's leaves before making its node, and makes each
    // child index in the place it is read from: copying an index the source has just written
    // costs a store-forwarding stall on every item.
    using State = FlatExpansion::State;
    QAbstractItemModel *model = source();
    const bool saved = m_expansion.hasSavedStates();
    if (saved)
        m_mayHoldCollapsed = true; // the kept states may collapse items
    std::vector<FlatNode *> &segments = m_buildSegments;
    // The stack is kept between calls (expanding a thousand chains would otherwise regrow it a
    // thousand times); a build started from inside a source call gets a stack of its own.
    std::vector<BuildFrame> frames;
    frames.swap(m_buildFrames);
    if (frames.size() < 2)
        frames.resize(64);
    frames[0].index = sourceParent;
    frames[0].next = first;
    frames[0].end = last + 1;
    frames[0].base = segments.size();
    size_t depth = 0; // frames[depth] is the open level, frames[depth + 1] its current child
    // Whether the items at a level below sourceParent (1 for the rows asked for) are built
    // with their children, unless they keep a state of their own.
    const auto descendsAt = [this](size_t level) {
        return m_expansion.expandsByDefault()
               || (m_buildExpandDepth != 0
                   && (m_buildExpandDepth < 0 || int(level) <= m_buildExpandDepth));
    };
    // Links the segments of a level from `base` on into one treap below levelOwner.
    const auto linkLevel = [&](size_t base, FlatNode *levelOwner) {
        if (segments.size() != base + 1) {
            FlatNode *linked
                = m_tree.link(segments.data() + base, segments.size() - base, levelOwner);
            segments.resize(base);
            return linked;
        }
        // One segment, as every level of a chain and most levels above leaves have.
        FlatNode *linked = segments.back();
        linked->parent = levelOwner;
        linked->up = linked->left = linked->right = nullptr;
        linked->treeItems = FlatTree::segmentItems(linked);
        linked->treeRows = FlatTree::segmentRows(linked);
        segments.pop_back();
        return linked;
    };
    for (;;) {
        BuildFrame &frame = frames[depth];
        const QModelIndex &parent = frame.index;
        QModelIndex *child = &frames[depth + 1].index;
        const bool descendLevel = descendsAt(depth + 1);
        int row = frame.next;
        const int end = frame.end;
        int leaves = 0; // leaves seen since the last segment, not in a node yet
        int rows = 0;
        bool expanded = true; // of the child at `row`
        if (!saved) {
            if (!descendLevel) {
                leaves = end - row; // none is built below: one run
                row = end;
            }
            // The common case, kept short: most rows are leaves.
            for (; row < end; ++row) {
                new (child) QModelIndex(model->index(row, 0, parent));
                rows = child->isValid() ? model->rowCount(*child) : 0;
                if (rows > 0)
                    break;
                ++leaves;
            }
        }
        // With states kept across a rebuild, each item is looked up.
        for (; saved && row < end; ++row) {
            bool descend = descendLevel;
            expanded = true;
            new (child) QModelIndex(model->index(row, 0, parent));
            const State state = m_expansion.savedState(*child);
            if (state == State::Through) {
                descend = true;
                expanded = m_expansion.expandsByDefault();
            } else if (state != State::Default) {
                descend = true;
                expanded = state == State::Expanded;
            }
            rows = descend && child->isValid() ? model->rowCount(*child) : 0;
            if (rows > 0)
                break;
            if (state != State::Default && expanded != m_expansion.expandsByDefault()) {
                // A leaf that keeps a state of its own for the children it may get.
                if (leaves > 0)
                    segments.push_back(m_tree.createRun(leaves));
                leaves = 0;
                segments.push_back(m_tree.createItem(expanded));
            } else {
                ++leaves;
            }
        }
        const size_t base = frame.base;
        if (row < end) {
            // Down into the child at `row`, which has children.
            if (leaves > 0) // the segment before is an item: the run starts here
                segments.push_back(m_tree.createRun(leaves));
            frame.next = row + 1;
            segments.push_back(m_tree.createItem(expanded));
            BuildFrame &next = frames[depth + 1];
            next.next = 0;
            next.end = rows;
            next.base = segments.size();
            ++depth;
            if (depth + 1 == frames.size())
                frames.resize(frames.size() * 2);
            continue;
        }
        // The level is complete. It is linked below its item, and so is each enclosing level
        // that has no rows left, without another pass through the loop above: the end of a
        // chain closes all its levels at once.
        FlatNode *linked;
        if (leaves > 0 && segments.size() == base) {
            // One run, as below most items of a tree: linked as it is made.
            linked = m_tree.createRun(leaves);
            linked->parent = depth == 0 ? owner : segments[base - 1];
        } else {
            if (leaves > 0)
                segments.push_back(m_tree.createRun(leaves));
            linked = linkLevel(base, depth == 0 ? owner : segments[base - 1]);
        }
        for (;;) {
            if (depth == 0) {
                // The stack is kept while it is small beside the mirror (a byte a row): a chain
                // of a thousand levels keeps no 40 KB for ten thousand rows. Its indexes are
                // written again before they are read.
                const size_t mirrorRows
                    = size_t(m_tree.rowCount()) + size_t(FlatTree::treeRows(linked));
                if (frames.size() * sizeof(BuildFrame) <= std::max(size_t(4096), mirrorRows))
                    m_buildFrames.swap(frames);
                return linked;
            }
            linked->parent->children = linked;
            --depth;
            const BuildFrame &up = frames[depth];
            if (up.next < up.end)
                break;
            linked = linkLevel(up.base, depth == 0 ? owner : segments[up.base - 1]);
        }
    }
}

FlatExpansion::Mirror FlatProxyModelPrivate::mirror()
{
    FlatExpansion::Mirror view;
    view.root = m_built ? m_tree.root() : nullptr;
    view.mayHoldCollapsed = m_mayHoldCollapsed;
    view.insertParent = m_insert.parent;
    view.insertStart = m_insert.start;
    view.insertCount = m_insert.count;
    return view;
}

void FlatProxyModelPrivate::rebuildWithSavedStates()
{
    invalidate(Invalidation::Shape);
    if (m_expansion.hasSavedStates())
        ensureBuilt(); // while the states are there; otherwise on the first read
    m_expansion.dropSavedStates();
}

// --- Where items stand in the mirror -------------------------------------------------------------

bool FlatProxyModelPrivate::inMirror(const QModelIndex &sourceParent)
{
    return m_built && inWalk(sourceParent) && locate(sourceParent).kind != Location::Outside;
}

FlatProxyModelPrivate::Location FlatProxyModelPrivate::locate(const QModelIndex &sourceIndex,
                                                              bool materialize, bool seed)
{
    Location at;
    QAbstractItemModel *model = source();
    if (!model) {
        at.kind = Location::Outside;
        return at;
    }
    if (isRoot(sourceIndex)) {
        at.kind = Location::Shown;
        at.node = m_tree.root();
        return at;
    }
    if (sourceIndex.model() != model || !sourceIndex.isValid()) {
        at.kind = Location::Outside;
        return at;
    }
    ensureBuilt();
    // Up through the source's parent() calls to the root, keeping each index; then down
    // through the mirror. Each level costs a parent() call and a step down a treap, so the
    // loops keep their state in locals (the source's calls could change any field) and make
    // each parent in the place it is kept (copying an index the source has just written costs
    // a store-forwarding stall per level).
    seed = seed && m_open.kind == OpenChange::None && !m_insert.parent && !m_stale;
    const bool hasRoot = m_expansion.hasRoot();
    const QModelIndex root = rootIndex();
    if (hasRoot && !root.isValid()) {
        at.kind = Location::Outside; // the root item is gone
        return at;
    }
    // m_path is a buffer that only grows: path[0, n) are the item and its ancestors.
    std::vector<QModelIndex> &path = m_path;
    if (path.size() < 64)
        path.resize(64);
    path[0] = sourceIndex;
    size_t n = 1;
    for (;;) {
        if (n == path.size())
            path.resize(2 * n);
        QModelIndex &up = path[n];
        new (&up) QModelIndex(model->parent(path[n - 1]));
        ++n;
        if (hasRoot ? up == root : !up.isValid())
            break;
        if (!up.isValid() || up.column() != 0) {
            at.kind = Location::Outside; // above the root item, or outside column 0
            return at;
        }
    }
    // The seeded cursor gets the root and each shown level on the way down, written in place.
    size_t seeded = 0;
    if (seed) {
        if (m_cursor.size() < n)
            m_cursor.resize(n);
        m_cursor[seeded++] = {m_tree.root(), 0, -1, root};
    }
    const auto stop = [&](Location::Kind kind, int row) {
        if (seed)
            m_cursor.resize(seeded);
        at.kind = kind;
        at.row = row;
        return at;
    };
    FlatNode *const insertParent = m_insert.parent;
    const int insertStart = m_insert.start;
    const int insertCount = m_insert.count;
    FlatNode *node = m_tree.root();
    FlatNode *parent = nullptr;
    int position = 0;
    int item = 0;
    int flat = -1;
    bool hidden = false;
    // path[n - 1] is the root; path[level] for each level below it the ancestor there.
    for (size_t level = n - 1; level-- > 0;) {
        if (FlatTree::isRun(node)) {
            // Below an item whose children the mirror does not hold: it is collapsed, or (when
            // all items show their children) the mirror does not match.
            return stop(m_expansion.expandsByDefault() && !hidden ? Location::Unknown
                                                                  : Location::Unbuilt,
                        flat);
        }
        int row = path[level].row();
        if (node == insertParent && row >= insertStart) {
            if (row < insertStart + insertCount)
                return stop(Location::Unknown, -1); // not announced yet
            row -= insertCount;
        }
        if (unsigned(row) >= unsigned(FlatTree::childCount(node)))
            return stop(Location::Unknown, -1);
        // A level of one segment, as along chains and below most items, needs no search (an
        // item's segment holds one item, so there the row is 0).
        FlatTree::Child child;
        FlatNode *only = node->children;
        if (!only->left && !only->right) {
            child.segment = only;
            child.item = row;
            child.rowsBefore = row;
        } else {
            child = FlatTree::childAt(node, row);
        }
        if (!FlatTree::isExpanded(node))
            hidden = true;
        if (!hidden)
            flat += 1 + child.rowsBefore;
        parent = node;
        position = row;
        item = child.item;
        node = child.segment;
        if (level == 0) {
            if (materialize && FlatTree::isRun(node)) {
                node = m_tree.materialize(parent, row);
                item = 0;
            }
            if (sourceIndex.column() != 0)
                break; // the cursor holds column 0
        }
        if (seed && !hidden) {
            CursorLevel &cursor = m_cursor[seeded++];
            cursor.segment = node;
            cursor.item = item;
            cursor.flatRow = flat;
            cursor.sourceIndex = path[level];
        }
    }
    if (seed)
        m_cursor.resize(seeded);
    at.kind = hidden ? Location::Hidden : Location::Shown;
    at.node = node;
    at.parent = parent;
    at.position = position;
    at.item = item;
    at.row = flat;
    return at;
}

FlatProxyModelPrivate::Location FlatProxyModelPrivate::locateNode(FlatNode *node) const
{
    Location at;
    at.kind = Location::Shown;
    at.node = node;
    int flat = -1;
    for (const FlatNode *n = node; n->parent; n = n->parent) {
        if (!FlatTree::isExpanded(n->parent))
            at.kind = Location::Hidden;
        // At the top of its treap, as along chains, a segment has only its left subtree before.
        flat += 1 + (n->up ? FlatTree::rowsBeforeSegment(n) : FlatTree::treeRows(n->left));
    }
    at.row = flat;
    return at;
}

FlatProxyModelPrivate::Location FlatProxyModelPrivate::materializePath(const QModelIndex &index)
{
    QAbstractItemModel *model = source();
    const Location at = locate(index);
    if (at.kind != Location::Unbuilt)
        return at;
    // Some ancestor is held in a run: give each one a node of its own, collapsed, with its
    // children built (collapsed as well), from the top down. Below a collapsed item no row of
    // the list changes.
    QVarLengthArray<QModelIndex, 64> chain;
    for (QModelIndex i = index.parent(); !isRoot(i) && i.isValid(); i = i.parent())
        chain.append(i);
    for (auto level = chain.size() - 1; level >= 0; --level) {
        const Location ancestor = locate(chain[level]);
        if (!ancestor.inMirror())
            return ancestor;
        if (!FlatTree::isRun(ancestor.node))
            continue;
        FlatNode *node = m_tree.materialize(ancestor.parent, ancestor.position);
        setNodeExpanded(node, false);
        const int rows = model->rowCount(chain[level]);
        if (rows > 0)
            m_tree.replaceChildren(node, build(chain[level], 0, rows - 1, node));
    }
    return locate(index);
}

// --- Reading rows: through the cursor, and from the root ----------------------------------------

// Out of line, so that index() keeps no registers for it.
Q_NEVER_INLINE QModelIndex FlatProxyModelPrivate::checkedIndex(int row, int column,
                                                               const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || column < 0 || (!source() && !m_orphaned))
        return QModelIndex();
    ensureBuilt();
    if (row >= m_tree.rowCount() || column >= columnCount())
        return QModelIndex();
    return q->createIndex(row, column);
}

// Out of line, so that data() keeps no registers for it.
Q_NEVER_INLINE const QModelIndex &
FlatProxyModelPrivate::mapToSourceUnbuilt(const QModelIndex &proxyIndex)
{
    if (!m_source || !proxyIndex.isValid() || proxyIndex.model() != q || m_built)
        return m_invalid;
    buildMirror();
    if (proxyIndex.row() >= m_tree.rowCount())
        return m_invalid;
    return sourceIndex(proxyIndex.row(), proxyIndex.column());
}

const QModelIndex &FlatProxyModelPrivate::moveCursor(int flatRow, int column)
{
    QAbstractItemModel *model = source();
    if (m_cursor.empty())
        m_cursor.push_back({m_tree.root(), 0, -1, rootIndex()});
    // Up to the deepest level whose subtree holds the row, stepping to the next sibling on the
    // way when the row is the one right after a subtree.
    while (m_cursor.size() > 1) {
        CursorLevel &level = m_cursor.back();
        const int end = level.flatRow + FlatTree::itemRows(level.segment);
        if (flatRow >= level.flatRow && flatRow < end)
            break;
        FlatNode *segment = level.segment;
        int item = level.item;
        // The last item of a one-segment level has no next sibling: no step is tried there, so
        // that the end of a chain leaves its levels at once.
        const bool alone
            = !segment->up && !segment->right && item + 1 >= FlatTree::segmentItems(segment);
        if (flatRow == end && !alone) {
            if (FlatTree::nextSibling(&segment, &item)) {
                const QModelIndex &parent = m_cursor[m_cursor.size() - 2].sourceIndex;
                const int row = level.sourceIndex.row() + 1;
                level.segment = segment;
                level.item = item;
                level.flatRow = end;
                // Built in place: copying an index the source has just written costs a
                // store-forwarding stall on every row of a sweep.
                new (&level.sourceIndex) QModelIndex(model->index(row, 0, parent));
                break;
            }
        }
        m_cursor.pop_back();
    }
    // Then down to the row.
    for (;;) {
        const CursorLevel &level = m_cursor.back();
        if (level.flatRow == flatRow) {
            if (column == 0)
                return level.sourceIndex;
            const QModelIndex &parent = m_cursor[m_cursor.size() - 2].sourceIndex;
            new (&m_cell) QModelIndex(model->index(level.sourceIndex.row(), column, parent));
            return m_cell;
        }
        if (!FlatTree::isExpanded(level.segment))
            return m_invalid; // rows below a leaf or a collapsed item: not in the list
        const FlatTree::Row found
            = FlatTree::childAtOffset(level.segment, flatRow - level.flatRow - 1);
        if (!found.segment)
            return m_invalid;
        const QModelIndex parent = level.sourceIndex; // a copy: emplace_back may move it
        m_cursor.emplace_back();
        CursorLevel &next = m_cursor.back();
        next.segment = found.segment;
        next.item = found.item;
        next.flatRow = flatRow - found.offset;
        new (&next.sourceIndex) QModelIndex(model->index(found.position, 0, parent));
    }
}

const QModelIndex &FlatProxyModelPrivate::sourceIndexFromRoot(int flatRow, int column)
{
    if (m_holding)
        return heldIndex(flatRow, column);
    QAbstractItemModel *model = source();
    FlatNode *node = m_tree.root();
    QModelIndex parent = rootIndex();
    int offset = flatRow;
    for (;;) {
        const FlatTree::Row found = FlatTree::childAtOffset(node, offset);
        if (!found.segment)
            return m_invalid;
        int position = found.position;
        if (node == m_insert.parent && position >= m_insert.start)
            position += m_insert.count;
        if (found.offset == 0) {
            new (&m_cell) QModelIndex(model->index(position, column, parent));
            return m_cell;
        }
        parent = model->index(position, 0, parent);
        node = found.segment;
        offset = found.offset - 1;
    }
}

// --- Re-entry: held rows, and signals that do not fit --------------------------------------------

void FlatProxyModelPrivate::holdRows()
{
    m_held.clear();
    if (!m_built)
        return;
    const int rows = m_tree.rowCount();
    m_held.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row)
        m_held.emplace_back(sourceIndex(row, 0));
    m_holding = true;
    // The reset that follows keeps the states, by key: no index may survive the listener's
    // change (a reset of the source, say).
    if (m_open.kind != OpenChange::Reset) {
        m_expansion.recordByKey(source(), mirror());
        m_expansion.setRecordOnHold(true);
    }
}

const QModelIndex &FlatProxyModelPrivate::heldIndex(int flatRow, int column)
{
    int row = flatRow;
    if (m_heldEnding && m_heldRows != 0 && flatRow >= m_heldFirst) {
        if (m_heldRows > 0 && flatRow < m_heldFirst + m_heldRows)
            return m_invalid; // new rows, which are not held
        row -= m_heldRows;
    }
    if (row < 0 || size_t(row) >= m_held.size() || !m_held[size_t(row)].isValid())
        return m_invalid;
    const QModelIndex item = m_held[size_t(row)];
    new (&m_cell) QModelIndex(item.sibling(item.row(), column));
    return m_cell;
}

void FlatProxyModelPrivate::resync()
{
    // After a change that a listener made while rows were held, the states recorded then are
    // found again by key, as after a source reset.
    const bool byKey = m_expansion.recordOnHold();
    m_expansion.setRecordOnHold(false);
    const QModelIndex rootBefore = rootIndex();
    reset([&] {
        invalidate(Invalidation::Shape);
        m_open = OpenChange();
        m_dataChangedWhileOpen = false;
        m_layoutRoles.clear();
        m_stale = false; // before the states are applied, which may reach the source
        if (byKey && source())
            restoreByKey(nullptr);
    });
    if (byKey && rootIndex() != rootBefore)
        Q_EMIT q->rootIndexChanged();
}

void FlatProxyModelPrivate::flushStale()
{
    if (m_stale) {
        m_stale = false;
        resync();
        return;
    }
    if (std::exchange(m_dataChangedWhileOpen, false) && m_open.kind == OpenChange::None) {
        const int rows = q->rowCount();
        const int columns = columnCount();
        if (rows > 0 && columns > 0)
            Q_EMIT q->dataChanged(q->createIndex(0, 0), q->createIndex(rows - 1, columns - 1), {});
    }
}

void FlatProxyModelPrivate::abandonOpenChange()
{
    // Whatever follows the end of the proxy's change must not be taken for part of it: the
    // reset below covers it.
    m_stale = true;
    switch (m_open.kind) {
    case OpenChange::None:
        break;
    case OpenChange::Remove:
        finishRemove();
        break;
    case OpenChange::Move:
        finishMove();
        break;
    case OpenChange::Layout:
        finishLayout(QAbstractItemModel::NoLayoutChangeHint);
        break;
    case OpenChange::Reset:
        m_open = OpenChange();
        invalidate(Invalidation::Shape);
        m_stale = false;
        q->endResetModel();
        break;
    case OpenChange::InsertColumns:
    case OpenChange::RemoveColumns:
    case OpenChange::MoveColumns: {
        const OpenChange open = std::exchange(m_open, OpenChange());
        invalidate(Invalidation::Columns);
        if (open.announced) {
            if (open.kind == OpenChange::InsertColumns)
                q->endInsertColumns();
            else if (open.kind == OpenChange::RemoveColumns)
                q->endRemoveColumns();
            else
                q->endMoveColumns();
        }
        break;
    }
    }
    m_open = OpenChange();
    m_stale = false;
    resync();
}

// --- Changes: data and resets --------------------------------------------------------------------

void FlatProxyModelPrivate::sourceDataChanged(const QModelIndex &topLeft,
                                              const QModelIndex &bottomRight)
{
    QAbstractItemModel *model = source();
    // Before the mirror is built no view has read a row, so there is nothing to refresh.
    if (!model || !m_built || !accept() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    if (m_open.kind != OpenChange::None) {
        // Rows may stand anywhere until the change ends: announce all of them then.
        m_dataChangedWhileOpen = true;
        return;
    }
    int first = 0;
    int last = 0;
    int lastDescendant = 0; // the last row of bottomRight's subtree, for paths
    const QModelIndex parent = topLeft.parent();
    if (parent == bottomRight.parent()) {
        // Both corners share a parent, as Qt's contract says: walk its path once for both.
        if (topLeft.model() != model || !inWalk(parent))
            return;
        const Location at = locate(parent);
        if (at.kind != Location::Shown || !FlatTree::isExpanded(at.node)
            || topLeft.row() >= FlatTree::childCount(at.node)
            || bottomRight.row() >= FlatTree::childCount(at.node))
            return;
        first = at.row + 1 + FlatTree::rowsBefore(at.node, topLeft.row());
        last = at.row + 1 + FlatTree::rowsBefore(at.node, bottomRight.row());
        lastDescendant = at.row + FlatTree::rowsBefore(at.node, bottomRight.row() + 1);
    } else {
        const Location from = locate(topLeft);
        const Location to = locate(bottomRight);
        if (from.kind != Location::Shown || to.kind != Location::Shown)
            return;
        first = from.row;
        last = to.row;
        lastDescendant = last + (FlatTree::isRun(to.node) ? 0 : FlatTree::itemRows(to.node) - 1);
    }
    const int firstColumn = topLeft.column();
    const int lastColumn = std::min(bottomRight.column(), columnCount() - 1);
    if (first > last || firstColumn > lastColumn)
        return;
    const Quiet before = quiet();
    Q_EMIT q->dataChanged(q->createIndex(first, firstColumn), q->createIndex(last, lastColumn), {});
    // The range covers the descendants of all but its last item; their paths show its text.
    if (!m_displayAncestorData || firstColumn != 0 || lastDescendant <= last)
        return;
    if (rowsStill(before))
        Q_EMIT q->dataChanged(q->createIndex(last + 1, 0), q->createIndex(lastDescendant, 0),
                              {Qt::DisplayRole});
    else
        notifyInterrupted(before, {Qt::DisplayRole});
}

void FlatProxyModelPrivate::sourceAboutToBeReset()
{
    if (!source() || !accept() || m_open.kind == OpenChange::Reset)
        return;
    // Only a mirror that matches the source tells what to keep.
    m_expansion.setRecordForReset(m_open.kind == OpenChange::None);
    if (m_expansion.recordForReset())
        m_expansion.recordByKey(source(), mirror());
    else
        abandonOpenChange();
    m_open = OpenChange();
    m_open.kind = OpenChange::Reset;
    beginReset(); // ended by sourceReset()
    invalidate(Invalidation::Shape);
}

void FlatProxyModelPrivate::sourceReset()
{
    const RunDeferredAfterChange runDeferredAfter{this};
    if (!source() || !accept())
        return;
    // A reset the proxy did not see begin: the rows changed without notice.
    if (!sawBegin(OpenChange::Reset, [] { return true; }))
        return;
    m_open = OpenChange();
    const bool hadRoot = m_expansion.hasRoot() && m_expansion.rootAlive();
    QList<QPersistentModelIndex> expandedItems;
    if (m_expansion.recordForReset()) {
        restoreByKey(&expandedItems);
    } else {
        m_expansion.markRootGone(); // a reset keeps no index; the states outside are by key
        invalidate(Invalidation::Shape);
    }
    m_stale = false; // whatever happened meanwhile, the reset covers it
    m_dataChangedWhileOpen = false;
    q->endResetModel();
    if (hadRoot || m_expansion.rootAlive())
        Q_EMIT q->rootIndexChanged(); // found again, or gone: an index of the new source either way
    // As expand() does: a lazy source lists the children of what is shown expanded again.
    QAbstractItemModel *model = source();
    for (const QPersistentModelIndex &item : qAsConst(expandedItems)) {
        if (model && source() == model && item.isValid() && model->canFetchMore(item)
            && locate(item).kind == Location::Shown)
            fetchChildren(item);
    }
}

// --- Changes: rows -------------------------------------------------------------------------------

void FlatProxyModelPrivate::sourceRowsAboutToBeInserted(const QModelIndex &, int, int)
{
    if (!source() || !accept())
        return;
    if (m_open.kind != OpenChange::None)
        abandonOpenChange(); // the source left its last change open
    // The mirror must describe the source as it is before the insertion.
    ensureBuilt();
    invalidate(Invalidation::Cursor);
    m_insertOpen = true;
}

void FlatProxyModelPrivate::sourceRowsInserted(const QModelIndex &sourceParent, int start, int end)
{
    const RunDeferredAfterChange runDeferredAfter{this};
    QAbstractItemModel *model = source();
    if (!model || !accept())
        return;
    if (m_open.kind != OpenChange::None) {
        abandonOpenChange(); // its reset covers the new rows
        return;
    }
    invalidate(Invalidation::Columns); // models that have no columns while empty exist
    if (!m_built || !inWalk(sourceParent))
        return; // the next query builds the mirror with the new rows in it
    const Location at = locate(sourceParent, m_expansion.expandsByDefault(), true);
    if (at.kind == Location::Outside || at.kind == Location::Unbuilt)
        return;
    FlatNode *parent = at.node;
    const int count = end - start + 1;
    if (at.kind == Location::Unknown || start < 0 || count <= 0
        || (FlatTree::isRun(parent) && m_expansion.expandsByDefault())) {
        resync();
        return;
    }
    const bool firstChildren = model->rowCount(sourceParent) == count;
    const bool parentShown = at.kind == Location::Shown && parent != m_tree.root();
    if (FlatTree::isRun(parent)) {
        // An item that is collapsed and was never expanded: its children stay out, and its
        // row now has children.
        if (parentShown && firstChildren)
            notifyRoles(at.row, at.row, {FlatProxyModel::HasChildrenRole});
        return;
    }
    const int oldCount = FlatTree::childCount(parent);
    if (start > oldCount || model->rowCount(sourceParent) != oldCount + count) {
        resync();
        return;
    }
    // Only now do the new rows' subtrees exist in the source, so that one range can announce
    // them with all their descendants.
    FlatNode *run = build(sourceParent, start, end, parent);
    if (at.kind == Location::Hidden || !FlatTree::isExpanded(parent)) {
        m_tree.insertChildren(parent, start, run); // below a collapsed item: nothing shows
        if (parentShown && oldCount == 0)
            notifyRoles(at.row, at.row, {FlatProxyModel::HasChildrenRole});
        return;
    }
    const int first = at.row + 1 + FlatTree::rowsBefore(parent, start);
    const int rows = run->treeRows;
    m_insert = {parent, start, count};
    const quint64 generation = m_generation;
    announce([&] { q->beginInsertRows(QModelIndex(), first, first + rows - 1); }, first, rows);
    m_insert = PendingInsert();
    if (generation != m_generation) {
        // A listener reset the proxy meanwhile (a new root, say), nodes built here included.
        q->endInsertRows();
        m_stale = true;
        flushStale();
        return;
    }
    m_tree.insertChildren(parent, start, run);
    if (m_stale)
        invalidate(Invalidation::Cursor); // the source changed under the seeded path
    const Quiet before = quiet();
    endingAnnouncedChange();
    q->endInsertRows();
    if (stillQuiet(before)) {
        // The roles of rows next to the new ones: the parent's first children, and the last
        // child that now has a next sibling (with its descendants, whose branch lines change).
        if (parentShown && oldCount == 0)
            notifyRoles(at.row, at.row, {FlatProxyModel::HasChildrenRole});
        if (oldCount > 0 && start == oldCount) {
            const FlatTree::Child previous = FlatTree::childAt(parent, start - 1);
            const int row = at.row + 1 + previous.rowsBefore;
            notifyRoles(row, row + FlatTree::itemRows(previous.segment) - 1,
                        {FlatProxyModel::AncestorHasNextSiblingRole});
        }
    } else {
        notifyInterrupted(before, positionalRoles());
    }
    flushStale();
}

void FlatProxyModelPrivate::sourceRowsAboutToBeRemoved(const QModelIndex &sourceParent, int start,
                                                       int end)
{
    if (!source() || !accept())
        return;
    if (m_open.kind != OpenChange::None)
        abandonOpenChange();
    invalidate(Invalidation::Cursor);
    const QModelIndex root = m_expansion.root();
    if (root.isValid() && m_built) {
        for (QModelIndex i = root; i.isValid(); i = i.parent()) {
            if (i.parent() == sourceParent && i.row() >= start && i.row() <= end) {
                // The root item goes, and the whole list with it.
                m_goneRootColumns = columnCount();
                m_open = OpenChange();
                m_open.kind = OpenChange::Remove;
                m_open.rootGoes = true;
                m_open.parent = m_tree.root();
                m_open.count = FlatTree::childCount(m_tree.root());
                const int rows = m_tree.rowCount();
                if (rows > 0) {
                    m_open.announced = true;
                    const quint64 generation = m_generation;
                    QAbstractItemModel *model = source();
                    announce([&] { q->beginRemoveRows(QModelIndex(), 0, rows - 1); }, 0, -rows);
                    if (generation != m_generation)
                        announcedOverReset(OpenChange::Remove, OpenChange::AsRemoval, model);
                }
                return;
            }
        }
    }
    // Listeners read the rows that go: the cursor starts on their parent's path.
    const Location at
        = m_built && inWalk(sourceParent) ? locate(sourceParent, false, true) : Location();
    m_open = OpenChange();
    m_open.kind = OpenChange::Remove; // with no parent: nothing of the mirror goes
    if (!m_built || !inWalk(sourceParent))
        return;
    if (at.kind == Location::Outside || at.kind == Location::Unbuilt)
        return;
    FlatNode *parent = at.node;
    if (at.inMirror() && FlatTree::isRun(parent) && !m_expansion.expandsByDefault()) {
        // An item never expanded: its children are not in the mirror, and its row loses its
        // last child when all go.
        if (at.kind == Location::Shown && start == 0
            && end + 1 == source()->rowCount(sourceParent)) {
            m_open.parentRow = at.row;
            m_open.parentShown = true;
        }
        return;
    }
    if (at.kind == Location::Unknown || FlatTree::isRun(parent) || start < 0 || end < start
        || end >= FlatTree::childCount(parent)) {
        m_stale = true; // reset once the source's removal has ended
        return;
    }
    m_open.parent = parent;
    m_open.start = start;
    m_open.count = end - start + 1;
    if (at.kind != Location::Shown || !FlatTree::isExpanded(parent))
        return; // below a collapsed item: nothing shows
    const int before = FlatTree::rowsBefore(parent, start);
    const int rows = FlatTree::rowsBefore(parent, end + 1) - before;
    const int first = at.row + 1 + before;
    m_open.announced = true;
    m_cursorDuringRemoval = true;
    const quint64 generation = m_generation;
    QAbstractItemModel *model = source();
    announce([&] { q->beginRemoveRows(QModelIndex(), first, first + rows - 1); }, first, -rows);
    m_cursorDuringRemoval = false;
    if (generation != m_generation) {
        announcedOverReset(OpenChange::Remove, OpenChange::AsRemoval, model);
        return;
    }
    invalidate(Invalidation::Cursor); // the source removes the items next
}

void FlatProxyModelPrivate::announcedOverReset(OpenChange::Kind kind,
                                               OpenChange::Announce announced,
                                               QAbstractItemModel *model)
{
    if (source() != model) {
        // Another source, or none: the end of this one's change does not reach the proxy.
        m_open = OpenChange();
        if (announced == OpenChange::AsMove)
            q->endMoveRows();
        else
            q->endRemoveRows();
        return;
    }
    // The rows of the mirror the change was about are gone: it ends with nothing of the mirror,
    // and a reset follows.
    m_open = OpenChange();
    m_open.kind = kind;
    m_open.announced = kind == OpenChange::Remove;
    m_open.announce = announced;
    m_stale = true;
}

void FlatProxyModelPrivate::finishRemove()
{
    const OpenChange open = std::exchange(m_open, OpenChange());
    if (open.parent)
        m_tree.removeChildren(open.parent, open.start, open.count);
    invalidate(Invalidation::Cursor);
    endingAnnouncedChange();
    if (open.announced)
        q->endRemoveRows();
}

void FlatProxyModelPrivate::sourceRowsRemoved(const QModelIndex &sourceParent, int start, int end)
{
    const RunDeferredAfterChange runDeferredAfter{this};
    QAbstractItemModel *model = source();
    if (!model || !accept())
        return;
    if (!sawBegin(OpenChange::Remove, [&] { return inMirror(sourceParent); }))
        return;
    invalidate(Invalidation::Columns);
    const OpenChange &open = m_open;
    const bool fits
        = !open.parent || open.rootGoes
          || (start == open.start && end - start + 1 == open.count
              && model->rowCount(sourceParent) == FlatTree::childCount(open.parent) - open.count);
    const int roleRow = open.parentShown && !open.parent ? open.parentRow : -1;
    FlatNode *parent = open.rootGoes ? nullptr : open.parent;
    const Quiet before = quiet();
    finishRemove();
    if (!fits)
        m_stale = true;
    if (stillQuiet(before)) {
        if (roleRow >= 0)
            notifyRoles(roleRow, roleRow, {FlatProxyModel::HasChildrenRole});
        if (parent && stillQuiet(before))
            notifyChildrenGone(parent, start);
    }
    notifyInterrupted(before, positionalRoles());
    flushStale();
    checkRootGone();
}

void FlatProxyModelPrivate::sourceRowsAboutToBeMoved(const QModelIndex &sourceParent,
                                                     int sourceStart, int sourceEnd,
                                                     const QModelIndex &destinationParent,
                                                     int destinationRow)
{
    QAbstractItemModel *model = source();
    if (!model || !accept())
        return;
    if (m_open.kind != OpenChange::None)
        abandonOpenChange();
    invalidate(Invalidation::Cursor);
    m_open = OpenChange();
    m_open.kind = OpenChange::Move;
    m_expansion.watchHeld(model);
    if (!m_built || (!inWalk(sourceParent) && !inWalk(destinationParent)))
        return;
    const Location fromAt = inWalk(sourceParent) ? locate(sourceParent) : Location();
    const bool fromOut = !inWalk(sourceParent) || fromAt.kind == Location::Outside;
    Location to = inWalk(destinationParent)
                      ? locate(destinationParent, m_expansion.expandsByDefault())
                      : Location();
    const bool toOut = !inWalk(destinationParent) || to.kind == Location::Outside;
    if (!toOut && fromAt.inMirror() && !FlatTree::isRun(fromAt.node)
        && (to.kind == Location::Unbuilt || (to.inMirror() && FlatTree::isRun(to.node)))) {
        // Into an item whose children the mirror does not hold: give it (and its ancestors)
        // nodes, collapsed, so that the moved items keep their expansion there.
        to = materializePath(destinationParent);
        if (to.inMirror() && FlatTree::isRun(to.node)) {
            FlatNode *node = m_tree.materialize(to.parent, to.position);
            setNodeExpanded(node, false);
            const int rows = model->rowCount(destinationParent);
            if (rows > 0)
                m_tree.replaceChildren(node, build(destinationParent, 0, rows - 1, node));
            to = locate(destinationParent);
        }
    }
    if (fromOut && toOut)
        return;
    // A parent whose children the mirror does not hold, as it is collapsed.
    const auto away = [this](const Location &at) {
        return at.kind == Location::Unbuilt
               || (at.inMirror() && FlatTree::isRun(at.node) && !m_expansion.expandsByDefault());
    };
    const auto held = [](const Location &at) {
        return at.inMirror() && !FlatTree::isRun(at.node);
    };
    // Rows that leave the list (to outside the root, or below a cell the walk does not go
    // through) are a removal, rows that join it an insert.
    if ((fromOut || away(fromAt)) && (toOut || away(to)))
        return; // nothing of the mirror moves
    if ((!fromOut && !held(fromAt) && !away(fromAt)) || (!toOut && !held(to) && !away(to))
        || (held(fromAt)
            && (sourceStart < 0 || sourceEnd < sourceStart
                || sourceEnd >= FlatTree::childCount(fromAt.node)))
        || (held(to) && (destinationRow < 0 || destinationRow > FlatTree::childCount(to.node)))) {
        // A move the mirror cannot follow.
        m_stale = true;
        return;
    }
    if (toOut || !held(to)) {
        // Into a collapsed item whose children the mirror does not hold: the rows leave.
        m_open.leaves = true;
        m_open.parent = fromAt.node;
        m_open.start = sourceStart;
        m_open.count = sourceEnd - sourceStart + 1;
        if (fromAt.kind == Location::Shown && FlatTree::isExpanded(fromAt.node)) {
            const int before = FlatTree::rowsBefore(fromAt.node, sourceStart);
            const int rows = FlatTree::rowsBefore(fromAt.node, sourceEnd + 1) - before;
            const int first = fromAt.row + 1 + before;
            m_open.announce = OpenChange::AsRemoval;
            const quint64 generation = m_generation;
            announce([&] { q->beginRemoveRows(QModelIndex(), first, first + rows - 1); });
            if (generation != m_generation)
                announcedOverReset(OpenChange::Move, OpenChange::AsRemoval, model);
        }
        return;
    }
    if (fromOut || !held(fromAt)) {
        // Out of such an item: the rows enter, once the source has them in their place.
        m_open.enters = true;
        m_open.destination = to.node;
        m_open.destinationRow = destinationRow;
        m_open.count = sourceEnd - sourceStart + 1;
        m_open.parent = to.node;
        return;
    }
    // Rows moved into themselves: Qt refuses that; a source that says so anyway is reset.
    for (const FlatNode *n = to.node; n; n = n->parent) {
        if (n->parent == fromAt.node) {
            const int position = n == to.node ? to.position : FlatTree::positionOf(n);
            if (position >= sourceStart && position <= sourceEnd) {
                m_stale = true;
                return;
            }
            break;
        }
    }
    FlatNode *destination = to.node;
    m_open.parent = fromAt.node;
    m_open.start = sourceStart;
    m_open.count = sourceEnd - sourceStart + 1;
    m_open.destination = destination;
    m_open.destinationRow = destinationRow;
    m_open.firstMoved = model->index(sourceStart, 0, sourceParent);
    const bool fromShown = fromAt.kind == Location::Shown && FlatTree::isExpanded(fromAt.node);
    const bool toShown = to.kind == Location::Shown && FlatTree::isExpanded(destination);
    const int before = FlatTree::rowsBefore(fromAt.node, sourceStart);
    const int rows = FlatTree::rowsBefore(fromAt.node, sourceEnd + 1) - before;
    const int first = fromAt.row + 1 + before;
    m_open.rows = rows;
    if (fromShown && toShown) {
        const int target = to.row + 1 + FlatTree::rowsBefore(destination, destinationRow);
        // A move that leaves the flat order as it was (a last child becoming its parent's
        // next sibling, say) changes nothing a view can see.
        if (target < first || target > first + rows) {
            m_open.announce = OpenChange::AsMove;
            bool accepted = false;
            const quint64 generation = m_generation;
            announce([&] {
                accepted = q->beginMoveRows(QModelIndex(), first, first + rows - 1, QModelIndex(),
                                            target);
            });
            if (!accepted)
                m_open.announce = OpenChange::Silently;
            else if (generation != m_generation)
                announcedOverReset(OpenChange::Move, OpenChange::AsMove, model);
        }
    } else if (fromShown) {
        m_open.announce = OpenChange::AsRemoval;
        const quint64 generation = m_generation;
        announce([&] { q->beginRemoveRows(QModelIndex(), first, first + rows - 1); });
        if (generation != m_generation)
            announcedOverReset(OpenChange::Move, OpenChange::AsRemoval, model);
    } else if (toShown) {
        m_open.announce = OpenChange::AsInsert; // once the source has them there
    }
}

void FlatProxyModelPrivate::finishMove(const QModelIndex *destinationParent)
{
    const OpenChange open = std::exchange(m_open, OpenChange());
    invalidate(Invalidation::Cursor);
    if (!open.parent) {
        // Nothing of the mirror moves; what was announced before a listener reset the proxy
        // ends.
        if (open.announce == OpenChange::AsMove)
            q->endMoveRows();
        else if (open.announce == OpenChange::AsRemoval)
            q->endRemoveRows();
        return;
    }
    if (open.leaves) {
        m_tree.removeChildren(open.parent, open.start, open.count);
        invalidate(Invalidation::Cursor);
        if (open.announce == OpenChange::AsRemoval)
            q->endRemoveRows();
        return;
    }
    if (open.enters) {
        if (!destinationParent)
            return; // abandoned: the reset that follows shows them
        FlatNode *to = open.destination;
        const int row = open.destinationRow;
        FlatNode *run = build(*destinationParent, row, row + open.count - 1, to);
        const Location at = locateNode(to);
        if (at.kind != Location::Shown || !FlatTree::isExpanded(to)) {
            m_tree.insertChildren(to, row, run);
            return;
        }
        const int first = at.row + 1 + FlatTree::rowsBefore(to, row);
        const int rows = run->treeRows;
        m_insert = {to, row, open.count};
        const quint64 generation = m_generation;
        announce([&] { q->beginInsertRows(QModelIndex(), first, first + rows - 1); });
        m_insert = PendingInsert();
        if (generation != m_generation) {
            q->endInsertRows(); // a listener reset the proxy meanwhile; a reset follows
            m_stale = true;
            return;
        }
        m_tree.insertChildren(to, row, run);
        invalidate(Invalidation::Cursor);
        q->endInsertRows();
        return;
    }
    int destination = open.destinationRow;
    if (open.parent == open.destination && destination > open.start)
        destination -= open.count;
    if (open.announce == OpenChange::AsInsert) {
        // The rows come out of a collapsed item into shown rows.
        const Location to = locateNode(open.destination);
        const int first = to.row + 1 + FlatTree::rowsBefore(open.destination, destination);
        m_insert = {open.destination, destination, open.count};
        const quint64 generation = m_generation;
        announce([&] { q->beginInsertRows(QModelIndex(), first, first + open.rows - 1); });
        m_insert = PendingInsert();
        if (generation != m_generation) {
            q->endInsertRows(); // a listener reset the proxy meanwhile; a reset follows
            m_stale = true;
            return;
        }
    }
    FlatNode *run = m_tree.takeChildren(open.parent, open.start, open.count);
    m_tree.reparent(run, open.destination);
    m_tree.insertChildren(open.destination, destination, run);
    invalidate(Invalidation::Cursor);
    switch (open.announce) {
    case OpenChange::AsMove:
        q->endMoveRows();
        break;
    case OpenChange::AsRemoval:
        q->endRemoveRows();
        break;
    case OpenChange::AsInsert:
        q->endInsertRows();
        break;
    case OpenChange::Silently:
        break;
    }
}

void FlatProxyModelPrivate::sourceRowsMoved(const QModelIndex &sourceParent, int sourceStart,
                                            int sourceEnd, const QModelIndex &destinationParent,
                                            int destinationRow)
{
    const RunDeferredAfterChange runDeferredAfter{this};
    QAbstractItemModel *model = source();
    if (!model || !accept())
        return;
    m_expansion.dropHeldShown();
    if (!sawBegin(OpenChange::Move,
                  [&] { return inMirror(sourceParent) || inMirror(destinationParent); }))
        return;
    const OpenChange &open = m_open;
    bool fits = true;
    if (open.leaves) {
        fits = model->rowCount(sourceParent) == FlatTree::childCount(open.parent) - open.count;
    } else if (open.enters) {
        fits = model->rowCount(destinationParent)
               == FlatTree::childCount(open.destination) + open.count;
    } else if (open.parent) {
        fits = sourceStart == open.start && sourceEnd - sourceStart + 1 == open.count
               && destinationRow == open.destinationRow;
        if (open.parent != open.destination) {
            fits
                = fits
                  && model->rowCount(sourceParent) == FlatTree::childCount(open.parent) - open.count
                  && model->rowCount(destinationParent)
                         == FlatTree::childCount(open.destination) + open.count;
        } else {
            // Within one parent the counts stay: the first row moved must now stand where the
            // move said. (Models whose items share their parent's pointer cannot tell, and
            // pass.)
            int row = open.destinationRow;
            if (row > open.start)
                row -= open.count;
            fits = fits
                   && model->index(row, 0, destinationParent).internalPointer()
                          == open.firstMoved.internalPointer();
        }
    }
    const OpenChange moved = m_open;
    const Quiet before = quiet();
    finishMove(&destinationParent);
    if (!fits)
        m_stale = true;
    if (stillQuiet(before))
        notifyMoved(moved, sourceParent, sourceEnd - sourceStart + 1, destinationParent);
    notifyInterrupted(before, positionalRoles());
    flushStale();
}

void FlatProxyModelPrivate::notifyMoved(const OpenChange &open, const QModelIndex &sourceParent,
                                        int count, const QModelIndex &destinationParent)
{
    QAbstractItemModel *model = source();
    // Each announcement may reach a listener that changes the source or resets the proxy: the
    // nodes of `open` are gone then, and the reset covers what was left to tell.
    const Quiet before = quiet();
    if (open.leaves || !open.parent) {
        // Into an item whose children the mirror does not hold (or between two such items).
        if (open.parent)
            notifyChildrenGone(open.parent, open.start);
        else if (model->rowCount(sourceParent) == 0)
            notifyHasChildren(sourceParent);
        if (stillQuiet(before) && model->rowCount(destinationParent) == count)
            notifyHasChildren(destinationParent);
        return;
    }
    if (open.enters) {
        if (model->rowCount(sourceParent) == 0)
            notifyHasChildren(sourceParent);
        if (stillQuiet(before))
            notifyChildrenCame(open.destination, open.destinationRow, count);
        return;
    }
    FlatNode *parent = open.parent;
    if (parent != open.destination) {
        notifyChildrenGone(parent, open.start);
        if (stillQuiet(before))
            notifyChildrenCame(open.destination, open.destinationRow, count);
        if (stillQuiet(before)
            && (open.announce == OpenChange::AsMove || open.announce == OpenChange::Silently)) {
            // The moved rows stay in the views with other ancestors.
            QVector<int> roles{FlatProxyModel::AncestorHasNextSiblingRole};
            if (depthOf(parent) != depthOf(open.destination))
                roles.append(FlatProxyModel::DepthRole);
            if (m_displayAncestorData)
                roles.append(Qt::DisplayRole);
            notifyChildren(open.destination, open.destinationRow, count, roles);
        }
        return;
    }
    // Within one parent only the last child can change: when the moved rows were the last
    // children, or become them.
    const int children = FlatTree::childCount(parent);
    const int at
        = open.destinationRow > open.start ? open.destinationRow - count : open.destinationRow;
    int newLast = -1;
    if (open.start + count == children)
        newLast = children - 1;
    else if (open.destinationRow == children)
        newLast = children - 1 - count;
    if (newLast >= 0) {
        notifyBranchLines(parent, newLast);
        if (stillQuiet(before))
            notifyChildren(parent, at, count, {FlatProxyModel::AncestorHasNextSiblingRole});
    }
}

// --- Changes: layout -----------------------------------------------------------------------------

void FlatProxyModelPrivate::sourceLayoutAboutToBeChanged(QAbstractItemModel::LayoutChangeHint hint)
{
    if (!source() || !accept())
        return;
    if (m_open.kind == OpenChange::Layout) {
        ++m_open.depth; // QStandardItemModel nests one layout change per sorted parent
        return;
    }
    if (m_open.kind != OpenChange::None)
        abandonOpenChange();
    ensureBuilt();
    invalidate(Invalidation::Columns);
    m_open = OpenChange();
    m_open.kind = OpenChange::Layout;
    m_open.depth = 1;
    m_expansion.saveExpansion(source(), mirror());
    m_expansion.watchHeld(source());
    announce([&] { Q_EMIT q->layoutAboutToBeChanged({}, hint); });
    m_layoutProxyIndexes = q->persistentIndexList();
    m_layoutSourceItems.clear();
    m_layoutSourceItems.reserve(m_layoutProxyIndexes.size());
    for (const QModelIndex &index : qAsConst(m_layoutProxyIndexes))
        m_layoutSourceItems.append(QPersistentModelIndex(sourceIndex(index.row(), 0)));
    recordLayoutRoles();
}

QVector<int> FlatProxyModelPrivate::positionalRoles() const
{
    QVector<int> roles{FlatProxyModel::DepthRole, FlatProxyModel::HasChildrenRole,
                       FlatProxyModel::ExpandedRole, FlatProxyModel::AncestorHasNextSiblingRole};
    if (m_displayAncestorData)
        roles.append(Qt::DisplayRole);
    return roles;
}

QVariantList FlatProxyModelPrivate::positionalValues(int row, const QVector<int> &roles)
{
    const QModelIndex cell = q->createIndex(row, 0);
    QVariantList values;
    for (int role : roles)
        values.append(role == Qt::DisplayRole ? ancestorText(cell) : treeRole(cell, role));
    return values;
}

void FlatProxyModelPrivate::recordLayoutRoles()
{
    // Only rows that views hold persistent indexes of stay theirs across the change; they read
    // every other row again.
    m_layoutRoles.clear();
    const QVector<int> roles = positionalRoles();
    QSet<int> rows;
    for (int i = 0; i < m_layoutProxyIndexes.size(); ++i) {
        const int row = m_layoutProxyIndexes.at(i).row();
        if (!m_layoutSourceItems.at(i).isValid() || rows.contains(row))
            continue;
        rows.insert(row);
        m_layoutRoles.push_back({m_layoutSourceItems.at(i), positionalValues(row, roles)});
    }
}

void FlatProxyModelPrivate::notifyLayoutRoles()
{
    // A listener of layoutChanged may have switched displayAncestorData: the recorded values
    // then cover one role more or less than positionalRoles() (the switch announced it).
    QVector<int> roles = positionalRoles();
    const std::vector<LayoutRoles> recorded = std::move(m_layoutRoles);
    for (const LayoutRoles &r : recorded)
        roles.resize(std::min(int(roles.size()), int(r.values.size())));
    m_layoutRoles.clear();
    // Rows by their new place, with a bit per role that changed; neighbours with the same
    // roles are told as one range.
    std::vector<std::pair<int, quint32>> changed;
    for (const LayoutRoles &r : recorded) {
        const Location at = r.item.isValid() ? locate(r.item) : Location();
        if (at.kind != Location::Shown)
            continue;
        const QVariantList now = positionalValues(at.row, roles);
        quint32 bits = 0;
        for (int k = 0; k < roles.size(); ++k) {
            if (now.at(k) != r.values.at(k))
                bits |= 1u << k;
        }
        if (bits)
            changed.emplace_back(at.row, bits);
    }
    std::sort(changed.begin(), changed.end());
    for (size_t i = 0; i < changed.size();) {
        size_t j = i + 1;
        while (j < changed.size() && changed[j].first == changed[j - 1].first + 1
               && changed[j].second == changed[i].second)
            ++j;
        QVector<int> which;
        for (int k = 0; k < roles.size(); ++k) {
            if (changed[i].second & (1u << k))
                which.append(roles.at(k));
        }
        const Quiet before = quiet();
        notifyRoles(changed[i].first, changed[j - 1].first, which);
        if (!rowsStill(before)) {
            notifyInterrupted(before, roles); // the rows found above are out of date
            return;
        }
        i = j;
    }
}

void FlatProxyModelPrivate::finishLayout(QAbstractItemModel::LayoutChangeHint hint)
{
    // The whole mirror is built again: the parents a layout change names are not enough, as
    // QSortFilterProxyModel adds rows elsewhere in one when a source move enters a parent it hid.
    invalidate(Invalidation::Shape);
    m_expansion.restoreExpansion();
    ensureBuilt();
    m_expansion.dropSavedStates();
    m_open = OpenChange();

    const int columns = columnCount();
    QModelIndexList to;
    to.reserve(m_layoutProxyIndexes.size());
    for (int i = 0; i < m_layoutProxyIndexes.size(); ++i) {
        const QPersistentModelIndex &item = m_layoutSourceItems.at(i);
        const int column = m_layoutProxyIndexes.at(i).column();
        const Location at = item.isValid() && column < columns ? locate(item) : Location();
        to.append(at.kind == Location::Shown ? q->createIndex(at.row, column) : QModelIndex());
    }
    q->changePersistentIndexList(m_layoutProxyIndexes, to);
    m_layoutProxyIndexes.clear();
    m_layoutSourceItems.clear();
    Q_EMIT q->layoutChanged({}, hint);
}

void FlatProxyModelPrivate::sourceLayoutChanged(QAbstractItemModel::LayoutChangeHint hint)
{
    const RunDeferredAfterChange runDeferredAfter{this};
    if (!source() || !accept())
        return;
    // A layout change the proxy did not see begin: persistent indexes cannot follow.
    if (!sawBegin(OpenChange::Layout, [] { return true; }))
        return;
    if (--m_open.depth > 0)
        return;
    m_expansion.dropHeldShown();
    // finishLayout() builds the mirror again: only a change of the source tells.
    const quint64 changes = m_changes;
    finishLayout(hint);
    if (changes == m_changes && !m_stale)
        notifyLayoutRoles();
    else if (!m_stale && m_source)
        notifyAllRows(positionalRoles()); // a listener changed the source meanwhile
    m_layoutRoles.clear();
    flushStale();
    checkRootGone(); // QSortFilterProxyModel drops what its filter no longer accepts
}

// --- Changes: columns and headers ----------------------------------------------------------------

void FlatProxyModelPrivate::rememberChildren(const QModelIndex &parent)
{
    m_firstChildren.clear();
    m_firstChildPointers.clear();
    m_hadChildren.clear();
    const Location at = locate(parent);
    if (!at.inMirror() || FlatTree::isRun(at.node) || !at.node->children)
        return;
    QAbstractItemModel *model = source();
    m_firstChildren.resize(FlatTree::childCount(at.node));
    m_firstChildPointers.resize(FlatTree::childCount(at.node));
    m_hadChildren.resize(FlatTree::childCount(at.node));
    FlatTree::Child child = FlatTree::childAt(at.node, 0);
    FlatNode *segment = child.segment;
    int item = child.item;
    int position = 0;
    do {
        const QModelIndex itemNow = model->index(position, 0, parent);
        m_hadChildren[position] = itemNow.isValid() && model->hasChildren(itemNow);
        if (!FlatTree::isRun(segment) && segment->children) {
            const QModelIndex first = model->index(0, 0, itemNow);
            m_firstChildren[position] = first;
            m_firstChildPointers[position] = first.internalPointer();
        }
        ++position;
    } while (FlatTree::nextSibling(&segment, &item));
}

void FlatProxyModelPrivate::sourceColumnsAboutToChange(const QModelIndex &parent, int first,
                                                       int last,
                                                       const QModelIndex &destinationParent,
                                                       int destination, int kind)
{
    if (!source() || !accept())
        return;
    if (m_open.kind != OpenChange::None)
        abandonOpenChange();
    invalidate(Invalidation::Columns);
    m_open = OpenChange();
    m_open.kind = kind == InsertColumns   ? OpenChange::InsertColumns
                  : kind == RemoveColumns ? OpenChange::RemoveColumns
                                          : OpenChange::MoveColumns;
    const bool sameParent = kind != MoveColumns || parent == destinationParent;
    m_open.columnZero = sameParent && (first == 0 || (kind == MoveColumns && destination == 0));
    if (m_open.columnZero && m_built && inWalk(parent))
        rememberChildren(parent);
    // A root in column 0 of the level whose column 0 changes: its persistent index follows the
    // cell, while a source of one node per row keeps the children in the new column 0.
    m_rootColumnRow = -1;
    m_rootFirstChild = nullptr;
    const QModelIndex root = m_expansion.root();
    if (m_open.columnZero && root.isValid() && root.column() == 0 && root.parent() == parent) {
        m_rootFirstChild = firstChildPointer(source(), root);
        if (m_rootFirstChild)
            m_rootColumnRow = root.row();
    }
    // Models that count a row without columns as no child (QStandardItemModel) change the
    // parent's hasChildren when its children lose or gain their last column.
    m_columnParent
        = parent.isValid() && m_built ? QPersistentModelIndex(parent) : QPersistentModelIndex();
    m_columnParentHadChildren = m_columnParent.isValid() && source()->hasChildren(parent);
    if (!isRoot(parent) || !isRoot(destinationParent))
        return;
    bool accepted = false;
    announce([&] {
        if (kind == InsertColumns) {
            q->beginInsertColumns(QModelIndex(), first, last);
            accepted = true;
        } else if (kind == RemoveColumns) {
            q->beginRemoveColumns(QModelIndex(), first, last);
            accepted = true;
        } else {
            accepted = q->beginMoveColumns(QModelIndex(), first, last, QModelIndex(), destination);
        }
    });
    m_open.announced = accepted;
}

void FlatProxyModelPrivate::sourceColumnsChanged(const QModelIndex &parent, int first, int,
                                                 const QModelIndex &destinationParent,
                                                 int destination, int kind)
{
    const RunDeferredAfterChange runDeferredAfter{this};
    if (!source() || !accept())
        return;
    const OpenChange::Kind expected = kind == InsertColumns   ? OpenChange::InsertColumns
                                      : kind == RemoveColumns ? OpenChange::RemoveColumns
                                                              : OpenChange::MoveColumns;
    // Without a begin, the proxy's columns changed without notice when they are the root's.
    if (!sawBegin(expected, [&] { return isRoot(parent); }))
        return;
    const OpenChange open = std::exchange(m_open, OpenChange());
    invalidate(Invalidation::Columns);
    if (m_rootColumnRow >= 0) {
        const QModelIndex item = source()->index(std::exchange(m_rootColumnRow, -1), 0, parent);
        if (item != m_expansion.root() && firstChildPointer(source(), item) == m_rootFirstChild)
            m_expansion.moveRoot(item);
    }
    const quint64 changes = ++m_changes;
    // The change is not fully told until the rows that follow from it are: listeners that
    // change the source meanwhile are covered by a reset.
    announce([&] {
        if (!open.announced)
            return;
        if (kind == InsertColumns)
            q->endInsertColumns();
        else if (kind == RemoveColumns)
            q->endRemoveColumns();
        else
            q->endMoveColumns();
    });
    if (changes != m_changes || m_stale) {
        // The source changed again from a listener: what was remembered is out of date.
        m_stale = true;
    } else if (kind == MoveColumns && isRoot(parent) != isRoot(destinationParent)) {
        // Columns leave or join the top level: no column signal of the proxy's can say that.
        m_stale = true;
    } else {
        followColumnChange(parent, kind == MoveColumns ? std::min(first, destination) : first,
                           open.columnZero);
        if (kind == MoveColumns && destinationParent != parent)
            followColumnChange(destinationParent, destination, false);
        const QPersistentModelIndex item = std::exchange(m_columnParent, {});
        // Found afresh: the source may have told more (QStandardItemModel does) meanwhile.
        if (!m_stale && source() && item.isValid() && item == parent
            && source()->hasChildren(item) != m_columnParentHadChildren)
            notifyHasChildren(item);
    }
    m_columnParent = QPersistentModelIndex();
    m_firstChildren.clear();
    m_firstChildPointers.clear();
    m_hadChildren.clear();
    flushStale();
    checkRootGone(); // with column 0, its item
}

void FlatProxyModelPrivate::followColumnChange(const QModelIndex &sourceParent, int firstColumn,
                                               bool columnZero)
{
    if (!m_built || !inWalk(sourceParent))
        return;
    QAbstractItemModel *model = source();
    Location at = locate(sourceParent);
    if (at.kind == Location::Unknown) {
        m_stale = true;
        return;
    }
    if (!at.inMirror() || FlatTree::isRun(at.node))
        return;
    FlatNode *node = at.node;
    const bool shown = at.kind == Location::Shown && FlatTree::isExpanded(node);
    // A listener that resets the proxy or drops its mirror meanwhile leaves nothing to follow:
    // the mirror is built afresh from the source, which has the change already.
    const quint64 generation = m_generation;
    // Rows keep their cells where they are while the proxy's columns moved under them: first
    // of all, the views must read them again.
    bool cellsAnnounced = false; // all roles of every shown child, in column 0 among others
    {
        const int columns = columnCount();
        const bool nestedRows
            = !isRoot(sourceParent) || FlatTree::itemRows(node) - 1 > FlatTree::childCount(node);
        const int firstRow = isRoot(sourceParent) ? 0 : at.row + 1;
        const int lastRow = at.row + FlatTree::itemRows(node) - 1;
        if (shown && nestedRows && firstRow <= lastRow && firstColumn < columns) {
            announce([&] {
                Q_EMIT q->dataChanged(q->createIndex(firstRow, std::max(firstColumn, 0)),
                                      q->createIndex(lastRow, columns - 1), {});
            });
            cellsAnnounced = firstColumn <= 0;
        }
        if (m_stale || generation != m_generation)
            return;
    }
    if (columnZero) {
        // The children of each item below sourceParent are reached through its cell in column
        // 0, which changed: keep the subtrees that are still reached there (in models whose
        // children belong to the row), announce those that left or joined the list.
        const int rows = model->rowCount(sourceParent);
        if (rows != FlatTree::childCount(node)) {
            m_stale = true;
            return;
        }
        for (int i = 0; i < rows; ++i) {
            const QModelIndex item = model->index(i, 0, sourceParent);
            FlatTree::Child child = FlatTree::childAt(node, i);
            FlatNode *segment = child.segment;
            const bool had = !FlatTree::isRun(segment) && segment->children;
            // Without a cell in column 0 (all columns gone) the row has no children; the
            // invalid index would ask for the top level's.
            const int now = item.isValid() ? model->rowCount(item) : 0;
            if (had && now == FlatTree::childCount(segment)) {
                const QPersistentModelIndex first
                    = i < m_firstChildren.size() ? m_firstChildren.at(i) : QPersistentModelIndex();
                if (first.isValid() && first.parent() == item)
                    continue;
                // A removed column 0 takes the persistent indexes below its cells along, also
                // in models whose rows keep their children (one node for all cells): ask the
                // source for the first child again.
                const QModelIndex firstNow = model->index(0, 0, item);
                if (!first.isValid() && i < m_firstChildPointers.size()
                    && m_firstChildPointers.at(i) && firstNow.parent() == item
                    && firstNow.internalPointer() == m_firstChildPointers.at(i))
                    continue;
            }
            if (had) {
            } else if (now == 0 || (FlatTree::isRun(segment) && !m_expansion.expandsByDefault())) {
                continue;
            }
            const quint64 changes = ++m_changes;
            const int itemRow = at.row + 1 + child.rowsBefore;
            if (had) {
                const int gone = FlatTree::itemRows(segment) - 1;
                if (shown && gone > 0) {
                    announce(
                        [&] { q->beginRemoveRows(QModelIndex(), itemRow + 1, itemRow + gone); },
                        itemRow + 1, -gone);
                    if (generation != m_generation) {
                        q->endRemoveRows(); // a listener reset the proxy meanwhile; a reset follows
                        m_stale = true;
                        return;
                    }
                    m_tree.replaceChildren(segment, nullptr);
                    invalidate(Invalidation::Cursor);
                    announce([this] { q->endRemoveRows(); }, itemRow + 1, -gone, true);
                } else {
                    m_tree.replaceChildren(segment, nullptr);
                }
                if (generation != m_generation)
                    return;
                if (changes != m_changes || m_stale) {
                    m_stale = true;
                    return;
                }
            }
            if (now > 0) {
                if (FlatTree::isRun(segment))
                    segment = m_tree.materialize(node, i);
                FlatNode *run = build(item, 0, now - 1, segment);
                const int joined = FlatTree::isExpanded(segment) ? run->treeRows : 0;
                if (shown && joined > 0) {
                    m_insert = {segment, 0, now};
                    announce(
                        [&] { q->beginInsertRows(QModelIndex(), itemRow + 1, itemRow + joined); });
                    m_insert = PendingInsert();
                    if (generation != m_generation) {
                        q->endInsertRows(); // a listener reset the proxy meanwhile; a reset follows
                        m_stale = true;
                        return;
                    }
                    m_tree.replaceChildren(segment, run);
                    invalidate(Invalidation::Cursor);
                    announce([this] { q->endInsertRows(); });
                } else {
                    m_tree.replaceChildren(segment, run);
                }
                if (generation != m_generation)
                    return;
                if (changes != m_changes || m_stale) {
                    m_stale = true;
                    return;
                }
            }
            at = locate(sourceParent);
            if (!at.inMirror()) {
                m_stale = true;
                return;
            }
        }
        // The items whose children come and go with column 0 (collapsed ones too), unless all
        // their roles were announced above, when the source had changed already.
        if (cellsAnnounced || at.kind != Location::Shown || !FlatTree::isExpanded(node))
            return;
        for (int i = 0; i < rows && i < m_hadChildren.size() && generation == m_generation; ++i) {
            const QModelIndex item = model->index(i, 0, sourceParent);
            if ((item.isValid() && model->hasChildren(item)) != m_hadChildren.at(i)) {
                const int itemRow = at.row + 1 + FlatTree::rowsBefore(node, i);
                notifyRoles(itemRow, itemRow, {FlatProxyModel::HasChildrenRole});
            }
        }
    }
}

void FlatProxyModelPrivate::sourceHeaderDataChanged(Qt::Orientation orientation, int first,
                                                    int last)
{
    // Vertical headers of the proxy are its own flat row numbers.
    if (orientation != Qt::Horizontal || !accept())
        return;
    first = std::max(first, 0);
    last = std::min(last, columnCount() - 1);
    if (first <= last)
        Q_EMIT q->headerDataChanged(orientation, first, last);
}

// --- The default, the root and the key role ------------------------------------------------------

void FlatProxyModelPrivate::setExpandsByDefault(bool expands)
{
    if (deferWhileBusy([this, expands] { setExpandsByDefault(expands); }))
        return;
    if (m_expansion.expandsByDefault() == expands)
        return;
    reset([&] {
        m_expansion.setExpandsByDefault(expands);
        invalidate(Invalidation::Shape);
    });
    Q_EMIT q->expandsByDefaultChanged();
}

void FlatProxyModelPrivate::setRootIndex(const QModelIndex &index)
{
    // A row of the list names the item it shows; one out of the list names nothing. A root of
    // another model waits for that model.
    const QModelIndex root = itemOf(index, "setRootIndex", AnyModel);
    if (index.model() == q && !root.isValid())
        return;
    if (deferWhileBusy([this, item = QPersistentModelIndex(root)] { setRootIndex(item); }))
        return;
    const bool pending = root.isValid() && root.model() != source();
    if (m_expansion.rootIndex() == root && (pending || m_expansion.hasRoot() == root.isValid()))
        return;
    m_expansion.setPendingRoot(pending ? root : QModelIndex());
    watchPendingRoot();
    if (!m_expansion.hasRoot() && (pending || !root.isValid())) {
        // Nothing shown changes.
        Q_EMIT q->rootIndexChanged();
        return;
    }
    reset([&] { changeRoot(pending ? QModelIndex() : root); });
    Q_EMIT q->rootIndexChanged();
}

void FlatProxyModelPrivate::setExpansionKeyRole(int role)
{
    if (m_expansion.keyRole() == role)
        return;
    m_expansion.setKeyRole(source(), role);
    Q_EMIT q->expansionKeyRoleChanged();
}

void FlatProxyModelPrivate::changeRoot(const QModelIndex &root)
{
    m_expansion.changeRoot(source(), mirror(), root);
    rebuildWithSavedStates();
}

void FlatProxyModelPrivate::restoreByKey(QList<QPersistentModelIndex> *expandedItems)
{
    m_expansion.restoreByKey(source(), expandedItems);
    rebuildWithSavedStates();
}

void FlatProxyModelPrivate::checkRootGone()
{
    if (m_expansion.checkRootGone())
        Q_EMIT q->rootIndexChanged();
}

void FlatProxyModelPrivate::watchPendingRoot()
{
    for (const QMetaObject::Connection &connection : m_pendingConnections)
        QObject::disconnect(connection);
    m_pendingConnections.clear();
    const QAbstractItemModel *model = m_expansion.pendingRoot().model();
    if (!model)
        return;
    const auto check = [this] {
        if (!m_expansion.pendingRoot().isValid()) {
            watchPendingRoot();
            Q_EMIT q->rootIndexChanged();
        }
    };
    using M = QAbstractItemModel;
    m_pendingConnections = {
        QObject::connect(model, &M::rowsRemoved, q, check),
        QObject::connect(model, &M::columnsRemoved, q, check),
        QObject::connect(model, &M::modelReset, q, check),
        QObject::connect(model, &M::layoutChanged, q, check),
        QObject::connect(model, &QObject::destroyed, q,
                         [this, check] {
                             m_expansion.setPendingRoot(QModelIndex());
                             check();
                         }),
    };
}

// --- Expansion -----------------------------------------------------------------------------------

QModelIndex FlatProxyModelPrivate::itemOf(const QModelIndex &index, const char *function,
                                          Models models) const
{
    if (!index.isValid())
        return QModelIndex();
    if (index.model() == q) {
        const QModelIndex item = q->mapToSource(index);
        return item.isValid() ? item.sibling(item.row(), 0) : QModelIndex();
    }
    if (models == SourceOnly && !isSourceItem(index)) {
        qWarning("FlatProxyModel::%s: the index is neither the proxy's nor its source model's; "
                 "ignored",
                 function);
        return QModelIndex();
    }
    return index.sibling(index.row(), 0);
}

void FlatProxyModelPrivate::expand(const QModelIndex &index)
{
    const QPersistentModelIndex item = itemOf(index, "expand");
    if (!item.isValid())
        return;
    if (setExpanded(item, true) && item.isValid())
        Q_EMIT q->expanded(item);
    // A lazy source lists the item's children now; they arrive as inserts.
    if (item.isValid() && isExpanded(item))
        fetchChildren(item);
}

void FlatProxyModelPrivate::collapse(const QModelIndex &index)
{
    const QPersistentModelIndex item = itemOf(index, "collapse");
    if (item.isValid() && setExpanded(item, false) && item.isValid())
        Q_EMIT q->collapsed(item);
}

void FlatProxyModelPrivate::toggleExpanded(const QModelIndex &index)
{
    const QModelIndex item = itemOf(index, "toggleExpanded");
    if (isExpanded(item))
        collapse(item);
    else
        expand(item);
}

void FlatProxyModelPrivate::expandRecursively(const QModelIndex &index, int depth)
{
    const QPersistentModelIndex item = itemOf(index, "expandRecursively");
    if (!item.isValid())
        return;
    QAbstractItemModel *model = source();
    if (model && model->rowCount(item) == 0 && model->canFetchMore(item)) {
        // A lazy item that has not listed its children yet is no leaf: it opens as with
        // expand(), and what it lists is expanded below.
        expand(item);
        if (!item.isValid() || depth == 0)
            return;
    }
    Toggles changed;
    setExpansionByLevel(item, depth < 0 ? -1 : depth, Deeper::Keep, &changed);
    emitToggles(changed);
    if (item.isValid() && isExpanded(item))
        fetchChildren(item);
}

void FlatProxyModelPrivate::expandAll()
{
    Toggles changed;
    setExpansionByLevel(QModelIndex(), -1, Deeper::Keep, &changed);
    emitToggles(changed);
}

void FlatProxyModelPrivate::collapseAll()
{
    Toggles changed;
    setExpansionByLevel(QModelIndex(), 0, Deeper::CollapseParents, &changed);
    emitToggles(changed);
}

void FlatProxyModelPrivate::expandToDepth(int depth)
{
    // Levels count from the root: its children, at depth 0, are level 1.
    Toggles changed;
    const int levels = depth < 0 ? 0 : depth == std::numeric_limits<int>::max() ? -1 : depth + 1;
    setExpansionByLevel(QModelIndex(), levels, Deeper::CollapseAll, &changed);
    emitToggles(changed);
}

void FlatProxyModelPrivate::emitToggles(const Toggles &changed)
{
    for (const auto &[item, expanded] : changed) {
        if (!item.isValid())
            continue;
        if (expanded)
            Q_EMIT q->expanded(item);
        else
            Q_EMIT q->collapsed(item);
    }
}

bool FlatProxyModelPrivate::isExpanded(const QModelIndex &item)
{
    if (!isSourceItem(item))
        return false;
    const Location at = locate(item.sibling(item.row(), 0));
    if (!at.inMirror())
        return false;
    return FlatTree::isRun(at.node) ? m_expansion.expandsByDefault()
                                    : FlatTree::isExpanded(at.node);
}

bool FlatProxyModelPrivate::setExpanded(const QModelIndex &item, bool expand)
{
    QAbstractItemModel *model = source();
    if (!canToggle() || !isSourceItem(item))
        return false;
    Q_ASSERT(item.column() == 0);
    ensureBuilt();
    invalidate(Invalidation::Cursor);
    Location at = locate(item);
    if (at.kind == Location::Unbuilt)
        at = materializePath(item);
    if (!at.inMirror() || at.node == m_tree.root())
        return false;
    FlatNode *node = at.node;
    if (FlatTree::isRun(node)) {
        // Held in a run: a leaf (its state is the default), or an item never expanded. It gets
        // a segment of its own, collapsed, with its children: a leaf then shows no children
        // when it gets some.
        if (expand == m_expansion.expandsByDefault())
            return false;
        node = m_tree.materialize(at.parent, at.position);
        setNodeExpanded(node, false);
        const int rows = expand ? model->rowCount(item) : 0;
        if (rows > 0)
            m_tree.replaceChildren(node, build(item, 0, rows - 1, node));
    } else if (FlatTree::isExpanded(node) == expand) {
        return false;
    }
    if (at.kind == Location::Shown)
        toggleShown(node, at.row, expand);
    else
        setNodeExpanded(node, expand);
    return true;
}

void FlatProxyModelPrivate::setExpansionByLevel(const QModelIndex &item, int expandLevels,
                                                Deeper deeper, Toggles *changed)
{
    QAbstractItemModel *model = source();
    if (!canToggle() || (item.isValid() && !isSourceItem(item)))
        return;
    const bool fromRoot = !item.isValid();
    ensureBuilt();
    invalidate(Invalidation::Cursor);
    Location at = fromRoot ? locate(rootIndex()) : locate(item);
    if (!fromRoot && at.kind == Location::Unbuilt)
        at = materializePath(item);
    if (!at.inMirror() || (!fromRoot && at.node == m_tree.root()))
        return;
    const int signalLevel = fromRoot ? 1 : 0;
    const auto note = [&](const QModelIndex &index, int level, bool expanded) {
        if (changed && level == signalLevel)
            changed->emplace_back(index, expanded);
    };
    // Levels are counted from `item`; a level below the last one expanded keeps its states,
    // or is collapsed whole.
    const auto expandsAt = [expandLevels](int level) {
        return expandLevels < 0 || level <= expandLevels;
    };
    // Builds the children of an item that had none in the mirror, with the levels below it
    // that are expanded, and shows them (a collapsed segment, flipped as any other).
    const auto buildBelow = [&](FlatNode *node, const QModelIndex &index, int level, int rows) {
        m_buildExpandDepth = expandLevels < 0 ? -1 : expandLevels - level;
        m_tree.replaceChildren(node, build(index, 0, rows - 1, node));
        m_buildExpandDepth = 0;
    };
    // Gives the item at `position` of a run its node and its children, still collapsed.
    const auto materializeBelow
        = [&](FlatNode *parent, int position, const QModelIndex &index, int level, int rows) {
              FlatNode *made = m_tree.materialize(parent, position);
              setNodeExpanded(made, false);
              buildBelow(made, index, level, rows);
              return made;
          };
    // Flips an item; announced when its children's rows are shown. False when a listener of
    // the announcement changed what the walk stands on.
    const auto setState = [&](FlatNode *node, int row, bool expand, bool announced) {
        if (announced)
            return toggleShown(node, row, expand);
        setNodeExpanded(node, expand);
        return true;
    };

    // The walk: a stack of the items whose children are being visited. A collapsed item that
    // is to be expanded is visited while it is still collapsed, so that nothing below it is
    // announced, and is flipped (one insert) once its subtree is done.
    struct Frame
    {
        FlatNode *node;
        QModelIndex index;
        int level;
        int row; // the item's flat row, when it is shown
        bool itemShown;
        bool childrenShown;
        bool expandAfter;
        int position; // the next child
        int nextRow; // its flat row, when the children are shown
    };
    std::vector<Frame> frames;
    FlatNode *node = at.node;
    const bool shown = at.kind == Location::Shown;
    if (!fromRoot && FlatTree::isRun(node)) {
        const int rows = model->rowCount(item);
        if (rows == 0) {
            // A leaf: expanded as expand() does, for the children it may get.
            if (setExpanded(item, true))
                note(item, 0, true);
            return;
        }
        node = materializeBelow(at.parent, at.position, item, 0, rows);
        setState(node, at.row, true, shown);
        note(item, 0, true);
        return;
    }
    const bool expanded = FlatTree::isExpanded(node);
    frames.push_back({node, fromRoot ? rootIndex() : item, 0, at.row, shown, shown && expanded,
                      !expanded, 0, at.row + 1});
    while (!frames.empty()) {
        Frame &frame = frames.back();
        const int level = frame.level + 1;
        if (frame.position < FlatTree::childCount(frame.node)) {
            const FlatTree::Child child = FlatTree::childAt(frame.node, frame.position);
            FlatNode *segment = child.segment;
            const int row = frame.nextRow;
            if (FlatTree::isRun(segment)) {
                // Leaves, or (collapsed by default) items never expanded: those with children
                // get their children when their level is expanded.
                if (m_expansion.expandsByDefault() || !expandsAt(level)) {
                    const int rest = segment->leaves - child.item;
                    frame.position += rest;
                    frame.nextRow += rest;
                    continue;
                }
                const QModelIndex index = model->index(frame.position, 0, frame.index);
                const int rows = index.isValid() ? model->rowCount(index) : 0;
                if (rows > 0) {
                    FlatNode *made
                        = materializeBelow(frame.node, frame.position, index, level, rows);
                    if (!setState(made, row, true, frame.childrenShown))
                        return;
                    note(index, level, true);
                    segment = made;
                }
                Frame &same = frames.back();
                ++same.position;
                same.nextRow += FlatTree::itemRows(segment);
                continue;
            }
            const bool isExpanded = FlatTree::isExpanded(segment);
            if (expandsAt(level)) {
                if (FlatTree::childCount(segment) == 0) {
                    // A leaf keeps its state for the children it may get.
                    ++frame.position;
                    frame.nextRow += FlatTree::itemRows(segment);
                    continue;
                }
                const QModelIndex index = model->index(frame.position, 0, frame.index);
                const bool childrenShown = frame.childrenShown && isExpanded;
                const bool itemShown = frame.childrenShown;
                frames.push_back({segment, index, level, row, itemShown, childrenShown, !isExpanded,
                                  0, row + 1});
                continue;
            }
            if (deeper != Deeper::Keep) {
                const bool keepLeaves = deeper == Deeper::CollapseParents;
                const QModelIndex index = (changed && level == signalLevel) || keepLeaves
                                              ? model->index(frame.position, 0, frame.index)
                                              : QModelIndex();
                if (isExpanded && (!keepLeaves || nodeHasChildren(segment, index))) {
                    if (!setState(segment, row, false, frame.childrenShown))
                        return;
                    note(index, level, false);
                }
                collapseBelow(segment, index, keepLeaves); // hidden now: nothing to announce
            }
            Frame &same = frames.back();
            ++same.position;
            same.nextRow += FlatTree::itemRows(segment);
            continue;
        }
        const Frame done = frame;
        frames.pop_back();
        if (done.expandAfter) {
            if (done.itemShown) {
                // Held across the flip: a listener of its signals may remove the item.
                const QPersistentModelIndex index
                    = changed && done.level == signalLevel ? done.index : QModelIndex();
                const bool goOn = toggleShown(done.node, done.row, true);
                note(index, done.level, true);
                if (!goOn)
                    return;
            } else {
                setNodeExpanded(done.node, true);
                note(done.index, done.level, true);
            }
        }
        if (!frames.empty()) {
            Frame &parent = frames.back();
            ++parent.position;
            parent.nextRow += FlatTree::itemRows(done.node);
        }
    }
}

bool FlatProxyModelPrivate::nodeHasChildren(const FlatNode *node, const QModelIndex &index) const
{
    return FlatTree::childCount(node) > 0 || (index.isValid() && source()->hasChildren(index));
}

void FlatProxyModelPrivate::collapseBelow(FlatNode *node, const QModelIndex &index, bool keepLeaves)
{
    // The indexes are made only to tell leaves, which need the source.
    const QAbstractItemModel *model = source();
    std::vector<std::pair<FlatNode *, QModelIndex>> pending{{node, index}};
    while (!pending.empty()) {
        const auto [n, at] = pending.back();
        pending.pop_back();
        if (!n->children)
            continue;
        FlatTree::Child child = FlatTree::childAt(n, 0);
        FlatNode *segment = child.segment;
        int item = child.item;
        int position = 0;
        do {
            if (!FlatTree::isRun(segment) && item == 0) {
                const QModelIndex childIndex
                    = keepLeaves ? model->index(position, 0, at) : QModelIndex();
                if (!keepLeaves || nodeHasChildren(segment, childIndex))
                    setNodeExpanded(segment, false);
                pending.push_back({segment, childIndex});
            }
            ++position;
        } while (FlatTree::nextSibling(&segment, &item));
    }
}

bool FlatProxyModelPrivate::toggleShown(FlatNode *node, int row, bool expand)
{
    const quint64 changes = m_changes;
    const quint64 generation = m_generation;
    const quint64 flips = m_flips + 1; // this one's own
    const quint64 resets = m_resets;
    const int rows = FlatTree::descendantRows(node);
    if (rows > 0) {
        // The mirror answers the old rows until the flip. What a listener asks for meanwhile
        // that would take the segment away waits (see deferWhileBusy()).
        m_toggling = true;
        if (expand)
            announce([&] { q->beginInsertRows(QModelIndex(), row + 1, row + rows); });
        else
            announce([&] { q->beginRemoveRows(QModelIndex(), row + 1, row + rows); });
        m_toggling = false;
        setNodeExpanded(node, expand);
        invalidate(Invalidation::Cursor);
        if (expand)
            q->endInsertRows();
        else
            q->endRemoveRows();
    } else {
        setNodeExpanded(node, expand);
    }
    if (!m_deferred.empty()) {
        runDeferred();
        return false;
    }
    if (m_stale) {
        flushStale();
        return false;
    }
    // A listener of the end signal may have changed the source, the mirror or other items'
    // expansion: rows a walk counted may stand elsewhere now.
    const auto unchanged = [&] {
        return changes == m_changes && generation == m_generation && flips == m_flips && !m_stale
               && m_source;
    };
    if (!unchanged()) {
        // The row may stand elsewhere and the node be gone: every row tells its state (a reset
        // of the proxy told them all).
        if (resets == m_resets && !m_stale && m_source)
            notifyAllRows({FlatProxyModel::ExpandedRole});
        return false;
    }
    notifyRoles(row, row, {FlatProxyModel::ExpandedRole});
    return unchanged();
}

bool FlatProxyModelPrivate::deferWhileBusy(std::function<void()> action)
{
    if (!busy())
        return false;
    m_deferred.push_back(std::move(action));
    return true;
}

void FlatProxyModelPrivate::runDeferred()
{
    std::vector<std::function<void()>> actions;
    actions.swap(m_deferred);
    for (const std::function<void()> &action : actions)
        action();
}

void FlatProxyModelPrivate::fetchChildren(const QModelIndex &item)
{
    QAbstractItemModel *model = source();
    if (!model || !model->canFetchMore(item))
        return;
    const bool had = model->hasChildren(item);
    const QPersistentModelIndex kept(item);
    model->fetchMore(item);
    // A lazy item may turn out to have no children (an empty folder), and its source tells
    // no one.
    if (kept.isValid() && source() == model && model->hasChildren(kept) != had)
        notifyHasChildren(kept);
}

// --- Tree roles and the notifications of their changes -------------------------------------------

QVariant FlatProxyModelPrivate::treeRole(const QModelIndex &proxyIndex, int role)
{
    QAbstractItemModel *model = source();
    const QModelIndex &item = mapToSource(proxyIndex); // valid until the next mapping
    if (!model || !item.isValid())
        return QVariant();
    if (role == FlatProxyModel::SourceIndexRole)
        return QVariant::fromValue(item);
    if (readsByCursor() && !m_cursor.empty() && m_cursor.back().flatRow == proxyIndex.row()) {
        // The cursor holds the row's path: each role costs what reading the row did, and the
        // branch lines one step per level, without the source's parent() calls.
        const CursorLevel &level = m_cursor.back();
        switch (role) {
        case FlatProxyModel::HasChildrenRole:
            // A copy: a source that lists the children when asked inserts rows, and the
            // proxy's cursor (which holds level.sourceIndex) follows them meanwhile.
            return model->hasChildren(QModelIndex(level.sourceIndex));
        case FlatProxyModel::ExpandedRole:
            return FlatTree::isRun(level.segment) ? m_expansion.expandsByDefault()
                                                  : FlatTree::isExpanded(level.segment);
        case FlatProxyModel::DepthRole:
            return cursorDepth();
        case FlatProxyModel::AncestorHasNextSiblingRole: {
            QVariantList hasNext;
            hasNext.reserve(int(m_cursor.size()) - 1);
            for (size_t i = 1; i < m_cursor.size(); ++i)
                hasNext.append(m_cursor[i].sourceIndex.row() + 1
                               < FlatTree::childCount(m_cursor[i - 1].segment));
            return hasNext;
        }
        }
        return QVariant();
    }
    // While the source is inside a change the cursor is not kept: from the source, as it is.
    switch (role) {
    case FlatProxyModel::HasChildrenRole:
        return model->hasChildren(item.sibling(item.row(), 0));
    case FlatProxyModel::ExpandedRole:
        return isExpanded(item);
    case FlatProxyModel::DepthRole:
    case FlatProxyModel::AncestorHasNextSiblingRole: {
        QVariantList hasNext;
        int depth = 0;
        for (QModelIndex i = item.sibling(item.row(), 0); !isRoot(i) && i.isValid();
             i = i.parent()) {
            if (role == FlatProxyModel::AncestorHasNextSiblingRole)
                hasNext.prepend(i.row() + 1 < model->rowCount(i.parent()));
            ++depth;
        }
        if (role == FlatProxyModel::DepthRole)
            return depth - 1;
        return hasNext;
    }
    }
    return QVariant();
}

QVariant FlatProxyModelPrivate::ancestorText(const QModelIndex &proxyIndex)
{
    QAbstractItemModel *model = source();
    const QModelIndex item = q->mapToSource(proxyIndex);
    if (!model || !item.isValid())
        return QVariant();
    QStringList parts;
    for (QModelIndex i = item; !isRoot(i) && i.isValid(); i = i.parent())
        parts.prepend(model->data(i, Qt::DisplayRole).toString());
    return parts.join(m_ancestorSeparator);
}

void FlatProxyModelPrivate::setDisplayAncestorData(bool display)
{
    if (m_displayAncestorData == display)
        return;
    m_displayAncestorData = display;
    notifyAllRows({Qt::DisplayRole});
    Q_EMIT q->displayAncestorDataChanged();
}

void FlatProxyModelPrivate::setAncestorSeparator(const QString &separator)
{
    if (m_ancestorSeparator == separator)
        return;
    m_ancestorSeparator = separator;
    if (m_displayAncestorData)
        notifyAllRows({Qt::DisplayRole});
    Q_EMIT q->ancestorSeparatorChanged();
}

void FlatProxyModelPrivate::notifyRoles(int first, int last, const QVector<int> &roles)
{
    const int columns = columnCount();
    if (first < 0 || first > last || columns <= 0)
        return;
    Q_EMIT q->dataChanged(q->createIndex(first, 0), q->createIndex(last, columns - 1), roles);
}

void FlatProxyModelPrivate::notifyAllRows(const QVector<int> &roles)
{
    if (m_built)
        notifyRoles(0, m_tree.rowCount() - 1, roles);
}

void FlatProxyModelPrivate::notifyChildren(FlatNode *parent, int position, int count,
                                           const QVector<int> &roles)
{
    if (!parent || position < 0 || count <= 0 || position + count > FlatTree::childCount(parent)
        || !FlatTree::isExpanded(parent))
        return;
    const Location at = locateNode(parent);
    if (at.kind != Location::Shown)
        return;
    const int first = at.row + 1 + FlatTree::rowsBefore(parent, position);
    const int last = at.row + FlatTree::rowsBefore(parent, position + count);
    notifyRoles(first, last, roles);
}

void FlatProxyModelPrivate::notifyHasChildren(const QModelIndex &sourceItem)
{
    if (!sourceItem.isValid() || isRoot(sourceItem) || !inWalk(sourceItem.parent()))
        return;
    const Location at = locate(sourceItem);
    if (at.kind == Location::Shown)
        notifyRoles(at.row, at.row, {FlatProxyModel::HasChildrenRole});
}

void FlatProxyModelPrivate::notifyHasChildren(FlatNode *item)
{
    // Through the mirror's own parents: no source call.
    if (item == m_tree.root())
        return;
    const Location at = locateNode(item);
    if (at.kind == Location::Shown)
        notifyRoles(at.row, at.row, {FlatProxyModel::HasChildrenRole});
}

void FlatProxyModelPrivate::notifyChildrenGone(FlatNode *parent, int start)
{
    const int left = FlatTree::childCount(parent);
    if (left == 0)
        notifyHasChildren(parent);
    else if (start == left)
        notifyBranchLines(parent, start - 1);
}

void FlatProxyModelPrivate::notifyChildrenCame(FlatNode *parent, int start, int count)
{
    const int before = FlatTree::childCount(parent) - count;
    if (before == 0)
        notifyHasChildren(parent);
    else if (start == before)
        notifyBranchLines(parent, start - 1);
}

void FlatProxyModelPrivate::notifyItem(const QModelIndex &sourceItem, const QVector<int> &roles)
{
    if (!sourceItem.isValid())
        return;
    const Location at = locate(sourceItem);
    if (at.kind != Location::Shown)
        return;
    notifyRoles(at.row, at.row + (FlatTree::isRun(at.node) ? 0 : FlatTree::itemRows(at.node) - 1),
                roles);
}

int FlatProxyModelPrivate::depthOf(const FlatNode *node)
{
    int depth = 0;
    for (; node->parent; node = node->parent)
        ++depth;
    return depth;
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
