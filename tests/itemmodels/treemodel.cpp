/*
 * Builds test trees from a token string, either as items of a QStandardItemModel or as the nodes
 * of TreeModel. Both routes go through parseTree() and cellText(), so one text and column count
 * give the same cells in either. In TreeModel, nodeOf() turns an index into its node, rowOf()
 * turns a node back into its row, and the other methods rest on these two. The row and column
 * edits check their arguments first and then change the nodes between a begin and an end call, so
 * a refused edit emits no signal and leaves the tree as it was.
 */
#include "treemodel.h"

#include <QtGui/QStandardItemModel>

#include <algorithm>
#include <utility>

QVector<ParsedItem> parseTree(const QString &text)
{
    // The stack holds the list being filled at each open parenthesis.
    QVector<ParsedItem> top;
    std::vector<QVector<ParsedItem> *> open{&top};
    QString name;
    const auto flush = [&]() {
        // Without this test, repeated spaces or a space after a parenthesis would add nameless
        // items.
        if (!name.isEmpty()) {
            open.back()->append(ParsedItem{name, {}});
            name.clear();
        }
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('(')) {
            flush();
            Q_ASSERT(!open.back()->isEmpty());
            // The pointer into the enclosing list stays good because nothing is appended to that
            // list until the matching parenthesis pops this one. For "A(A1) B", A1 goes into A's
            // children, and B into the top list after the pop.
            open.push_back(&open.back()->last().children);
        } else if (c == QLatin1Char(')')) {
            flush();
            Q_ASSERT(open.size() > 1);
            open.pop_back();
        } else if (c.isSpace()) {
            flush();
        } else {
            name.append(c);
        }
    }
    flush();
    Q_ASSERT(open.size() == 1);
    return top;
}

QString cellText(const QString &name, int column)
{
    // Column 0 of A reads "A" and column 2 reads "A.2".
    return column == 0 ? name : name + QLatin1Char('.') + QString::number(column);
}

QList<QStandardItem *> standardRow(const ParsedItem &item, int columns)
{
    QList<QStandardItem *> row;
    for (int c = 0; c < columns; ++c)
        row.append(new QStandardItem(cellText(item.name, c)));
    // Children hang below the column-0 item, so an item with children needs at least one column.
    // Appending a row hands its items to the parent; the row returned here belongs to the caller
    // until it is appended.
    for (const ParsedItem &child : item.children)
        row.first()->appendRow(standardRow(child, columns));
    return row;
}

void buildStandardModel(QStandardItemModel *model, const QString &text, int columns)
{
    model->clear();
    // Set after clear(), which drops the columns too, so that even an empty tree has the requested
    // count.
    model->setColumnCount(columns);
    for (const ParsedItem &item : parseTree(text))
        model->appendRow(standardRow(item, columns));
}

TreeModel::TreeModel(int columns, QObject *parent)
    : QAbstractItemModel(parent), m_root(new Node), m_columns(columns)
{ }

TreeModel::~TreeModel()
{
    deleteSubtree(m_root);
}

// Frees `node` and everything below it, but does not unlink it from its parent's list; the caller
// has to drop or replace that pointer.
void TreeModel::deleteSubtree(Node *node)
{
    // Iterative: chains of 100,000 nested nodes must not exhaust the stack.
    std::vector<Node *> pending{node};
    while (!pending.empty()) {
        Node *n = pending.back();
        pending.pop_back();
        // The children are queued before their parent is deleted, as its list goes with it.
        pending.insert(pending.end(), n->children.begin(), n->children.end());
        delete n;
    }
}

// Sets the parent pointer but leaves adding the node to the parent's list to the caller, so
// insertTree() can build whole subtrees before it touches the visible list. It recurses once per
// level of the text.
TreeModel::Node *TreeModel::makeNode(const ParsedItem &item, Node *parent) const
{
    auto *node = new Node;
    node->parent = parent;
    for (int c = 0; c < m_columns; ++c)
        node->values.append(cellText(item.name, c));
    for (const ParsedItem &child : item.children)
        node->children.push_back(makeNode(child, node));
    return node;
}

void TreeModel::setTree(const QString &text)
{
    beginResetModel();
    deleteSubtree(m_root);
    // The fresh root also forgets a top-level column count set by insertColumns() or
    // removeColumns(), so the count is `m_columns` again.
    m_root = new Node;
    for (const ParsedItem &item : parseTree(text))
        m_root->children.push_back(makeNode(item, m_root));
    endResetModel();
}

