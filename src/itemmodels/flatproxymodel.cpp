#include "flatproxymodel_p.h"

#include <algorithm>
#include <utility>

namespace ORN {
namespace Common {
namespace ItemModels {

// --- FlatProxyModelPrivate ----------------------------------------------------------------------

namespace {
// The flat walk goes down through column 0 only: children of other cells are not part of it.
bool inWalk(const QModelIndex &parent)
{
    return !parent.isValid() || parent.column() == 0;
}

// The same for a parent and all its ancestors; asked only when a parent was not found, to tell
// rows outside the walk from a source that says what does not fit the mirror.
bool inWalkAtAllLevels(const QModelIndex &parent)
{
    for (QModelIndex i = parent; i.isValid(); i = i.parent()) {
        if (i.column() != 0)
            return false;
    }
    return true;
}
} // namespace

FlatProxyModelPrivate::FlatProxyModelPrivate(FlatProxyModel *qq) : q(qq) { }

void FlatProxyModelPrivate::buildMirror()
{
    QAbstractItemModel *model = source();
    if (!model)
        return;
    m_built = true;
    const int rows = model->rowCount(QModelIndex());
    if (rows > 0)
        m_tree.replaceChildren(m_tree.root(), build(QModelIndex(), 0, rows - 1, m_tree.root()));
}

int FlatProxyModelPrivate::fetchColumnCount()
{
    m_columns = m_model ? m_model->columnCount(QModelIndex()) : -1;
    return m_model ? m_columns : 0;
}

void FlatProxyModelPrivate::drop()
{
    m_columns = -1;
    m_tree.clear();
    m_built = false;
    m_cursor.clear();
    m_insert = PendingInsert();
    m_remove = PendingRemove();
    m_move = PendingMove();
    m_resyncPending = false;
}

FlatNode *FlatProxyModelPrivate::build(const QModelIndex &sourceParent, int first, int last,
                                       FlatNode *owner)
{
    // A depth-first sweep with an explicit stack. The segments of every open level wait in
    // `segments`; a level is linked into a treap once all its items' subtrees are complete.
    // Consecutive leaves share one run segment.
    QAbstractItemModel *model = source();
    struct Frame
    {
        QModelIndex index;
        int next;
        int end;
        size_t base;
    };
    std::vector<FlatNode *> &segments = m_buildSegments;
    const size_t outerBase = segments.size();
    std::vector<Frame> frames;
    frames.push_back({sourceParent, first, last + 1, outerBase});
    for (;;) {
        Frame &frame = frames.back();
        if (frame.next < frame.end) {
            const QModelIndex child = model->index(frame.next++, 0, frame.index);
            const int rows = child.isValid() ? model->rowCount(child) : 0;
            if (rows > 0) {
                segments.push_back(m_tree.createItem());
                frames.push_back({child, 0, rows, segments.size()});
            } else if (segments.size() > frame.base && segments.back()->leaves > 0) {
                ++segments.back()->leaves;
            } else {
                segments.push_back(m_tree.createRun(1));
            }
            continue;
        }
        const size_t base = frame.base;
        frames.pop_back();
        FlatNode *levelOwner = frames.empty() ? owner : segments[base - 1];
        FlatNode *run = m_tree.link(segments.data() + base, segments.size() - base, levelOwner);
        segments.resize(base);
        if (frames.empty())
            return run;
        levelOwner->children = run;
    }
}

FlatNode *FlatProxyModelPrivate::resolve(const QModelIndex &sourceIndex, int *flatRow,
                                         bool materialize)
{
    if (!sourceIndex.isValid()) {
        *flatRow = -1;
        return m_tree.root();
    }
    if (sourceIndex.model() != source())
        return nullptr;
    ensureBuilt();
    m_path.clear();
    m_path.append(sourceIndex.row());
    for (QModelIndex i = sourceIndex.parent(); i.isValid(); i = i.parent()) {
        if (i.column() != 0)
            return nullptr; // below a cell outside column 0: not part of the flat walk
        m_path.append(i.row());
    }

    FlatNode *node = m_tree.root();
    int flat = -1;
    for (auto level = m_path.size() - 1; level >= 0; --level) {
        if (node->leaves)
            return nullptr; // a leaf has no children: not an item the mirror knows
        int row = m_path[level];
        if (node == m_insert.parent && row >= m_insert.start) {
            if (row < m_insert.start + m_insert.count)
                return nullptr; // not announced yet
            row -= m_insert.count;
        }
        if (row < 0 || row >= FlatTree::childCount(node))
            return nullptr;
        int item = 0;
        int before = 0;
        FlatNode *child = FlatTree::childAt(node, row, &item, &before);
        flat += 1 + before;
        node = child->leaves && materialize && level == 0 ? m_tree.materialize(node, row) : child;
    }
    *flatRow = flat;
    return node;
}

QModelIndex FlatProxyModelPrivate::sourceIndex(int flatRow, int column)
{
    QAbstractItemModel *model = source();
    if (m_insert.parent) {
        // Announcing an insertion: the source has the new rows already, the mirror not yet.
        FlatNode *node = m_tree.root();
        QModelIndex parent;
        int offset = flatRow;
        for (;;) {
            int item = 0;
            int position = 0;
            int offsetInChild = 0;
            FlatNode *child
                = FlatTree::childAtOffset(node, offset, &item, &position, &offsetInChild);
            if (!child)
                return QModelIndex();
            if (node == m_insert.parent && position >= m_insert.start)
                position += m_insert.count;
            if (offsetInChild == 0)
                return model->index(position, column, parent);
            parent = model->index(position, 0, parent);
            node = child;
            offset = offsetInChild - 1;
        }
    }

    if (m_cursor.empty())
        m_cursor.push_back({m_tree.root(), 0, -1, QModelIndex()});
    while (m_cursor.size() > 1) {
        CursorLevel &level = m_cursor.back();
        const int end = level.flatRow + FlatTree::itemRows(level.segment);
        if (flatRow >= level.flatRow && flatRow < end)
            break;
        if (flatRow == end) {
            // The row after a subtree is its next sibling's, or an ancestor's sibling's.
            FlatNode *segment = level.segment;
            int item = level.item;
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
    for (;;) {
        const CursorLevel &level = m_cursor.back();
        if (level.flatRow == flatRow) {
            if (column == 0)
                return level.sourceIndex;
            const QModelIndex &parent = m_cursor[m_cursor.size() - 2].sourceIndex;
            return model->index(level.sourceIndex.row(), column, parent);
        }
        if (level.segment->leaves)
            return QModelIndex(); // rows below a leaf: not in the mirror
        int item = 0;
        int position = 0;
        int offsetInChild = 0;
        FlatNode *child = FlatTree::childAtOffset(level.segment, flatRow - level.flatRow - 1, &item,
                                                  &position, &offsetInChild);
        if (!child)
            return QModelIndex();
        const QModelIndex parent = level.sourceIndex; // a copy: emplace_back may move it
        m_cursor.emplace_back();
        CursorLevel &next = m_cursor.back();
        next.segment = child;
        next.item = item;
        next.flatRow = flatRow - offsetInChild;
        new (&next.sourceIndex) QModelIndex(model->index(position, 0, parent));
    }
}

void FlatProxyModelPrivate::connectSource(QAbstractItemModel *model)
{
    using M = QAbstractItemModel;
    using P = FlatProxyModel;
    m_connections = {
        QObject::connect(model, &M::dataChanged, q, &P::onSourceDataChanged),
        QObject::connect(model, &M::modelAboutToBeReset, q, &P::modelAboutToBeResetSlot),
        QObject::connect(model, &M::modelReset, q, &P::modelResetSlot),
        QObject::connect(
            model, &M::layoutAboutToBeChanged, q,
            [this](const QList<QPersistentModelIndex> &parents, M::LayoutChangeHint hint) {
                sourceLayoutAboutToBeChanged(parents, hint);
            }),
        QObject::connect(model, &M::layoutChanged, q,
                         [this](const QList<QPersistentModelIndex> &parents,
                                M::LayoutChangeHint hint) { sourceLayoutChanged(parents, hint); }),
        QObject::connect(model, &M::rowsAboutToBeInserted, q, &P::rowsAboutToBeInsertedSlot),
        QObject::connect(model, &M::rowsInserted, q, &P::rowsInsertedSlot),
        QObject::connect(model, &M::rowsAboutToBeRemoved, q, &P::rowsAboutToBeRemovedSlot),
        QObject::connect(model, &M::rowsRemoved, q, &P::rowsRemovedSlot),
        QObject::connect(model, &M::rowsAboutToBeMoved, q, &P::rowsAboutToBeMovedSlot),
        QObject::connect(model, &M::rowsMoved, q, &P::rowsMovedSlot),
        QObject::connect(model, &M::columnsAboutToBeInserted, q,
                         [this](const QModelIndex &parent, int first, int last) {
                             sourceColumnsAboutToBeInserted(parent, first, last);
                         }),
        QObject::connect(model, &M::columnsInserted, q,
                         [this](const QModelIndex &parent, int first, int) {
                             sourceColumnsInserted(parent, first);
                         }),
        QObject::connect(model, &M::columnsAboutToBeRemoved, q,
                         [this](const QModelIndex &parent, int first, int last) {
                             sourceColumnsAboutToBeRemoved(parent, first, last);
                         }),
        QObject::connect(model, &M::columnsRemoved, q,
                         [this](const QModelIndex &parent, int first, int) {
                             sourceColumnsRemoved(parent, first);
                         }),
        QObject::connect(model, &M::columnsAboutToBeMoved, q,
                         [this](const QModelIndex &sourceParent, int first, int last,
                                const QModelIndex &destinationParent, int destination) {
                             sourceColumnsAboutToBeMoved(sourceParent, first, last,
                                                         destinationParent, destination);
                         }),
        QObject::connect(model, &M::columnsMoved, q,
                         [this](const QModelIndex &sourceParent, int first, int,
                                const QModelIndex &destinationParent, int destination) {
                             sourceColumnsMoved(sourceParent, first, destinationParent,
                                                destination);
                         }),
        QObject::connect(model, &M::headerDataChanged, q,
                         [this](Qt::Orientation orientation, int first, int last) {
                             sourceHeaderDataChanged(orientation, first, last);
                         }),
        QObject::connect(model, &QObject::destroyed, q, [this] { sourceDestroyed(); }),
    };
}

void FlatProxyModelPrivate::disconnectSource()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

void FlatProxyModelPrivate::resync()
{
    // The source told of a change that does not fit the mirror: start afresh.
    q->beginResetModel();
    drop();
    q->endResetModel();
}

void FlatProxyModelPrivate::sourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex> &,
                                                         QAbstractItemModel::LayoutChangeHint hint)
{
    m_cursor.clear();
    ensureBuilt();
    m_columns = -1;
    Q_EMIT q->layoutAboutToBeChanged({}, hint);
    m_layoutProxyIndexes = q->persistentIndexList();
    m_layoutSourceItems.clear();
    m_layoutSourceItems.reserve(m_layoutProxyIndexes.size());
    for (const QModelIndex &index : qAsConst(m_layoutProxyIndexes))
        m_layoutSourceItems.append(QPersistentModelIndex(sourceIndex(index.row(), 0)));
}

void FlatProxyModelPrivate::sourceLayoutChanged(const QList<QPersistentModelIndex> &,
                                                QAbstractItemModel::LayoutChangeHint hint)
{
    // The whole mirror is built again: the parents a layout change names are not enough, as
    // QSortFilterProxyModel adds rows elsewhere in one when a source move enters a parent it hid.
    m_cursor.clear();
    m_columns = -1;
    m_tree.clear();
    m_built = false;
    ensureBuilt();

    const int columns = q->columnCount();
    QModelIndexList to;
    to.reserve(m_layoutProxyIndexes.size());
    for (int i = 0; i < m_layoutProxyIndexes.size(); ++i) {
        const QPersistentModelIndex &item = m_layoutSourceItems.at(i);
        const int column = m_layoutProxyIndexes.at(i).column();
        int flat = 0;
        const bool found = item.isValid() && column < columns && resolve(item, &flat);
        to.append(found ? q->createIndex(flat, column) : QModelIndex());
    }
    q->changePersistentIndexList(m_layoutProxyIndexes, to);
    m_layoutProxyIndexes.clear();
    m_layoutSourceItems.clear();
    Q_EMIT q->layoutChanged({}, hint);
}

void FlatProxyModelPrivate::sourceColumnsAboutToBeInserted(const QModelIndex &parent, int first,
                                                           int last)
{
    m_cursor.clear();
    m_columns = -1;
    if (!parent.isValid())
        q->beginInsertColumns(QModelIndex(), first, last);
}

void FlatProxyModelPrivate::sourceColumnsInserted(const QModelIndex &parent, int first)
{
    m_cursor.clear();
    m_columns = -1;
    if (!parent.isValid())
        q->endInsertColumns();
    announceChildCells(parent, first);
}

void FlatProxyModelPrivate::sourceColumnsAboutToBeRemoved(const QModelIndex &parent, int first,
                                                          int last)
{
    m_cursor.clear();
    m_columns = -1;
    if (!parent.isValid())
        q->beginRemoveColumns(QModelIndex(), first, last);
}

void FlatProxyModelPrivate::sourceColumnsRemoved(const QModelIndex &parent, int first)
{
    m_cursor.clear();
    m_columns = -1;
    if (!parent.isValid())
        q->endRemoveColumns();
    announceChildCells(parent, first);
}

void FlatProxyModelPrivate::sourceColumnsAboutToBeMoved(const QModelIndex &sourceParent, int first,
                                                        int last,
                                                        const QModelIndex &destinationParent,
                                                        int destination)
{
    m_cursor.clear();
    m_columns = -1;
    m_columnChange = ColumnChange::None;
    if (!sourceParent.isValid() && !destinationParent.isValid()) {
        if (q->beginMoveColumns(QModelIndex(), first, last, QModelIndex(), destination))
            m_columnChange = ColumnChange::Forwarded;
    } else if (!sourceParent.isValid() || !destinationParent.isValid()) {
        // Columns leave or join the top level: the proxy's columns change in a way no column
        // signal of its own can say.
        m_columnChange = ColumnChange::Reset;
        q->beginResetModel();
    }
}

void FlatProxyModelPrivate::sourceColumnsMoved(const QModelIndex &sourceParent, int first,
                                               const QModelIndex &destinationParent,
                                               int destination)
{
    m_cursor.clear();
    m_columns = -1;
    const ColumnChange change = std::exchange(m_columnChange, ColumnChange::None);
    if (change == ColumnChange::Reset) {
        drop();
        q->endResetModel();
        return;
    }
    if (change == ColumnChange::Forwarded)
        q->endMoveColumns();
    announceChildCells(sourceParent, std::min(first, destination));
    if (destinationParent != sourceParent)
        announceChildCells(destinationParent, destination);
}

void FlatProxyModelPrivate::announceChildCells(const QModelIndex &sourceParent, int firstColumn)
{
    // The flat walk follows column 0: when column 0 of a level changed, the children found
    // through it may have changed as well, and only a fresh start describes that.
    if (!m_built || !inWalk(sourceParent))
        return;
    QAbstractItemModel *model = source();
    int flat = 0;
    FlatNode *node = resolve(sourceParent, &flat);
    if (!node) {
        if (inWalkAtAllLevels(sourceParent))
            resync();
        return;
    }
    const bool hasGrandchildren = FlatTree::itemRows(node) - 1 > FlatTree::childCount(node);
    if (firstColumn == 0) {
        bool nested = hasGrandchildren;
        const int rows = model->rowCount(sourceParent);
        for (int row = 0; row < rows && !nested; ++row)
            nested = model->rowCount(model->index(row, 0, sourceParent)) > 0;
        if (nested) {
            resync();
            return;
        }
    }
    // Other rows keep their cells where they are while the proxy's columns moved under them.
    const int columns = q->columnCount();
    const int firstRow = sourceParent.isValid() ? flat + 1 : 0;
    const int lastRow = flat + FlatTree::itemRows(node) - 1;
    const bool nestedRows = sourceParent.isValid() || hasGrandchildren;
    if (nestedRows && firstRow <= lastRow && firstColumn < columns)
        Q_EMIT q->dataChanged(q->createIndex(firstRow, std::max(firstColumn, 0)),
                              q->createIndex(lastRow, columns - 1), {});
}

void FlatProxyModelPrivate::sourceHeaderDataChanged(Qt::Orientation orientation, int first,
                                                    int last)
{
    // Vertical headers of the proxy are its own flat row numbers.
    if (orientation != Qt::Horizontal)
        return;
    first = std::max(first, 0);
    last = std::min(last, q->columnCount() - 1);
    if (first <= last)
        Q_EMIT q->headerDataChanged(orientation, first, last);
}

void FlatProxyModelPrivate::sourceDestroyed()
{
    m_connections.clear();
    q->beginResetModel();
    drop();
    m_resetting = false;
    m_columnChange = ColumnChange::None;
    q->QAbstractProxyModel::setSourceModel(nullptr);
    m_model = nullptr;
    q->endResetModel();
}

// --- FlatProxyModel -----------------------------------------------------------------------------

FlatProxyModel::FlatProxyModel(QObject *parent)
    : QAbstractProxyModel(parent), m_d(new FlatProxyModelPrivate(this))
{ }

FlatProxyModel::~FlatProxyModel()
{
    m_d->disconnectSource();
}

QModelIndex FlatProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || !m_d->source())
        return QModelIndex();
    m_d->ensureBuilt();
    if (row >= m_d->m_tree.rowCount() || column >= m_d->columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex FlatProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex FlatProxyModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int FlatProxyModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_d->source())
        return 0;
    m_d->ensureBuilt();
    return m_d->m_tree.rowCount();
}

int FlatProxyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_d->columnCount();
}

bool FlatProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QVariant FlatProxyModel::data(const QModelIndex &index, int role) const
{
    // What QAbstractProxyModel does, without its indirections: views call this for every cell.
    QAbstractItemModel *model = m_d->source();
    return model ? model->data(mapToSource(index), role) : QVariant();
}

QVariant FlatProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        QAbstractItemModel *model = m_d->source();
        return model ? model->headerData(section, orientation, role) : QVariant();
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool FlatProxyModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                   int role)
{
    QAbstractItemModel *model = m_d->source();
    if (orientation == Qt::Horizontal && model)
        return model->setHeaderData(section, orientation, value, role);
    return QAbstractItemModel::setHeaderData(section, orientation, value, role);
}

