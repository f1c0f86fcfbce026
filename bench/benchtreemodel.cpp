/*
 * Serves a tree of heap-allocated nodes through Qt's item model interface. Each valid index
 * carries a pointer to its node, and the invalid index stands for the root, which is a member and
 * never shown. Calls that go down read a node's child vector; calls that go up follow the parent
 * pointer and then search the siblings for the row. The editing methods check their ranges first
 * and change the vectors only between the matching begin and end calls, so a refused call leaves
 * the tree as it was.
 */
#include "benchtreemodel.h"

#include <algorithm>

BenchTreeModel::BenchTreeModel(QObject *parent) : QAbstractItemModel(parent) { }

BenchTreeModel::~BenchTreeModel()
{
    clear();
}

void BenchTreeModel::beginBuild()
{
    beginResetModel();
}

void BenchTreeModel::endBuild()
{
    endResetModel();
}

void BenchTreeModel::clear()
{
    for (Node *child : m_root.children)
        deleteSubtree(child);
    m_root.children.clear();
}

// The size before the push is the new node's row, so its hint starts out exact. The new node
// belongs to the tree and is freed with its parent's subtree.
BenchTreeModel::Node *BenchTreeModel::appendChild(Node *parent, int value)
{
    auto *node = new Node;
    node->parent = parent;
    node->value = value;
    node->rowHint = int(parent->children.size());
    parent->children.push_back(node);
    return node;
}

// Iterative, so that chains of any depth are freed without deep recursion.
void BenchTreeModel::deleteSubtree(Node *node)
{
    std::vector<Node *> pending{node};
    while (!pending.empty()) {
        Node *current = pending.back();
        pending.pop_back();
        // The children must be queued before the delete, which destroys the vector that lists
        // them. The parent's vector is not touched, so callers drop the freed pointer from it
        // themselves.
        pending.insert(pending.end(), current->children.begin(), current->children.end());
        delete current;
    }
}

// Writes only when the hint was stale, so reading the model leaves its memory untouched.
int BenchTreeModel::updateHint(const Node *node, int row)
{
    if (node->rowHint != row)
        node->rowHint = row;
    return row;
}

// Looks at the hint first, then alternately after and before it: with hint 5 and the node now at
// row 7, it tries 5, 6, 4 and 7. The root has no parent and must not be passed in.
int BenchTreeModel::rowOf(const Node *node) const
{
    const std::vector<Node *> &siblings = node->parent->children;
    const int size = int(siblings.size());
    // Removals can leave a hint past the end; hint 9 among 4 siblings starts the search at row 3.
    const int hint = std::min(std::max(node->rowHint, 0), size - 1);
    for (int distance = 0; distance < size; ++distance) {
        const int after = hint + distance;
        if (after < size && siblings[size_t(after)] == node)
            return updateHint(node, after);
        const int before = hint - distance;
        if (before >= 0 && siblings[size_t(before)] == node)
            return updateHint(node, before);
        if (after >= size && before < 0)
            break;
    }
    return -1;
}

BenchTreeModel::Node *BenchTreeModel::nodeOf(const QModelIndex &index)
{
    return static_cast<Node *>(index.internalPointer());
}

// Null and the root both give the invalid index, which is how parent() reports that an item is at
// the top level.
QModelIndex BenchTreeModel::indexOf(const Node *node) const
{
    if (!node || node == &m_root)
        return {};
    return createIndex(rowOf(node), 0, const_cast<Node *>(node));
}

const BenchTreeModel::Node *BenchTreeModel::nodeFor(const QModelIndex &parent) const
{
    return parent.isValid() ? nodeOf(parent) : &m_root;
}

BenchTreeModel::Node *BenchTreeModel::nodeFor(const QModelIndex &parent)
{
    return parent.isValid() ? nodeOf(parent) : &m_root;
}

QModelIndex BenchTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node *node = nodeFor(parent);
    // The row is known not to be negative here, so the cast cannot turn it into a huge number.
    if (size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[size_t(row)]);
}

QModelIndex BenchTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int BenchTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeFor(parent)->children.size());
}

int BenchTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool BenchTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant BenchTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return nodeOf(index)->value;
}

// A row equal to the child count appends. Siblings behind the new rows keep their old hints, which
// rowOf() repairs when they are next asked for.
bool BenchTreeModel::insertRows(int row, int count, const QModelIndex &parent)
{
    Node *node = nodeFor(parent);
    if (count < 1 || row < 0 || size_t(row) > node->children.size())
        return false;
    // Qt expects the last row inclusively: 3 rows at row 2 are announced as 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    std::vector<Node *> added;
    added.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto *child = new Node;
        child->parent = node;
        child->value = m_insertValue;
        child->rowHint = row + i;
        added.push_back(child);
    }
    // Inserting the whole batch at once shifts the later siblings once instead of once per row.
    node->children.insert(node->children.begin() + row, added.begin(), added.end());
    endInsertRows();
    return true;
}

bool BenchTreeModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Node *node = nodeFor(parent);
    // Adding as size_t keeps a large row and count from overflowing int.
    if (count < 1 || row < 0 || size_t(row) + size_t(count) > node->children.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    const auto first = node->children.begin() + row;
    // Deleting waits until beginRemoveRows() has announced the rows, because receivers of that
    // signal may still read them.
    for (auto it = first; it != first + count; ++it)
        deleteSubtree(*it);
    node->children.erase(first, first + count);
    endRemoveRows();
    return true;
}

bool BenchTreeModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                              const QModelIndex &destinationParent, int destinationChild)
{
    Node *from = nodeFor(sourceParent);
    Node *to = nodeFor(destinationParent);
    if (count < 1 || sourceRow < 0 || size_t(sourceRow) + size_t(count) > from->children.size()
        || destinationChild < 0 || size_t(destinationChild) > to->children.size())
        return false;
    // beginMoveRows refuses moves into the moved rows themselves and no-op moves.
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow + count - 1, destinationParent,
                       destinationChild))
        return false;
    const auto first = from->children.begin() + sourceRow;
    std::vector<Node *> moved(first, first + count);
    from->children.erase(first, first + count);
    // destinationChild counts rows as they were before the move. Moving rows 1 and 2 of a b c d e
    // f to 5 first leaves a d e f, so the target becomes 3 and the result is a d e b c f.
    if (from == to && destinationChild > sourceRow)
        destinationChild -= count;
    for (int i = 0; i < count; ++i) {
        // Only the moved nodes get a new parent; their descendants still hang below them and need
        // no change.
        moved[size_t(i)]->parent = to;
        moved[size_t(i)]->rowHint = destinationChild + i;
    }
    to->children.insert(to->children.begin() + destinationChild, moved.begin(), moved.end());
    endMoveRows();
    return true;
}