void TreeModel::setChain(int depth)
{
    beginResetModel();
    deleteSubtree(m_root);
    m_root = new Node;
    Node *last = m_root;
    // A depth of 3 gives L0 with the child L1, which has the child L2; 0 leaves the tree empty.
    // The loop avoids recursion, so depth does not use up the stack.
    for (int i = 0; i < depth; ++i) {
        auto *node = new Node;
        node->parent = last;
        for (int c = 0; c < m_columns; ++c)
            node->values.append(cellText(QLatin1String("L") + QString::number(i), c));
        last->children.push_back(node);
        last = node;
    }
    endResetModel();
}

bool TreeModel::insertTree(int row, const QString &text, const QModelIndex &parent)
{
    Node *p = nodeOf(parent);
    const QVector<ParsedItem> parsed = parseTree(text);
    if (parsed.isEmpty() || row < 0 || row > int(p->children.size()))
        return false;
    // Only the top-level items count: "X(X1) Y" at row 1 announces rows 1 to 2, and X1 arrives as
    // part of X.
    beginInsertRows(parent, row, row + int(parsed.size()) - 1);
    std::vector<Node *> nodes;
    for (const ParsedItem &item : parsed)
        nodes.push_back(makeNode(item, p));
    p->children.insert(p->children.begin() + row, nodes.begin(), nodes.end());
    endInsertRows();
    return true;
}

void TreeModel::announceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Emits the signal without touching a value, and names the display role alone, unlike
    // setData().
    Q_EMIT dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
}

TreeModel::Node *TreeModel::nodeOf(const QModelIndex &index) const
{
    // The invalid index stands for the root node. Every other index must come from this model, as
    // its pointer is used unchecked.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root;
}

int TreeModel::rowOf(const Node *node) const
{
    // A linear search, so its cost grows with the number of siblings. The root has no parent and
    // must not be passed in.
    const auto &siblings = node->parent->children;
    return int(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() tests the ranges through rowCount() and columnCount(), which also rejects
    // children below a parent in column 1 or higher.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, nodeOf(parent)->children[size_t(row)]);
}

QModelIndex TreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    Node *p = nodeOf(child)->parent;
    if (p == m_root)
        return QModelIndex();
    // The parent is given in column 0 whatever the child's column, matching rowCount(), which
    // reports children there alone.
    return createIndex(rowOf(p), 0, p);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int TreeModel::columnCount(const QModelIndex &parent) const
{
    const int columns = nodeOf(parent)->columns;
    // Zero is a real count, left when every column was removed, so only a negative value falls
    // back to the model's.
    return columns >= 0 ? columns : m_columns;
}

bool TreeModel::insertColumns(int column, int count, const QModelIndex &parent)
{
    const int columns = columnCount(parent);
    if (column < 0 || column > columns || count <= 0 || parent.column() > 0)
        return false;
    beginInsertColumns(parent, column, column + count - 1);
    Node *p = nodeOf(parent);
    for (Node *node : p->children) {
        // A row can hold fewer values than the column count, as insertRows() creates nodes with
        // none. Padding first keeps the insertion in range: inserting one column at 1 turns A, A.1
        // into A, empty, A.1.
        node->values.resize(columns);
        node->values.insert(column, count, QVariant());
    }
    p->columns = columns + count;
    endInsertColumns();
    return true;
}

bool TreeModel::removeColumns(int column, int count, const QModelIndex &parent)
{
    const int columns = columnCount(parent);
    if (column < 0 || count <= 0 || column + count > columns || parent.column() > 0)
        return false;
    beginRemoveColumns(parent, column, column + count - 1);
    Node *p = nodeOf(parent);
    for (Node *node : p->children) {
        // Brings each row to the full count first, so the removed range exists even in a row with
        // missing values.
        node->values.resize(columns);
        node->values.remove(column, count);
    }
    p->columns = columns - count;
    endRemoveColumns();
    return true;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    // value() answers an invalid QVariant for a cell the node has no value for, so short rows need
    // no special case.
    return nodeOf(index)->values.value(index.column());
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    Node *node = nodeOf(index);
    // A cell can be within the column count and still have no value yet, for example after
    // insertRows().
    if (node->values.size() <= index.column())
        node->values.resize(index.column() + 1);
    node->values[index.column()] = value;
    // One value answers both roles, so both changed (QSortFilterProxyModel filters on the
    // display role and keeps stale parents when told only of the edit role).
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

bool TreeModel::insertRows(int row, int count, const QModelIndex &parent)
{
    Node *p = nodeOf(parent);
    if (count <= 0 || row < 0 || row > int(p->children.size()))
        return false;
    beginInsertRows(parent, row, row + count - 1);
    std::vector<Node *> nodes;
    for (int i = 0; i < count; ++i) {
        // The new rows start without values, and their cells read as empty until setData() fills
        // them.
        auto *node = new Node;
        node->parent = p;
        nodes.push_back(node);
    }
    p->children.insert(p->children.begin() + row, nodes.begin(), nodes.end());
    endInsertRows();
    return true;
}

bool TreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Node *p = nodeOf(parent);
    if (count <= 0 || row < 0 || row + count > int(p->children.size()))
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    const auto first = p->children.begin() + row;
    // Copied before the erase, which would otherwise lose the only pointers to the nodes still to
    // be deleted.
    const std::vector<Node *> gone(first, first + count);
    p->children.erase(first, first + count);
    for (Node *node : gone)
        deleteSubtree(node);
    endRemoveRows();
    return true;
}

bool TreeModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                         const QModelIndex &destinationParent, int destinationChild)
{
    Node *from = nodeOf(sourceParent);
    Node *to = nodeOf(destinationParent);
    if (count <= 0 || sourceRow < 0 || sourceRow + count > int(from->children.size())
        || destinationChild < 0 || destinationChild > int(to->children.size()))
        return false;
    // Qt refuses moves onto themselves and into their own subtree.
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent,
                       destinationChild))
        return false;
    const auto first = from->children.begin() + sourceRow;
    const std::vector<Node *> moved(first, first + count);
    from->children.erase(first, first + count);
    int at = destinationChild;
    // The destination counts rows as they were before the move, so a move down within one parent
    // shifts by the rows just taken out. Moving row 0 of A B C to 3 leaves B C, inserts at 2 and
    // gives B C A.
    if (from == to && destinationChild > sourceRow)
        at -= count;
    // parent() and rowOf() go through this pointer, so it must name the new parent by the time
    // endMoveRows() notifies listeners.
    for (Node *node : moved)
        node->parent = to;
    to->children.insert(to->children.begin() + at, moved.begin(), moved.end());
    endMoveRows();
    return true;
}