QModelIndexList FlatProxyModel::match(const QModelIndex &start, int role, const QVariant &value,
                                      int hits, Qt::MatchFlags flags) const
{
    if (!m_d->source())
        return QModelIndexList();
    // The flat rows are the search space: every item of the tree is a row of one list.
    return QAbstractItemModel::match(start, role, value, hits, flags);
}

void FlatProxyModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    m_d->disconnectSource();
    QAbstractProxyModel::setSourceModel(model);
    m_d->m_model = model;
    m_d->drop();
    m_d->m_resetting = false;
    m_d->m_columnChange = FlatProxyModelPrivate::ColumnChange::None;
    if (model)
        m_d->connectSource(model);
    endResetModel();
}

QModelIndex FlatProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!m_d->source() || !proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    m_d->ensureBuilt();
    if (proxyIndex.row() >= m_d->m_tree.rowCount())
        return QModelIndex();
    return m_d->sourceIndex(proxyIndex.row(), proxyIndex.column());
}

QModelIndex FlatProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!m_d->source() || !sourceIndex.isValid() || sourceIndex.column() >= columnCount())
        return QModelIndex();
    int flat = 0;
    if (!m_d->resolve(sourceIndex, &flat))
        return QModelIndex();
    return createIndex(flat, sourceIndex.column());
}

void FlatProxyModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    QAbstractItemModel *model = m_d->source();
    // Before the mirror is built no view has read a row, so there is nothing to refresh.
    if (!model || !m_d->m_built || !topLeft.isValid() || !bottomRight.isValid())
        return;
    int first = 0;
    int last = 0;
    const QModelIndex parent = topLeft.parent();
    if (parent == bottomRight.parent()) {
        // Both corners share a parent, as Qt's contract says: walk its path once for both.
        int parentRow = 0;
        const FlatNode *node = topLeft.model() == model && inWalk(parent)
                                   ? m_d->resolve(parent, &parentRow)
                                   : nullptr;
        if (!node || topLeft.row() >= FlatTree::childCount(node)
            || bottomRight.row() >= FlatTree::childCount(node))
            return;
        first = parentRow + 1 + FlatTree::rowsBefore(node, topLeft.row());
        last = parentRow + 1 + FlatTree::rowsBefore(node, bottomRight.row());
    } else if (!m_d->resolve(topLeft, &first) || !m_d->resolve(bottomRight, &last)) {
        return;
    }
    const int firstColumn = topLeft.column();
    const int lastColumn = std::min(bottomRight.column(), columnCount() - 1);
    if (first <= last && firstColumn <= lastColumn)
        Q_EMIT dataChanged(createIndex(first, firstColumn), createIndex(last, lastColumn), {});
}

