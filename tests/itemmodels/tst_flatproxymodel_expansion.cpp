#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <limits>
#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

QModelIndex item(const QAbstractItemModel *model, const char *name)
{
    return findItem(model, QLatin1String(name));
}

// The row signals only, without the data changes of the tree roles.
QString rowSignals(SignalRecorder &recorder)
{
    QStringList kept;
    for (const QString &event : recorder.take().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!event.startsWith(QLatin1String("dataChanged")))
            kept.append(event);
    }
    return kept.join(QLatin1Char(' '));
}

// Inserts the top-level nodes of `tree` at `row` under `parent` through the source's own API.
void insertSubtreeInto(QAbstractItemModel *model, const QModelIndex &parent, int row,
                       const QString &tree)
{
    if (auto *standard = qobject_cast<QStandardItemModel *>(model)) {
        QStandardItem *item
            = parent.isValid() ? standard->itemFromIndex(parent) : standard->invisibleRootItem();
        item->insertRow(row, standardRow(parseTree(tree).first(), 2));
        return;
    }
    QVERIFY(qobject_cast<TreeModel *>(model)->insertTree(row, tree, parent));
}

} // namespace

// Data rows "kind, collapsed by default" and "kind, expanded by default" for each kind.
static void addKindsAndDefaults(std::initializer_list<SourceKind> kinds)
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<bool>("expandsByDefault");
    for (SourceKind kind : kinds) {
        QTest::addRow("%s, collapsed by default", kindName(kind)) << kind << false;
        QTest::addRow("%s, expanded by default", kindName(kind)) << kind << true;
    }
}

class tst_FlatProxyModelExpansion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void depthsAtTheLimits();
    void expandAndCollapse_data();
    void expandAndCollapse();
    void treeRoles();
    void changesBelowCollapsedItems_data();
    void changesBelowCollapsedItems();
    void movesBetweenCollapsedAndExpanded();
    void layoutMoveBelowUnexpandedItem_data();
    void layoutMoveBelowUnexpandedItem();
    void sortKeepsExpansion_data();
    void sortKeepsExpansion();
    void rootItem();
    void rootOfAnotherModel_data();
    void rootOfAnotherModel();
    void rootChangeKeepsExpansion_data();
    void rootChangeKeepsExpansion();
    void statesOutsideTheRootHoldNoIndexes();
    void waitingRootGoes_data();
    void waitingRootGoes();
    void resetKeepsExpansion_data();
    void resetKeepsExpansion();
    void resetFindsItemsByKeyRole_data();
    void resetFindsItemsByKeyRole();
    void ancestorDisplay();
    void leavesUnderBulkCalls_data();
    void leavesUnderBulkCalls();
};

void tst_FlatProxyModelExpansion::expandAndCollapse_data()
{
    QTest::addColumn<SourceKind>("kind");
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree, SourceKind::Sorted})
        QTest::addRow("%s", kindName(kind)) << kind;
}

