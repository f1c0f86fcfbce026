// FlatProxyModel's expansion by level: expandRecursively(), expandAll(), collapseAll() and
// expandToDepth() change what they name and keep every other item's state, announce what they
// change so that a caching view follows, and walk deep chains without recursion.

#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

QModelIndex item(const QAbstractItemModel *model, const QString &name)
{
    return findItem(model, name);
}

// The proxy with a model tester attached before the source is bound, and a caching view.
struct Fixture
{
    // The tester and the mirror are members, so they already watch the proxy when this body runs
    // and see the binding of the source. The tree and the default are set first, so the proxy
    // meets a filled source with its expansion rule in place.
    Fixture(const QString &tree, bool expandsByDefault)
    {
        source.setTree(tree);
        proxy.setExpandsByDefault(expandsByDefault);
        proxy.setSourceModel(&source);
    }

    // The order of the members matters: the proxy comes before the tester and the mirror that take
    // its address, and the source before the proxy. Destruction runs backwards, so the watchers go
    // first and the source last.
    TreeModel source{2};
    FlatProxyModel proxy;
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest};
    ViewMirror mirror{&proxy};
};

// Runs steps such as "expand A, collapse B1, expandRecursively A 0, expandAll, expandToDepth 1"
// on the fixture.
void run(Fixture &f, const QString &steps)
{
    // Splitting at commas leaves a leading space on later steps, which simplified() removes along
    // with doubled spaces. An empty string gives no parts, so run() then does nothing.
    for (const QString &step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = step.simplified().split(QLatin1Char(' '));
        const QString &function = parts.at(0);
        // The word after expandToDepth is a number, not an item's name, so it must not be looked
        // up in the source.
        const bool byItem = function != QLatin1String("expandToDepth") && parts.size() > 1;
        // Looked up anew for each step and in the source's indexes, which expand(), collapse() and
        // expandRecursively() take here. Functions that name no item leave it invalid.
        const QModelIndex target = byItem ? item(&f.source, parts.at(1)) : QModelIndex();
        // An unknown function name ends in QFAIL, which records the failure but returns from run()
        // only; the calling test goes on to its next statement.
        if (function == QLatin1String("expand"))
            f.proxy.expand(target);
        else if (function == QLatin1String("collapse"))
            f.proxy.collapse(target);
        else if (function == QLatin1String("expandRecursively"))
            f.proxy.expandRecursively(target, parts.size() > 2 ? parts.at(2).toInt() : -1);
        else if (function == QLatin1String("expandAll"))
            f.proxy.expandAll();
        else if (function == QLatin1String("collapseAll"))
            f.proxy.collapseAll();
        else if (function == QLatin1String("expandToDepth"))
            f.proxy.expandToDepth(parts.at(1).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class tst_FlatProxyModelLevels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byLevel_data();
    void byLevel();
    void expandAllKeepsAnExpandedLeaf();
    void deepChain_data();
    void deepChain();
    void treeRolesInAnyOrder_data();
    void treeRolesInAnyOrder();
    void listenerDuringWalk_data();
    void listenerDuringWalk();
};

void tst_FlatProxyModelLevels::byLevel_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("rows");

    // A and D are at depth 0, B, C and E at 1, b1 and e1 at 2, x at 3. Expanding to depth n opens
    // the items at depths 0 to n, so the deepest rows shown are at n + 1.
    const QString tree = QStringLiteral("A(B(b1(x)) C) D(E(e1))");
    // The default is part of each row's name, which keeps the names distinct where the same case
    // is added once for each default.
    const auto add = [&](const char *name, bool byDefault, const char *steps, const char *rows) {
        QTest::addRow("%s, %s by default", name, byDefault ? "expanded" : "collapsed")
            << tree << byDefault << QString::fromLatin1(steps) << QString::fromLatin1(rows);
    };
    for (bool byDefault : {false, true}) {
        // Down to a depth, whatever the default and whatever was expanded before.
        add("expandToDepth 0", byDefault, "expandToDepth 0", "A B C D E");
        add("expandToDepth 1", byDefault, "expandToDepth 1", "A B b1 C D E e1");
        // Opening depth 2 opens b1 and so shows x at depth 3, which is the whole tree, as
        // expandAll does.
        add("expandToDepth 2", byDefault, "expandToDepth 2", "A B b1 x C D E e1");
        // No item has a depth of -1 or less, so nothing is open and only the top level remains,
        // even where items start expanded.
        add("expandToDepth -1", byDefault, "expandToDepth -1", "A D");
        add("expandToDepth 0 after expandAll", byDefault, "expandAll, expandToDepth 0",
            "A B C D E");
        add("expandToDepth 1 after collapseAll", byDefault, "collapseAll, expandToDepth 1",
            "A B b1 C D E e1");
        add("collapseAll", byDefault, "collapseAll", "A D");
        add("expandAll after collapseAll", byDefault, "collapseAll, expandAll",
            "A B b1 x C D E e1");
    }
    // The levels below those named keep their state: B stays expanded below a collapsed A, or
    // collapsed below an expanded one.
    add("expandRecursively 0 keeps B open", false,
        "expand A, expand B, collapse A, expandRecursively A 0", "A B b1 C D");
    add("expandRecursively 0 keeps B open", true, "collapse A, expandRecursively A 0",
        "A B b1 x C D E e1");
    add("expandRecursively 0 keeps B closed", true, "collapse B, collapse A, expandRecursively A 0",
        "A B C D E e1");
    // Depth 1 below A opens A and B. b1 is the first level left alone, and as it was expanded
    // before its ancestors closed, x shows again.
    add("expandRecursively 1 keeps b1 open", false,
        "expand A, expand B, expand b1, collapse B, collapse A, expandRecursively A 1",
        "A B b1 x C D");
    add("expandRecursively 1 keeps b1 closed", true,
        "collapse b1, collapse B, collapse A, expandRecursively A 1", "A B b1 C D E e1");
    add("expandRecursively all", false, "expandRecursively A", "A B b1 x C D");
    add("expandRecursively all", true, "collapse b1, collapse A, expandRecursively A",
        "A B b1 x C D E e1");
    add("expandRecursively of a shown item opens what is closed below", false,
        "expand A, expandRecursively A", "A B b1 x C D");
    // A stays closed, as only B and what is below it are named, so the rows do not change.
    add("expandRecursively of a hidden item", false, "expandRecursively B", "A D");
    // x is a leaf and b1 lies above it, so states are reset both on an item without children and
    // on nested ones.
    add("expandAll opens what is closed at every level", true,
        "collapse x, collapse b1, collapse E, expandAll", "A B b1 x C D E e1");
    add("expandAll with some open", false, "expand D, expand E, expandAll", "A B b1 x C D E e1");
}

void tst_FlatProxyModelLevels::byLevel()
{
    QFETCH(QString, tree);
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, steps);
    QFETCH(QString, rows);

    Fixture f(tree, expandsByDefault);
    run(f, steps);
    QCOMPARE(flatNames(&f.proxy), rows);
    VERIFY_HARNESS(f);
    // isExpanded() agrees with what is shown.
    for (int row = 0; row < f.proxy.rowCount(); ++row) {
        const QModelIndex shown = f.proxy.mapToSource(f.proxy.index(row, 0));
        // Leaves are left out: one can be expanded without any row below it to show that.
        if (f.source.rowCount(shown) > 0) {
            // In depth-first order an expanded item's first child is the very next row. For A
            // followed by B, B's parent is A, so A shows its children; for A followed by D it does
            // not. The last row has no next row and so shows none.
            const bool showsChildren
                = row + 1 < f.proxy.rowCount()
                  && f.proxy.mapToSource(f.proxy.index(row + 1, 0)).parent() == shown;
            QCOMPARE(f.proxy.isExpanded(shown), showsChildren);
            QCOMPARE(f.proxy.index(row, 0).data(FlatProxyModel::ExpandedRole).toBool(),
                     showsChildren);
        }
    }
}