void FlatProxyModel::modelAboutToBeResetSlot()
{
    if (!m_d->source())
        return;
    if (!m_d->m_resetting) {
        m_d->m_resetting = true;
        beginResetModel();
    }
    m_d->drop();
}

void FlatProxyModel::modelResetSlot()
{
    if (!m_d->source())
        return;
    if (!m_d->m_resetting)
        beginResetModel();
    m_d->m_resetting = false;
    m_d->drop();
    endResetModel();
}

void FlatProxyModel::rowsAboutToBeInsertedSlot(const QModelIndex &, int, int)
{
    if (!m_d->source())
        return;
    // The mirror must describe the source as it is before the insertion.
    m_d->ensureBuilt();
    m_d->m_cursor.clear();
}

void FlatProxyModel::rowsInsertedSlot(const QModelIndex &sourceParent, int start, int end)
{
    QAbstractItemModel *model = m_d->source();
    if (!model)
        return;
    m_d->m_cursor.clear();
    m_d->m_columns = -1; // models that have no columns while empty exist
    if (!m_d->m_built || !inWalk(sourceParent))
        return; // the next query builds the mirror with the new rows in it
    int parentRow = 0;
    FlatNode *parent = m_d->resolve(sourceParent, &parentRow, true);
    if (!parent && !inWalkAtAllLevels(sourceParent))
        return;
    const int count = end - start + 1;
    if (!parent || start < 0 || count <= 0 || start > FlatTree::childCount(parent)
        || model->rowCount(sourceParent) != FlatTree::childCount(parent) + count) {
        m_d->resync();
        return;
    }
    // Only now do the new rows' subtrees exist in the source, so that one range can announce
    // them with all their descendants.
    FlatNode *run = m_d->build(sourceParent, start, end, parent);
    const int first = parentRow + 1 + FlatTree::rowsBefore(parent, start);
    m_d->m_insert = {parent, start, count};
    beginInsertRows(QModelIndex(), first, first + run->sum - 1);
    m_d->m_insert = FlatProxyModelPrivate::PendingInsert();
    m_d->m_tree.insertChildren(parent, start, run);
    endInsertRows();
}

