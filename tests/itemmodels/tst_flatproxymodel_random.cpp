#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <random>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

// Random changes through a source's own API, each described for the failure message.
class RandomChanges
{
public:
    // The casts pick the editing API: for the sources used here one of m_standard and m_tree is
    // set and the other is null, and the methods below branch on m_tree.
    RandomChanges(QAbstractItemModel *source, quint32 seed)
        : m_source(source)
        , m_standard(qobject_cast<QStandardItemModel *>(source))
        , m_tree(qobject_cast<TreeModel *>(source))
        , m_random(seed)
    { }

    // Applies one change and returns what it was.
    QString step()
    {
        m_moved = false;
        const QVector<QModelIndex> items = depthFirstWalk(m_source);
        const int size = items.size();
        // Keep the tree at some 40 to 150 items (removals take whole subtrees).
        const int insertWeight = size < 150 ? 40 : 5;
        const int removeWeight = size < 40 ? 4 : 20;
        const int roll = pick(insertWeight + removeWeight + 25 + 12 + 2);
        if (roll < insertWeight)
            return insert(items);
        if (roll < insertWeight + removeWeight)
            return remove(items);
        if (roll < insertWeight + removeWeight + 25) {
            m_moved = true;
            return move(items);
        }
        if (roll < insertWeight + removeWeight + 25 + 12)
            return rename(items);
        const int column = pick(2);
        const Qt::SortOrder order = pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder;
        m_source->sort(column, order);
        return QStringLiteral("sort by column %1, %2")
            .arg(column)
            .arg(order == Qt::AscendingOrder ? QStringLiteral("ascending")
                                             : QStringLiteral("descending"));
    }

    // A reset of the tree model to its items with siblings shuffled and a few subtrees left
    // out; unnamed items get new names.
    QString reset()
    {
        // Works with a TreeModel source only, since m_tree is null otherwise; the caller rolls no
        // reset for the standard model. The text is complete before setTree() replaces the items
        // it was read from.
        m_tree->setTree(treeText(QModelIndex()));
        return QStringLiteral("reset, shuffled");
    }

    // Whether the last step() was a move (through moveRows or taken and inserted).
    bool lastWasMove() const { return m_moved; }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // Writes the items below the parent in the token syntax, such as "a(a1 a2) b", by recursion.
    // Only column 0 is read, so texts in the second column are not carried over a reset.
    QString treeText(const QModelIndex &parent)
    {
        QStringList items;
        for (int row = 0; row < m_source->rowCount(parent); ++row) {
            // One item in twenty is left out, and its subtree with it, as the recursion below is
            // not reached.
            if (pick(20) == 0)
                continue;
            const QModelIndex item = m_source->index(row, 0, parent);
            QString text = item.data().toString();
            if (text.isEmpty())
                text = newName();
            const QString children = treeText(item);
            if (!children.isEmpty())
                text += QLatin1Char('(') + children + QLatin1Char(')');
            items.append(text);
        }
        // About half of the sibling lists are shuffled, each on its own, so some folders of the
        // tree keep their order across a reset.
        if (pick(2) == 0)
            std::shuffle(items.begin(), items.end(), m_random);
        return items.join(QLatin1Char(' '));
    }

    // The counter only grows, so generated names n1, n2 and so on never repeat within a run, nor
    // match the starting names a, b and c. Finding items again by name after a reset depends on
    // this.
    QString newName() { return QLatin1Char('n') + QString::number(++m_names); }

    // A small random subtree in the token syntax of parseTree.
    QString randomTree(int depth)
    {
        // The name is drawn before the children's, so a result reads like "n1(n2 n3(n4))". One
        // item in three gets one to three children while depth is left; depth 3 allows four levels
        // at most.
        QString text = newName();
        if (depth > 0 && pick(3) == 0) {
            const int children = 1 + pick(3);
            QStringList parts;
            for (int i = 0; i < children; ++i)
                parts.append(randomTree(depth - 1));
            text += QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
        }
        return text;
    }

