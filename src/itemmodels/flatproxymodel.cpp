#include "flatproxymodel_p.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <limits>
#include <utility>

namespace ORN {
namespace Common {
namespace ItemModels {

// --- FlatProxyModel ------------------------------------------------------------------------------

FlatProxyModel::FlatProxyModel(QObject *parent)
    : QAbstractProxyModel(parent), m_d(new FlatProxyModelPrivate(this))
{ }

FlatProxyModel::~FlatProxyModel()
{
    // Before the private data goes: the base classes' destructors and QObject::destroyed must
    // reach none of its handlers.
    m_d->disconnectAll();
}

QModelIndex FlatProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    // Views ask for every cell: one test against the mirror's rows and the columns as known
    // answers. The mirror has no rows while no source is bound (but for the rows of a toggle
    // whose source went meanwhile) or nothing is built, and the count of columns is -1 until
    // asked, so those cases take the checks below.
    const FlatProxyModelPrivate *d = m_d.get();
    const int columns = d->m_columns;
    if (Q_LIKELY(!parent.model() && unsigned(row) < unsigned(d->m_tree.rowCount()) && column >= 0
                 && column < columns)) {
        Q_ASSERT((d->m_source || d->m_orphaned) && d->m_built);
        return createIndex(row, column);
    }
    return m_d->checkedIndex(row, column, parent);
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
    if (parent.isValid() || (!m_d->source() && !m_d->m_orphaned))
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
    if (!model)
        return QVariant();
    if (Q_UNLIKELY(role >= DepthRole && role <= SourceIndexRole))
        return m_d->treeRole(index, role);
    if (Q_UNLIKELY(m_d->m_displayAncestorData) && role == Qt::DisplayRole && index.column() == 0)
        return m_d->ancestorText(index);
    return model->data(m_d->mapToSource(index), role);
}

QHash<int, QByteArray> FlatProxyModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractProxyModel::roleNames();
    names.insert(DepthRole, QByteArrayLiteral("depth"));
    names.insert(HasChildrenRole, QByteArrayLiteral("hasChildren"));
    names.insert(ExpandedRole, QByteArrayLiteral("expanded"));
    names.insert(AncestorHasNextSiblingRole, QByteArrayLiteral("ancestorHasNextSibling"));
    names.insert(SourceIndexRole, QByteArrayLiteral("sourceIndex"));
    return names;
}

bool FlatProxyModel::canFetchMore(const QModelIndex &parent) const
{
    QAbstractItemModel *model = m_d->source();
    return model && !parent.isValid() && model->canFetchMore(m_d->rootIndex());
}

void FlatProxyModel::fetchMore(const QModelIndex &parent)
{
    QAbstractItemModel *model = m_d->source();
    if (model && !parent.isValid())
        model->fetchMore(m_d->rootIndex());
}

bool FlatProxyModel::expandsByDefault() const
{
    return m_d->m_expansion.expandsByDefault();
}

void FlatProxyModel::setExpandsByDefault(bool expands)
{
    if (m_d->deferWhileToggling([this, expands] { setExpandsByDefault(expands); }))
        return;
    if (m_d->m_expansion.expandsByDefault() == expands)
        return;
    m_d->announce([this] {
        beginResetModel();
        ++m_d->m_resets;
    });
    m_d->m_expansion.setExpandsByDefault(expands);
    m_d->invalidate(FlatProxyModelPrivate::Invalidation::Shape);
    m_d->m_stale = false;
    endResetModel();
    Q_EMIT expandsByDefaultChanged();
}

void FlatProxyModel::expand(const QModelIndex &index)
{
    const QPersistentModelIndex item = m_d->itemOf(index, "expand");
    if (!item.isValid())
        return;
    if (m_d->setExpanded(item, true) && item.isValid())
        Q_EMIT expanded(item);
    // A lazy source lists the item's children now; they arrive as inserts.
    if (item.isValid() && m_d->isExpanded(item))
        m_d->fetchChildren(item);
}

void FlatProxyModel::collapse(const QModelIndex &index)
{
    const QPersistentModelIndex item = m_d->itemOf(index, "collapse");
    if (item.isValid() && m_d->setExpanded(item, false) && item.isValid())
        Q_EMIT collapsed(item);
}

bool FlatProxyModel::isExpanded(const QModelIndex &index) const
{
    return m_d->isExpanded(m_d->itemOf(index, "isExpanded"));
}

namespace {
// The expanded() and collapsed() signals for the items whose expansion a call changed.
void emitToggles(FlatProxyModel *proxy,
                 const std::vector<std::pair<QPersistentModelIndex, bool>> &changed)
{
    for (const auto &[item, expanded] : changed) {
        if (!item.isValid())
            continue;
        if (expanded)
            Q_EMIT proxy->expanded(item);
        else
            Q_EMIT proxy->collapsed(item);
    }
}
} // namespace

void FlatProxyModel::expandRecursively(const QModelIndex &index, int depth)
{
    const QPersistentModelIndex item = m_d->itemOf(index, "expandRecursively");
    if (!item.isValid())
        return;
    QAbstractItemModel *source = m_d->source();
    if (source && source->rowCount(item) == 0 && source->canFetchMore(item)) {
        // A lazy item that has not listed its children yet is no leaf: it opens as with
        // expand(), and what it lists is expanded below.
        expand(item);
        if (!item.isValid() || depth == 0)
            return;
    }
    std::vector<std::pair<QPersistentModelIndex, bool>> changed;
    m_d->setExpansionByLevel(item, depth < 0 ? -1 : depth, false, &changed);
    emitToggles(this, changed);
    if (item.isValid() && m_d->isExpanded(item))
        m_d->fetchChildren(item);
}

void FlatProxyModel::expandAll()
{
    std::vector<std::pair<QPersistentModelIndex, bool>> changed;
    m_d->setExpansionByLevel(QModelIndex(), -1, false, &changed);
    emitToggles(this, changed);
}

void FlatProxyModel::collapseAll()
{
    std::vector<std::pair<QPersistentModelIndex, bool>> changed;
    m_d->setExpansionByLevel(QModelIndex(), 0, true, &changed);
    emitToggles(this, changed);
}

void FlatProxyModel::expandToDepth(int depth)
{
    // Levels count from the root: its children, at depth 0, are level 1.
    std::vector<std::pair<QPersistentModelIndex, bool>> changed;
    const int levels = depth < 0 ? 0 : depth == std::numeric_limits<int>::max() ? -1 : depth + 1;
    m_d->setExpansionByLevel(QModelIndex(), levels, true, &changed);
    emitToggles(this, changed);
}

void FlatProxyModel::expand(int row)
{
    expand(mapToSource(index(row, 0)));
}

void FlatProxyModel::collapse(int row)
{
    collapse(mapToSource(index(row, 0)));
}

void FlatProxyModel::toggleExpanded(int row)
{
    const QModelIndex item = mapToSource(index(row, 0));
    if (isExpanded(item))
        collapse(item);
    else
        expand(item);
}

bool FlatProxyModel::isExpanded(int row) const
{
    return isExpanded(mapToSource(index(row, 0)));
}

QModelIndex FlatProxyModel::rootIndex() const
{
    return m_d->m_expansion.rootIndex();
}

void FlatProxyModel::setRootIndex(const QModelIndex &index)
{
    QModelIndex root;
    if (index.model() == this) {
        // A row of the list names the item it shows; one out of the list names nothing.
        root = m_d->itemOf(index, "setRootIndex");
        if (!root.isValid())
            return;
    } else if (index.isValid()) {
        root = index.sibling(index.row(), 0);
    }
    if (m_d->deferWhileToggling([this, item = QPersistentModelIndex(root)] { setRootIndex(item); }))
        return;
    const bool pending = root.isValid() && root.model() != m_d->source();
    if (rootIndex() == root && (pending || m_d->m_expansion.hasRoot() == root.isValid()))
        return;
    m_d->m_expansion.setPendingRoot(pending ? root : QModelIndex());
    m_d->watchPendingRoot();
    if (!m_d->m_expansion.hasRoot() && (pending || !root.isValid())) {
        // Nothing shown changes.
        Q_EMIT rootIndexChanged();
        return;
    }
    m_d->announce([this] {
        beginResetModel();
        ++m_d->m_resets;
    });
    m_d->changeRoot(pending ? QModelIndex() : root);
    m_d->m_stale = false;
    endResetModel();
    Q_EMIT rootIndexChanged();
}

void FlatProxyModel::resetRootIndex()
{
    setRootIndex(QModelIndex());
}

int FlatProxyModel::expansionKeyRole() const
{
    return m_d->m_expansion.keyRole();
}

void FlatProxyModel::setExpansionKeyRole(int role)
{
    if (m_d->m_expansion.keyRole() == role)
        return;
    m_d->m_expansion.setKeyRole(m_d->source(), role);
    Q_EMIT expansionKeyRoleChanged();
}

bool FlatProxyModel::displayAncestorData() const
{
    return m_d->m_displayAncestorData;
}

void FlatProxyModel::setDisplayAncestorData(bool display)
{
    if (m_d->m_displayAncestorData == display)
        return;
    m_d->m_displayAncestorData = display;
    m_d->notifyAllRows({Qt::DisplayRole});
    Q_EMIT displayAncestorDataChanged();
}

QString FlatProxyModel::ancestorSeparator() const
{
    return m_d->m_ancestorSeparator;
}

void FlatProxyModel::setAncestorSeparator(const QString &separator)
{
    if (m_d->m_ancestorSeparator == separator)
        return;
    m_d->m_ancestorSeparator = separator;
    if (m_d->m_displayAncestorData)
        m_d->notifyAllRows({Qt::DisplayRole});
    Q_EMIT ancestorSeparatorChanged();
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
    // A source that reads this proxy, itself or through other proxies, would ask it for its
    // rows while it answers them, without end.
    QSet<const QAbstractItemModel *> chain;
    for (const QAbstractItemModel *link = model; link && !chain.contains(link);) {
        if (link == this) {
            qWarning("FlatProxyModel::setSourceModel: the model is this proxy or reads it "
                     "through its sources; the source stays as it was");
            return;
        }
        chain.insert(link);
        const auto *proxy = qobject_cast<const QAbstractProxyModel *>(link);
        link = proxy ? proxy->sourceModel() : nullptr;
    }
    if (m_d->deferWhileToggling([this, bound = QPointer<QAbstractItemModel>(model), model] {
            if (bound == model)
                setSourceModel(model); // unless the model went meanwhile
        }))
        return;
    m_d->bind(model);
}

QModelIndex FlatProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    return m_d->mapToSource(proxyIndex);
}