void FlatProxyModel::rowsAboutToBeRemovedSlot(const QModelIndex &sourceParent, int start, int end)
{
    if (!m_d->source())
        return;
    m_d->m_cursor.clear();
    if (!m_d->m_built || !inWalk(sourceParent))
        return;
    int parentRow = 0;
    FlatNode *parent = m_d->resolve(sourceParent, &parentRow, true);
    if (!parent && !inWalkAtAllLevels(sourceParent))
        return;
    if (!parent || start < 0 || end < start || end >= FlatTree::childCount(parent)) {
        m_d->m_resyncPending = true;
        return;
    }
    const int before = FlatTree::rowsBefore(parent, start);
    const int rows = FlatTree::rowsBefore(parent, end + 1) - before;
    const int first = parentRow + 1 + before;
    m_d->m_remove = {parent, start, end - start + 1};
    beginRemoveRows(QModelIndex(), first, first + rows - 1);
}

void FlatProxyModel::rowsRemovedSlot(const QModelIndex &, int, int)
{
    if (!m_d->source())
        return;
    m_d->m_cursor.clear();
    m_d->m_columns = -1;
    if (std::exchange(m_d->m_resyncPending, false)) {
        m_d->resync();
        return;
    }
    const auto removal = std::exchange(m_d->m_remove, FlatProxyModelPrivate::PendingRemove());
    if (!removal.parent)
        return; // nothing was announced
    m_d->m_tree.removeChildren(removal.parent, removal.start, removal.count);
    endRemoveRows();
}

