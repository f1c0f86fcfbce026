#include "treelistmodel.h"

#include <QtCore/QTimer>

#include <utility>
#include <vector>

TreeListModel::TreeListModel(QObject *parent) : FlatProxyModel(parent)
{
    setExpandsByDefault(false);
    connect(this, &TreeListModel::currentIndexChanged, this,
            [this] { m_announcedCurrent = currentIndex(); });
    connect(this, &FlatProxyModel::rootIndexChanged, this, &TreeListModel::announceRoot);
    // Connected before any view, so that currentRow is up to date when views read rows.
    connect(this, &QAbstractItemModel::rowsInserted, this, &TreeListModel::keepCurrentShown);
    connect(this, &QAbstractItemModel::rowsMoved, this, &TreeListModel::keepCurrentShown);
    connect(this, &QAbstractItemModel::layoutChanged, this, &TreeListModel::keepCurrentShown);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &TreeListModel::keepCurrentShown);
    connect(this, &QAbstractItemModel::modelReset, this, &TreeListModel::keepCurrentShown);
}

QVariant TreeListModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case TreeViewRole:
        return index.isValid() ? QVariant::fromValue<QObject *>(m_view.data()) : QVariant();
    case IsTreeNodeRole:
        return index.isValid() ? QVariant(index.column() == 0) : QVariant();
    case CurrentRole:
        return index.isValid() ? QVariant(index.row() == m_currentRow) : QVariant();
    case SelectedRole:
        if (!index.isValid())
            return QVariant();
        return m_selectionModel && m_selectionModel->model() == sourceModel()
               && m_selectionModel->isSelected(mapToSource(index));
    default:
        return FlatProxyModel::data(index, role);
    }
}

QHash<int, QByteArray> TreeListModel::roleNames() const
{
    static const std::pair<int, QByteArray> own[] = {{TreeViewRole, "treeView"},
                                                     {IsTreeNodeRole, "isTreeNode"},
                                                     {CurrentRole, "current"},
                                                     {SelectedRole, "selected"}};
    QHash<int, QByteArray> names = FlatProxyModel::roleNames();
    for (const auto &role : own) {
        // A source role of the same name would hide the view's from delegates.
        for (auto it = names.begin(); it != names.end();) {
            if (it.value() == role.second)
                it = names.erase(it);
            else
                ++it;
        }
        names.insert(role.first, role.second);
    }
    return names;
}

void TreeListModel::setSelectionModel(QItemSelectionModel *selectionModel)
{
    if (m_selectionModel == selectionModel)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_selectionConnections))
        disconnect(connection);
    m_selectionConnections.clear();
    m_selectionModel = selectionModel;
    if (selectionModel) {
        m_selectionConnections = {
            connect(selectionModel, &QItemSelectionModel::currentChanged, this,
                    [this] {
                        updateCurrentRow();
                        Q_EMIT currentIndexChanged();
                    }),
            connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                    &TreeListModel::scheduleRoleRefresh),
            // The selection model empties itself when its model resets or is replaced.
            connect(selectionModel, &QItemSelectionModel::modelChanged, this,
                    [this] {
                        updateCurrentRow();
                        scheduleRoleRefresh();
                        applyPendingCurrent();
                    }),
            // Told from the event loop: the selection model often goes with the scene that
            // holds this model, whose bindings must not run while it is torn down.
            connect(selectionModel, &QObject::destroyed, this,
                    [this] {
                        m_selectionConnections.clear();
                        QTimer::singleShot(0, this, [this] {
                            updateCurrentRow();
                            scheduleRoleRefresh();
                            Q_EMIT currentIndexChanged();
                            Q_EMIT selectionModelChanged();
                        });
                    }),
        };
    }
    updateCurrentRow();
    Q_EMIT currentIndexChanged();
    scheduleRoleRefresh();
    Q_EMIT selectionModelChanged();
    applyPendingCurrent();
}

void TreeListModel::setSourceModel(QAbstractItemModel *sourceModel)
{
    // FlatProxyModel lets go of a root of another model than the one bound; set again, it waits
    // (watched) until its model is bound, and binding that model shows it.
    const QPersistentModelIndex root = rootIndex();
    m_rebinding = true;
    FlatProxyModel::setSourceModel(sourceModel);
    if (root.isValid() && rootIndex() != root)
        setRootIndex(root);
    m_rebinding = false;
    announceRoot();
}

