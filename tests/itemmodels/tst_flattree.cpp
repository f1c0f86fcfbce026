/*
 * Checks FlatTree by making the same random changes to it and to a plain reference of nested
 * vectors, then asking both the same questions after each change. RandomTree::step() makes one
 * change on both sides; compare() then runs the tree's own check() and walks the children of every
 * item that has a node. A second group of tests builds a small sound tree, damages it in one way
 * and expects check() to report that damage. The last test puts tens of thousands of nodes into
 * one tree and has check() account for them through a large removal and a clear().
 */
#include "flattree_p.h"

#include <QtTest/QtTest>

#include <functional>
#include <numeric>
#include <random>

using ORN::Common::ItemModels::FlatNode;
using ORN::Common::ItemModels::FlatTree;

namespace {

// What a FlatTree stands for, item by item: the reference the tree is compared with.
struct RefItem
{
    bool node = false; // has a segment of its own; otherwise one of a run, without children
    bool expanded = true; // nodes only
    std::vector<RefItem> children; // nodes only
};

// Declared ahead because childRows() and shownRows() call each other.
int shownRows(const RefItem &item);

// Rows the children of an item show, whether or not the item itself is expanded.
int childRows(const RefItem &item)
{
    int rows = 0;
    for (const RefItem &child : item.children)
        rows += shownRows(child);
    return rows;
}

// A collapsed item with three leaves shows 1 row, the same item expanded shows 4. The node flag is
// tested first, so the default expanded = true of a leaf in a run has no effect.
int shownRows(const RefItem &item)
{
    return item.node && item.expanded ? 1 + childRows(item) : 1;
}

// Counts the item itself and all its descendants, hidden ones included. A root with 5 items below
// it gives 6, which is why step() subtracts 1.
int itemCount(const RefItem &item)
{
    int n = 1;
    for (const RefItem &child : item.children)
        n += itemCount(child);
    return n;
}

// Compares the children of `parent` in the tree with those of `ref`, through every query
// FlatTree offers, and descends into the items with nodes.
QString compareChildren(const FlatNode *parent, const RefItem &ref, const QString &path)
{
    // Paths here look like /2/0, the child positions from the root down. Both strings go into a
    // single arg() call, so a percent sign in one of them is not taken for a placeholder.
    const auto problem = [&path](const QString &what) {
        return QStringLiteral("below %1: %2")
            .arg(path.isEmpty() ? QStringLiteral("the root") : path, what);
    };
    const int count = int(ref.children.size());
    if (FlatTree::childCount(parent) != count)
        return problem(QStringLiteral("%1 children, expected %2")
                           .arg(FlatTree::childCount(parent))
                           .arg(count));
    // A walk with nextSibling() runs beside the lookups by position, and both must arrive at the
    // same place. Several children can share one segment, so siblingItem tells which leaf of a run
    // is meant. Without children the walk starts at null and the loop does not run.
    FlatNode *sibling = count > 0 ? FlatTree::childAt(parent, 0).segment : nullptr;
    int siblingItem = 0;
    // Rows shown by the children already passed, which is also the offset of the first row of
    // child i below parent.
    int before = 0;
    for (int i = 0; i < count; ++i) {
        const RefItem &child = ref.children[size_t(i)];
        const QString at = QStringLiteral("child %1").arg(i);
        const FlatTree::Child found = FlatTree::childAt(parent, i);
        if (!found.segment)
            return problem(at + QStringLiteral(" not found"));
        if (found.segment != sibling || found.item != siblingItem)
            return problem(at + QStringLiteral(" is not where nextSibling() stepped"));
        if (found.rowsBefore != before || FlatTree::rowsBefore(parent, i) != before)
            return problem(at
                           + QStringLiteral(": %1 rows before it, expected %2")
                                 .arg(found.rowsBefore)
                                 .arg(before));
        // The two values must be opposites, so it is their being equal that means failure.
        if (FlatTree::isRun(found.segment) == child.node)
            return problem(at
                           + (child.node ? QStringLiteral(" has no node of its own")
                                         : QStringLiteral(" has a node of its own")));
        const int rows = shownRows(child);
        // A leaf shares its segment with the rest of its run, so the queries that take a segment
        // are compared only for children with a node of their own.
        if (child.node) {
            if (FlatTree::isExpanded(found.segment) != child.expanded)
                return problem(at + QStringLiteral(" has the wrong expansion"));
            if (FlatTree::positionOf(found.segment) != i
                || FlatTree::rowsBeforeSegment(found.segment) != before)
                return problem(at + QStringLiteral(": positionOf() or rowsBeforeSegment() wrong"));
            // The first depends on the expansion and the second does not: a collapsed item with
            // two leaves must give 1 and 2.
            if (FlatTree::itemRows(found.segment) != rows
                || FlatTree::descendantRows(found.segment) != childRows(child))
                return problem(at + QStringLiteral(": itemRows() or descendantRows() wrong"));
            // Collapsed items are descended into as well, so what the tree keeps for hidden
            // children is compared too. The first problem found ends the whole comparison.
            const QString nested = compareChildren(found.segment, child,
                                                   path + QLatin1Char('/') + QString::number(i));
            if (!nested.isEmpty())
                return nested;
        }
        // Each row the child shows, those of its descendants included, must lead back to this
        // child. With 3 rows before it and 4 of its own, offsets 3 to 6 below parent must give
        // this child with offsets 0 to 3 inside it.
        for (int offset = 0; offset < rows; ++offset) {
            const FlatTree::Row row = FlatTree::childAtOffset(parent, before + offset);
            if (row.segment != found.segment || row.item != found.item || row.position != i
                || row.offset != offset)
                return problem(QStringLiteral("childAtOffset(%1) is not child %2, offset %3")
                                   .arg(before + offset)
                                   .arg(i)
                                   .arg(offset));
        }
        before += rows;
        // The step must succeed after each child but the last. The check of segment and item at
        // the top of the loop then uses what it stored.
        const bool more = FlatTree::nextSibling(&sibling, &siblingItem);
        if (more != (i + 1 < count))
            return problem(at + QStringLiteral(": nextSibling() ends in the wrong place"));
    }
    // One past the end, by position and by row, must find nothing. For an empty parent these are
    // position 0 and offset 0.
    if (FlatTree::childAt(parent, count).segment || FlatTree::childAtOffset(parent, before).segment)
        return problem(QStringLiteral("a child past the last"));
    // The position after the last child is a valid argument here and must give the sum over all
    // children.
    if (FlatTree::rowsBefore(parent, count) != before)
        return problem(QStringLiteral("rowsBefore() of all children is wrong"));
    return QString();
}

// Returns an empty string when tree and reference agree, otherwise a text about the first
// difference. The tree's own check comes first, so that broken links are reported as such before
// the queries walk along them.
QString compare(FlatTree &tree, const RefItem &root)
{
    const std::string broken = tree.check();
    if (!broken.empty())
        return QString::fromStdString(broken);
    // The root shows no row of its own, so childRows() is the right measure for it and not
    // shownRows().
    if (tree.rowCount() != childRows(root))
        return QStringLiteral("%1 rows, expected %2").arg(tree.rowCount()).arg(childRows(root));
    return compareChildren(tree.root(), root, QString());
}

// Random changes to a bare FlatTree, each made to the reference as well.
class RandomTree
{
public:
    // A RefItem is a leaf of a run by default, so the root has to be marked as having a node. The
    // same seed repeats the same changes with the same standard library, which makes a failing
    // step repeatable.
    explicit RandomTree(quint32 seed) : m_random(seed) { m_ref.node = true; }