// A leaf the user expanded stays expanded through expandAll(), below an item that was collapsed
// meanwhile too: its first child shows.
void tst_FlatProxyModelLevels::expandAllKeepsAnExpandedLeaf()
{
    for (bool byDefault : {false, true}) {
        // Both defaults run the same steps. Collapsing B and C before expanding them makes the
        // expansion an explicit change under either default, not just the state they started with.
        Fixture f(QStringLiteral("A(B) C"), byDefault);
        run(f, QStringLiteral("expand A, collapse B, expand B, collapse A, collapse C, expand C"));
        // These plain indexes are used up to the end of the loop body: the insertions go below B
        // and C and leave the rows of both where they are.
        const QModelIndex b = item(&f.source, QStringLiteral("B"));
        const QModelIndex c = item(&f.source, QStringLiteral("C"));
        QVERIFY(f.proxy.isExpanded(b));
        QVERIFY(f.proxy.isExpanded(c));
        f.proxy.expandAll();
        QVERIFY(f.proxy.isExpanded(b));
        QVERIFY(f.proxy.isExpanded(c));
        QVERIFY(f.source.insertTree(0, QStringLiteral("b1"), b));
        QVERIFY(f.source.insertTree(0, QStringLiteral("c1"), c));
        // The new rows can show only if B and C are still expanded, and b1 also needs A, which
        // expandAll() has opened again.
        QCOMPARE(flatNames(&f.proxy), QStringLiteral("A B b1 C c1"));
        VERIFY_HARNESS(f);
    }
}