QModelIndex FlatProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!m_d->source() || !sourceIndex.isValid() || sourceIndex.column() >= columnCount())
        return QModelIndex();
    const FlatProxyModelPrivate::Location at = m_d->locate(sourceIndex);
    if (at.kind != FlatProxyModelPrivate::Location::Shown || at.row < 0)
        return QModelIndex();
    return createIndex(at.row, sourceIndex.column());
}

void FlatProxyModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    m_d->sourceDataChanged(topLeft, bottomRight);
}

void FlatProxyModel::modelAboutToBeResetSlot()
{
    m_d->sourceAboutToBeReset();
}

void FlatProxyModel::modelResetSlot()
{
    m_d->sourceReset();
}

void FlatProxyModel::rowsAboutToBeInsertedSlot(const QModelIndex &sourceParent, int start, int end)
{
    m_d->sourceRowsAboutToBeInserted(sourceParent, start, end);
}

void FlatProxyModel::rowsInsertedSlot(const QModelIndex &sourceParent, int start, int end)
{
    m_d->sourceRowsInserted(sourceParent, start, end);
}

void FlatProxyModel::rowsAboutToBeRemovedSlot(const QModelIndex &sourceParent, int start, int end)
{
    m_d->sourceRowsAboutToBeRemoved(sourceParent, start, end);
}