    FlatTree tree;
    const RefItem &ref() const { return m_ref; }

    // Makes one change to both the tree and the reference and returns a description of it for the
    // failure message.
    QString step()
    {
        const int size = itemCount(m_ref) - 1;
        // The weights keep the size in bounds. Inserts outweigh removals 30 to 3 below 30 items
        // and 30 to 15 below 300; from 300 on removals lead with 15 to 3.
        const int insertWeight = size < 300 ? 30 : 3;
        const int removeWeight = size < 30 ? 3 : 15;
        // Each test below takes its weight off the roll until it turns negative. At 100 items the
        // weights add up to 90: a roll of 50 becomes 20, then 5, then -10, and materialize() runs.
        // Only the highest roll, 89, passes every test and clears the tree.
        int roll = pick(insertWeight + removeWeight + 15 + 15 + 12 + 2 + 1);
        if ((roll -= insertWeight) < 0)
            return insert();
        if ((roll -= removeWeight) < 0)
            return remove();
        if ((roll -= 15) < 0)
            return materialize();
        if ((roll -= 15) < 0)
            return toggle();
        if ((roll -= 12) < 0)
            return move();
        if ((roll -= 2) < 0)
            return replace();
        tree.clear();
        m_ref.children.clear();
        return QStringLiteral("clear");
    }

private:
    using Path = std::vector<int>;