void tst_FlatProxyModelLevels::deepChain_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("rows");
    // A chain of 100,000 items: any recursion per level overflows the stack.
    QTest::newRow("expandAll, all expanded") << true << "expandAll" << 100000;
    // The first call opens the chain with one insert. The second finds everything open and must
    // not announce another.
    QTest::newRow("expandAll twice") << false << "expandAll, expandAll" << 100000;
    // Depths 0 to 3 are open and each has one child, so the rows are those at depths 0 to 4: five.
    QTest::newRow("expandToDepth 3") << true << "expandToDepth 3" << 5;
    QTest::newRow("expandToDepth 3 then expandAll")
        << true << "expandToDepth 3, expandAll" << 100000;
    QTest::newRow("collapseAll then expandAll") << true << "collapseAll, expandAll" << 100000;
    QTest::newRow("collapseAll") << true << "expandAll, collapseAll" << 1;
    // The word after the function only fills the step: deepChain() does not read it and always
    // passes the chain's top item, without a depth.
    QTest::newRow("expandRecursively of the top") << true << "expandRecursively 0" << 100000;
}

void tst_FlatProxyModelLevels::deepChain()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, steps);
    QFETCH(int, rows);

    TreeModel source(1);
    source.setChain(100000);
    // The proxy is set up without Fixture, so neither the model tester nor the mirror follows this
    // long list.
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(&source);
    // Attached after the source is bound, so that it counts only inserts made by the steps.
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    for (const QString &step : steps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = step.simplified().split(QLatin1Char(' '));
        if (parts.at(0) == QLatin1String("expandAll"))
            proxy.expandAll();
        else if (parts.at(0) == QLatin1String("collapseAll"))
            proxy.collapseAll();
        else if (parts.at(0) == QLatin1String("expandToDepth"))
            proxy.expandToDepth(parts.at(1).toInt());
        else if (parts.at(0) == QLatin1String("expandRecursively"))
            proxy.expandRecursively(source.index(0, 0));
    }
    QCOMPARE(proxy.rowCount(), rows);
    ORN_VERIFY_EMPTY(compareSampled(proxy, 50));
    // Opening the closed part of the chain is one insert.
    QVERIFY(inserted.count() <= 1);
    const QModelIndex last = proxy.index(rows - 1, 0);
    // Each item of a chain is one level below the row before it, so the last of 5 rows has depth
    // 4, and a single row has depth 0.
    QCOMPARE(last.data(FlatProxyModel::DepthRole).toInt(), rows - 1);
}