void FlatProxyModel::rowsRemovedSlot(const QModelIndex &sourceParent, int start, int end)
{
    m_d->sourceRowsRemoved(sourceParent, start, end);
}

void FlatProxyModel::rowsAboutToBeMovedSlot(const QModelIndex &sourceParent, int sourceStart,
                                            int sourceEnd, const QModelIndex &destinationParent,
                                            int destinationRow)
{
    m_d->sourceRowsAboutToBeMoved(sourceParent, sourceStart, sourceEnd, destinationParent,
                                  destinationRow);
}

void FlatProxyModel::rowsMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                                   const QModelIndex &destinationParent, int destinationRow)
{
    m_d->sourceRowsMoved(sourceParent, sourceStart, sourceEnd, destinationParent, destinationRow);
}

void FlatProxyModel::clearMappings()
{
    if (m_d->deferWhileToggling([this] { clearMappings(); }))
        return;
    m_d->invalidate(FlatProxyModelPrivate::Invalidation::Shape);
}

int FlatProxyModel::calculateAbsoluteRow(const QModelIndex &node, const QModelIndex &target,
                                         bool &found) const
{
    if (!m_d->source())
        return 0;
    using Location = FlatProxyModelPrivate::Location;
    const Location from = m_d->locate(node);
    if (from.kind != Location::Shown)
        return 0;
    if (!target.isValid()) {
        if (node.isValid())
            return FlatTree::itemRows(from.node);
        found = true;
        return -1;
    }
    const Location item = m_d->locate(target);
    if (item.kind == Location::Shown) {
        for (const FlatNode *ancestor = item.node->parent; ancestor; ancestor = ancestor->parent) {
            if (ancestor == from.node) {
                found = true;
                return item.row - from.row - 1;
            }
        }
    }
    return FlatTree::itemRows(from.node);
}

QModelIndex FlatProxyModel::findFromAbsoluteRow(const QModelIndex &proxyIndex,
                                                const QModelIndex &node, int &count) const
{
    if (!m_d->source())
        return QModelIndex();
    const FlatProxyModelPrivate::Location from = m_d->locate(node);
    if (from.kind != FlatProxyModelPrivate::Location::Shown)
        return QModelIndex();
    const int descendants = FlatTree::itemRows(from.node) - 1;
    const int offset = proxyIndex.row() - count;
    if (proxyIndex.isValid() && offset >= 0 && offset < descendants) {
        count = proxyIndex.row() + 1;
        return m_d->sourceIndex(from.row + 1 + offset, proxyIndex.column());
    }
    count += descendants;
    return QModelIndex();
}

int FlatProxyModel::totalRowCount(const QModelIndex &index) const
{
    if (!m_d->source())
        return 0;
    const FlatProxyModelPrivate::Location at = m_d->locate(index);
    return at.kind == FlatProxyModelPrivate::Location::Shown ? FlatTree::itemRows(at.node) - 1 : 0;
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