    // A number from 0 to n - 1. The distribution needs its lower bound to be no higher than its
    // upper one, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // The result points into nested vectors: inserting into or erasing from a vector along the
    // path can leave it dangling, so look the item up again after such a change.
    RefItem &refAt(const Path &path)
    {
        RefItem *item = &m_ref;
        for (int i : path)
            item = &item->children[size_t(i)];
        return *item;
    }
    // Every position on the path must belong to an item with a node of its own. For a leaf,
    // childAt() would give the segment of the whole run. Tree and reference must also be in the
    // same state, or the positions mean different items.
    FlatNode *nodeAt(const Path &path)
    {
        FlatNode *node = tree.root();
        for (int i : path)
            node = FlatTree::childAt(node, i).segment;
        return node;
    }
    static QString text(const Path &path)
    {
        QStringList parts;
        for (int i : path)
            parts.append(QString::number(i));
        return parts.isEmpty() ? QStringLiteral("the root") : parts.join(QLatin1Char('/'));
    }

    // Every item with a node of its own, the root (an empty path) first.
    std::vector<Path> nodePaths()
    {
        std::vector<Path> paths{Path()};
        for (size_t k = 0; k < paths.size(); ++k) {
            // The list grows while it is walked, level by level. The path is copied because
            // push_back() below may move the elements, and a reference into the vector would then
            // dangle.
            const Path path = paths[k];
            const RefItem &item = refAt(path);
            for (size_t i = 0; i < item.children.size(); ++i) {
                if (item.children[i].node) {
                    Path child = path;
                    child.push_back(int(i));
                    paths.push_back(child);
                }
            }
        }
        return paths;
    }
    // The root is in the list even when the tree is empty, so there is at least one path to pick.
    Path randomParent()
    {
        const std::vector<Path> paths = nodePaths();
        return paths[size_t(pick(int(paths.size())))];
    }

    // A few random items for owner: runs of leaves and items, some with children of their own,
    // some collapsed. Fills `items` with what they stand for.
    FlatNode *makeChildren(FlatNode *owner, int depth, std::vector<RefItem> *items)
    {
        std::vector<FlatNode *> segments;
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) {
            // About half of the segments are runs of 1 to 5 leaves, each leaf a default RefItem.
            // Two runs may come one after the other.
            if (pick(2) == 0) {
                const int leaves = 1 + pick(5);
                segments.push_back(tree.createRun(leaves));
                items->insert(items->end(), size_t(leaves), RefItem());
                continue;
            }
            RefItem item;
            item.node = true;
            item.expanded = pick(3) != 0;
            FlatNode *node = tree.createItem(item.expanded);
            // Each level passes on a smaller depth, so a call with depth 2 makes at most two
            // further levels below its own items. Assigning the field updates no sums, so it is
            // done before link() takes the node into a treap.
            if (depth > 0 && pick(2) == 0)
                node->children = makeChildren(node, depth - 1, &item.children);
            segments.push_back(node);
            items->push_back(std::move(item));
        }
        return tree.link(segments.data(), segments.size(), owner);
    }