    // A random item, or the root.
    QModelIndex randomParent(const QVector<QModelIndex> &items)
    {
        // The one extra value stands for the root. In an empty tree pick(1) can only give 0, which
        // equals the size, so the list is not indexed.
        const int k = pick(items.size() + 1);
        return k == items.size() ? QModelIndex() : items[k];
    }

    static QString name(const QModelIndex &index)
    {
        return index.isValid() ? index.data().toString() : QStringLiteral("the root");
    }

    QString insert(const QVector<QModelIndex> &items)
    {
        const QModelIndex parent = randomParent(items);
        // The range includes the row count itself, so appending after the last child is possible
        // too.
        const int row = pick(m_source->rowCount(parent) + 1);
        // Empty rows through the generic API, several in one insertion. (Under an item without
        // columns QStandardItemModel would make rows without a cell in column 0.)
        if (pick(5) == 0 && m_source->columnCount(parent) > 0) {
            const int count = 1 + pick(3);
            m_source->insertRows(row, count, parent);
            return QStringLiteral("insert %1 empty rows under %2 at %3")
                .arg(count)
                .arg(name(parent))
                .arg(row);
        }
        // Half of the insertions bring a whole subtree in one go, the other half a single leaf.
        const QString text = pick(2) == 0 ? randomTree(3) : newName();
        if (m_tree) {
            m_tree->insertTree(row, text, parent);
        } else {
            // The root has no item of its own index, so an invalid parent is turned into the
            // invisible root item.
            QStandardItem *item = parent.isValid() ? m_standard->itemFromIndex(parent)
                                                   : m_standard->invisibleRootItem();
            // The text has exactly one top-level item, so taking the first parsed one loses
            // nothing. The row is built with two cells, like the rest of the model.
            item->insertRow(row, standardRow(parseTree(text).first(), 2));
        }
        return QStringLiteral("insert %1 under %2 at %3").arg(text, name(parent)).arg(row);
    }

    QString remove(const QVector<QModelIndex> &items)
    {
        if (items.isEmpty())
            return QStringLiteral("nothing to remove");
        QModelIndex first = items[pick(items.size())];
        // Mostly leaves, so that the tree does not shrink too fast.
        if (pick(3) != 0) {
            // In two of three cases the choice walks down through random children until it reaches
            // an item without any.
            while (m_source->rowCount(first) > 0)
                first = m_source->index(pick(m_source->rowCount(first)), 0, first);
        }
        // Removes one or two rows, but no more than there are from the first one to the end: at
        // row 2 of 3 siblings the limit is min(2, 1) = 1. A second row may have children, which go
        // with it.
        const int count = 1 + pick(std::min(2, m_source->rowCount(first.parent()) - first.row()));
        // The text is put together before the removal, after which the index no longer refers to
        // the item.
        const QString what = QStringLiteral("remove %1 rows from %2").arg(count).arg(name(first));
        m_source->removeRows(first.row(), count, first.parent());
        return what;
    }

    // An item counts as within itself, so a move onto one of the moved rows is caught as well as
    // one below it.
    static bool isWithin(QModelIndex index, const QModelIndex &ancestor)
    {
        for (; index.isValid(); index = index.parent()) {
            if (index == ancestor)
                return true;
        }
        return false;
    }

    QString move(const QVector<QModelIndex> &items)
    {
        if (items.isEmpty())
            return QStringLiteral("nothing to move");
        const QModelIndex first = items[pick(items.size())];
        const QModelIndex from = first.parent();
        // QStandardItemModel has no moves of its own: a row is taken and inserted elsewhere.
        const int count
            = m_tree ? 1 + pick(std::min(3, m_source->rowCount(from) - first.row())) : 1;
        QModelIndex to = randomParent(items);
        // An item cannot move into its own subtree. Each moved row is checked, not just the first,
        // and a target inside one of them is replaced by the root, which also ends the loop.
        for (int i = 0; i < count && to.isValid(); ++i) {
            if (isWithin(to, m_source->index(first.row() + i, 0, from)))
                to = QModelIndex();
        }
        int destination = pick(m_source->rowCount(to) + 1);
        const QString what = QStringLiteral("move %1 rows from %2 to %3 at %4")
                                 .arg(count)
                                 .arg(name(first), name(to))
                                 .arg(destination);
        if (m_tree) {
            m_tree->moveRows(from, first.row(), count, to, destination);
            return what;
        }
        // Taking the row can shift the target: when row 0 is taken, a target at row 2 under the
        // same parent becomes row 1. The persistent index follows it, a plain one would not.
        const QPersistentModelIndex target(to);
        QStandardItem *fromItem
            = from.isValid() ? m_standard->itemFromIndex(from) : m_standard->invisibleRootItem();
        // takeRow() hands the items over without deleting them, so they belong to this function
        // until insertRow() gives them back to the model.
        const QList<QStandardItem *> row = fromItem->takeRow(first.row());
        QStandardItem *toItem = target.isValid() ? m_standard->itemFromIndex(target)
                                                 : m_standard->invisibleRootItem();
        // The destination was drawn before the row was taken. Within one parent of three rows a
        // destination of 3 is past the end once two are left, so it is cut to 2.
        toItem->insertRow(std::min(destination, toItem->rowCount()), row);
        return what;
    }