void tst_FlatProxyModelLevels::treeRolesInAnyOrder_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("steps");
    // With either default these steps show the same 13 of the 16 items: a and E are closed, which
    // hides x, y and e1, and every other parent is open.
    const QString collapseSome = QStringLiteral(
        "expand A, expand A1, expand a, collapse a, expand C, expand C2, collapse E, expand A2");
    for (bool byDefault : {false, true}) {
        const char *name = byDefault ? "expanded by default" : "collapsed by default";
        QTest::addRow("%s, all expanded", name) << byDefault << QString() << "expandAll";
        QTest::addRow("%s, some", name) << byDefault << QString() << collapseSome;
        // The root is set after the steps, so the list starts at A's children: A1, a, x, y, b, A2
        // and A3, with c hidden below the closed A2.
        QTest::addRow("%s, below a root", name) << byDefault << "A"
                                                << "expandAll, collapse A2";
    }
}

// The tree roles of every row, read in order, backwards, by jumps and in other columns, are
// those of the source's own walk: depth, branch lines, children and expansion.
void tst_FlatProxyModelLevels::treeRolesInAnyOrder()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, root);
    QFETCH(QString, steps);

    Fixture f(QStringLiteral("A(A1(a(x y) b) A2(c) A3) B C(C1 C2(E(e1))) D"), expandsByDefault);
    run(f, steps);
    if (!root.isEmpty())
        f.proxy.setRootIndex(item(&f.source, root));
    // Entry n of the walk is the source item expected at proxy row n. The sizes are compared
    // before check() indexes the walk by row.
    const QVector<QModelIndex> walk = shownWalk(f.proxy);
    const int rows = f.proxy.rowCount();
    QCOMPARE(rows, walk.size());
    // Below the root A, its three children alone would give 3 rows. More than that means something
    // deeper is open, so that the roles are tested on nested rows.
    QVERIFY(rows > 3);
    const QModelIndex rootItem = f.proxy.rootIndex();

    const auto check = [&](int row, int column) {
        const QModelIndex index = f.proxy.index(row, column);
        const QModelIndex &item = walk.at(row);
        QString expectedBranches;
        // Starts at -1 because the loop counts the item itself, which gives an item directly below
        // the root depth 0.
        int depth = -1;
        // Climbs from the item to the root and prepends, so the flags run from the top level down
        // to the item's own. For b without a root: A has a next sibling, A1 has one, b is the
        // last, which gives "110" and depth 2. Below the root A the climb stops earlier, with "10"
        // and depth 1.
        for (QModelIndex i = item; i.isValid() && i != rootItem; i = i.parent()) {
            expectedBranches.prepend(
                i.row() + 1 < f.source.rowCount(i.parent()) ? QLatin1Char('1') : QLatin1Char('0'));
            ++depth;
        }
        QString branches;
        for (const QVariant &flag : index.data(FlatProxyModel::AncestorHasNextSiblingRole).toList())
            branches += flag.toBool() ? QLatin1Char('1') : QLatin1Char('0');
        // Names the row and column in the failure message, as one check serves many reads.
        // QVERIFY2 returns from the lambda only, so the loops go on after a failure.
        const QByteArray where = QByteArray::number(row) + ',' + QByteArray::number(column);
        QVERIFY2(index.data(FlatProxyModel::DepthRole).toInt() == depth, where.constData());
        QVERIFY2(branches == expectedBranches, where.constData());
        // Asked of the source, so a collapsed item must still report its children.
        QVERIFY2(index.data(FlatProxyModel::HasChildrenRole).toBool() == f.source.hasChildren(item),
                 where.constData());
        QVERIFY2(index.data(FlatProxyModel::ExpandedRole).toBool() == f.proxy.isExpanded(item),
                 where.constData());
        // Here the column counts: the source index is that of the cell asked for, while the roles
        // above must be the same in every column.
        QVERIFY2(index.data(FlatProxyModel::SourceIndexRole).toModelIndex()
                     == item.siblingAtColumn(column),
                 where.constData());
    };
    for (int row = 0; row < rows; ++row)
        check(row, 0);
    for (int row = rows - 1; row >= 0; --row)
        check(row, 1);
    for (int i = 0; i < 4 * rows; ++i)
        check((i * 7) % rows, i % 2);
    // Between reads of the roles, reads of the data move the cursor elsewhere.
    for (int row = 0; row < rows; ++row) {
        f.proxy.index(rows - 1 - row, 0).data();
        check(row, 0);
    }
}