void TreeListModel::setRootIndexValue(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QModelIndex>())
        setRootIndex(value.value<QModelIndex>());
    else if (value.userType() == qMetaTypeId<QPersistentModelIndex>())
        setRootIndex(value.value<QPersistentModelIndex>());
    else
        resetRootIndex();
}

void TreeListModel::announceRoot()
{
    if (m_rebinding || rootIndex() == m_announcedRoot)
        return;
    m_announcedRoot = rootIndex();
    Q_EMIT rootIndexValueChanged();
}

void TreeListModel::setView(QObject *view)
{
    if (m_view == view)
        return;
    m_view = view;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {TreeViewRole});
    Q_EMIT viewChanged();
}

QModelIndex TreeListModel::currentIndex() const
{
    return m_selectionModel ? m_selectionModel->currentIndex() : QModelIndex();
}

void TreeListModel::setCurrentIndex(const QModelIndex &sourceIndex)
{
    // The selection model would take an index of another model as it is.
    if (sourceIndex.isValid()
        && (!m_selectionModel || sourceIndex.model() != m_selectionModel->model())) {
        m_pendingCurrent = sourceIndex.siblingAtColumn(0);
        return;
    }
    m_pendingCurrent = QPersistentModelIndex();
    if (!m_selectionModel)
        return;
    if (!sourceIndex.isValid()) {
        m_selectionModel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    m_anchor = sourceIndex.siblingAtColumn(0);
    m_selectionModel->setCurrentIndex(m_anchor, QItemSelectionModel::ClearAndSelect
                                                    | QItemSelectionModel::Rows);
}

void TreeListModel::applyPendingCurrent()
{
    if (m_pendingCurrent.isValid() && m_selectionModel
        && m_selectionModel->model() == m_pendingCurrent.model()) {
        const QModelIndex current = m_pendingCurrent; // a copy: setCurrentIndex() clears it
        setCurrentIndex(current);
    }
}

QModelIndex TreeListModel::sourceIndex(int row, int column) const
{
    return mapToSource(index(row, column));
}

int TreeListModel::rowOf(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return -1;
    const QModelIndex row = mapFromSource(sourceIndex.siblingAtColumn(0));
    return row.isValid() ? row.row() : -1;
}

bool TreeListModel::rowHasChildren(int row) const
{
    return data(index(row, 0), HasChildrenRole).toBool();
}

int TreeListModel::parentRow(int row) const
{
    const QModelIndex item = sourceIndex(row);
    return item.isValid() ? rowOf(item.parent()) : -1;
}

bool TreeListModel::expandRecursively(int row, int depth)
{
    if (depth == 0 || depth < -1 || row < -1 || row >= rowCount())
        return false;
    if (row >= 0) {
        expandRecursively(sourceIndex(row), depth < 0 ? -1 : depth - 1);
        return true;
    }
    if (depth < 0) {
        expandAll();
        return true;
    }
    // Every top-level item (below the root), from the last, so that the rows of the first
    // stay put while those after it open.
    const QModelIndex root = rootIndex().model() == sourceModel() ? rootIndex() : QModelIndex();
    if (!sourceModel())
        return true;
    for (int r = sourceModel()->rowCount(root) - 1; r >= 0; --r)
        expandRecursively(sourceModel()->index(r, 0, root), depth - 1);
    return true;
}

bool TreeListModel::collapseRecursively(int row)
{
    if (row < -1 || row >= rowCount())
        return false;
    if (row < 0) {
        collapseAll();
        return true;
    }
    // Persistent: a handler of the removal (of the current item passing to this one) may
    // change the source.
    const QPersistentModelIndex top = sourceIndex(row);
    collapse(top); // one removal; the descendants below are hidden by then
    QAbstractItemModel *source = sourceModel();
    if (!top.isValid() || top.model() != source)
        return true;
    // Only expanded items lead further, so this visits what was open, not the whole subtree.
    // The descendants are hidden: collapsing them announces nothing.
    std::vector<QModelIndex> open{top};
    while (!open.empty()) {
        const QModelIndex item = open.back();
        open.pop_back();
        for (int r = 0, n = source->rowCount(item); r < n; ++r) {
            const QModelIndex child = source->index(r, 0, item);
            if (isExpanded(child)) {
                collapse(child);
                open.push_back(child);
            }
        }
    }
    return true;
}

void TreeListModel::expandToIndex(const QModelIndex &sourceIndex)
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return;
    const QModelIndex root = rootIndex().model() == sourceModel() ? rootIndex() : QModelIndex();
    // Persistent: a handler of the rows inserted (the current row moving) may change the source.
    std::vector<QPersistentModelIndex> ancestors;
    for (QModelIndex p = sourceIndex.siblingAtColumn(0).parent(); p.isValid() && p != root;
         p = p.parent())
        ancestors.emplace_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        if (!it->isValid() || it->model() != sourceModel())
            return;
        expand(*it);
    }
}