    QString insert()
    {
        const Path path = randomParent();
        FlatNode *parent = nodeAt(path);
        RefItem &ref = refAt(path);
        // The extra 1 lets the position equal the number of children, which appends. For a parent
        // without children the only choice is 0.
        const int position = pick(int(ref.children.size()) + 1);
        std::vector<RefItem> items;
        FlatNode *run;
        if (pick(2) == 0) {
            const int leaves = 1 + pick(4);
            FlatNode *segment = tree.createRun(leaves);
            run = tree.link(&segment, 1, parent);
            items.resize(size_t(leaves));
        } else {
            run = makeChildren(parent, 2, &items);
        }
        // The position may fall between two leaves of one run, so insertion into the middle of a
        // segment is covered too. The run was linked with this same parent as its owner.
        tree.insertChildren(parent, position, run);
        const int count = int(items.size());
        ref.children.insert(ref.children.begin() + position, std::make_move_iterator(items.begin()),
                            std::make_move_iterator(items.end()));
        return QStringLiteral("insert %1 items below %2 at %3")
            .arg(count)
            .arg(text(path))
            .arg(position);
    }

    // A random range of children of a random parent that has some; false when none has.
    bool randomRange(Path *path, int *position, int *n)
    {
        std::vector<Path> paths = nodePaths();
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [this](const Path &p) { return refAt(p).children.empty(); }),
                    paths.end());
        if (paths.empty())
            return false;
        *path = paths[size_t(pick(int(paths.size())))];
        // The range holds 1 to 4 children and stops at the last one: with 10 children and position
        // 8, n is 1 or 2.
        const int count = int(refAt(*path).children.size());
        *position = pick(count);
        *n = 1 + pick(std::min(4, count - *position));
        return true;
    }

    QString remove()
    {
        Path path;
        int position = 0;
        int n = 0;
        if (!randomRange(&path, &position, &n))
            return QStringLiteral("nothing to remove");
        // The range may begin or end inside a run and may take in items with children, whose whole
        // subtrees go with them, as the erase below does in the reference.
        tree.removeChildren(nodeAt(path), position, n);
        RefItem &ref = refAt(path);
        ref.children.erase(ref.children.begin() + position, ref.children.begin() + position + n);
        return QStringLiteral("remove %1 items below %2 at %3")
            .arg(n)
            .arg(text(path))
            .arg(position);
    }

    // Asks for a child to have a node of its own. It may be a leaf in a run or an item that has
    // one already.
    QString materialize()
    {
        Path path;
        int position = 0;
        int n = 0;
        if (!randomRange(&path, &position, &n))
            return QStringLiteral("nothing to materialize");
        FlatNode *node = tree.materialize(nodeAt(path), position);
        RefItem &item = refAt(path).children[size_t(position)];
        // A leaf becomes an expanded item without children. An item that already had a node keeps
        // its state, so a collapsed one must stay collapsed.
        if (!item.node) {
            item.node = true;
            item.expanded = true;
        }
        if (node != FlatTree::childAt(nodeAt(path), position).segment)
            return QStringLiteral("materialize() returned another segment");
        return QStringLiteral("materialize child %1 of %2").arg(position).arg(text(path));
    }

    QString toggle()
    {
        const std::vector<Path> paths = nodePaths();
        if (paths.size() < 2)
            return QStringLiteral("nothing to toggle");
        // The first path is the root, which is not toggled, so the choice starts at 1. With 4
        // paths the index is 1, 2 or 3.
        const Path path = paths[size_t(1 + pick(int(paths.size()) - 1))];
        RefItem &item = refAt(path);
        item.expanded = !item.expanded;
        FlatTree::setExpanded(nodeAt(path), item.expanded);
        return QStringLiteral("%1 %2").arg(
            item.expanded ? QStringLiteral("expand") : QStringLiteral("collapse"), text(path));
    }

    // Moves a range of children below another parent, or to another place below the same one. The
    // destination is chosen before the range is taken out, so its path may have to be corrected
    // afterwards.
    QString move()
    {
        Path from;
        int position = 0;
        int n = 0;
        if (!randomRange(&from, &position, &n))
            return QStringLiteral("nothing to move");
        // A destination outside the moved items.
        std::vector<Path> paths = nodePaths();
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [&](const Path &p) {
                                       // Drops the destinations that lie in a moved item, which
                                       // would otherwise end up below itself. When children 2 and
                                       // 3 of item 1 are moved, the paths 1/2 and 1/3/0 are
                                       // dropped, while 1 and 1/4 stay.
                                       return p.size() > from.size()
                                              && std::equal(from.begin(), from.end(), p.begin())
                                              && p[from.size()] >= position
                                              && p[from.size()] < position + n;
                                   }),
                    paths.end());
        // The parent the items come from is never dropped, so the list is not empty and a move
        // within one parent can happen.
        Path to = paths[size_t(pick(int(paths.size())))];
        FlatNode *run = tree.takeChildren(nodeAt(from), position, n);
        RefItem &source = refAt(from);
        std::vector<RefItem> moved(std::make_move_iterator(source.children.begin() + position),
                                   std::make_move_iterator(source.children.begin() + position + n));
        source.children.erase(source.children.begin() + position,
                              source.children.begin() + position + n);
        // Paths through later siblings of the moved items shifted.
        if (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin())
            && to[from.size()] >= position + n)
            to[from.size()] -= n;
        // From here on the path fits the tree without the moved items: after children 2 and 3 of
        // item 1 were taken, 1/5/0 has become 1/3/0. The destination is picked from the children
        // that are left, so it stays in range when both parents are the same.
        RefItem &target = refAt(to);
        const int destination = pick(int(target.children.size()) + 1);
        FlatNode *parent = nodeAt(to);
        // The segments were taken from another owner, so they are handed to the new one before
        // they are inserted.
        tree.reparent(run, parent);
        tree.insertChildren(parent, destination, run);
        target.children.insert(target.children.begin() + destination,
                               std::make_move_iterator(moved.begin()),
                               std::make_move_iterator(moved.end()));
        return QStringLiteral("move %1 items from %2 at %3 to %4 at %5")
            .arg(n)
            .arg(text(from))
            .arg(position)
            .arg(text(to))
            .arg(destination);
    }

    QString replace()
    {
        const Path path = randomParent();
        FlatNode *parent = nodeAt(path);
        RefItem &ref = refAt(path);
        // Must come before makeChildren(), which adds the new items to this same vector. One time
        // in four the tree gets null instead, and the parent is left without children on both
        // sides.
        ref.children.clear();
        tree.replaceChildren(parent,
                             pick(4) == 0 ? nullptr : makeChildren(parent, 1, &ref.children));
        return QStringLiteral("replace the children of %1").arg(text(path));
    }

    std::mt19937 m_random;
    RefItem m_ref;
};

