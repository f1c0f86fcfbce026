#ifndef ORNCOMMON_TESTS_TREEMODEL_H
#define ORNCOMMON_TESTS_TREEMODEL_H

#include <QtCore/QAbstractItemModel>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <vector>

class QStandardItem;
class QStandardItemModel;

// One node of a tree written as a token string: "A(A1(A1a) A2) B" is A with the children A1
// (itself with A1a) and A2, followed by B.
struct ParsedItem
{
    QString name;
    QVector<ParsedItem> children;
};

QVector<ParsedItem> parseTree(const QString &text);

// The text of an item's cell: the name in column 0, "name.c" in column c.
QString cellText(const QString &name, int column);

// Fills a QStandardItemModel with the tree of `text`, every row with `columns` cells.
void buildStandardModel(QStandardItemModel *model, const QString &text, int columns);

// The cells of one row of a QStandardItemModel built from `item`, children included.
QList<QStandardItem *> standardRow(const ParsedItem &item, int columns);

// A small tree model with one node per item: each item's internal pointer is its own node.
// Its changes run through the real begin/end notifications of QAbstractItemModel, moves
// included, so it stands for the custom tree models applications write.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TreeModel(int columns = 2, QObject *parent = nullptr);
    ~TreeModel() override;

    // Replaces the whole tree, as one reset.
    void setTree(const QString &text);
    // Replaces the whole tree by a chain of `depth` items, each the only child of the one
    // before, as one reset.
    void setChain(int depth);
    // Inserts the top-level nodes of `text`, with their children, at `row` under `parent`, as
    // one insertion.
    bool insertTree(int row, const QString &text, const QModelIndex &parent = QModelIndex());
    // Announces a data change over the given corners (for changes of several rows at once).
    void announceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    // The persistent indexes held on the model, which it updates on every change.
    int persistentIndexCount() const { return persistentIndexList().size(); }

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;
    // Moves the cells of the children of `sourceParent` (only within one parent).
    bool moveColumns(const QModelIndex &sourceParent, int sourceColumn, int count,
                     const QModelIndex &destinationParent, int destinationChild) override;
    // Insert or remove the cells of the children of `parent` only; their children stay where
    // they are, as every cell of a row shares its node.
    bool insertColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    // Sorts the children of every node, at all depths, as one layout change.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Node
    {
        Node *parent = nullptr;
        std::vector<Node *> children;
        QVector<QVariant> values;
        int columns = -1; // of the children, -1: the model's
    };

    Node *nodeOf(const QModelIndex &index) const;
    int rowOf(const Node *node) const;
    Node *makeNode(const ParsedItem &item, Node *parent) const;
    static void deleteSubtree(Node *node);

    Node *m_root;
    int m_columns;
};

#endif // ORNCOMMON_TESTS_TREEMODEL_H