void TreeListModel::select(int row, int modifiers)
{
    changeCurrent(row, modifiers, true);
}

void TreeListModel::moveCurrent(int row, int modifiers)
{
    changeCurrent(row, modifiers, false);
}

void TreeListModel::changeCurrent(int row, int modifiers, bool controlToggles)
{
    const QModelIndex item = sourceIndex(row);
    if (!m_selectionModel || !item.isValid())
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    using Flags = QItemSelectionModel;
    if (shift) {
        const int anchor = rowOf(m_anchor);
        const int from = anchor >= 0 ? anchor : row;
        const QItemSelection range = rowRange(qMin(from, row), qMax(from, row));
        m_selectionModel->select(range,
                                 (control ? Flags::Select : Flags::ClearAndSelect) | Flags::Rows);
        m_selectionModel->setCurrentIndex(item, Flags::NoUpdate);
        if (anchor < 0)
            m_anchor = item;
        return;
    }
    m_anchor = item;
    if (control) {
        m_selectionModel->setCurrentIndex(item, controlToggles ? Flags::Toggle | Flags::Rows
                                                               : Flags::NoUpdate);
        return;
    }
    m_selectionModel->setCurrentIndex(item, Flags::ClearAndSelect | Flags::Rows);
}

QItemSelection TreeListModel::rowRange(int first, int last) const
{
    // Consecutive siblings in flat order make one range; the others start a new one.
    QItemSelection selection;
    QModelIndex start;
    QModelIndex end;
    for (int row = first; row <= last; ++row) {
        const QModelIndex item = sourceIndex(row);
        if (end.isValid() && item.parent() == end.parent() && item.row() == end.row() + 1) {
            end = item;
            continue;
        }
        if (start.isValid())
            selection.select(start, end);
        start = end = item;
    }
    if (start.isValid())
        selection.select(start, end);
    return selection;
}

void TreeListModel::updateCurrentRow()
{
    const int row = rowOf(currentIndex());
    if (row == m_currentRow)
        return;
    m_currentRow = row;
    scheduleRoleRefresh();
    Q_EMIT currentRowChanged();
}

void TreeListModel::keepCurrentShown()
{
    // An item hidden by a collapse above it passes the current to the nearest ancestor shown;
    // one that was not shown (made current so) stays.
    const QModelIndex current = currentIndex();
    if (m_currentRow >= 0 && current.isValid() && current.model() == sourceModel()
        && rowOf(current) < 0) {
        const QModelIndex root = rootIndex().model() == sourceModel() ? rootIndex() : QModelIndex();
        QModelIndex p = current.parent();
        for (; p.isValid() && p != root && rowOf(p) < 0; p = p.parent()) { }
        if (p.isValid() && p != root) {
            m_selectionModel->setCurrentIndex(p, QItemSelectionModel::NoUpdate);
            return; // currentChanged updated the row
        }
    }
    updateCurrentRow();
    // The source index may have moved with its item; otherwise nothing is told, as a handler
    // that changed the model here would do so in the middle of this model's announcement.
    if (currentIndex() != m_announcedCurrent)
        Q_EMIT currentIndexChanged();
}

void TreeListModel::scheduleRoleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                               {CurrentRole, SelectedRole});
    });
}