void FlatProxyModel::rowsAboutToBeMovedSlot(const QModelIndex &sourceParent, int sourceStart,
                                            int sourceEnd, const QModelIndex &destinationParent,
                                            int destinationRow)
{
    if (!m_d->source())
        return;
    m_d->m_cursor.clear();
    if (!m_d->m_built || (!inWalk(sourceParent) && !inWalk(destinationParent)))
        return;
    if (!inWalk(sourceParent) || !inWalk(destinationParent)) {
        // Rows that enter or leave the flat walk: too rare to be worth an insert or removal.
        m_d->m_resyncPending = true;
        return;
    }
    int sourceParentRow = 0;
    int destinationParentRow = 0;
    FlatNode *from = m_d->resolve(sourceParent, &sourceParentRow, true);
    FlatNode *to = m_d->resolve(destinationParent, &destinationParentRow, true);
    const bool fromInWalk = from || inWalkAtAllLevels(sourceParent);
    const bool toInWalk = to || inWalkAtAllLevels(destinationParent);
    if (!fromInWalk && !toInWalk)
        return;
    if (!from || !to || sourceStart < 0 || sourceEnd < sourceStart
        || sourceEnd >= FlatTree::childCount(from) || destinationRow < 0
        || destinationRow > FlatTree::childCount(to)) {
        m_d->m_resyncPending = true;
        return;
    }
    const int before = FlatTree::rowsBefore(from, sourceStart);
    const int rows = FlatTree::rowsBefore(from, sourceEnd + 1) - before;
    const int first = sourceParentRow + 1 + before;
    const int destination = destinationParentRow + 1 + FlatTree::rowsBefore(to, destinationRow);
    m_d->m_move = {from, sourceStart, sourceEnd - sourceStart + 1, to, destinationRow, false};
    // A move that leaves the flat order as it was (a last child becoming its parent's next
    // sibling, say) changes nothing a view can see.
    if (destination < first || destination > first + rows)
        m_d->m_move.announced
            = beginMoveRows(QModelIndex(), first, first + rows - 1, QModelIndex(), destination);
}