// A small tree with every kind of segment: runs, expanded and collapsed items with children,
// an item without children, and a treap of several segments at the top. Returns its root.
FlatNode *buildSample(FlatTree &tree)
{
    FlatNode *root = tree.root();
    std::vector<FlatNode *> top;
    // Indexes 0, 3, 6 and 9 become runs of 1, 4, 7 and 10 leaves, and the rest become items, of
    // which 1 and 5 are collapsed. The damage functions rely on this layout: child 0 is a run,
    // child 1 an item.
    for (int i = 0; i < 12; ++i)
        top.push_back(i % 3 == 0 ? tree.createRun(i + 1) : tree.createItem(i % 4 != 1));
    tree.replaceChildren(root, tree.link(top.data(), top.size(), root));
    // Items 1, 5, 7 and 11 get children, so two of the parents are collapsed and two expanded.
    // Items 2, 4, 8 and 10 stay empty.
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0 || i % 2 == 0)
            continue;
        FlatNode *item = top[size_t(i)];
        FlatNode *children[] = {tree.createRun(2), tree.createItem(true), tree.createRun(1)};
        tree.replaceChildren(item, tree.link(children, 3, item));
    }
    return root;
}

// Any treap child of a segment of root's treap.
FlatNode *treapChild(FlatNode *root)
{
    // Null when the top is the only segment, so damageIsReported() makes sure that the top has a
    // child before the damage is done.
    FlatNode *top = root->children;
    return top->left ? top->left : top->right;
}

using Damage = std::function<void(FlatTree &, FlatNode *)>;

} // namespace

// Lets QTest store the functions in a data column and QFETCH read them back.
Q_DECLARE_METATYPE(Damage)