bool TreeModel::moveColumns(const QModelIndex &sourceParent, int sourceColumn, int count,
                            const QModelIndex &destinationParent, int destinationChild)
{
    const int columns = columnCount(sourceParent);
    if (sourceParent != destinationParent || count <= 0 || sourceColumn < 0
        || sourceColumn + count > columns || destinationChild < 0 || destinationChild > columns)
        return false;
    if (!beginMoveColumns(sourceParent, sourceColumn, sourceColumn + count - 1, destinationParent,
                          destinationChild))
        return false;
    // Rotating the span between source and destination moves the block and keeps the order of the
    // other cells. With a b c d, moving column 2 to 0 gives c a b d, and moving column 0 to 3
    // gives b c a d.
    for (Node *node : nodeOf(sourceParent)->children) {
        QVector<QVariant> &v = node->values;
        v.resize(columns);
        if (destinationChild < sourceColumn)
            std::rotate(v.begin() + destinationChild, v.begin() + sourceColumn,
                        v.begin() + sourceColumn + count);
        else
            std::rotate(v.begin() + sourceColumn, v.begin() + sourceColumn + count,
                        v.begin() + destinationChild);
    }
    endMoveColumns();
    return true;
}

void TreeModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, since listeners may create persistent indexes in response to it and
    // those must be updated too.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<Node *, int>> items;
    // Nodes keep their address while their rows change, so node and column are enough to rebuild
    // each index afterwards.
    for (const QModelIndex &index : before)
        items.emplace_back(nodeOf(index), index.column());

    // Values compare as strings, so "10" sorts before "2", and a missing value counts as an empty
    // string. Equal texts keep their order in both directions because the sort is stable.
    const auto less = [column, order](const Node *a, const Node *b) {
        const int c
            = a->values.value(column).toString().compare(b->values.value(column).toString());
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    std::vector<Node *> pending{m_root};
    while (!pending.empty()) {
        Node *node = pending.back();
        pending.pop_back();
        std::stable_sort(node->children.begin(), node->children.end(), less);
        pending.insert(pending.end(), node->children.begin(), node->children.end());
    }

    // Rows are looked up once all lists are sorted, in the order of `before`, because the two
    // lists are matched by position. The swap comes before layoutChanged so that listeners find
    // their persistent indexes already on the right rows.
    QModelIndexList after;
    for (const auto &item : items)
        after.append(createIndex(rowOf(item.first), item.second, item.first));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