    QString rename(const QVector<QModelIndex> &items)
    {
        if (items.isEmpty())
            return QStringLiteral("nothing to rename");
        const QModelIndex item = items[pick(items.size())];
        const int column = pick(2);
        const QString text = newName();
        // Built before setData(), so that the message shows the old name next to the new one.
        const QString what
            = QStringLiteral("set column %1 of %2 to %3").arg(column).arg(name(item), text);
        m_source->setData(item.sibling(item.row(), column), text);
        return what;
    }

    QAbstractItemModel *m_source;
    QStandardItemModel *m_standard;
    TreeModel *m_tree;
    std::mt19937 m_random;
    int m_names = 0;
    bool m_moved = false;
};

// The sorting proxy's filter: items whose names end in 0 to 6 pass, with their ancestors.
const QRegularExpression &passingName()
{
    static const QRegularExpression expression(QStringLiteral("[0-6]$"));
    return expression;
}

// The items of `model` that a recursively filtering proxy with passingName() shows, worked out
// from the model alone: those whose name passes or that have such a descendant.
QSet<QPersistentModelIndex> shownByFilter(const QAbstractItemModel *model)
{
    QSet<QPersistentModelIndex> shown;
    const QVector<QModelIndex> items = depthFirstWalk(model);
    // In reverse pre-order every item comes after its descendants.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!shown.contains(*it) && !passingName().match(it->data().toString()).hasMatch())
            continue;
        for (QModelIndex item = *it; item.isValid() && !shown.contains(item); item = item.parent())
            shown.insert(item);
    }
    return shown;
}

// QSortFilterProxyModel with recursive filtering (Qt 5.15 and 6.4) keeps a mapping of the
// children of a parent it filters out as soon as anything maps one of them, and never updates it:
// rows inserted below that parent, or renames below it, leave the mapping as it was, and when the
// parent passes again it shows the children it had mapped (a new passing row is missing, and a
// later insertion at the end prints "invalid inserted rows reported by source model" and changes
// the proxy's rows without a signal). The proxy maps such children itself after a source move
// that filters out two levels or more of the moved rows' old parent: the old parent (which the
// proxy keeps a persistent index of during the move) and persistent indexes of rows that the
// move filtered out are mapped again. True when the last move did that, as the items shown
// before it (`shownBefore`) and after it tell.
bool moveLeftStaleFilterMapping(const QAbstractItemModel *model,
                                const QSet<QPersistentModelIndex> &shownBefore)
{
    const QSet<QPersistentModelIndex> shown = shownByFilter(model);
    return std::any_of(shownBefore.cbegin(), shownBefore.cend(),
                       [&shown](const QPersistentModelIndex &item) {
                           return item.isValid() && !shown.contains(item) && item.parent().isValid()
                                  && !shown.contains(item.parent());
                       });
}

} // namespace

// Thousands of random changes, after each of which the proxy must agree with a depth-first
// walk of its source and with a view that followed its signals.
class tst_FlatProxyModelRandom : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomChanges_data();
    void randomChanges();
    void sortingProxyStaleMapping_data();
    void sortingProxyStaleMapping();
};

