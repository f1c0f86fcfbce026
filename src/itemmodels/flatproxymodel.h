#ifndef ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H
#define ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H

#include <ornCommon/orncommon_export.h>

#include <QtCore/QAbstractProxyModel>

#include <memory>

namespace ORN {
namespace Common {
namespace ItemModels {

class FlatProxyModelPrivate;

/*
 * Shows every item of a tree model as one row of a flat list.
 *
 * Rows follow the source tree in depth-first pre-order through column 0: a parent comes before
 * its children, and all of an item's descendants come before its next sibling. All proxy
 * indexes are top level; the proxy has the columns of the source's top level.
 *
 * The proxy keeps a mirror of the source's shape and updates it in step with the source's
 * signals, so it never walks the whole tree for a query or a change:
 *  - rowCount() is a field read; mapFromSource() and mapToSource() cost O(depth * log(siblings)),
 *    and reading rows in order (as views do) is amortised O(log(siblings)) per row;
 *  - rows inserted or removed in the source are announced as one range that covers them and
 *    all their descendants; a source move is one move of the whole subtree;
 *  - a source layout change (sorting) is a layout change of the proxy, with persistent indexes
 *    following their items; a source reset is a reset of the proxy;
 *  - column inserts, removals and moves of the source's top level are the proxy's own.
 * Items are told apart by their position in the source, so models whose indexes share internal
 * pointers (QStandardItemModel) work as well as any other.
 *
 * The proxy does not own its source. If the source is destroyed while bound, the proxy resets
 * to an empty, unbound state.
 *
 * Note for QCompleter on Qt 5.15: it keeps stale matches after rowsMoved. Set the completer's
 * model again after a move, or put a QSortFilterProxyModel between them.
 */
class ORNCOMMON_EXPORT FlatProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit FlatProxyModel(QObject *parent = nullptr);
    ~FlatProxyModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // Searches the proxy's own flat rows, so nested items are found from any start row.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags
                          = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    // Binds the proxy to sourceModel (or to none), as one reset of the proxy.
    void setSourceModel(QAbstractItemModel *sourceModel) override;

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

public Q_SLOTS:
    // Driven by the source's signals; each does nothing while no source is bound.
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void modelAboutToBeResetSlot();
    void modelResetSlot();
    void rowsAboutToBeInsertedSlot(const QModelIndex &sourceParent, int start, int end);
    void rowsInsertedSlot(const QModelIndex &sourceParent, int start, int end);
    void rowsAboutToBeRemovedSlot(const QModelIndex &sourceParent, int start, int end);
    void rowsRemovedSlot(const QModelIndex &sourceParent, int start, int end);
    void rowsAboutToBeMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                                const QModelIndex &destinationParent, int destinationRow);
    void rowsMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                       const QModelIndex &destinationParent, int destinationRow);

protected:
    // Drops the proxy's whole structure; the next query builds it afresh from the source.
    void clearMappings();

    // Counts from the source item `node` in flat order towards `target`. When `node` is the
    // invisible root or an ancestor of `target`, sets `found` and returns the number of rows
    // between them (the target's flat row, for the root); otherwise returns the number of rows
    // of node's subtree, node included, and leaves `found` alone.
    int calculateAbsoluteRow(const QModelIndex &node, const QModelIndex &target, bool &found) const;

    // The source item at proxyIndex's row, in its column, searched among the descendants of
    // `node` numbered from count + 1 on; count ends at row + 1 when found, and is increased by
    // the number of descendants of `node` otherwise.
    QModelIndex findFromAbsoluteRow(const QModelIndex &proxyIndex, const QModelIndex &node,
                                    int &count) const;

    // The number of source items below `index`, at all depths.
    int totalRowCount(const QModelIndex &index) const;

private:
    friend class FlatProxyModelPrivate;
    const std::unique_ptr<FlatProxyModelPrivate> m_d;
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H