// Expanding shows an item's children, and below them what is expanded itself, as one insert;
// collapsing hides them as one removal; an item keeps its descendants' state.
void tst_FlatProxyModelExpansion::expandAndCollapse()
{
    QFETCH(SourceKind, kind);

    Source source(kind, exampleTree);
    QAbstractItemModel *model = source.view;
    Harness h(model, false);
    FlatProxyModel &proxy = h.proxy;
    QSignalSpy expanded(&proxy, &FlatProxyModel::expanded);
    QSignalSpy collapsed(&proxy, &FlatProxyModel::collapsed);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B C"));
    QVERIFY(!proxy.isExpanded(item(model, "A")));
    VERIFY_HARNESS(h);

    proxy.expand(item(model, "A"));
    QCOMPARE(rowSignals(h.recorder),
             QStringLiteral("rowsAboutToBeInserted(1,2) rowsInserted(1,2)"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B C"));
    QVERIFY(proxy.isExpanded(item(model, "A")));
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(expanded.at(0).at(0).value<QModelIndex>(), item(model, "A"));

    proxy.expand(item(model, "A1"));
    QCOMPARE(rowSignals(h.recorder),
             QStringLiteral("rowsAboutToBeInserted(2,2) rowsInserted(2,2)"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B C"));
    VERIFY_HARNESS(h);
    // Expanding what is expanded changes nothing.
    proxy.expand(item(model, "A1"));
    QCOMPARE(h.recorder.take(), QString());
    QCOMPARE(expanded.count(), 2);

    const QPersistentModelIndex a1a = proxy.index(2, 0);
    const QPersistentModelIndex b = proxy.index(4, 1);
    proxy.collapse(item(model, "A"));
    QCOMPARE(rowSignals(h.recorder), QStringLiteral("rowsAboutToBeRemoved(1,3) rowsRemoved(1,3)"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B C"));
    QVERIFY(!a1a.isValid());
    QCOMPARE(b.row(), 1);
    QCOMPARE(collapsed.count(), 1);
    VERIFY_HARNESS(h);

    // A1 stayed expanded below the collapsed A.
    QVERIFY(proxy.isExpanded(item(model, "A1")));
    proxy.expand(item(model, "A"));
    QCOMPARE(rowSignals(h.recorder),
             QStringLiteral("rowsAboutToBeInserted(1,3) rowsInserted(1,3)"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B C"));
    VERIFY_HARNESS(h);

    // By flat row, as QML calls it.
    QVERIFY(!proxy.isExpanded(4));
    proxy.toggleExpanded(4);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
    QVERIFY(proxy.isExpanded(4));
    proxy.collapse(1);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B B1 C"));
    proxy.toggleExpanded(1);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
    proxy.collapse(0);
    proxy.expand(0);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
    VERIFY_HARNESS(h);

    proxy.collapseAll();
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B C"));
    QVERIFY(!proxy.isExpanded(item(model, "A1")));
    VERIFY_HARNESS(h);
    proxy.expandAll();
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
    VERIFY_HARNESS(h);
    proxy.expandToDepth(0);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B B1 C"));
    VERIFY_HARNESS(h);
    proxy.collapseAll();
    proxy.expandRecursively(item(model, "A"), 0);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B C"));
    proxy.collapse(item(model, "A"));
    proxy.expandRecursively(item(model, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B C"));
    VERIFY_HARNESS(h);

    // With expandsByDefault the whole tree shows, and collapsing works the same.
    proxy.setExpandsByDefault(true);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
    proxy.collapse(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B B1 C"));
    proxy.collapse(item(model, "A"));
    proxy.expand(item(model, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B B1 C"));
    VERIFY_HARNESS(h);
}

// The tree roles of every row, and their names for QML.
void tst_FlatProxyModelExpansion::treeRoles()
{
    TreeModel source;
    source.setTree(exampleTree);
    Harness h(&source, true);
    FlatProxyModel &proxy = h.proxy;
    proxy.collapse(item(&source, "B"));
    h.recorder.take();
    // A A1 A1a A2 B C
    const struct
    {
        int depth;
        bool hasChildren;
        bool expanded;
        const char *hasNext;
    } expected[] = {
        {0, true, true, "1"},   {1, true, true, "11"}, {2, false, true, "110"},
        {1, false, true, "10"}, {0, true, false, "1"}, {0, false, true, "0"},
    };
    QCOMPARE(proxy.rowCount(), 6);
    for (int row = 0; row < 6; ++row) {
        const QModelIndex index = proxy.index(row, 1);
        QCOMPARE(index.data(FlatProxyModel::DepthRole).toInt(), expected[row].depth);
        QCOMPARE(index.data(FlatProxyModel::HasChildrenRole).toBool(), expected[row].hasChildren);
        QCOMPARE(index.data(FlatProxyModel::ExpandedRole).toBool(), expected[row].expanded);
        QString hasNext;
        for (const QVariant &v : index.data(FlatProxyModel::AncestorHasNextSiblingRole).toList())
            hasNext += v.toBool() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(hasNext, QLatin1String(expected[row].hasNext));
        QCOMPARE(index.data(FlatProxyModel::SourceIndexRole).value<QModelIndex>(),
                 proxy.mapToSource(index));
    }
    const QHash<int, QByteArray> names = proxy.roleNames();
    QCOMPARE(names.value(Qt::DisplayRole), QByteArray("display"));
    QCOMPARE(names.value(FlatProxyModel::DepthRole), QByteArray("depth"));
    QCOMPARE(names.value(FlatProxyModel::HasChildrenRole), QByteArray("hasChildren"));
    QCOMPARE(names.value(FlatProxyModel::ExpandedRole), QByteArray("expanded"));
    QCOMPARE(names.value(FlatProxyModel::AncestorHasNextSiblingRole),
             QByteArray("ancestorHasNextSibling"));
    QCOMPARE(names.value(FlatProxyModel::SourceIndexRole), QByteArray("sourceIndex"));

    // Expanding or collapsing is one dataChanged of the row for the expanded role, after the
    // rows; a leaf's expansion is the default and changes nothing.
    proxy.expand(item(&source, "B"));
    QCOMPARE(
        h.recorder.take(),
        QStringLiteral("rowsAboutToBeInserted(5,5) rowsInserted(5,5) dataChanged(4,0,4,1;roles)"));
    proxy.expand(item(&source, "B1"));
    QCOMPARE(h.recorder.take(), QString());
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    proxy.collapse(item(&source, "B"));
    QCOMPARE(
        h.recorder.take(),
        QStringLiteral("rowsAboutToBeRemoved(5,5) rowsRemoved(5,5) dataChanged(4,0,4,1;roles)"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{FlatProxyModel::ExpandedRole});
    proxy.expand(item(&source, "B"));
    QCOMPARE(
        h.recorder.take(),
        QStringLiteral("rowsAboutToBeInserted(5,5) rowsInserted(5,5) dataChanged(4,0,4,1;roles)"));
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModelExpansion::changesBelowCollapsedItems_data()
{
    addKindsAndDefaults({SourceKind::Standard, SourceKind::Tree});
}

// Below a collapsed item the source changes without a row signal of the proxy's; what changed
// shows once the item is expanded. Under an expanded item they are rows as usual.
void tst_FlatProxyModelExpansion::changesBelowCollapsedItems()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);

    Source source(kind, exampleTree);
    QAbstractItemModel *model = source.view;
    Harness h(model, expandsByDefault);
    FlatProxyModel &proxy = h.proxy;
    proxy.expandAll();
    proxy.collapse(item(model, "A")); // its children stay in the proxy, hidden
    proxy.collapse(item(model, "B"));
    if (!expandsByDefault) {
        proxy.setExpandsByDefault(false); // unchanged: nothing resets
        QCOMPARE(flatNames(&proxy), QStringLiteral("A B C"));
    }
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B C"));
    h.recorder.take();
    const PersistentCheck persistent(proxy);

    insertSubtreeInto(model, item(model, "A1"), 0, QStringLiteral("X(X1)"));
    QVERIFY(model->removeRows(1, 1, item(model, "A")));
    insertSubtreeInto(model, item(model, "B"), 1, QStringLiteral("Y"));
    QCOMPARE(rowSignals(h.recorder), QString());
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());

    // New items are expanded or collapsed as the default says.
    const QString x = expandsByDefault ? QStringLiteral("X X1") : QStringLiteral("X");
    proxy.expand(item(model, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 %1 A1a B C").arg(x));
    proxy.expand(item(model, "B"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 %1 A1a B B1 Y C").arg(x));
    VERIFY_HARNESS(h);

    // Under expanded items the changes are rows.
    h.recorder.take();
    insertSubtreeInto(model, item(model, "C"), 0, QStringLiteral("Z"));
    QVERIFY(model->removeRows(0, 1, item(model, "A1")));
    QCOMPARE(rowSignals(h.recorder),
             expandsByDefault ? QStringLiteral("rowsAboutToBeInserted(9,9) rowsInserted(9,9) "
                                               "rowsAboutToBeRemoved(2,3) rowsRemoved(2,3)")
                              : QStringLiteral("rowsAboutToBeRemoved(2,2) rowsRemoved(2,2)"));
    QCOMPARE(flatNames(&proxy), expandsByDefault ? QStringLiteral("A A1 A1a B B1 Y C Z")
                                                 : QStringLiteral("A A1 A1a B B1 Y C"));
    VERIFY_HARNESS(h);
}

// A move between a collapsed and an expanded parent is a removal or an insert of the proxy.
void tst_FlatProxyModelExpansion::movesBetweenCollapsedAndExpanded()
{
    for (bool expandsByDefault : {false, true}) {
        TreeModel source;
        source.setTree(exampleTree);
        Harness h(&source, expandsByDefault);
        FlatProxyModel &proxy = h.proxy;
        proxy.expand(item(&source, "A"));
        proxy.collapse(item(&source, "A1"));
        proxy.collapse(item(&source, "B"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B C"));
        h.recorder.take();
        const PersistentCheck persistent(proxy);

        // A1 (collapsed, with A1a) into the collapsed B: it leaves the list.
        QVERIFY(source.moveRows(item(&source, "A"), 0, 1, item(&source, "B"), 0));
        QCOMPARE(rowSignals(h.recorder),
                 QStringLiteral("rowsAboutToBeRemoved(1,1) rowsRemoved(1,1)"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A A2 B C"));
        VERIFY_HARNESS(h);
        ORN_VERIFY_EMPTY(persistent.verify());

        // B1 out of the collapsed B into the expanded A: it joins.
        QVERIFY(source.moveRows(item(&source, "B"), 1, 1, item(&source, "A"), 0));
        QCOMPARE(rowSignals(h.recorder),
                 QStringLiteral("rowsAboutToBeInserted(1,1) rowsInserted(1,1)"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A B1 A2 B C"));
        VERIFY_HARNESS(h);

        // A1 comes back with its state: collapsed.
        QVERIFY(source.moveRows(item(&source, "B"), 0, 1, item(&source, "A"), 2));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A B1 A2 A1 B C"));
        QVERIFY(!proxy.isExpanded(item(&source, "A1")) || expandsByDefault);
        VERIFY_HARNESS(h);
        proxy.expand(item(&source, "A1"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A B1 A2 A1 A1a B C"));
        VERIFY_HARNESS(h);
    }
}

void tst_FlatProxyModelExpansion::layoutMoveBelowUnexpandedItem_data()
{
    QTest::addColumn<bool>("toRoot");
    QTest::addRow("then the new parent is expanded") << false;
    QTest::addRow("then it moves to the root") << true;
}

// QSortFilterProxyModel turns a move between parents into a layout change. An expanded item
// moved below one that was never expanded keeps its state there, and shows it when it is shown
// again.
void tst_FlatProxyModelExpansion::layoutMoveBelowUnexpandedItem()
{
    QFETCH(bool, toRoot);

    Source source(SourceKind::Sorted, QStringLiteral("A(A1(A1a)) B(B1)"));
    auto *tree = static_cast<TreeModel *>(source.owned.get());
    QAbstractItemModel *model = source.view;
    Harness h(model, false);
    FlatProxyModel &proxy = h.proxy;
    proxy.expand(item(model, "A"));
    proxy.expand(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a B"));

    QVERIFY(tree->moveRows(item(tree, "A"), 0, 1, item(tree, "B"), 0));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B"));
    QVERIFY(proxy.isExpanded(item(model, "A1")));
    VERIFY_HARNESS(h);
    const PersistentCheck persistent(proxy);
    if (toRoot) {
        QVERIFY(tree->moveRows(item(tree, "B"), 0, 1, QModelIndex(), 2));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a B"));
    } else {
        proxy.expand(item(model, "B"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A B A1 A1a B1"));
    }
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
}

void tst_FlatProxyModelExpansion::sortKeepsExpansion_data()
{
    addKindsAndDefaults({SourceKind::Standard, SourceKind::Tree});
}

// Sorting moves the items; each keeps its expansion, and persistent indexes follow.
void tst_FlatProxyModelExpansion::sortKeepsExpansion()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);

    Source source(kind, QStringLiteral("C(C2 C1(C1b C1a)) A(A1) B(B2 B1)"));
    QAbstractItemModel *model = source.view;
    Harness h(model, expandsByDefault);
    FlatProxyModel &proxy = h.proxy;
    proxy.expandAll();
    proxy.collapse(item(model, "A"));
    proxy.collapse(item(model, "C1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("C C2 C1 A B B2 B1"));
    h.recorder.take();
    const PersistentCheck persistent(proxy);

    model->sort(0);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B B1 B2 C C1 C2"));
    QVERIFY(!proxy.isExpanded(item(model, "A")));
    QVERIFY(!proxy.isExpanded(item(model, "C1")));
    QVERIFY(proxy.isExpanded(item(model, "C")));
    const QString recorded = h.recorder.take();
    QVERIFY2(!recorded.contains(QStringLiteral("rows"))
                 && !recorded.contains(QStringLiteral("Reset")),
             qPrintable(recorded));
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
    proxy.expand(item(model, "C1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B B1 B2 C C1 C1a C1b C2"));
}

// A root item shows its descendants only; when it goes away, the list empties.
void tst_FlatProxyModelExpansion::rootItem()
{
    TreeModel source;
    source.setTree(exampleTree);
    Harness h(&source, true);
    FlatProxyModel &proxy = h.proxy;
    QSignalSpy rootChanged(&proxy, &FlatProxyModel::rootIndexChanged);
    proxy.setRootIndex(item(&source, "A"));
    QCOMPARE(h.recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    QCOMPARE(rootChanged.count(), 1);
    QCOMPARE(proxy.rootIndex(), item(&source, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A1a A2"));
    QCOMPARE(proxy.index(1, 0).data(FlatProxyModel::DepthRole).toInt(), 1);
    QVERIFY(!proxy.mapFromSource(item(&source, "B")).isValid());
    VERIFY_HARNESS(h);

    // Changes elsewhere concern no row of the list.
    QVERIFY(source.insertTree(0, QStringLiteral("X"), item(&source, "B")));
    QVERIFY(source.removeRows(2, 1));
    QCOMPARE(h.recorder.take(), QString());
    QVERIFY(source.insertTree(2, QStringLiteral("Y"), item(&source, "A")));
    QCOMPARE(rowSignals(h.recorder),
             QStringLiteral("rowsAboutToBeInserted(3,3) rowsInserted(3,3)"));
    VERIFY_HARNESS(h);

    QVERIFY(source.removeRows(0, 1));
    QCOMPARE(h.recorder.take(), QStringLiteral("rowsAboutToBeRemoved(0,3) rowsRemoved(0,3)"));
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.rootIndex(), QModelIndex());
    QCOMPARE(rootChanged.count(), 2);
    QVERIFY(source.insertTree(0, QStringLiteral("Z"), item(&source, "B")));
    QCOMPARE(proxy.rowCount(), 0);

    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("B Z X B1"));
    VERIFY_HARNESS(h);
}

enum class BoundBefore { None, Other, OtherWithRoot };
Q_DECLARE_METATYPE(BoundBefore)

void tst_FlatProxyModelExpansion::rootOfAnotherModel_data()
{
    QTest::addColumn<BoundBefore>("before");
    QTest::addColumn<bool>("bindOwner");
    const std::pair<BoundBefore, const char *> befores[] = {
        {BoundBefore::None, "no source"},
        {BoundBefore::Other, "another source"},
        {BoundBefore::OtherWithRoot, "another source with a root"},
    };
    for (const auto &[before, name] : befores) {
        QTest::addRow("%s, then its model", name) << before << true;
        QTest::addRow("%s, then a third model", name) << before << false;
    }
}

// A root of a model that is not the source waits for that model (QML sets properties in no
// fixed order); binding another model drops it.
void tst_FlatProxyModelExpansion::rootOfAnotherModel()
{
    QFETCH(BoundBefore, before);
    QFETCH(bool, bindOwner);

    TreeModel owner;
    owner.setTree(exampleTree);
    TreeModel other;
    other.setTree(QStringLiteral("P(P1) Q"));
    TreeModel third;
    third.setTree(QStringLiteral("R S(S1)"));
    Harness h(before == BoundBefore::None ? nullptr : &other, true);
    FlatProxyModel &proxy = h.proxy;
    if (before == BoundBefore::OtherWithRoot) {
        proxy.setRootIndex(item(&other, "P"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("P1"));
    }
    QSignalSpy rootChanged(&proxy, &FlatProxyModel::rootIndexChanged);

    const QModelIndex root = item(&owner, "A");
    proxy.setRootIndex(root);
    QCOMPARE(rootChanged.count(), 1);
    QCOMPARE(proxy.rootIndex(), root);
    QCOMPARE(flatNames(&proxy), before == BoundBefore::None ? QString() : QStringLiteral("P P1 Q"));
    proxy.setRootIndex(root);
    QCOMPARE(rootChanged.count(), 1);
    VERIFY_HARNESS(h);

    // Rows inserted before it meanwhile: the root follows its item.
    QVERIFY(owner.insertTree(0, QStringLiteral("N")));
    if (bindOwner) {
        // No model keeps it waiting (QML may bind a null source first).
        proxy.setSourceModel(nullptr);
        QCOMPARE(proxy.rootIndex(), item(&owner, "A"));
        proxy.setSourceModel(&owner);
        QCOMPARE(rootChanged.count(), 1);
        QCOMPARE(proxy.rootIndex(), item(&owner, "A"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A1a A2"));
    } else {
        proxy.setSourceModel(&third);
        QCOMPARE(rootChanged.count(), 2);
        QCOMPARE(proxy.rootIndex(), QModelIndex());
        QCOMPARE(flatNames(&proxy), QStringLiteral("R S S1"));
        // Not applied later either.
        proxy.setSourceModel(&owner);
        QCOMPARE(flatNames(&proxy), QStringLiteral("N A A1 A1a A2 B B1 C"));
    }
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModelExpansion::rootChangeKeepsExpansion_data()
{
    addKindsAndDefaults({SourceKind::Standard, SourceKind::Tree, SourceKind::Sorted});
}

// Items keep their expansion across changes of the root: those shown before and after, the
// root item itself, and those outside the list meanwhile.
void tst_FlatProxyModelExpansion::rootChangeKeepsExpansion()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);

    Source source(kind, exampleTree);
    QAbstractItemModel *model = source.view;
    Harness h(model, expandsByDefault);
    FlatProxyModel &proxy = h.proxy;
    proxy.expandAll();
    proxy.collapse(item(model, "B"));
    proxy.collapse(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B C"));

    proxy.setRootIndex(item(model, "B"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("B1"));
    proxy.setRootIndex(item(model, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A2"));
    VERIFY_HARNESS(h);
    proxy.expand(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A1a A2"));

    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B C"));
    QVERIFY(proxy.isExpanded(item(model, "A")));
    QVERIFY(!proxy.isExpanded(item(model, "B")));
    VERIFY_HARNESS(h);

    // A sort while the root hides most items: their states follow them.
    proxy.setRootIndex(item(model, "A"));
    proxy.collapse(item(model, "A1"));
    model->sort(0, Qt::DescendingOrder);
    QCOMPARE(flatNames(&proxy), QStringLiteral("A2 A1"));
    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("C B A A2 A1"));
    VERIFY_HARNESS(h);
}

// The states of items outside a root are held by key: a source updates each persistent index
// on every change it makes, and there may be as many states as items were expanded.
void tst_FlatProxyModelExpansion::statesOutsideTheRootHoldNoIndexes()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2(A2a)) B(B1(B1a) B2(B2a)) C(C1(C1a))"));
    Harness h(&source, false);
    FlatProxyModel &proxy = h.proxy;
    proxy.expandAll();
    proxy.collapse(item(&source, "B2"));
    const int held = source.persistentIndexCount(); // the tester's and the view mirror's
    proxy.setRootIndex(item(&source, "C1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("C1a"));
    QCOMPARE(source.persistentIndexCount(), held + 1); // the root

    // Changes outside the list meanwhile: rows before the items, a sort, a new item.
    QVERIFY(source.insertTree(0, QStringLiteral("Z(Z1)")));
    QVERIFY(source.insertTree(0, QStringLiteral("X"), item(&source, "B")));
    source.sort(0, Qt::DescendingOrder);
    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("Z C C1 C1a B X B2 B1 B1a A A2 A2a A1 A1a"));
    QCOMPARE(source.persistentIndexCount(), held);
    VERIFY_HARNESS(h);
}

enum class RootGoes { Removed, Reset, Destroyed };
Q_DECLARE_METATYPE(RootGoes)

void tst_FlatProxyModelExpansion::waitingRootGoes_data()
{
    QTest::addColumn<RootGoes>("how");
    QTest::newRow("its row removed") << RootGoes::Removed;
    QTest::newRow("its model reset") << RootGoes::Reset;
    QTest::newRow("its model destroyed") << RootGoes::Destroyed;
}

// A waiting root whose item goes tells so, as QML bindings on rootIndex must hear of it.
void tst_FlatProxyModelExpansion::waitingRootGoes()
{
    QFETCH(RootGoes, how);

    auto owner = std::make_unique<TreeModel>();
    owner->setTree(exampleTree);
    TreeModel bound;
    bound.setTree(QStringLiteral("P(P1) Q"));
    Harness h(&bound, true);
    FlatProxyModel &proxy = h.proxy;
    proxy.setRootIndex(item(owner.get(), "B"));
    QSignalSpy rootChanged(&proxy, &FlatProxyModel::rootIndexChanged);

    // Changes that keep the item change nothing.
    QVERIFY(owner->removeRows(0, 1));
    QCOMPARE(proxy.rootIndex(), item(owner.get(), "B"));
    QCOMPARE(rootChanged.count(), 0);

    switch (how) {
    case RootGoes::Removed:
        QVERIFY(owner->removeRows(0, 1));
        break;
    case RootGoes::Reset:
        owner->setTree(exampleTree);
        break;
    case RootGoes::Destroyed:
        owner.reset();
        break;
    }
    QCOMPARE(rootChanged.count(), 1);
    QCOMPARE(proxy.rootIndex(), QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("P P1 Q"));
    if (owner) {
        owner->setTree(exampleTree);
        QCOMPARE(rootChanged.count(), 1);
    }
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModelExpansion::resetKeepsExpansion_data()
{
    addKindsAndDefaults({SourceKind::Tree, SourceKind::Sorted});
}

// A reset keeps no index: the items found again by their text get their expansion back, and
// the root item is found again.
void tst_FlatProxyModelExpansion::resetKeepsExpansion()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);

    Source source(kind, exampleTree);
    auto *tree = static_cast<TreeModel *>(source.owned.get());
    QAbstractItemModel *model = source.view;
    Harness h(model, expandsByDefault);
    FlatProxyModel &proxy = h.proxy;
    proxy.expandAll();
    proxy.collapse(item(model, "B"));
    proxy.collapse(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A2 B C"));
    h.recorder.take();
    QSignalSpy rootChanged(&proxy, &FlatProxyModel::rootIndexChanged);

    // Items at new rows, new items, and children of an item that had none.
    tree->setTree(QStringLiteral("A(A0 A1(A1a A1b) A2) AB B(B1 B2) C(C1)"));
    QCOMPARE(h.recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    QCOMPARE(flatNames(&proxy), expandsByDefault ? QStringLiteral("A A0 A1 A2 AB B C C1")
                                                 : QStringLiteral("A A0 A1 A2 AB B C"));
    QVERIFY(proxy.isExpanded(item(model, "A")));
    QVERIFY(!proxy.isExpanded(item(model, "A1")));
    QVERIFY(!proxy.isExpanded(item(model, "B")));
    QCOMPARE(rootChanged.count(), 0);
    VERIFY_HARNESS(h);

    // The root item and the states below it.
    proxy.setRootIndex(item(model, "A"));
    tree->setTree(QStringLiteral("A(A1(A1a) A2) Z"));
    QCOMPARE(rootChanged.count(), 2);
    QCOMPARE(proxy.rootIndex(), item(model, "A"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A2"));
    VERIFY_HARNESS(h);
    proxy.expand(item(model, "A1"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A1 A1a A2"));

    // A reset without the root item leaves the list empty.
    tree->setTree(QStringLiteral("B(B1) Z"));
    QCOMPARE(rootChanged.count(), 3);
    QCOMPARE(proxy.rootIndex(), QModelIndex());
    QCOMPARE(proxy.rowCount(), 0);
    ORN_VERIFY_EMPTY(h.mirror.verify());
    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy),
             expandsByDefault ? QStringLiteral("B B1 Z") : QStringLiteral("B Z")); // B is new
    VERIFY_HARNESS(h);
}

namespace {
// Top-level items with one child each; each item has an id in Qt::UserRole.
std::unique_ptr<QStandardItemModel> labelledModel(const QStringList &labels)
{
    auto model = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < labels.size(); ++i) {
        auto *parent = new QStandardItem(labels.at(i));
        parent->setData(QStringLiteral("id%1").arg(i), Qt::UserRole);
        auto *child = new QStandardItem(labels.at(i) + QLatin1String("1"));
        child->setData(QStringLiteral("id%1.1").arg(i), Qt::UserRole);
        parent->appendRow(child);
        model->appendRow(parent);
    }
    return model;
}
} // namespace

void tst_FlatProxyModelExpansion::resetFindsItemsByKeyRole_data()
{
    QTest::addColumn<int>("keyRole");
    QTest::addColumn<QString>("after");
    QTest::newRow("display text") << int(Qt::DisplayRole) << QStringLiteral("X X1 X Z Z1");
    QTest::newRow("an id") << int(Qt::UserRole) << QStringLiteral("X X1 X Z");
}

// The key role tells items apart across a reset (QSortFilterProxyModel's, on a new source):
// a renamed item keeps its state only by an id; siblings with the same text by their rows.
void tst_FlatProxyModelExpansion::resetFindsItemsByKeyRole()
{
    QFETCH(int, keyRole);
    QFETCH(QString, after);

    const auto before
        = labelledModel({QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("Y")});
    const auto renamed
        = labelledModel({QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("Z")});
    QSortFilterProxyModel filter;
    filter.setSourceModel(before.get());
    Harness h(&filter, true);
    FlatProxyModel &proxy = h.proxy;
    QSignalSpy keyRoleChanged(&proxy, &FlatProxyModel::expansionKeyRoleChanged);
    proxy.setExpansionKeyRole(keyRole);
    QCOMPARE(proxy.expansionKeyRole(), keyRole);
    QCOMPARE(keyRoleChanged.count(), keyRole == Qt::DisplayRole ? 0 : 1);
    proxy.collapse(filter.index(1, 0));
    proxy.collapse(filter.index(2, 0));
    QCOMPARE(flatNames(&proxy), QStringLiteral("X X1 X Y"));

    filter.setSourceModel(renamed.get());
    QCOMPARE(flatNames(&proxy), after);
    QVERIFY(proxy.isExpanded(filter.index(0, 0)));
    QVERIFY(!proxy.isExpanded(filter.index(1, 0)));
    VERIFY_HARNESS(h);
}

// With ancestor display, column 0 shows each item's path; switching it is one data change.
void tst_FlatProxyModelExpansion::ancestorDisplay()
{
    QStandardItemModel source;
    buildStandardModel(&source, exampleTree, 2);
    Harness h(&source, true);
    FlatProxyModel &proxy = h.proxy;
    QCOMPARE(proxy.ancestorSeparator(), QStringLiteral(" / "));
    proxy.setDisplayAncestorData(true);
    QCOMPARE(h.recorder.take(), QStringLiteral("dataChanged(0,0,6,1;roles)"));
    QCOMPARE(proxy.index(2, 0).data().toString(), QStringLiteral("A / A1 / A1a"));
    QCOMPARE(proxy.index(2, 1).data().toString(), QStringLiteral("A1a.1"));
    proxy.setAncestorSeparator(QStringLiteral(" > "));
    QCOMPARE(h.recorder.take(), QStringLiteral("dataChanged(0,0,6,1;roles)"));
    QCOMPARE(proxy.index(5, 0).data().toString(), QStringLiteral("B > B1"));
    proxy.setRootIndex(item(&source, "A"));
    QCOMPARE(proxy.index(1, 0).data().toString(), QStringLiteral("A1 > A1a"));
    proxy.setDisplayAncestorData(false);
    QCOMPARE(proxy.index(1, 0).data().toString(), QStringLiteral("A1a"));
}

// Depths at the ends of int's range name every level or none (the sanitizer build sees no
// overflow).
void tst_FlatProxyModelExpansion::depthsAtTheLimits()
{
    TreeModel model(2);
    model.setTree(QStringLiteral("A(A1(A1a) A2) B(B1)"));
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(&model);
    proxy.expandToDepth(std::numeric_limits<int>::max());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1"));
    proxy.expandToDepth(std::numeric_limits<int>::min());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B"));
    proxy.expandRecursively(findItem(&model, QStringLiteral("A")), std::numeric_limits<int>::max());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B"));
    proxy.collapseAll();
    proxy.expandRecursively(findItem(&model, QStringLiteral("A")), std::numeric_limits<int>::min());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B"));
}

void tst_FlatProxyModelExpansion::leavesUnderBulkCalls_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<int>("depth"); // of expandRecursively(); -2 for collapseAll()
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree})
        for (bool expands : {false, true})
            for (int depth : {-2, 0, -1, 2})
                QTest::addRow("%s, %s, %s %d", kindName(kind), expands ? "expanded" : "collapsed",
                              depth == -2 ? "collapseAll" : "expandRecursively", depth)
                    << kind << expands << depth;
}

// A leaf's state is kept for the children it may get. expandRecursively() expands the item
// it names as expand() does, a leaf too; collapseAll() collapses the items that have children,
// and leaves, shown or not, keep their state.
void tst_FlatProxyModelExpansion::leavesUnderBulkCalls()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);
    QFETCH(int, depth);
    Source source(kind, QStringLiteral("A(A1) C D(D1 d2)"));
    QAbstractItemModel *model = source.view;
    Harness h(model, expandsByDefault, Harness::Mode::Fatal);
    FlatProxyModel &proxy = h.proxy;
    QSignalSpy expanded(&proxy, &FlatProxyModel::expanded);
    if (depth == -2) {
        for (const char *name : {"A", "D", "C", "d2"})
            proxy.expand(item(model, name));
        QVERIFY(proxy.isExpanded(item(model, "C")));
        QVERIFY(proxy.isExpanded(item(model, "d2")));
        proxy.collapseAll();
        VERIFY_HARNESS(h);
        QCOMPARE(flatNames(&proxy), QStringLiteral("A C D"));
        QVERIFY(proxy.isExpanded(item(model, "C")));
        QVERIFY(proxy.isExpanded(item(model, "d2")));
        insertSubtreeInto(model, item(model, "d2"), 0, QStringLiteral("d2a"));
        insertSubtreeInto(model, item(model, "C"), 0, QStringLiteral("c1"));
        VERIFY_HARNESS(h);
        QCOMPARE(flatNames(&proxy), QStringLiteral("A C c1 D"));
        proxy.expand(item(model, "D"));
        QCOMPARE(flatNames(&proxy), QStringLiteral("A C c1 D D1 d2 d2a"));
    } else {
        if (expandsByDefault)
            proxy.collapse(item(model, "C"));
        QVERIFY(!proxy.isExpanded(item(model, "C")));
        expanded.clear();
        proxy.expandRecursively(item(model, "C"), depth);
        VERIFY_HARNESS(h);
        QVERIFY(proxy.isExpanded(item(model, "C")));
        QCOMPARE(expanded.size(), 1);
        insertSubtreeInto(model, item(model, "C"), 0, QStringLiteral("c1"));
        VERIFY_HARNESS(h);
        QVERIFY(proxy.mapFromSource(item(model, "c1")).isValid());
    }
}

QTEST_GUILESS_MAIN(tst_FlatProxyModelExpansion)
#include "tst_flatproxymodel_expansion.moc"