class tst_FlatTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomChanges_data();
    void randomChanges();
    void damageIsReported_data();
    void damageIsReported();
    void checkCountsEveryChunk();
};

void tst_FlatTree::randomChanges_data()
{
    QTest::addColumn<quint32>("seed");
    bool given = false;
    // With the variable set to a number only that seed runs, to repeat a failure. If it is unset
    // or not a number, toUInt() leaves given false and the fixed seeds are used.
    const quint32 one = qEnvironmentVariable("ORNCOMMON_RANDOM_SEED").toUInt(&given);
    const QList<quint32> seeds
        = given ? QList<quint32>{one} : QList<quint32>{1u, 42u, 20270102u, 3141592653u};
    for (quint32 seed : seeds)
        QTest::addRow("seed %u", seed) << seed;
}

// Inserts, removals, materialization, toggles, moves and replacements, after each of which the
// tree holds its invariants and answers every query as the reference does.
void tst_FlatTree::randomChanges()
{
    QFETCH(quint32, seed);
    RandomTree random(seed);
    // Comparing after every change, and not once at the end, makes the report name the change
    // after which the two sides first differ.
    for (int step = 1; step <= 1500; ++step) {
        const QString change = random.step();
        const QString problem = compare(random.tree, random.ref());
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(change, problem)));
    }
}

void tst_FlatTree::damageIsReported_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("expected"); // part of the report
    // The sum at the top of the root's treap is off by one, while the segments it sums up are
    // unchanged.
    QTest::newRow("row sum") << Damage([](FlatTree &, FlatNode *root) {
        root->children->treeRows += 1;
    }) << QStringLiteral("treeRows");
    QTest::newRow("item sum of a nested treap") << Damage([](FlatTree &, FlatNode *root) {
        FlatNode *item = nullptr;
        // The loop has no bound and relies on the sample, where child 1 is the first with
        // children.
        for (int i = 0; !item; ++i) {
            FlatNode *s = FlatTree::childAt(root, i).segment;
            if (s->children)
                item = s;
        }
        item->children->treeItems -= 1;
    }) << QStringLiteral("treeItems");
    QTest::newRow("rows of a collapsed item's children") << Damage([](FlatTree &, FlatNode *root) {
        // Not shown, but counted for the next expand.
        for (int i = 0;; ++i) {
            FlatNode *s = FlatTree::childAt(root, i).segment;
            // A negative value marks a collapsed item. Child 1 of the sample is the one found, so
            // this loop ends as well.
            if (s->leaves < 0 && s->children) {
                s->children->treeRows += 2;
                return;
            }
        }
    }) << QStringLiteral("treeRows");
    // Setting both values breaks the order between the two nodes whatever priorities they had been
    // given.
    QTest::newRow("treap priority") << Damage([](FlatTree &, FlatNode *root) {
        treapChild(root)->priority = 1;
        root->children->priority = 0;
    }) << QStringLiteral("priority");
    // Inside a treap, up leads to the treap parent, and the top has none. This row and the next
    // break one half of that rule each.
    QTest::newRow("treap parent") << Damage([](FlatTree &, FlatNode *root) {
        treapChild(root)->up = nullptr;
    }) << QStringLiteral("treap parent");
    QTest::newRow("top of a treap with a treap parent")
        << Damage([](FlatTree &, FlatNode *root) { root->children->up = treapChild(root); })
        << QStringLiteral("top of a treap");
    // The parent field names the item that owns the treap and is separate from up. Here a segment
    // claims to be its own owner.
    QTest::newRow("owner") << Damage([](FlatTree &, FlatNode *root) {
        treapChild(root)->parent = treapChild(root);
    }) << QStringLiteral("owner");
    // The new child names the run as its owner, so that its place below a run is what is wrong and
    // not its parent field.
    QTest::newRow("run with children") << Damage([](FlatTree &tree, FlatNode *root) {
        FlatNode *run = FlatTree::childAt(root, 0).segment;
        FlatNode *child = tree.createItem();
        child->parent = run;
        run->children = child;
    }) << QStringLiteral("a run has children");
    QTest::newRow("expansion state") << Damage([](FlatTree &, FlatNode *root) {
        FlatTree::childAt(root, 1).segment->leaves = -2;
    }) << QStringLiteral("leaves is -2");
    // No particular wording is expected. What counts is that check() comes back with a report and
    // does not follow the links in circles.
    QTest::newRow("a cycle") << Damage([](FlatTree &, FlatNode *root) {
        FlatNode *top = root->children;
        FlatNode *child = treapChild(root);
        // A leaf of the treap below child points back up at the top.
        while (child->left || child->right)
            child = child->left ? child->left : child->right;
        child->left = top;
    }) << QString();
    QTest::newRow("freed while linked") << Damage([](FlatTree &tree, FlatNode *root) {
        // A leaf of a treap below a top-level item, which has no children of its own.
        FlatNode *leaf = nullptr;
        for (int i = 0; !leaf && i < FlatTree::childCount(root); ++i) {
            const FlatNode *item = FlatTree::childAt(root, i).segment;
            // A nested treap of a single segment is passed over, because the freed node must still
            // have a treap parent that points at it.
            FlatNode *t = FlatTree::isRun(item) ? nullptr : item->children;
            if (!t || (!t->left && !t->right))
                continue;
            while (t->left || t->right)
                t = t->left ? t->left : t->right;
            if (!t->children)
                leaf = t;
        }
        Q_ASSERT(leaf);
        FlatNode *owner = leaf->parent;
        const int leaves = leaf->leaves;
        tree.destroy(leaf); // the node goes to the free list, its treap still points at it
        leaf->leaves = leaves;
        leaf->parent = owner; // as it was, so that only the free list tells
    }) << QStringLiteral("free");
    // Takes children 2 to 4: an item and the first two leaves of the run that starts at 3, which
    // has to be split. The remaining tree is sound, so only the pool's accounting can show the
    // loss.
    QTest::newRow("leaked") << Damage([](FlatTree &tree, FlatNode *root) {
        tree.takeChildren(root, 2, 3); // taken and never put back or freed
    }) << QStringLiteral("neither in the tree nor free");
}

