#ifndef ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H
#define ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H

//
// Internal to ornCommon; not part of the public interface.
//

#include "flattree_p.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QPersistentModelIndex>
#include <QtCore/QVarLengthArray>

#include <vector>

namespace ORN {
namespace Common {
namespace ItemModels {

class FlatProxyModelPrivate
{
public:
    explicit FlatProxyModelPrivate(FlatProxyModel *q);

    // The bound source; kept here because the proxy's hot paths ask for it on every call.
    QAbstractItemModel *source() const { return m_model; }
    int columnCount() { return m_columns >= 0 ? m_columns : fetchColumnCount(); }
    int fetchColumnCount();

    // The mirror of the source's shape, built on first use after each drop.
    void ensureBuilt()
    {
        if (!m_built)
            buildMirror();
    }
    void buildMirror();
    void drop();

    // Creates the nodes of source rows first..last below sourceParent with their subtrees, as
    // one run of children of owner.
    FlatNode *build(const QModelIndex &sourceParent, int first, int last, FlatNode *owner);

    // The segment of a source index (in any column) and its flat row; null when the index is
    // not an item of the mirror. With `materialize`, the item gets a segment of its own (out of
    // a run of leaves), as it must before it can have children.
    FlatNode *resolve(const QModelIndex &sourceIndex, int *flatRow, bool materialize = false);
    // The source index of a flat row, in `column`.
    QModelIndex sourceIndex(int flatRow, int column);

    void connectSource(QAbstractItemModel *model);
    void disconnectSource();
    void resync();

    // Source signals that have no public slot.
    void sourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex> &parents,
                                      QAbstractItemModel::LayoutChangeHint hint);
    void sourceLayoutChanged(const QList<QPersistentModelIndex> &parents,
                             QAbstractItemModel::LayoutChangeHint hint);
    void sourceColumnsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceColumnsInserted(const QModelIndex &parent, int first);
    void sourceColumnsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceColumnsRemoved(const QModelIndex &parent, int first);
    void sourceColumnsAboutToBeMoved(const QModelIndex &sourceParent, int first, int last,
                                     const QModelIndex &destinationParent, int destination);
    void sourceColumnsMoved(const QModelIndex &sourceParent, int first,
                            const QModelIndex &destinationParent, int destination);
    void sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void sourceDestroyed();

    // Cells below sourceParent that changed without a signal of their own, after its columns
    // changed (or a reset, when column 0 changed under nested rows).
    void announceChildCells(const QModelIndex &sourceParent, int firstColumn);

    FlatProxyModel *const q;
    QAbstractItemModel *m_model = nullptr;
    int m_columns = -1; // the source's top-level column count, -1 until asked
    FlatTree m_tree;
    bool m_built = false;
    bool m_resetting = false;
    bool m_resyncPending = false;

    // Rows the source has inserted and the mirror has not yet: while the proxy announces them,
    // it still answers for the old rows, which stand `count` rows later in the source.
    struct PendingInsert
    {
        FlatNode *parent = nullptr;
        int start = 0;
        int count = 0;
    } m_insert;

    struct PendingRemove
    {
        FlatNode *parent = nullptr;
        int start = 0;
        int count = 0;
    } m_remove;

    struct PendingMove
    {
        FlatNode *sourceParent = nullptr;
        int start = 0;
        int count = 0;
        FlatNode *destinationParent = nullptr;
        int destination = 0;
        bool announced = false;
    } m_move;

    enum class ColumnChange { None, Forwarded, Reset };
    ColumnChange m_columnChange = ColumnChange::None;

    // Persistent proxy indexes across a source layout change, with their items in the source.
    QModelIndexList m_layoutProxyIndexes;
    QList<QPersistentModelIndex> m_layoutSourceItems;

    // The path of the last flat row mapped to the source: sequential reads, as views make them,
    // then cost O(log(siblings)) per row. Valid until the source's next structural change.
    struct CursorLevel
    {
        FlatNode *segment = nullptr;
        int item = 0; // in the segment
        int flatRow = -1;
        QModelIndex sourceIndex; // column 0
    };
    std::vector<CursorLevel> m_cursor;

    QVarLengthArray<int, 64> m_path;
    std::vector<FlatNode *> m_buildSegments;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H