void FlatProxyModel::rowsMovedSlot(const QModelIndex &, int, int, const QModelIndex &, int)
{
    if (!m_d->source())
        return;
    m_d->m_cursor.clear();
    if (std::exchange(m_d->m_resyncPending, false)) {
        m_d->resync();
        return;
    }
    const auto move = std::exchange(m_d->m_move, FlatProxyModelPrivate::PendingMove());
    if (!move.sourceParent)
        return;
    FlatNode *run = m_d->m_tree.takeChildren(move.sourceParent, move.start, move.count);
    m_d->m_tree.reparent(run, move.destinationParent);
    int destination = move.destination;
    if (move.sourceParent == move.destinationParent && destination > move.start)
        destination -= move.count;
    m_d->m_tree.insertChildren(move.destinationParent, destination, run);
    if (move.announced)
        endMoveRows();
}

void FlatProxyModel::clearMappings()
{
    m_d->drop();
}

int FlatProxyModel::calculateAbsoluteRow(const QModelIndex &node, const QModelIndex &target,
                                         bool &found) const
{
    if (!m_d->source())
        return 0;
    int nodeRow = 0;
    FlatNode *from = m_d->resolve(node, &nodeRow);
    if (!from)
        return 0;
    if (!target.isValid()) {
        if (node.isValid())
            return FlatTree::itemRows(from);
        found = true;
        return -1;
    }
    int targetRow = 0;
    if (const FlatNode *item = m_d->resolve(target, &targetRow)) {
        for (const FlatNode *ancestor = item->parent; ancestor; ancestor = ancestor->parent) {
            if (ancestor == from) {
                found = true;
                return targetRow - nodeRow - 1;
            }
        }
    }
    return FlatTree::itemRows(from);
}

QModelIndex FlatProxyModel::findFromAbsoluteRow(const QModelIndex &proxyIndex,
                                                const QModelIndex &node, int &count) const
{
    if (!m_d->source())
        return QModelIndex();
    int nodeRow = 0;
    const FlatNode *from = m_d->resolve(node, &nodeRow);
    if (!from)
        return QModelIndex();
    const int descendants = FlatTree::itemRows(from) - 1;
    const int offset = proxyIndex.row() - count;
    if (proxyIndex.isValid() && offset >= 0 && offset < descendants) {
        count = proxyIndex.row() + 1;
        return m_d->sourceIndex(nodeRow + 1 + offset, proxyIndex.column());
    }
    count += descendants;
    return QModelIndex();
}

int FlatProxyModel::totalRowCount(const QModelIndex &index) const
{
    if (!m_d->source())
        return 0;
    int row = 0;
    const FlatNode *node = m_d->resolve(index, &row);
    return node ? FlatTree::itemRows(node) - 1 : 0;
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
