/*
 * Presents the items of a source tree as top-level rows of a flat list. Most of the work lies in
 * the private object m_d, which holds the mirror of the tree (m_tree), the expansion state and the
 * column count. Reading goes from a flat row to a source index through m_d->mapToSource(); the way
 * back goes through locate(), which gives an item's mirror node and flat row. rowCount() builds
 * the mirror on demand, and index() has a short path once rows and columns are known. The slots
 * pass the source's signals on to m_d, the about-to slots before their counterparts.
 */
#include "flatproxymodel_p.h"

namespace ORN {
namespace Common {
namespace ItemModels {

// --- Construction --------------------------------------------------------------------------------

FlatProxyModel::FlatProxyModel(QObject *parent)
    : QAbstractProxyModel(parent), m_d(new FlatProxyModelPrivate(this))
{ }

FlatProxyModel::~FlatProxyModel()
{
    // Before the private data goes: the base classes' destructors and QObject::destroyed must
    // reach none of its handlers.
    m_d->disconnectAll();
}

// --- The model: rows, cells, roles and headers ---------------------------------------------------

QModelIndex FlatProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    // Views ask for every cell: one test against the mirror's rows and the columns as known
    // answers. The mirror has no rows while no source is bound (but for the rows of a toggle
    // whose source went meanwhile) or nothing is built, and the count of columns is -1 until
    // asked, so those cases take the checks below.
    const FlatProxyModelPrivate *d = m_d.get();
    const int columns = d->m_columns;
    // The unsigned comparison rejects negative rows as well: row -1 becomes 4294967295, which is
    // above any row count. The columns must stay a signed comparison, because a count of -1
    // converted to unsigned would let every column through.
    if (Q_LIKELY(!parent.model() && unsigned(row) < unsigned(d->m_tree.rowCount()) && column >= 0
                 && column < columns)) {
        Q_ASSERT((d->m_source || d->m_orphaned) && d->m_built);
        // The index carries no internal pointer, only the row and column, so its meaning is
        // whatever the mirror holds at that row when it is mapped.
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
    // Orphaned rows still count although the source is gone, so that the count agrees with the
    // removal or insert being announced at that moment.
    if (parent.isValid() || (!m_d->source() && !m_d->m_orphaned))
        return 0;
    // This const query may build the whole mirror, so it can call into the source.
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
    // Orphaned rows reach this too: they have valid indexes but no source left to ask.
    if (!model)
        return QVariant();
    // The range test relies on the Roles values being consecutive, with DepthRole first and
    // SourceIndexRole last. A role added outside these two would go to the source instead.
    if (Q_UNLIKELY(role >= DepthRole && role <= SourceIndexRole))
        return m_d->treeRole(index, role);
    // Only the display text of column 0 becomes a path; Qt::EditRole, for one, still gives the
    // item's own value.
    if (Q_UNLIKELY(m_d->m_displayAncestorData) && role == Qt::DisplayRole && index.column() == 0)
        return m_d->ancestorText(index);
    // This calls the private mapping, not the virtual mapToSource(), so a subclass that overrides
    // the latter does not change what data() returns.
    return model->data(m_d->mapToSource(index), role);
}

QHash<int, QByteArray> FlatProxyModel::roleNames() const
{
    // The source's names come first, so the proxy's own replace them wherever a source uses the
    // same role number.
    QHash<int, QByteArray> names = QAbstractProxyModel::roleNames();
    names.insert(DepthRole, QByteArrayLiteral("depth"));
    names.insert(HasChildrenRole, QByteArrayLiteral("hasChildren"));
    names.insert(ExpandedRole, QByteArrayLiteral("expanded"));
    names.insert(AncestorHasNextSiblingRole, QByteArrayLiteral("ancestorHasNextSibling"));
    names.insert(SourceIndexRole, QByteArrayLiteral("sourceIndex"));
    return names;
}

QVariant FlatProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        // Proxy and source share column numbers, so the section needs no mapping through a row,
        // and an empty list keeps its headers.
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
    // A horizontal header without a source ends here as well, and the base class refuses it by
    // returning false.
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

bool FlatProxyModel::canFetchMore(const QModelIndex &parent) const
{
    QAbstractItemModel *model = m_d->source();
    // Valid parents get false because flat rows have no children here; items below the root load
    // theirs when they are expanded.
    return model && !parent.isValid() && model->canFetchMore(m_d->rootIndex());
}

void FlatProxyModel::fetchMore(const QModelIndex &parent)
{
    QAbstractItemModel *model = m_d->source();
    if (model && !parent.isValid())
        model->fetchMore(m_d->rootIndex());
}

// --- Mapping -------------------------------------------------------------------------------------

QModelIndex FlatProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    return m_d->mapToSource(proxyIndex);
}

QModelIndex FlatProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    // The invalid index has to be refused before locate(), which takes it for the root. Nested
    // items may have more columns than the top level, hence the column test.
    if (!m_d->source() || !sourceIndex.isValid() || sourceIndex.column() >= columnCount())
        return QModelIndex();
    const FlatProxyModelPrivate::Location at = m_d->locate(sourceIndex);
    // The root counts as Shown too, but with row -1 since it has no row of its own; the second
    // test keeps it out.
    if (at.kind != FlatProxyModelPrivate::Location::Shown || at.row < 0)
        return QModelIndex();
    return createIndex(at.row, sourceIndex.column());
}

// --- Expansion -----------------------------------------------------------------------------------

bool FlatProxyModel::expandsByDefault() const
{
    return m_d->m_expansion.expandsByDefault();
}

void FlatProxyModel::setExpandsByDefault(bool expands)
{
    m_d->setExpandsByDefault(expands);
}

void FlatProxyModel::expand(const QModelIndex &index)
{
    m_d->expand(index);
}

void FlatProxyModel::collapse(const QModelIndex &index)
{
    m_d->collapse(index);
}

bool FlatProxyModel::isExpanded(const QModelIndex &index) const
{
    return m_d->isExpanded(m_d->itemOf(index, "isExpanded"));
}

void FlatProxyModel::expandRecursively(const QModelIndex &index, int depth)
{
    m_d->expandRecursively(index, depth);
}

void FlatProxyModel::expandAll()
{
    m_d->expandAll();
}

void FlatProxyModel::collapseAll()
{
    m_d->collapseAll();
}

void FlatProxyModel::expandToDepth(int depth)
{
    m_d->expandToDepth(depth);
}

void FlatProxyModel::expand(int row)
{
    // A row out of range gives an invalid index, which maps to an invalid source index and so
    // names no item.
    m_d->expand(mapToSource(index(row, 0)));
}

void FlatProxyModel::collapse(int row)
{
    m_d->collapse(mapToSource(index(row, 0)));
}

void FlatProxyModel::toggleExpanded(int row)
{
    m_d->toggleExpanded(mapToSource(index(row, 0)));
}

bool FlatProxyModel::isExpanded(int row) const
{
    // The mapped QModelIndex selects the other overload, so this does not call itself.
    return isExpanded(mapToSource(index(row, 0)));
}

// --- The root and the key role -------------------------------------------------------------------

QModelIndex FlatProxyModel::rootIndex() const
{
    // While a root waits for its model to be bound, this index belongs to a model other than
    // sourceModel().
    return m_d->m_expansion.rootIndex();
}

void FlatProxyModel::setRootIndex(const QModelIndex &index)
{
    m_d->setRootIndex(index);
}

void FlatProxyModel::resetRootIndex()
{
    m_d->setRootIndex(QModelIndex());
}

int FlatProxyModel::expansionKeyRole() const
{
    return m_d->m_expansion.keyRole();
}

void FlatProxyModel::setExpansionKeyRole(int role)
{
    m_d->setExpansionKeyRole(role);
}

// --- Ancestor paths ------------------------------------------------------------------------------

bool FlatProxyModel::displayAncestorData() const
{
    return m_d->m_displayAncestorData;
}

void FlatProxyModel::setDisplayAncestorData(bool display)
{
    m_d->setDisplayAncestorData(display);
}

QString FlatProxyModel::ancestorSeparator() const
{
    return m_d->m_ancestorSeparator;
}

void FlatProxyModel::setAncestorSeparator(const QString &separator)
{
    m_d->setAncestorSeparator(separator);
}

// --- Binding, and the slots that follow the source's signals -------------------------------------

void FlatProxyModel::setSourceModel(QAbstractItemModel *model)
{
    // When called inside a change of the source, the binding takes effect only after that change
    // has ended.
    m_d->setSourceModel(model);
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
    // Nothing can be announced yet: how many flat rows appear depends on the descendants of the
    // new rows, known only after the insert.
    m_d->sourceRowsAboutToBeInserted(sourceParent, start, end);
}

void FlatProxyModel::rowsInsertedSlot(const QModelIndex &sourceParent, int start, int end)
{
    m_d->sourceRowsInserted(sourceParent, start, end);
}

void FlatProxyModel::rowsAboutToBeRemovedSlot(const QModelIndex &sourceParent, int start, int end)
{
    // Removal is announced here, while the mirror still holds the rows and can tell how many
    // descendants go with them.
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
    // destinationRow follows Qt's convention, counted before the move: taking row 0 to just after
    // row 2 under the same parent gives 3.
    m_d->sourceRowsAboutToBeMoved(sourceParent, sourceStart, sourceEnd, destinationParent,
                                  destinationRow);
}

void FlatProxyModel::rowsMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                                   const QModelIndex &destinationParent, int destinationRow)
{
    m_d->sourceRowsMoved(sourceParent, sourceStart, sourceEnd, destinationParent, destinationRow);
}