void tst_FlatProxyModelRandom::randomChanges_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("expansion"); // 0: none; 1: collapse steps; 2: collapsed by default
    QTest::addColumn<bool>("ancestorPaths"); // displayAncestorData

    const auto seeds = [](std::initializer_list<quint32> fixed) {
        bool given = false;
        const quint32 seed = qEnvironmentVariable("ORNCOMMON_RANDOM_SEED").toUInt(&given);
        return given ? QList<quint32>{seed} : QList<quint32>(fixed);
    };
    for (quint32 seed : seeds({1u, 20261222u, 987654321u})) {
        QTest::addRow("QStandardItemModel, seed %u", seed)
            << SourceKind::Standard << seed << 600 << 0 << false;
        QTest::addRow("tree model, seed %u", seed) << SourceKind::Tree << seed << 600 << 0 << false;
        QTest::addRow("sorted and filtered, seed %u", seed)
            << SourceKind::Sorted << seed << 500 << 0 << false;
    }
    for (quint32 seed : seeds({7u, 20261224u})) {
        for (int expansion : {1, 2}) {
            const char *how = expansion == 1 ? "expanded by default" : "collapsed by default";
            QTest::addRow("QStandardItemModel, %s, seed %u", how, seed)
                << SourceKind::Standard << seed << 500 << expansion << false;
            QTest::addRow("tree model, %s, seed %u", how, seed)
                << SourceKind::Tree << seed << 500 << expansion << false;
            QTest::addRow("sorted and filtered, %s, seed %u", how, seed)
                << SourceKind::Sorted << seed << 400 << expansion << false;
        }
    }
    // Renames that filter out a parent's last passing child, then inserts below that parent.
    if (!qEnvironmentVariableIsSet("ORNCOMMON_RANDOM_SEED")) {
        for (quint32 seed : {863u, 917u}) {
            QTest::addRow("sorted and filtered, renames, seed %u", seed)
                << SourceKind::Sorted << seed << 500 << 0 << false;
        }
        // Moves that filter out nested parents of the moved rows, then inserts below them.
        for (quint32 seed : {937u, 2232u}) {
            QTest::addRow("sorted and filtered, moves, seed %u", seed)
                << SourceKind::Sorted << seed << 500 << 0 << false;
        }
    }
    // Each item's path as column 0's text: renames and moves change their descendants' rows.
    for (quint32 seed : seeds({3u, 20270102u})) {
        QTest::addRow("QStandardItemModel, paths, seed %u", seed)
            << SourceKind::Standard << seed << 400 << 1 << true;
        QTest::addRow("tree model, paths, seed %u", seed)
            << SourceKind::Tree << seed << 400 << 1 << true;
        QTest::addRow("sorted and filtered, paths, collapsed by default, seed %u", seed)
            << SourceKind::Sorted << seed << 300 << 2 << true;
    }
}