void tst_FlatProxyModelLevels::listenerDuringWalk_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("action");
    // Each walk announces a toggle of A, B and C (or of their children); the listener acts at
    // the end of the second one, after the walk counted A's rows.
    const struct
    {
        bool byDefault;
        const char *walk;
    } walks[] = {{false, "expandAll"},
                 {true, "collapseAll, expandAll"},
                 {true, "expandToDepth 0"},
                 {true, "collapseAll"},
                 {false, "expand R, expandRecursively R"}};
    // Five walks times seven actions make 35 rows, so each action interrupts each kind of walk.
    for (const auto &walk : walks) {
        for (const char *action : {"collapse A", "expand C", "collapseAll", "insert", "remove",
                                   "root B", "expandsByDefault"}) {
            QTest::addRow("%s by default, %s, %s", walk.byDefault ? "expanded" : "collapsed",
                          walk.walk, action)
                << walk.byDefault << QString::fromLatin1(walk.walk) << QString::fromLatin1(action);
        }
    }
}

// A listener of the signals a walk emits (the end of a toggle, its ExpandedRole change) changes
// the expansion, the source, the root or the default: the walk leaves the rest, and what the
// list shows stays what it announced.
void tst_FlatProxyModelLevels::listenerDuringWalk()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, walk);
    QFETCH(QString, action);

    Fixture f(QStringLiteral("R(A(a1(x)) B(b1(y)) C(c1(z)) D)"), expandsByDefault);
    // With R as the root, A, B and C are top-level rows and are toggled one by one. Otherwise R
    // would be the single top row. expandRecursively names R itself, so there the root stays as it
    // is and R is expanded beforehand to show its children.
    if (!walk.contains(QLatin1String("expandRecursively")))
        f.proxy.setRootIndex(item(&f.source, QStringLiteral("R")));
    int calls = 0;
    const auto act = [&] {
        // Acts on the second signal only. The count goes up before the action runs, so signals
        // that the action itself causes come back here with a higher count and return at once,
        // without acting again.
        if (calls++ != 1)
            return;
        // Looks the item up at the moment of the action, so the index fits the source as it is
        // then.
        const auto at = [&](const char *name) {
            return item(&f.source, QLatin1String(name));
        };
        if (action == QLatin1String("collapse A"))
            f.proxy.collapse(at("A"));
        else if (action == QLatin1String("expand C"))
            f.proxy.expand(at("C"));
        else if (action == QLatin1String("collapseAll"))
            f.proxy.collapseAll();
        else if (action == QLatin1String("insert"))
            QVERIFY(f.source.insertTree(0, QStringLiteral("N(n)"), at("B")));
        else if (action == QLatin1String("remove"))
            QVERIFY(f.source.removeRows(0, 1, at("C")));
        else if (action == QLatin1String("root B"))
            f.proxy.setRootIndex(at("B"));
        else if (action == QLatin1String("expandsByDefault"))
            f.proxy.setExpandsByDefault(!f.proxy.expandsByDefault());
    };
    // Declared after everything that act refers to, and so destroyed first. That cuts both
    // connections before the fixture and the locals go away.
    QObject context;
    // For "collapseAll, expandAll" this runs collapseAll before the listener is connected, so its
    // signals are not counted. For a single step the section is empty and nothing runs.
    run(f, walk.section(QLatin1Char(','), 0, -2)); // what comes before the walk itself
    connect(&f.proxy, &QAbstractItemModel::rowsInserted, &context, act);
    connect(&f.proxy, &QAbstractItemModel::rowsRemoved, &context, act);
    run(f, walk.section(QLatin1Char(','), -1));
    // Without a second signal the action would never have run, and the checks below would pass
    // without testing it.
    QVERIFY(calls > 1);
    VERIFY_HARNESS(f);
    // The list keeps following the source.
    QVERIFY(f.source.insertTree(0, QStringLiteral("M"), item(&f.source, QStringLiteral("D"))));
    // None of the actions removes D, so M can be inserted after each of them. Where the action
    // moved the root to B, M lies outside it and must not appear in the list.
    VERIFY_HARNESS(f);
}

// Runs with a core application, without a GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_FlatProxyModelLevels)
#include "tst_flatproxymodel_levels.moc"