// --- For subclasses ------------------------------------------------------------------------------

void FlatProxyModel::clearMappings()
{
    m_d->clearMappings();
}

int FlatProxyModel::calculateAbsoluteRow(const QModelIndex &node, const QModelIndex &target,
                                         bool &found) const
{
    // The early returns leave found untouched, so the caller must set it to false beforehand.
    if (!m_d->source())
        return 0;
    using Location = FlatProxyModelPrivate::Location;
    const Location from = m_d->locate(node);
    if (from.kind != Location::Shown)
        return 0;
    // An invalid target is found only from the invalid node, at -1. Passing a valid rootIndex() as
    // node gives the row count instead.
    if (!target.isValid()) {
        if (node.isValid())
            return FlatTree::itemRows(from.node);
        found = true;
        return -1;
    }
    const Location item = m_d->locate(target);
    if (item.kind == Location::Shown) {
        // The walk starts at the parent, so a target equal to node is not found.
        for (const FlatNode *ancestor = item.node->parent; ancestor; ancestor = ancestor->parent) {
            if (ancestor == from.node) {
                found = true;
                // With rows A, A1, A2, B at 0 to 3 and A1, A2 below A, going from A to A2 gives 2
                // - 0 - 1 = 1. From the root, at row -1, B gives 3 + 1 - 1 = 3.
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
    // itemRows() counts the item itself, so a leaf has 0 descendants and no offset can match.
    const int descendants = FlatTree::itemRows(from.node) - 1;
    // count is the number the caller gives to the first descendant, which need not be its flat
    // row.
    const int offset = proxyIndex.row() - count;
    if (proxyIndex.isValid() && offset >= 0 && offset < descendants) {
        count = proxyIndex.row() + 1;
        // For A at row 0 with two descendants, count 1 and proxy row 2 give offset 1, so flat row
        // 2 is read and count ends at 3.
        return m_d->sourceIndex(from.row + 1 + offset, proxyIndex.column());
    }
    // Proxy row 3 would give offset 2, past the last descendant; count still becomes 3, so a
    // search can carry on from there. An invalid proxyIndex ends here too.
    count += descendants;
    return QModelIndex();
}

int FlatProxyModel::totalRowCount(const QModelIndex &index) const
{
    if (!m_d->source())
        return 0;
    const FlatProxyModelPrivate::Location at = m_d->locate(index);
    // The item itself is taken off: a root over four shown rows has itemRows() 5 and gives 4.
    return at.kind == FlatProxyModelPrivate::Location::Shown ? FlatTree::itemRows(at.node) - 1 : 0;
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