void tst_FlatProxyModelRandom::randomChanges()
{
    QFETCH(SourceKind, kind);
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, expansion);
    QFETCH(bool, ancestorPaths);

    std::unique_ptr<QAbstractItemModel> source;
    if (kind == SourceKind::Standard) {
        auto model = std::make_unique<QStandardItemModel>();
        buildStandardModel(model.get(), QStringLiteral("a(a1 a2(a2x)) b c(c1)"), 2);
        source = std::move(model);
    } else {
        auto model = std::make_unique<TreeModel>(2);
        model->setTree(QStringLiteral("a(a1 a2(a2x)) b c(c1)"));
        source = std::move(model);
    }
    // Sorted: the proxy shows a sorting, recursively filtering QSortFilterProxyModel over the
    // tree model, which the changes go to. Items whose names end in 0 to 6 pass the filter, with
    // their ancestors.
    QSortFilterProxyModel sorted;
    sorted.setDynamicSortFilter(true);
    sorted.setRecursiveFilteringEnabled(true);
    if (kind == SourceKind::Sorted)
        sorted.setSourceModel(source.get());
    sorted.sort(0);
    sorted.setFilterRegularExpression(passingName());
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expansion != 2);
    proxy.setDisplayAncestorData(ancestorPaths);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ViewMirror mirror(&proxy);
    // Every tree role a change alters must be announced over the rows it changed in.
    RoleMirror roles(&proxy);
    // The reference for expand and collapse steps: the items whose expansion is not the
    // default. A reset of the proxy (it resets where the source's signals do not fit) forgets
    // them, as the proxy does.
    std::vector<QPersistentModelIndex> toggled;
    // A source reset keeps the state of the items it keeps (names are unique, and the proxy
    // finds items again by the names along their paths).
    bool sourceReset = false;
    connect(&proxy, &QAbstractItemModel::modelReset, this, [&] {
        if (!sourceReset)
            toggled.clear();
    });
    const auto namePath = [](QModelIndex item) {
        QStringList names;
        for (; item.isValid(); item = item.parent())
            names.prepend(item.data().toString());
        return names;
    };
    const auto findByPath = [&proxy](const QStringList &names) {
        const QAbstractItemModel *model = proxy.sourceModel();
        QModelIndex item;
        for (const QString &name : names) {
            const QModelIndex parent = item;
            item = QModelIndex();
            for (int row = 0; !item.isValid() && row < model->rowCount(parent); ++row) {
                if (model->index(row, 0, parent).data().toString() == name)
                    item = model->index(row, 0, parent);
            }
            if (!item.isValid())
                break;
        }
        return QPersistentModelIndex(item);
    };
    const auto isToggled = [&toggled](const QModelIndex &item) {
        return std::any_of(toggled.begin(), toggled.end(),
                           [&item](const QPersistentModelIndex &t) { return t == item; });
    };
    std::mt19937 expansionRandom(seed ^ 0x5bd1e995u);
    if (kind == SourceKind::Sorted) {
        proxy.setSourceModel(&sorted);
        // QSortFilterProxyModel lets its new data be read before it announces it.
        mirror.setFullChecks(false);
    } else {
        proxy.setSourceModel(source.get());
    }
    RandomChanges changes(source.get(), seed);

    const int fullEvery = 10;
    for (int step = 1; step <= steps; ++step) {
        const bool full = step % fullEvery == 0;
        std::unique_ptr<PersistentCheck> persistent;
        if (full)
            persistent = std::make_unique<PersistentCheck>(proxy);
        QString change;
        const int expansionRoll = std::uniform_int_distribution<int>(0, 99)(expansionRandom);
        if (expansion != 0 && kind != SourceKind::Standard && expansionRoll < 3) {
            QVector<QStringList> paths;
            for (const QPersistentModelIndex &item : toggled) {
                if (!item.data().toString().isEmpty())
                    paths.append(namePath(item));
            }
            sourceReset = true;
            change = changes.reset();
            sourceReset = false;
            toggled.clear();
            for (const QStringList &path : qAsConst(paths)) {
                const QPersistentModelIndex item = findByPath(path);
                if (item.isValid())
                    toggled.push_back(item);
            }
        } else if (expansion != 0 && expansionRoll < 28 && proxy.rowCount() > 0) {
            // Expand or collapse a shown row, as a user clicking an expander.
            const int row
                = std::uniform_int_distribution<int>(0, proxy.rowCount() - 1)(expansionRandom);
            const QPersistentModelIndex item = proxy.mapToSource(proxy.index(row, 0));
            const bool wasExpanded = proxy.isExpanded(row);
            proxy.toggleExpanded(row);
            change = QStringLiteral("%1 %2").arg(wasExpanded ? QStringLiteral("collapse")
                                                             : QStringLiteral("expand"),
                                                 item.data().toString());
            if (item.isValid()) {
                const auto found = std::find(toggled.begin(), toggled.end(), item);
                if (found != toggled.end())
                    toggled.erase(found);
                else
                    toggled.push_back(item);
            }
        } else if (kind == SourceKind::Sorted) {
            const QSet<QPersistentModelIndex> shownBefore = shownByFilter(source.get());
            change = changes.step();
            // Around the sorting proxy's stale mapping (see moveLeftStaleFilterMapping): its
            // invalidate() drops every mapping, as a layout change of the proxy.
            if (changes.lastWasMove() && moveLeftStaleFilterMapping(source.get(), shownBefore)) {
                sorted.invalidate();
                change += QStringLiteral(", then the sorting proxy invalidated");
            }
        } else {
            change = changes.step();
        }
        toggled.erase(std::remove_if(toggled.begin(), toggled.end(),
                                     [](const QPersistentModelIndex &t) { return !t.isValid(); }),
                      toggled.end());
        if (expansion != 0) {
            // The reference walk: below an item only when it is expanded by the reference.
            const bool byDefault = expansion == 1;
            const QVector<QModelIndex> walk
                = depthFirstWalk(proxy.sourceModel(), QModelIndex(), [&](const QModelIndex &item) {
                      return isToggled(item) != byDefault;
                  });
            QString problem;
            if (walk.size() != proxy.rowCount())
                problem = QStringLiteral("%1 rows, the reference walk has %2")
                              .arg(proxy.rowCount())
                              .arg(walk.size());
            for (int row = 0; problem.isEmpty() && row < walk.size(); ++row) {
                if (proxy.mapToSource(proxy.index(row, 0)) != walk[row])
                    problem = QStringLiteral("row %1 is not %2")
                                  .arg(row)
                                  .arg(walk[row].data().toString());
            }
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("seed %1, step %2 (%3): %4")
                                                       .arg(seed)
                                                       .arg(step)
                                                       .arg(change, problem)));
        }

        // Paths are not the source's texts; the reference walk above checks the rows then.
        QString problem = checkMirror(proxy);
        if (problem.isEmpty() && !ancestorPaths)
            problem = full ? compareWithWalk(proxy) : compareSampled(proxy, 6);
        if (problem.isEmpty())
            problem = mirror.verify();
        if (problem.isEmpty())
            problem = roles.verify();
        if (problem.isEmpty() && persistent)
            problem = persistent->verify();
        if (problem.isEmpty() && QTest::currentTestFailed())
            problem = QStringLiteral("the model tester failed");
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("seed %1, step %2 (%3): %4")
                                                   .arg(seed)
                                                   .arg(step)
                                                   .arg(change, problem)));
    }
    if (!ancestorPaths)
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
}

