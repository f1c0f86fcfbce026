#ifndef ORNCOMMON_BENCH_MINIMALFLATPROXY_H
#define ORNCOMMON_BENCH_MINIMALFLATPROXY_H

#include <QtCore/QAbstractProxyModel>

#include <vector>

/*
 * The floor of reading a tree as a flat list through Qt's model API: a proxy that does only what
 * any such proxy must do per row when the rows are read in order. Binding counts each item's
 * children into an array in flat order; index() makes an index of the row; data() steps a cursor
 * to the row with one source index() and answers with one source data(). A row read out of order
 * is found again from the first row.
 *
 * It follows no change of the source and maps nothing back from it: for benchmarks only.
 */
class MinimalFlatProxy : public QAbstractProxyModel
{
public:
    void setSourceModel(QAbstractItemModel *source) override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    // Not supported: always the invalid index.
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    // The source item at a flat row, in column 0.
    const QModelIndex &seek(int row) const;

    QAbstractItemModel *m_source = nullptr; // sourceModel() is an out-of-line call
    std::vector<int> m_childCounts; // per flat row
    int m_columns = 0;
    // The cursor: the open levels down to the item at m_row.
    struct Level
    {
        QModelIndex parent;
        int next;
        int count;
    };
    mutable std::vector<Level> m_levels;
    mutable int m_row = -1;
    mutable QModelIndex m_current;
};

#endif // ORNCOMMON_BENCH_MINIMALFLATPROXY_H
