#ifndef ORNCOMMON_BENCH_BENCHTREEMODEL_H
#define ORNCOMMON_BENCH_BENCHTREEMODEL_H

#include <QtCore/QAbstractItemModel>

#include <vector>

/*
 * A small, fast tree model for benchmarks: one node per item, one column, children kept in a
 * vector per node. data() returns the node's int value for Qt::DisplayRole, so reading a row
 * costs next to nothing and the figures show the proxy, not the source.
 *
 * Each node remembers its row as a hint; a stale hint (after an insert, removal or move among
 * its siblings) is repaired by searching outwards from it, so a change costs O(1) besides the
 * vector shift, even among a million siblings.
 */
class BenchTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    struct Node
    {
        Node *parent = nullptr;
        int value = 0;
        mutable int rowHint = 0;
        std::vector<Node *> children;
    };

    explicit BenchTreeModel(QObject *parent = nullptr);
    ~BenchTreeModel() override;

    // Building a tree, without signals: clear() and appendChild() only between beginBuild()
    // and endBuild(), which views see as one reset.
    void beginBuild();
    void endBuild();
    void clear();
    Node *appendChild(Node *parent, int value);

    Node *root() { return &m_root; }
    QModelIndex indexOf(const Node *node) const;
    static Node *nodeOf(const QModelIndex &index);
    int rowOf(const Node *node) const;
    // The value given to rows made by insertRows().
    void setInsertValue(int value) { m_insertValue = value; }

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

private:
    const Node *nodeFor(const QModelIndex &parent) const;
    Node *nodeFor(const QModelIndex &parent);
    static void deleteSubtree(Node *node);
    static int updateHint(const Node *node, int row);

    Node m_root;
    int m_insertValue = -1;
};

#endif // ORNCOMMON_BENCH_BENCHTREEMODEL_H