void tst_FlatProxyModelRandom::sortingProxyStaleMapping_data()
{
    QTest::addColumn<bool>("invalidate");
    QTest::newRow("as moved") << false;
    QTest::newRow("invalidated after the move") << true;
}

// The QSortFilterProxyModel behaviour that randomChanges steps around, with Qt alone: a move
// takes a's only passing descendant away, then a passing row is inserted below a. When this
// passes "as moved", the Qt in use keeps its mapping up to date, and the invalidate() in
// randomChanges can go.
void tst_FlatProxyModelRandom::sortingProxyStaleMapping()
{
    QFETCH(bool, invalidate);
    TreeModel source(1);
    source.setTree(QStringLiteral("a(x(n1)) b(n2)"));
    QSortFilterProxyModel sorted;
    QAbstractItemModelTester tester(&sorted,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    sorted.setDynamicSortFilter(true);
    sorted.setRecursiveFilteringEnabled(true);
    sorted.setSourceModel(&source);
    sorted.sort(0);
    sorted.setFilterRegularExpression(passingName());
    QCOMPARE(flatNames(&sorted), QStringLiteral("a b"));

    const QModelIndex a = source.index(0, 0);
    QVERIFY(source.moveRows(source.index(0, 0, a), 0, 1, source.index(1, 0), 0));
    QCOMPARE(flatNames(&sorted), QStringLiteral("b"));
    if (invalidate)
        sorted.invalidate();
    QVERIFY(source.insertTree(0, QStringLiteral("n3"), a));

    const QModelIndex shownA = sorted.index(0, 0);
    QCOMPARE(shownA.data().toString(), QStringLiteral("a"));
    QEXPECT_FAIL("as moved",
                 "QSortFilterProxyModel shows a with the children it mapped before the insertion",
                 Continue);
    QCOMPARE(sorted.rowCount(shownA), 1);
}

QTEST_GUILESS_MAIN(tst_FlatProxyModelRandom)
#include "tst_flatproxymodel_random.moc"