// The check reports each kind of damage it is meant to find, on a tree it found sound before.
void tst_FlatTree::damageIsReported()
{
    QFETCH(Damage, damage);
    QFETCH(QString, expected);

    FlatTree tree;
    FlatNode *root = buildSample(tree);
    QCOMPARE(QString::fromStdString(tree.check()), QString());
    // The sample has 12 segments at the top level, so the top of their treap has a child whatever
    // the priorities are.
    QVERIFY(root->children->left || root->children->right);

    damage(tree, root);
    const QString report = QString::fromStdString(tree.check());
    // Tested on its own because the cycle names no expected text, and the test below would not
    // tell a missing report from a good one there.
    QVERIFY2(!report.isEmpty(), "the damage went unreported");
    QVERIFY2(report.contains(expected), qPrintable(report));
}

// The pool's accounting holds over chunks of every size, huge pages included, and after clear().
void tst_FlatTree::checkCountsEveryChunk()
{
    FlatTree tree;
    FlatNode *root = tree.root();
    std::vector<FlatNode *> items;
    // Half of the items are collapsed, but none has children, so each shows one row and 60000 rows
    // are expected below.
    for (int i = 0; i < 60000; ++i)
        items.push_back(tree.createItem(i % 2 == 0));
    tree.replaceChildren(root, tree.link(items.data(), items.size(), root));
    QCOMPARE(QString::fromStdString(tree.check()), QString());
    QCOMPARE(tree.rowCount(), 60000);
    // Children 1000 to 40999 go, which leaves 1000 before the gap and 19000 after it. The check
    // that follows has to account for the removed nodes as well as for the 20000 still linked.
    tree.removeChildren(root, 1000, 40000);
    QCOMPARE(QString::fromStdString(tree.check()), QString());
    QCOMPARE(FlatTree::childCount(root), 20000);
    tree.clear();
    QCOMPARE(QString::fromStdString(tree.check()), QString());
    QCOMPARE(tree.rowCount(), 0);
}

// The tests need no windows, so this main function does without a GUI application. The moc output
// is included after it because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(tst_FlatTree)
#include "tst_flattree.moc"
