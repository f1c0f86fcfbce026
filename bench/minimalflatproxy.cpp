/*
 * Presents the column 0 tree of a source model as flat rows in depth-first order. Binding counts
 * the children of each item once, and later reads walk the tree with a stack of open levels.
 * index() only packs row and column, so data() and mapToSource() both go through seek() and share
 * its one mutable cursor. The source must keep its shape until it is bound again, because the
 * counts are not refreshed.
 */
#include "minimalflatproxy.h"

#include <new>

void MinimalFlatProxy::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    QAbstractProxyModel::setSourceModel(source);
    m_source = source;
    m_childCounts.clear();
    m_levels.clear();
    m_row = -1;
    m_current = QModelIndex();
    m_columns = source ? source->columnCount() : 0;
    if (source) {
        // One depth-first sweep, counting each item's children in flat order.
        std::vector<Level> stack{{QModelIndex(), 0, source->rowCount()}};
        while (!stack.empty()) {
            Level &level = stack.back();
            if (level.next == level.count) {
                stack.pop_back();
                continue;
            }
            // next advances before the push below, which may reallocate the stack and leave level
            // dangling. For A with children a1 and a2, followed by B, the counts become 2, 0, 0,
            // 0.
            const QModelIndex child = source->index(level.next++, 0, level.parent);
            const int rows = source->rowCount(child);
            m_childCounts.push_back(rows);
            if (rows > 0)
                stack.push_back({child, 0, rows});
        }
    }
    endResetModel();
}

QModelIndex MinimalFlatProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= int(m_childCounts.size())
        || column >= m_columns)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex MinimalFlatProxy::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int MinimalFlatProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_childCounts.size());
}

int MinimalFlatProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

// The returned reference is to the cursor itself, so the next call overwrites it. The row must be
// below rowCount().
const QModelIndex &MinimalFlatProxy::seek(int row) const
{
    if (row < m_row || m_levels.empty()) {
        m_levels.assign(1, Level{QModelIndex(), 0, m_source->rowCount()});
        m_row = -1;
    }
    // An item's children come before its next sibling: after A with two children its level is
    // opened, and once a2 is passed that level is dropped and the root level yields B.
    while (m_row < row) {
        if (m_row >= 0 && m_childCounts[size_t(m_row)] > 0)
            m_levels.push_back({m_current, 0, m_childCounts[size_t(m_row)]});
        while (m_levels.back().next == m_levels.back().count)
            m_levels.pop_back();
        Level &level = m_levels.back();
        // Made in place: copying an index the source has just written stalls on every row.
        new (&m_current) QModelIndex(m_source->index(level.next++, 0, level.parent));
        ++m_row;
    }
    return m_current;
}

QVariant MinimalFlatProxy::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QModelIndex &item = seek(index.row());
    if (index.column() == 0)
        return m_source->data(item, role);
    return m_source->data(item.siblingAtColumn(index.column()), role);
}

QModelIndex MinimalFlatProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid())
        return QModelIndex();
    return seek(proxyIndex.row()).siblingAtColumn(proxyIndex.column());
}

QModelIndex MinimalFlatProxy::mapFromSource(const QModelIndex &) const
{
    return QModelIndex();
}
