/*
 * Exercises FlatProxyModel, a proxy that shows a source tree as one flat list in depth-first
 * order, by reading it and by changing its source in many ways. Many tests are table driven: a
 * _data function lists trees, changes and expected signal sequences, and the test of the same name
 * builds a source, binds a proxy through Harness, makes one change and compares. The order in a
 * test matters: a PersistentCheck has to exist before the change it judges, and each take()
 * empties the recorder, so what it returns belongs to the steps since the previous one. Expected
 * rows are written out as literals, and the source's own walk is a second reference. Local classes
 * open protected members, send source signals by hand and watch that the proxy's changes never
 * overlap.
 */
#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QIdentityProxyModel>
#include <QtCore/QMetaMethod>
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

// Gives the item that stands for an index, with the invisible root for an invalid one, because
// itemFromIndex returns null there. Callers can then insert or sort at the top level exactly as
// they do under a nested item. The source has to be a QStandardItemModel, as the result of the
// cast is used directly.
QStandardItem *standardItem(QAbstractItemModel *source, const QModelIndex &index)
{
    auto *model = qobject_cast<QStandardItemModel *>(source);
    return index.isValid() ? model->itemFromIndex(index) : model->invisibleRootItem();
}

// Inserts the top-level nodes of `tree` at `row` under `parent` through the source's own API,
// as one insertion.
void insertSubtree(QAbstractItemModel *source, const QModelIndex &parent, int row,
                   const QString &tree)
{
    // TreeModel takes the whole subtree in one call. QVERIFY returns only from the function it
    // stands in, so on a failure this helper ends and the failure is recorded, while the calling
    // test goes on to its next statement.
    if (auto *model = qobject_cast<TreeModel *>(source)) {
        QVERIFY(model->insertTree(row, tree, parent));
        return;
    }
    QStandardItem *parentItem = standardItem(source, parent);
    const QVector<ParsedItem> parsed = parseTree(tree);
    // A single top-level node can carry all its cells through insertRow. The width is that of the
    // top level and is at least 1, so that a source reporting no columns still receives an item in
    // column 0, the column through which the flat list reaches children.
    if (parsed.size() == 1) {
        parentItem->insertRow(row, standardRow(parsed.first(), std::max(1, source->columnCount())));
        return;
    }
    // Several rows in one insertion: QStandardItem offers that for one column only.
    QList<QStandardItem *> items;
    // Each node is built one cell wide and that cell, which carries the children, is handed over.
    // A loop of insertRow calls would announce one range per row instead: "X Y(Y1)" at row 1 under
    // A has to arrive as the single source range 1 to 2, which the proxy then tells as flat rows 3
    // to 5.
    for (const ParsedItem &item : parsed)
        items.append(standardRow(item, 1).first());
    parentItem->insertRows(row, items);
}

// A recorded sequence without the data changes that name roles: those the proxy sends for its
// tree roles when a row gains its first child or a next sibling (an empty roles list, which
// any forwarded change has, is kept).
QString withoutRoleChanges(const QString &recorded)
{
    // Events are separated by single spaces and contain none themselves, so splitting and joining
    // restores the rest unchanged. From "rowsInserted(7,8) dataChanged(6,0,6,0;roles)" only
    // "rowsInserted(7,8)" remains, while a plain "dataChanged(2,0,2,0)" would stay because it does
    // not end in ";roles)".
    QStringList kept;
    for (const QString &event : recorded.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!event.endsWith(QLatin1String(";roles)")))
            kept.append(event);
    }
    return kept.join(QLatin1Char(' '));
}

// Adds no state and overrides nothing: the using declarations only make protected functions of the
// base public, so that protectedFunctions can call them on an otherwise ordinary proxy.
class ProtectedAccess : public FlatProxyModel
{
public:
    using FlatProxyModel::calculateAbsoluteRow;
    using FlatProxyModel::clearMappings;
    using FlatProxyModel::findFromAbsoluteRow;
    using FlatProxyModel::totalRowCount;
};

// A tree model whose change notifications a test can send without the change, or make the
// change without them, as faulty models do.
class RawTreeModel : public TreeModel
{
public:
    using QAbstractItemModel::beginMoveRows;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::endMoveRows;
    using QAbstractItemModel::endRemoveRows;

    // Emits one of the source's private row signals by name, with (parent, first, last) or a
    // move's five arguments.
    void emitRows(const char *signal, const QModelIndex &parent, int first, int last)
    {
        // The row signals carry a private parameter, so a subclass cannot emit them itself. The
        // meta-object lists them without that parameter, and a call by name with three arguments
        // finds them. The model lives in the calling thread, so the listeners have run when
        // invokeMethod returns; a misspelt signal name makes it return false and fails the check.
        QVERIFY(QMetaObject::invokeMethod(this, signal, Q_ARG(QModelIndex, parent),
                                          Q_ARG(int, first), Q_ARG(int, last)));
    }
    void emitMove(const char *signal, const QModelIndex &parent, int first, int last,
                  const QModelIndex &destination, int row)
    {
        // As in beginMoveRows, the destination row is counted before the move and names the row in
        // front of which the block goes. With three top-level rows, moving row 0 to row 3
        // therefore means to the end.
        QVERIFY(QMetaObject::invokeMethod(this, signal, Q_ARG(QModelIndex, parent),
                                          Q_ARG(int, first), Q_ARG(int, last),
                                          Q_ARG(QModelIndex, destination), Q_ARG(int, row)));
    }
};

// Fails the test when the model begins a change while one of its own is still open, or ends
// one it did not begin (Qt 6's QAbstractItemModelTester rejects the first; Qt 5's does not).
class NestingCheck : public QObject
{
public:
    // Connects to both halves of every kind of change the model can announce. It sees signals in
    // connection order, so it has to be created before a listener that reacts to a closing signal
    // by changing the source; otherwise the reaction's new begin would arrive here while the
    // finished change still counted as open.
    explicit NestingCheck(QAbstractItemModel *model)
    {
        using M = QAbstractItemModel;
        // Builds a slot for one opening signal. The returned lambda takes no arguments, which lets
        // it connect to signals with any parameter list, and it keeps the name as a pointer, which
        // is fine for the string literals passed below. A begin that comes too early is noted but
        // still pushed, so that its own end finds something to pop and one overlap does not cause
        // a second report.
        const auto begin = [this](const char *name) {
            return [this, name] {
                if (!m_open.isEmpty())
                    m_problems.append(
                        QStringLiteral("%1 inside %2").arg(QLatin1String(name), m_open.last()));
                m_open.append(QLatin1String(name));
            };
        };
        // The closing counterpart pops the innermost open change whatever its name, so brackets
        // are matched by depth and not by kind. The name serves only for the message when nothing
        // is open, such as "rowsRemoved without a begin".
        const auto end = [this](const char *name) {
            return [this, name] {
                if (m_open.isEmpty())
                    m_problems.append(
                        QStringLiteral("%1 without a begin").arg(QLatin1String(name)));
                else
                    m_open.removeLast();
            };
        };
        connect(model, &M::rowsAboutToBeInserted, this, begin("rowsAboutToBeInserted"));
        connect(model, &M::rowsInserted, this, end("rowsInserted"));
        connect(model, &M::rowsAboutToBeRemoved, this, begin("rowsAboutToBeRemoved"));
        connect(model, &M::rowsRemoved, this, end("rowsRemoved"));
        connect(model, &M::rowsAboutToBeMoved, this, begin("rowsAboutToBeMoved"));
        connect(model, &M::rowsMoved, this, end("rowsMoved"));
        connect(model, &M::columnsAboutToBeInserted, this, begin("columnsAboutToBeInserted"));
        connect(model, &M::columnsInserted, this, end("columnsInserted"));
        connect(model, &M::columnsAboutToBeRemoved, this, begin("columnsAboutToBeRemoved"));
        connect(model, &M::columnsRemoved, this, end("columnsRemoved"));
        connect(model, &M::columnsAboutToBeMoved, this, begin("columnsAboutToBeMoved"));
        connect(model, &M::columnsMoved, this, end("columnsMoved"));
        connect(model, &M::layoutAboutToBeChanged, this, begin("layoutAboutToBeChanged"));
        connect(model, &M::layoutChanged, this, end("layoutChanged"));
        connect(model, &M::modelAboutToBeReset, this, begin("modelAboutToBeReset"));
        connect(model, &M::modelReset, this, end("modelReset"));
    }
    // Empty when every change was one bracket of its own, and none is left open.
    QString verify() const
    {
        // Works on a copy, so a test can ask after its main change and again after later ones
        // without the "never ended" line piling up. Of several changes still open only the
        // innermost is named.
        QStringList problems = m_problems;
        if (!m_open.isEmpty())
            problems.append(QStringLiteral("%1 never ended").arg(m_open.last()));
        return problems.join(QStringLiteral("; "));
    }

private:
    // Names of the begins still waiting for their end, outermost first; in a well-behaved model it
    // never holds more than one.
    QStringList m_open;
    // Grows over the life of the check and is not cleared by verify(), so an overlap seen early
    // still fails a later call.
    QStringList m_problems;
};

} // namespace

// QtTest runs the private slots as tests in the order they are declared. A slot whose name ends in
// _data is no test: it runs first and fills the table for its partner, which then runs once per
// table row. The class has no members, so no test can depend on what another one left behind.
class tst_FlatProxyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flatRows_data();
    void flatRows();
    void readOrders_data();
    void readOrders();
    void unboundProxy();
    void flatIndexContract();
    void mapFromSourceOutsideTheTree();
    void insertRows_data();
    void insertRows();
    void removeRows_data();
    void removeRows();
    void moveRows_data();
    void moveRows();
    void sort_data();
    void sort();
    void sourceReset_data();
    void sourceReset();
    void topLevelColumns_data();
    void topLevelColumns();
    void nestedColumns_data();
    void nestedColumns();
    void dataChanged_data();
    void dataChanged();
    void dataChangedBeyondTheColumns();
    void childrenOutsideColumnZero();
    void sortFilterProxySource_data();
    void sortFilterProxySource();
    void setSourceModel();
    void readsFromEarlierListeners_data();
    void readsFromEarlierListeners();
    void sourceDestroyed();
    void match_data();
    void match();
    void headerData();
    void metaObject();
    void protectedFunctions_data();
    void protectedFunctions();
    void deepChain();
    void reentrantChanges_data();
    void reentrantChanges();
    void signalsThatDoNotFit_data();
    void signalsThatDoNotFit();
    void lastTopLevelRowRemoved();
    void columnZeroKeepsRows_data();
    void columnZeroKeepsRows();
    void mapFromSourceWhileInsertIsAnnounced_data();
    void mapFromSourceWhileInsertIsAnnounced();
    void removeAcrossLeafRuns_data();
    void removeAcrossLeafRuns();
};

void tst_FlatProxyModel::flatRows_data()
{
    // The column names are the keys that QFETCH looks up in the test function, with the same type.
    // Renaming a column or changing its type therefore has to be done on both sides, or the test
    // aborts when it fetches the value.
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("names");

    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: empty", k) << kind << QString() << QString();
        QTest::addRow("%s: one item", k) << kind << QStringLiteral("A") << QStringLiteral("A");
        QTest::addRow("%s: wide", k)
            << kind << QStringLiteral("A B C D") << QStringLiteral("A B C D");
        // F is only source row 1, yet it lands at flat row 5, because the four descendants of A on
        // four different levels come before it. Counting children of one level would not be enough
        // to place it.
        QTest::addRow("%s: deep", k)
            << kind << QStringLiteral("A(B(C(D(E)))) F") << QStringLiteral("A B C D E F");
        QTest::addRow("%s: earlier siblings with children", k)
            << kind << exampleTree << QStringLiteral("A A1 A1a A2 B B1 C");
        // A parent with leaves on both sides of a child that has children: x4 is child 3 of A but
        // flat row 6, since A itself, x1 to x3 and then y1 and y2 precede it.
        QTest::addRow("%s: siblings sharing a parent", k)
            << kind << QStringLiteral("A(x1 x2 x3(y1 y2) x4) B(z1 z2)")
            << QStringLiteral("A x1 x2 x3 y1 y2 x4 B z1 z2");
    }
}

// The initial structure on its own, without any change: the literal list catches a wrong order
// even if the walk used by the harness check shared the same mistake.
void tst_FlatProxyModel::flatRows()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, tree);
    QFETCH(QString, names);

    const auto source = makeSource(kind, tree);
    Harness h(source.get());
    QCOMPARE(flatNames(&h.proxy), names);
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModel::readOrders_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("collapsed"); // items collapsed before reading

    // More segments on a level than are built as a list: stepping from the leaves below one
    // item to its next sibling goes through a random treap, into a right subtree or up.
    QString longLevel;
    // arg() replaces every %1, so i = 3 yields "I3(I3a I3b) ". The 24 items make 72 rows, and J
    // with its four children and their three leaves adds 8, so this tree shows 80 rows. The
    // trailing space separates it from the next item.
    for (int i = 0; i < 24; ++i)
        longLevel += QStringLiteral("I%1(I%1a I%1b) ").arg(i);
    longLevel += QStringLiteral("J(J0(x) J1(y) J2 J3(z))");
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: leaves below the items of a level of many segments", k)
            << kind << longLevel << QString();
        QTest::addRow("%s: runs of leaves", k)
            << kind << QStringLiteral("A B C D E F") << QString();
        QTest::addRow("%s: chains", k)
            << kind << QStringLiteral("A(B(C(D))) E(F(G)) H") << QString();
        QTest::addRow("%s: runs below items of a long level", k)
            << kind
            << QStringLiteral("A(a1 a2 a3) B(b1) C D(d1 d2(x y z) d3) E F(f1) G H I J K L M(m1)")
            << QString();
        // The three collapsed names cover a row inside a run of siblings (a2), one inside a chain
        // (C) and one at the top level (F). Of the 14 items the rows A a1 a2 a3 B C F G stay: a
        // collapsed item keeps its own row and hides only what lies below it.
        QTest::addRow("%s: collapsed items in runs and chains", k)
            << kind << QStringLiteral("A(a1 a2(x y) a3) B(C(D(E))) F(f1 f2) G")
            << QStringLiteral("a2 C F");
    }
}

// Whatever order a view reads rows in (in turn, backwards, the same row again, skipping, other
// columns in between), each cell answers for its own item.
void tst_FlatProxyModel::readOrders()
{
    // The answer for a row must not depend on which row was read before it. The test strings
    // together several reading patterns and checks each cell as it is read, without changing the
    // source, so any difference comes from the proxy's reading state alone.
    QFETCH(SourceKind, kind);
    QFETCH(QString, tree);
    QFETCH(QString, collapsed);

    const auto source = makeSource(kind, tree);
    Harness h(source.get());
    for (const QString &name : collapsed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        h.proxy.collapse(findItem(source.get(), name));
    // Position k of this list holds the source item that flat row k has to answer for. It is taken
    // once, after the collapsing, and stays right because nothing changes from here on. The size
    // check comes before the reads so that items[row] below is always in range.
    const QVector<QModelIndex> items = shownWalk(h.proxy);
    const int rows = h.proxy.rowCount();
    QCOMPARE(rows, items.size());

    // All patterns go into one list and not into separate loops, so the change from one pattern to
    // the next is a jump that gets tested too: the backward pass, for instance, starts on the very
    // row the forward pass ended with.
    QVector<int> order;
    for (int row = 0; row < rows; ++row)
        order << row;
    for (int row = rows - 1; row >= 0; --row)
        order << row;
    for (int row = 0; row < rows; ++row)
        order << row << row;
    for (int step : {2, 3, 5}) {
        for (int row = 0; row < rows; row += step)
            order << row;
    }
    // Alternates a step forward with a jump. For the tree of 80 rows, row 12 is followed by (12 *
    // 7) % 80 = 4 and then by row 13, so the reader is thrown back between neighbours. The
    // remainder keeps each jump inside the list.
    for (int row = 0; row < rows; ++row)
        order << row << (row * 7) % rows;
    for (int i = 0; i < order.size(); ++i) {
        const int row = order[i];
        // Every third read goes to column 1, so the column changes in the middle of a run of rows.
        // The last comparison in the loop then reads column 0 of the same row again, right after
        // whichever cell was mapped.
        const int column = i % 3 == 2 ? 1 : 0;
        const QModelIndex cell = h.proxy.index(row, column);
        const QModelIndex item = items[row].siblingAtColumn(column);
        // The message is the position in the reading order and not the row, since a wrong answer
        // may come from the reads before it and only the position tells which those were.
        QVERIFY2(h.proxy.mapToSource(cell) == item, qPrintable(QString::number(i)));
        QCOMPARE(cell.data(), item.data());
        QCOMPARE(h.proxy.index(row, 0).data(), items[row].data());
    }
    VERIFY_HARNESS(h);
}

// A proxy with no source has to behave as an empty model: all reads give nothing, its public slots
// can be called without effect and without a signal, and a later binding works as if those calls
// had not happened.
void tst_FlatProxyModel::unboundProxy()
{
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalRecorder recorder(&proxy);
    TreeModel other;
    other.setTree(exampleTree);
    // A valid index of a model that the proxy is not bound to yet. It is passed to mapFromSource
    // and the slots to show that validity alone does not make an index the proxy's concern.
    const QModelIndex foreign = other.index(0, 0);

    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.columnCount(), 0);
    QVERIFY(!proxy.hasChildren());
    QVERIFY(!proxy.index(0, 0).isValid());
    QVERIFY(!proxy.mapToSource(proxy.index(0, 0)).isValid());
    QVERIFY(!proxy.mapFromSource(foreign).isValid());
    QVERIFY(proxy.match(proxy.index(0, 0), Qt::DisplayRole, QStringLiteral("A")).isEmpty());
    QVERIFY(!proxy.headerData(0, Qt::Horizontal).isValid());

    // Called directly, with nothing bound, the slots have nothing to follow.
    proxy.onSourceDataChanged(foreign, foreign);
    proxy.modelAboutToBeResetSlot();
    proxy.modelResetSlot();
    proxy.rowsAboutToBeInsertedSlot(QModelIndex(), 0, 2);
    proxy.rowsInsertedSlot(QModelIndex(), 0, 2);
    proxy.rowsAboutToBeRemovedSlot(foreign, 0, 0);
    proxy.rowsRemovedSlot(foreign, 0, 0);
    proxy.rowsAboutToBeMovedSlot(QModelIndex(), 0, 0, foreign, 1);
    proxy.rowsMovedSlot(QModelIndex(), 0, 0, foreign, 1);
    QCOMPARE(recorder.take(), QString());
    QCOMPARE(proxy.rowCount(), 0);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));

    // And the proxy binds normally afterwards.
    proxy.setSourceModel(&other);
    // The recorder was emptied just before, so this is the binding alone: a first source arrives
    // as one reset and not as inserted rows, even though the proxy had none before.
    QCOMPARE(recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B B1 C"));
}

// Pins what a view may rely on: only the invalid index has children, each row has the same set of
// columns, and parents and siblings are those of the list and not those of the source tree.
void tst_FlatProxyModel::flatIndexContract()
{
    const auto source = makeSource(SourceKind::Tree, exampleTree);
    Harness h(source.get());
    FlatProxyModel &proxy = h.proxy;
    const QModelIndex a = proxy.index(0, 0);

    // A has children in the source; in the flat list it has none.
    QVERIFY(source->hasChildren(proxy.mapToSource(a)));
    QVERIFY(!proxy.hasChildren(a));
    QCOMPARE(proxy.rowCount(a), 0);
    QCOMPARE(proxy.columnCount(a), 0);
    QVERIFY(proxy.hasChildren());

    // A valid parent never yields a cell, not even A, whose source item does have children. If it
    // did, a tree view would show the nested items twice, once as rows of the list and once below
    // A.
    QVERIFY(!proxy.index(0, 0, a).isValid());
    QVERIFY(!proxy.index(1, 0, proxy.index(3, 0)).isValid());
    // The example tree gives rows 0 to 6 and columns 0 and 1. Each bound is probed one step
    // outside on both sides, and (6,1) further down is the last cell that has to exist.
    QVERIFY(!proxy.index(7, 0).isValid());
    QVERIFY(!proxy.index(-1, 0).isValid());
    QVERIFY(!proxy.index(0, 2).isValid());
    QVERIFY(!proxy.index(0, -1).isValid());
    QVERIFY(proxy.index(6, 1).isValid());

    // Row 2 is A1a, two levels deep in the source, and still has no parent here. Its siblings are
    // accordingly all rows of the list: asking for row 5 from it gives B1, which belongs to
    // another branch of the source.
    QVERIFY(!proxy.parent(proxy.index(2, 0)).isValid());
    QCOMPARE(proxy.sibling(5, 1, proxy.index(2, 0)), proxy.index(5, 1));
    QCOMPARE(proxy.sibling(0, 0, proxy.index(6, 1)), proxy.index(0, 0));
    QVERIFY(!proxy.sibling(7, 0, proxy.index(2, 0)).isValid());

    // Every column of a flat row maps to the same source item, in that column.
    const QModelIndex a1a = findItem(source.get(), QStringLiteral("A1a"));
    // The column is carried over in both directions, so a cell in column 1 maps to column 1 of the
    // same source row and back. The expected index is built with sibling(), because findItem
    // answers for column 0.
    QCOMPARE(proxy.mapToSource(proxy.index(2, 1)), a1a.sibling(a1a.row(), 1));
    QCOMPARE(proxy.mapFromSource(a1a.sibling(a1a.row(), 1)), proxy.index(2, 1));
    QVERIFY(!proxy.mapToSource(QModelIndex()).isValid());
}

// Mapping has to turn down source indexes that have no cell in the list: an invalid one, a column
// beyond the proxy's, and items of other models, even though those have ordinary rows and columns
// of their own.
void tst_FlatProxyModel::mapFromSourceOutsideTheTree()
{
    // A nested row with more cells than the top level, and one with fewer.
    QStandardItemModel source;
    // The top level has two columns, which fixes the proxy's column count. The rows appended below
    // have three cells and one cell, so the list becomes A (0), wide (1), B (2), narrow (3), with
    // one row too wide for it and one too narrow.
    buildStandardModel(&source, QStringLiteral("A B"), 2);
    source.item(0)->appendRow({new QStandardItem(QStringLiteral("wide")),
                               new QStandardItem(QStringLiteral("wide.1")),
                               new QStandardItem(QStringLiteral("wide.2"))});
    source.item(1)->appendRow(new QStandardItem(QStringLiteral("narrow")));
    Harness h(&source);
    FlatProxyModel &proxy = h.proxy;
    QCOMPARE(flatNames(&proxy), QStringLiteral("A wide B narrow"));
    QCOMPARE(proxy.columnCount(), 2);

    const QModelIndex invalid = proxy.mapFromSource(QModelIndex());
    QVERIFY(!invalid.isValid());
    QCOMPARE(invalid.row(), -1);

    const QModelIndex wide = source.item(0)->child(0)->index();
    // The cell in column 1 fits and maps to (1,1). The one in column 2 has no place in a list of
    // two columns, so it maps to nothing instead of to an index outside the model.
    QCOMPARE(proxy.mapFromSource(wide.sibling(0, 1)), proxy.index(1, 1));
    QVERIFY(!proxy.mapFromSource(source.index(0, 2, source.index(0, 0))).isValid());
    // The opposite case: the list has a column 1 in row 3, but the source row there has a single
    // cell, so the mapping to the source comes back invalid while column 0 of the same row still
    // maps.
    QVERIFY(!proxy.mapToSource(proxy.index(3, 1)).isValid());
    QCOMPARE(proxy.mapToSource(proxy.index(3, 0)), source.item(1)->child(0)->index());

    // Indexes of another model, top level and nested, are no items of this proxy.
    QStandardItemModel other;
    buildStandardModel(&other, exampleTree, 2);
    // These indexes have the same rows and columns as items of the bound source. Only the model
    // they belong to tells them apart, so the mapping cannot go by position alone.
    QVERIFY(!proxy.mapFromSource(other.index(0, 0)).isValid());
    QVERIFY(!proxy.mapFromSource(other.item(0)->child(1)->index()).isValid());
    TreeModel tree;
    tree.setTree(exampleTree);
    QVERIFY(!proxy.mapFromSource(findItem(&tree, QStringLiteral("A1a"))).isValid());
    VERIFY_HARNESS(h);
}

// The expected first flat row is the parent's row plus one plus everything below and including the
// earlier siblings; the range is as long as the number of inserted nodes. For "X Y(Y1)" at row 1
// under A that is 0 + 1 + 2 (A1 and A1a) = 3, and three nodes make the range 3 to 5. At the top
// level the count starts at 0.
void tst_FlatProxyModel::insertRows_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("names");

    const QString t = exampleTree;
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: leaf at the start", k)
            << kind << t << QString() << 0 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(0,0) rowsInserted(0,0)")
            << QStringLiteral("X A A1 A1a A2 B B1 C");
        // Source row 1 is flat row 4, because A and its three descendants come first. A proxy that
        // passed source rows on unchanged would announce row 1 here.
        QTest::addRow("%s: top-level leaf after a subtree", k)
            << kind << t << QString() << 1 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(4,4) rowsInserted(4,4)")
            << QStringLiteral("A A1 A1a A2 X B B1 C");
        QTest::addRow("%s: leaf appended at the top level", k)
            << kind << t << QString() << 3 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(7,7) rowsInserted(7,7)")
            << QStringLiteral("A A1 A1a A2 B B1 C X");
        QTest::addRow("%s: top-level subtree in the middle", k)
            << kind << t << QString() << 1 << QStringLiteral("X(X1 X2(X2a))")
            << QStringLiteral("rowsAboutToBeInserted(4,7) rowsInserted(4,7)")
            << QStringLiteral("A A1 A1a A2 X X1 X2 X2a B B1 C");
        QTest::addRow("%s: subtree appended at the top level", k)
            << kind << t << QString() << 3 << QStringLiteral("X(X1)")
            << QStringLiteral("rowsAboutToBeInserted(7,8) rowsInserted(7,8)")
            << QStringLiteral("A A1 A1a A2 B B1 C X X1");
        QTest::addRow("%s: nested leaf at the start", k)
            << kind << t << QStringLiteral("A") << 0 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(1,1) rowsInserted(1,1)")
            << QStringLiteral("A X A1 A1a A2 B B1 C");
        QTest::addRow("%s: nested leaf after a sibling with children", k)
            << kind << t << QStringLiteral("A") << 1 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(3,3) rowsInserted(3,3)")
            << QStringLiteral("A A1 A1a X A2 B B1 C");
        QTest::addRow("%s: nested leaf appended", k)
            << kind << t << QStringLiteral("A") << 2 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(4,4) rowsInserted(4,4)")
            << QStringLiteral("A A1 A1a A2 X B B1 C");
        // The parent has no children yet, so there is no sibling to measure from: the new row
        // follows A1a itself (row 2) and becomes row 3. This is also the case in which an item
        // turns from a leaf into a parent.
        QTest::addRow("%s: first child of a leaf", k)
            << kind << t << QStringLiteral("A1a") << 0 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(3,3) rowsInserted(3,3)")
            << QStringLiteral("A A1 A1a X A2 B B1 C");
        QTest::addRow("%s: subtree appended after a deeper last child", k)
            << kind << t << QStringLiteral("A1") << 1 << QStringLiteral("X(X1)")
            << QStringLiteral("rowsAboutToBeInserted(3,4) rowsInserted(3,4)")
            << QStringLiteral("A A1 A1a X X1 A2 B B1 C");
        QTest::addRow("%s: appended under the second-last top-level row", k)
            << kind << t << QStringLiteral("B") << 1 << QStringLiteral("X")
            << QStringLiteral("rowsAboutToBeInserted(6,6) rowsInserted(6,6)")
            << QStringLiteral("A A1 A1a A2 B B1 X C");
        // The place is the end of the whole list although the insert is nested: C is row 6, so X
        // and X1 become rows 7 and 8, one past the last existing row.
        QTest::addRow("%s: first child of the last item", k)
            << kind << t << QStringLiteral("C") << 0 << QStringLiteral("X(X1)")
            << QStringLiteral("rowsAboutToBeInserted(7,8) rowsInserted(7,8)")
            << QStringLiteral("A A1 A1a A2 B B1 C X X1");
        QTest::addRow("%s: two rows at once, one with children", k)
            << kind << t << QStringLiteral("A") << 1 << QStringLiteral("X Y(Y1)")
            << QStringLiteral("rowsAboutToBeInserted(3,5) rowsInserted(3,5)")
            << QStringLiteral("A A1 A1a X Y Y1 A2 B B1 C");
        // There is nothing to anchor the range to, and the list goes from no rows to three in one
        // announced range.
        QTest::addRow("%s: into an empty source", k)
            << kind << QString() << QString() << 0 << QStringLiteral("X(X1(X1a))")
            << QStringLiteral("rowsAboutToBeInserted(0,2) rowsInserted(0,2)")
            << QStringLiteral("X X1 X1a");
    }
}

void tst_FlatProxyModel::insertRows()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, tree);
    QFETCH(QString, parent);
    QFETCH(int, row);
    QFETCH(QString, inserted);
    QFETCH(QString, sequence);
    QFETCH(QString, names);

    const auto source = makeSource(kind, tree);
    Harness h(source.get());
    // Takes note of the persistent indexes before the insert. After it, each has to point to the
    // same item at its shifted row, which the names alone cannot show.
    const PersistentCheck persistent(h.proxy);
    // An empty parent name in the table means the top level. The index is looked up immediately
    // before the change, so it is always current when it is used.
    insertSubtree(source.get(), findItem(source.get(), parent), row, inserted);

    QCOMPARE(withoutRoleChanges(h.recorder.take()), sequence);
    QCOMPARE(flatNames(&h.proxy), names);
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
}

// The removed flat range runs from the first removed row to the last descendant of the last one.
// Siblings in a row and all that lies below them are neighbours in depth-first order, so one
// source removal is always one flat range: rows 0 and 1 under A are A1 and A2, and with A1a
// between them the range is 1 to 3.
void tst_FlatProxyModel::removeRows_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("names");

    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: nested leaf", k)
            << kind << QStringLiteral("A1") << 0 << 1
            << QStringLiteral("rowsAboutToBeRemoved(2,2) rowsRemoved(2,2)")
            << QStringLiteral("A A1 A2 B B1 C");
        QTest::addRow("%s: nested subtree", k)
            << kind << QStringLiteral("A") << 0 << 1
            << QStringLiteral("rowsAboutToBeRemoved(1,2) rowsRemoved(1,2)")
            << QStringLiteral("A A2 B B1 C");
        QTest::addRow("%s: nested rows with a subtree", k)
            << kind << QStringLiteral("A") << 0 << 2
            << QStringLiteral("rowsAboutToBeRemoved(1,3) rowsRemoved(1,3)")
            << QStringLiteral("A B B1 C");
        QTest::addRow("%s: top-level subtree at the start", k)
            << kind << QString() << 0 << 1
            << QStringLiteral("rowsAboutToBeRemoved(0,3) rowsRemoved(0,3)")
            << QStringLiteral("B B1 C");
        QTest::addRow("%s: last top-level row", k)
            << kind << QString() << 2 << 1
            << QStringLiteral("rowsAboutToBeRemoved(6,6) rowsRemoved(6,6)")
            << QStringLiteral("A A1 A1a A2 B B1");
        // B loses its only child and becomes a leaf, which changes its tree roles as well. The
        // table lists the row signals alone, since the test strips changes that name roles before
        // it compares.
        QTest::addRow("%s: only child of a top-level row", k)
            << kind << QStringLiteral("B") << 0 << 1
            << QStringLiteral("rowsAboutToBeRemoved(5,5) rowsRemoved(5,5)")
            << QStringLiteral("A A1 A1a A2 B C");
        QTest::addRow("%s: last top-level rows with a subtree", k)
            << kind << QString() << 1 << 2
            << QStringLiteral("rowsAboutToBeRemoved(4,6) rowsRemoved(4,6)")
            << QStringLiteral("A A1 A1a A2");
        QTest::addRow("%s: everything", k)
            << kind << QString() << 0 << 3
            << QStringLiteral("rowsAboutToBeRemoved(0,6) rowsRemoved(0,6)") << QString();
    }
}

void tst_FlatProxyModel::removeRows()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, parent);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QString, sequence);
    QFETCH(QString, names);

    const auto source = makeSource(kind, exampleTree);
    Harness h(source.get());
    const PersistentCheck persistent(h.proxy);
    // The source's own removeRows makes the change, so the proxy learns of it only through the
    // signals, as it would in an application. An empty parent name stands for the top level here
    // too.
    QVERIFY(source->removeRows(row, count, findItem(source.get(), parent)));

    QCOMPARE(withoutRoleChanges(h.recorder.take()), sequence);
    QCOMPARE(flatNames(&h.proxy), names);
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
}

void tst_FlatProxyModel::moveRows_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("names");

    // Fills both placeholders with the same text. The three numbers are the first and last moved
    // row and the row in front of which they go, all counted in the flat list as it was before the
    // move, as beginMoveRows defines them.
    const auto moved = [](const char *range) {
        return QStringLiteral("rowsAboutToBeMoved(%1) rowsMoved(%1)").arg(QLatin1String(range));
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), top;
    // Source: A A1 A1a A2 B B1 C.
    QTest::newRow("top-level row up")
        << top << 2 << 1 << top << 0 << moved("6,6,0") << QStringLiteral("C A A1 A1a A2 B B1");
    // Source row 3, one past the last top-level row, becomes flat row 7, one past the last row of
    // the list. The block is A with its three descendants, rows 0 to 3.
    QTest::newRow("subtree down to the end")
        << top << 0 << 1 << top << 3 << moved("0,3,7") << QStringLiteral("B B1 C A A1 A1a A2");
    QTest::newRow("subtree down past a subtree")
        << top << 0 << 1 << top << 2 << moved("0,3,6") << QStringLiteral("B B1 A A1 A1a A2 C");
    QTest::newRow("up within a parent")
        << a << 1 << 1 << a << 0 << moved("3,3,1") << QStringLiteral("A A2 A1 A1a B B1 C");
    QTest::newRow("subtree down within a parent")
        << a << 0 << 1 << a << 2 << moved("1,2,4") << QStringLiteral("A A2 A1 A1a B B1 C");
    // A1 and A1a are rows 1 and 2, and the first child position under B (row 4) is row 5. The
    // destination is not corrected for the two rows that leave above it, because it refers to the
    // list before the move.
    QTest::newRow("subtree to another parent")
        << a << 0 << 1 << b << 0 << moved("1,2,5") << QStringLiteral("A A2 B A1 A1a B1 C");
    QTest::newRow("subtree appended to another parent")
        << a << 0 << 1 << b << 1 << moved("1,2,6") << QStringLiteral("A A2 B B1 A1 A1a C");
    QTest::newRow("several rows to another parent")
        << a << 0 << 2 << QStringLiteral("C") << 0 << moved("1,3,7")
        << QStringLiteral("A B B1 C A1 A1a A2");
    QTest::newRow("subtree deeper, into a leaf")
        << top << 1 << 1 << QStringLiteral("A1a") << 0 << moved("4,5,3")
        << QStringLiteral("A A1 A1a B B1 A2 C");
    QTest::newRow("out of a subtree to the end")
        << QStringLiteral("A1") << 0 << 1 << top << 3 << moved("2,2,7")
        << QStringLiteral("A A1 A2 B B1 C A1a");
    QTest::newRow("out of a subtree to the start")
        << b << 0 << 1 << top << 0 << moved("5,5,0") << QStringLiteral("B1 A A1 A1a A2 B C");
    QTest::newRow("child before its parent")
        << b << 0 << 1 << top << 1 << moved("5,5,4") << QStringLiteral("A A1 A1a A2 B1 B C");
    // Moves that change the tree but not the flat order.
    QTest::newRow("last child after its parent")
        << a << 1 << 1 << top << 1 << QString() << QStringLiteral("A A1 A1a A2 B B1 C");
    // A1a is flat row 2, and child row 1 of A begins at flat row 3, directly behind it. A block
    // moved to its own start or to the row after its end is no move in a flat list, and
    // beginMoveRows refuses such a destination, so no row signal is expected although the parent
    // changes.
    QTest::newRow("deep last child one level up")
        << QStringLiteral("A1") << 0 << 1 << a << 1 << QString()
        << QStringLiteral("A A1 A1a A2 B B1 C");
    QTest::newRow("last row into the subtree before it")
        << top << 2 << 1 << b << 1 << QString() << QStringLiteral("A A1 A1a A2 B B1 C");
}

void tst_FlatProxyModel::moveRows()
{
    QFETCH(QString, from);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QString, to);
    QFETCH(int, destination);
    QFETCH(QString, sequence);
    QFETCH(QString, names);

    // Directly, and through a QIdentityProxyModel, which passes the moves on.
    for (bool throughIdentity : {false, true}) {
        // Fresh models in each pass, so the second one starts from the same tree. The change is
        // made on the tree in both passes; in the second the proxy sees it only through the
        // signals and indexes of the identity proxy, which differ from the tree's own.
        TreeModel tree;
        tree.setTree(exampleTree);
        QIdentityProxyModel identity;
        identity.setSourceModel(&tree);
        QAbstractItemModel *source
            = throughIdentity ? static_cast<QAbstractItemModel *>(&identity) : &tree;
        Harness h(source);
        const PersistentCheck persistent(h.proxy);
        QVERIFY(tree.moveRows(findItem(&tree, from), row, count, findItem(&tree, to), destination));

        QCOMPARE(withoutRoleChanges(h.recorder.take()), sequence);
        QCOMPARE(flatNames(&h.proxy), names);
        VERIFY_HARNESS(h);
        ORN_VERIFY_EMPTY(persistent.verify());

        // The proxy follows the new shape in later changes too.
        const PersistentCheck later(h.proxy);
        // A1 exists after every move in the table, so this insert works wherever the item ended
        // up, and it fails if the proxy still has A1 in its old place. The removal after it takes
        // whichever item is now first at the top level, for example C after "top-level row up".
        QVERIFY(tree.insertTree(0, QStringLiteral("Z"), findItem(&tree, QStringLiteral("A1"))));
        QVERIFY(tree.removeRows(0, 1));
        VERIFY_HARNESS(h);
        ORN_VERIFY_EMPTY(later.verify());
    }
}

void tst_FlatProxyModel::sort_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("names");

    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: ascending", k) << kind << 0 << Qt::AscendingOrder << QString()
                                          << QStringLiteral("A B B1 B2 C C1 C1a C1b C2");
        QTest::addRow("%s: descending", k) << kind << 0 << Qt::DescendingOrder << QString()
                                           << QStringLiteral("C C2 C1 C1b C1a B B2 B1 A");
        // The order is the same as in the row above, but it comes from the texts of the second
        // column, so the proxy is seen to follow the source's arrangement without assuming which
        // column decided it.
        QTest::addRow("%s: by the second column", k)
            << kind << 1 << Qt::DescendingOrder << QString()
            << QStringLiteral("C C2 C1 C1b C1a B B2 B1 A");
    }
    // QStandardItem sorts the subtree of one item, as layout changes of its parents.
    QTest::newRow("QStandardItemModel: subtree of one item")
        << SourceKind::Standard << 0 << Qt::AscendingOrder << QStringLiteral("C")
        << QStringLiteral("C C1 C1a C1b C2 A B B2 B1");
    // Only the two children of C1 change places. C2 stays in front of C1, and B2 in front of B1,
    // which shows that the rest of the tree keeps its unsorted order.
    QTest::newRow("QStandardItemModel: children of a nested item")
        << SourceKind::Standard << 0 << Qt::AscendingOrder << QStringLiteral("C1")
        << QStringLiteral("C C2 C1 C1a C1b A B B2 B1");
}

void tst_FlatProxyModel::sort()
{
    QFETCH(SourceKind, kind);
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, item);
    QFETCH(QString, names);

    const auto source = makeSource(kind, QStringLiteral("C(C2 C1(C1b C1a)) A B(B2 B1)"));
    Harness h(source.get());
    const PersistentCheck persistent(h.proxy);
    // Two ways to sort: the whole model through sort(), or one item's subtree through
    // QStandardItem. The second is used only in rows whose source is a QStandardItemModel, as
    // standardItem() needs one.
    if (item.isEmpty())
        source->sort(column, order);
    else
        standardItem(source.get(), findItem(source.get(), item))->sortChildren(column, order);

    const QString recorded = h.recorder.take();
    if (kind == SourceKind::Tree)
        QCOMPARE(withoutRoleChanges(recorded),
                 QStringLiteral("layoutAboutToBeChanged layoutChanged"));
    // QStandardItemModel nests one layout change per sorted parent; only layout changes reach
    // the views.
    QCOMPARE(recorded.count(QStringLiteral("layoutAboutToBeChanged")),
             recorded.count(QStringLiteral("layoutChanged")));
    // Every row signal's name begins with "rows", so this rules out inserts, removals and moves at
    // once. A sort told in any of those ways, or as a reset, would cost views their selection or
    // scroll position even if the final order were right.
    QVERIFY2(recorded.startsWith(QStringLiteral("layoutAboutToBeChanged"))
                 && !recorded.contains(QStringLiteral("rows"))
                 && !recorded.contains(QStringLiteral("modelReset")),
             qPrintable(recorded));
    QCOMPARE(flatNames(&h.proxy), names);
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
}

void tst_FlatProxyModel::sourceReset_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addRow("%s", kindName(SourceKind::Standard)) << SourceKind::Standard;
    QTest::addRow("%s", kindName(SourceKind::Tree)) << SourceKind::Tree;
}

void tst_FlatProxyModel::sourceReset()
{
    QFETCH(SourceKind, kind);

    const auto source = makeSource(kind, exampleTree);
    Harness h(source.get());
    QCOMPARE(h.proxy.rowCount(), 7);
    const PersistentCheck persistent(h.proxy);
    // The two kinds reset to different ends: the tree model gets new content of four rows, while
    // clear() leaves the standard model with neither rows nor columns. Both have to be told as a
    // single reset with no row signals in between.
    if (auto *tree = qobject_cast<TreeModel *>(source.get()))
        tree->setTree(QStringLiteral("P(Q R(S))"));
    else
        qobject_cast<QStandardItemModel *>(source.get())->clear();

    QCOMPARE(h.recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    VERIFY_HARNESS(h);
    // Persistent indexes have a rule of their own here: a reset invalidates them, so none may go
    // on pointing to a row that happens to have the same number in the new content.
    ORN_VERIFY_EMPTY(persistent.verify());
    QCOMPARE(flatNames(&h.proxy), kind == SourceKind::Tree ? QStringLiteral("P Q R S") : QString());
}

// The kind of column change that a table row asks for. Only Move uses the table's destination
// column; rows for the other two fill it with 0, so code that looks at the destination has to
// check the kind first.
enum class ColumnChange { Insert, Remove, Move };
// Table values travel as QVariant, and Qt 5 needs this declaration for that. It has to stand at
// global scope and before the first function that uses the type as a table column, which is why it
// sits in the middle of the file.
Q_DECLARE_METATYPE(ColumnChange)

void tst_FlatProxyModel::topLevelColumns_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<ColumnChange>("change");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("sequence");

    const auto standard = SourceKind::Standard;
    const QString t = QStringLiteral("A(A1(A1a)) B(B1) C");
    QTest::newRow("insert at the start") << standard << t << ColumnChange::Insert << 0 << 1 << 0
                                         << QStringLiteral("columnsAboutToBeInserted(0,0) "
                                                           "columnsInserted(0,0)");
    QTest::newRow("insert in the middle") << standard << t << ColumnChange::Insert << 1 << 1 << 0
                                          << QStringLiteral("columnsAboutToBeInserted(1,1) "
                                                            "columnsInserted(1,1)");
    // The source has two columns, so the new ones are 2 and 3, behind the last. Nothing existing
    // is shifted in this case, unlike in the inserts above it.
    QTest::newRow("append two") << standard << t << ColumnChange::Insert << 2 << 2 << 0
                                << QStringLiteral("columnsAboutToBeInserted(2,3) "
                                                  "columnsInserted(2,3)");
    QTest::newRow("remove the last") << standard << t << ColumnChange::Remove << 1 << 1 << 0
                                     << QStringLiteral("columnsAboutToBeRemoved(1,1) "
                                                       "columnsRemoved(1,1)");
    QTest::newRow("remove the first") << standard << t << ColumnChange::Remove << 0 << 1 << 0
                                      << QStringLiteral("columnsAboutToBeRemoved(0,0) "
                                                        "columnsRemoved(0,0)");
    QTest::newRow("insert into a flat source")
        << standard << QStringLiteral("A B C") << ColumnChange::Insert << 1 << 1 << 0
        << QStringLiteral("columnsAboutToBeInserted(1,1) columnsInserted(1,1)");
    // Column moves use the tree model, since QStandardItemModel does not implement moveColumns.
    // The destination is counted before the move: with two columns, 2 means behind the last.
    QTest::newRow("move the first to the end")
        << SourceKind::Tree << t << ColumnChange::Move << 0 << 1 << 2
        << QStringLiteral("columnsAboutToBeMoved(0,0,2) columnsMoved(0,0,2)");
    QTest::newRow("move the last to the start")
        << SourceKind::Tree << t << ColumnChange::Move << 1 << 1 << 0
        << QStringLiteral("columnsAboutToBeMoved(1,1,0) columnsMoved(1,1,0)");
}

void tst_FlatProxyModel::topLevelColumns()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, tree);
    QFETCH(ColumnChange, change);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, destination);
    QFETCH(QString, sequence);

    const auto source = makeSource(kind, tree);
    Harness h(source.get());
    // Column 0 keeps its place unless it is the one that changes.
    const PersistentCheck persistent(h.proxy, {0});
    switch (change) {
    case ColumnChange::Insert:
        // Called without a parent, so only the top level's columns change. The nested rows of a
        // QStandardItemModel keep their own number of cells, which can differ from the proxy's
        // afterwards.
        QVERIFY(source->insertColumns(first, count));
        break;
    case ColumnChange::Remove:
        QVERIFY(source->removeColumns(first, count));
        break;
    case ColumnChange::Move:
        QVERIFY(source->moveColumns(QModelIndex(), first, count, QModelIndex(), destination));
        break;
    }

    // Nested rows keep their own cells while the views shift the columns under them, so more
    // follows when there are nested rows: a dataChanged over them, or, when column 0 changed
    // (through which the tree's children are reached), a reset. The caching view shows whether
    // the proxy told enough.
    const QString recorded = h.recorder.take();
    QVERIFY2(recorded.startsWith(sequence), qPrintable(recorded));
    // An insert at 0, a removal from 0 and a move from or to 0 all replace what column 0 holds.
    // The destination counts only for a move, because the table fills it with 0 for the other
    // changes: an insert at column 1 must not pass for a change of column 0.
    const bool columnZero = first == 0 || (change == ColumnChange::Move && destination == 0);
    if (!columnZero)
        QVERIFY2(recorded == sequence
                     || recorded.mid(sequence.size()).startsWith(QStringLiteral(" dataChanged(")),
                 qPrintable(recorded));
    VERIFY_HARNESS(h);
    // After a reset there are no persistent indexes left to follow, and removing column 0 takes
    // away the very cells they were made for, so those two cases are left out.
    if (!recorded.contains(QStringLiteral("modelReset"))
        && !(change == ColumnChange::Remove && first == 0))
        ORN_VERIFY_EMPTY(persistent.verify(false));

    // Later structural changes still line up with the new columns.
    // (A1 is out of reach when column 0 of its parent is gone.)
    for (const QModelIndex &item : depthFirstWalk(source.get())) {
        // The search walks the tree and simply does nothing when A1 is not found, since after an
        // insert or removal at column 0 of a QStandardItemModel its parent's children are no
        // longer reached. The loop ends right after the insert because the list being walked was
        // made before it.
        if (item.data().toString() == QLatin1String("A1")) {
            insertSubtree(source.get(), item, 0, QStringLiteral("X"));
            break;
        }
    }
    QVERIFY(source->removeRows(0, 1));
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModel::nestedColumns_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<ColumnChange>("change");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("destination");

    QTest::newRow("insert under A") << SourceKind::Standard << ColumnChange::Insert << 1 << 0;
    QTest::newRow("remove under A") << SourceKind::Standard << ColumnChange::Remove << 1 << 0;
    // Moving a nested column needs the tree model, as at the top level. Column 1 goes in front of
    // column 0 here, so the cells of A's rows trade places while the proxy's own columns stay as
    // they are.
    QTest::newRow("move under A") << SourceKind::Tree << ColumnChange::Move << 1 << 0;
    // Column 0 under A holds the items through which A's grandchildren are reached.
    QTest::newRow("insert column 0 under A")
        << SourceKind::Standard << ColumnChange::Insert << 0 << 0;
    QTest::newRow("move column 0 under A") << SourceKind::Tree << ColumnChange::Move << 0 << 2;
}

void tst_FlatProxyModel::nestedColumns()
{
    QFETCH(SourceKind, kind);
    QFETCH(ColumnChange, change);
    QFETCH(int, first);
    QFETCH(int, destination);

    const auto source = makeSource(kind, exampleTree);
    Harness h(source.get());
    const PersistentCheck persistent(h.proxy);
    const QModelIndex a = findItem(source.get(), QStringLiteral("A"));
    switch (change) {
    case ColumnChange::Insert:
        QVERIFY(source->insertColumns(first, 1, a));
        break;
    case ColumnChange::Remove:
        QVERIFY(source->removeColumns(first, 1, a));
        break;
    case ColumnChange::Move:
        QVERIFY(source->moveColumns(a, first, 1, a, destination));
        break;
    }

    // A's rows change cells, the proxy's columns stay; a change of column 0 may also change
    // which rows exist, which the proxy may tell as a reset.
    const QString recorded = h.recorder.take();
    // Tells the assertion below when a complete reset is acceptable in place of a change that
    // keeps the rows. The table's columns first and destination decide it, without regard to the
    // kind of change.
    const bool columnZero = first == 0 || destination == 0;
    QVERIFY2(recorded.startsWith(QStringLiteral("dataChanged("))
                 || (columnZero && recorded == QStringLiteral("modelAboutToBeReset modelReset")),
             qPrintable(recorded));
    // The proxy's columns are those of the top level. Were a column change under A passed on as
    // one, views would shift the cells of all rows, including those under B, although only A's
    // children have changed.
    QVERIFY2(!recorded.contains(QStringLiteral("columns")), qPrintable(recorded));
    QCOMPARE(h.proxy.columnCount(), 2);
    VERIFY_HARNESS(h);
    if (!recorded.contains(QStringLiteral("modelReset")))
        ORN_VERIFY_EMPTY(persistent.verify());
}

void tst_FlatProxyModel::dataChanged_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("topLeft");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("bottomRight");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("sequence");

    // One cell through setData (the corners are equal), or a range announced by the source.
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const char *k = kindName(kind);
        QTest::addRow("%s: top-level cell", k) << kind << QStringLiteral("B") << 1 << QString() << 1
                                               << QStringLiteral("dataChanged(4,1,4,1)");
        QTest::addRow("%s: nested cell", k) << kind << QStringLiteral("A1a") << 0 << QString() << 0
                                            << QStringLiteral("dataChanged(2,0,2,0)");
    }
    // A and C are source rows 0 and 2, but flat rows 0 and 6. The corners are mapped one by one,
    // so the range grows to cover the nested rows between them.
    QTest::newRow("all top-level rows")
        << SourceKind::Tree << QStringLiteral("A") << 0 << QStringLiteral("C") << 1
        << QStringLiteral("dataChanged(0,0,6,1)");
    // A1a lies between A1 (row 1) and A2 (row 3) and is inside the announced range although it did
    // not change. One rectangle that covers too much is allowed; one that leaves out a changed row
    // is not.
    QTest::newRow("nested rows with descendants between them")
        << SourceKind::Tree << QStringLiteral("A1") << 1 << QStringLiteral("A2") << 1
        << QStringLiteral("dataChanged(1,1,3,1)");
}

void tst_FlatProxyModel::dataChanged()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, topLeft);
    QFETCH(int, left);
    QFETCH(QString, bottomRight);
    QFETCH(int, right);
    QFETCH(QString, sequence);

    const auto source = makeSource(kind, exampleTree);
    Harness h(source.get());
    const QModelIndex tl = findItem(source.get(), topLeft);
    // An empty name for the second corner selects the plain way, one cell through setData.
    // Otherwise the source only announces the range without changing any data, because no setter
    // produces such a wide range in one signal.
    if (bottomRight.isEmpty()) {
        QVERIFY(source->setData(tl.sibling(tl.row(), left), QStringLiteral("changed")));
    } else {
        const QModelIndex br = findItem(source.get(), bottomRight);
        qobject_cast<TreeModel *>(source.get())
            ->announceDataChanged(tl.sibling(tl.row(), left), br.sibling(br.row(), right));
    }
    // The source names its roles; the proxy's empty list means "any role".
    QCOMPARE(h.recorder.take(), sequence);
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModel::dataChangedBeyondTheColumns()
{
    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A B"), 2);
    source.item(0)->appendRow({new QStandardItem(QStringLiteral("wide")),
                               new QStandardItem(QStringLiteral("wide.1")),
                               new QStandardItem(QStringLiteral("wide.2"))});
    Harness h(&source);

    // A cell that the proxy does not show: whatever is announced stays inside the proxy.
    QVERIFY(source.setData(source.index(0, 2, source.index(0, 0)), QStringLiteral("changed")));
    // Two answers are accepted: silence, or a change of the nearest visible cell, (1,1). What is
    // ruled out is a signal that names column 2, which the proxy does not have and a view could
    // not look up.
    const QString recorded = h.recorder.take();
    QVERIFY2(recorded.isEmpty() || recorded == QStringLiteral("dataChanged(1,1,1,1)"),
             qPrintable(recorded));
    VERIFY_HARNESS(h);

    // A source range that runs beyond the proxy's columns is clamped to them.
    const QModelIndex wide = source.item(0)->child(0)->index();
    // The range covers the columns 0 to 2 of the nested row, which is flat row 1. The left corner
    // is inside the list and has to be reported, so the right one is pulled back to column 1,
    // giving (1,0) to (1,1).
    Q_EMIT source.dataChanged(wide, wide.sibling(0, 2));
    QCOMPARE(h.recorder.take(), QStringLiteral("dataChanged(1,0,1,1)"));
    VERIFY_HARNESS(h);
}

// QStandardItem lets an item in any column have children; the flat list reaches children
// through column 0 only, so changes among the others concern none of its rows.
void tst_FlatProxyModel::childrenOutsideColumnZero()
{
    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A B(B1)"), 2);
    // This child hangs under the cell of B in column 1 and exists before the proxy is bound, so it
    // tests the first build of the list, while the changes further down test the updates.
    source.item(1, 1)->appendRow(new QStandardItem(QStringLiteral("hidden")));
    Harness h(&source);
    QCOMPARE(flatNames(&h.proxy), QStringLiteral("A B B1"));
    const PersistentCheck persistent(h.proxy);

    // The parent index of this insert has column 1. A proxy that looked only at the parent's row
    // would take X for a child of A and announce a row that the list does not show. The next
    // insert goes one level deeper, where the direct parent is in column 0 and only an ancestor is
    // not.
    source.item(0, 1)->appendRow(new QStandardItem(QStringLiteral("X")));
    source.item(0, 1)->child(0)->appendRow(new QStandardItem(QStringLiteral("X1")));
    source.item(0, 1)->child(0)->setText(QStringLiteral("X2"));
    QVERIFY(!h.proxy.mapFromSource(source.item(0, 1)->child(0)->index()).isValid());
    QVERIFY(!h.proxy.mapFromSource(source.item(0, 1)->child(0)->child(0)->index()).isValid());
    // Removals of rows that were never shown, one known from before the binding and one added
    // afterwards. Both parents have a row in the list, so the proxy has to tell by the column that
    // nothing of its own goes away.
    source.item(1, 1)->removeRow(0);
    source.item(0, 1)->removeRow(0);

    const QString recorded = h.recorder.take();
    // A data change is let through, as it only makes views read again. Matching "Reset" covers
    // both halves of a reset, and "rows" covers each row signal.
    QVERIFY2(!recorded.contains(QStringLiteral("rows"))
                 && !recorded.contains(QStringLiteral("Reset")),
             qPrintable(recorded));
    QCOMPARE(flatNames(&h.proxy), QStringLiteral("A B B1"));
    VERIFY_HARNESS(h);
    ORN_VERIFY_EMPTY(persistent.verify());
}

// The meaning of a table row's argument depends on this: the new pattern for SetFilter, the new
// text for Rename, the subtree for Insert and the name of the new parent for Move. Sort and Remove
// ignore it, and SetFilter and Sort ignore the item.
enum class FilterChange { SetFilter, Sort, Rename, Insert, Remove, Move };
Q_DECLARE_METATYPE(FilterChange)

void tst_FlatProxyModel::sortFilterProxySource_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<FilterChange>("change");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("names");

    const QString none;
    const QString ones = QStringLiteral("1");
    // Sorted, unfiltered: A A1 A2 B B1 B2 C C1 C1a C1b C2.
    QTest::newRow("filter to one nested item")
        << none << FilterChange::SetFilter << none << QStringLiteral("1b")
        << QStringLiteral("C C1 C1b");
    // Starts with the pattern "1", under which A2, B2 and C2 are hidden, so clearing it brings
    // rows back in three separate places of the list.
    QTest::newRow("clear the filter") << ones << FilterChange::SetFilter << none << none
                                      << QStringLiteral("A A1 A2 B B1 B2 C C1 C1a C1b C2");
    QTest::newRow("sort descending") << none << FilterChange::Sort << none << none
                                     << QStringLiteral("C C2 C1 C1b C1a B B2 B1 A A2 A1");
    QTest::newRow("rename re-sorts a subtree")
        << none << FilterChange::Rename << QStringLiteral("A") << QStringLiteral("D")
        << QStringLiteral("B B1 B2 C C1 C1a C1b C2 D A1 A2");
    QTest::newRow("rename re-sorts nested rows")
        << none << FilterChange::Rename << QStringLiteral("C1a") << QStringLiteral("C1z")
        << QStringLiteral("A A1 A2 B B1 B2 C C1 C1b C1z C2");
    QTest::newRow("rename filters out")
        << ones << FilterChange::Rename << QStringLiteral("C1b") << QStringLiteral("Cx")
        << QStringLiteral("A A1 B B1 C C1 C1a");
    // B2 becomes B01, which contains a 1 and so passes the filter. It also sorts in front of B1,
    // so the row appears in the middle of the list and not behind its sibling.
    QTest::newRow("rename lets in with its parent")
        << ones << FilterChange::Rename << QStringLiteral("B2") << QStringLiteral("B01")
        << QStringLiteral("A A1 B B01 B1 C C1 C1a C1b");
    QTest::newRow("insert in sorted place")
        << none << FilterChange::Insert << QStringLiteral("C") << QStringLiteral("C0(C0a)")
        << QStringLiteral("A A1 A2 B B1 B2 C C0 C0a C1 C1a "
                          "C1b C2");
    // A2 does not match the pattern itself, but recursive filtering shows an item as soon as one
    // of its descendants matches. Adding X1 therefore brings two new rows, the parent and the
    // child.
    QTest::newRow("insert brings a hidden parent")
        << ones << FilterChange::Insert << QStringLiteral("A2") << QStringLiteral("X1")
        << QStringLiteral("A A1 A2 X1 B B1 C C1 C1a C1b");
    QTest::newRow("remove a subtree") << none << FilterChange::Remove << QStringLiteral("C1")
                                      << none << QStringLiteral("A A1 A2 B B1 B2 C C2");
    QTest::newRow("move to another parent")
        << none << FilterChange::Move << QStringLiteral("C1") << QStringLiteral("A")
        << QStringLiteral("A A1 A2 C1 C1a C1b B B1 B2 C C2");
    // C1b leaves C1 and appears under B2, which was hidden and now has a matching child. One move
    // in the tree thus shows up as changes in two distant places of the filtered source.
    QTest::newRow("move out of the filter's reach")
        << ones << FilterChange::Move << QStringLiteral("C1b") << QStringLiteral("B2")
        << QStringLiteral("A A1 B B1 B2 C1b C C1 C1a");
}

void tst_FlatProxyModel::sortFilterProxySource()
{
    QFETCH(QString, filter);
    QFETCH(FilterChange, change);
    QFETCH(QString, item);
    QFETCH(QString, argument);
    QFETCH(QString, names);

    TreeModel tree;
    tree.setTree(QStringLiteral("C(C2 C1(C1b C1a)) A(A2 A1) B(B2 B1)"));
    QSortFilterProxyModel sorted;
    // Dynamic sorting makes the filter model react to later changes in the tree, and recursive
    // filtering keeps the ancestors of a match. Both have to be on for the renames, inserts and
    // moves in the table to rearrange the rows by themselves.
    sorted.setDynamicSortFilter(true);
    sorted.setRecursiveFilteringEnabled(true);
    sorted.setSourceModel(&tree);
    sorted.sort(0);
    sorted.setFilterRegularExpression(filter);
    Harness h(&sorted);
    // QSortFilterProxyModel lets its new data be read before it announces it.
    h.mirror.setFullChecks(false);
    const PersistentCheck persistent(h.proxy);

    // An index of the tree and not of the filter model, so items that the filter hides can be
    // changed as well, as A2 and B2 are in some rows of the table.
    const QModelIndex target = findItem(&tree, item);
    switch (change) {
    case FilterChange::SetFilter:
        sorted.setFilterRegularExpression(argument);
        break;
    case FilterChange::Sort:
        sorted.sort(0, Qt::DescendingOrder);
        break;
    case FilterChange::Rename:
        QVERIFY(tree.setData(target, argument));
        break;
    case FilterChange::Insert:
        QVERIFY(tree.insertTree(0, argument, target));
        break;
    case FilterChange::Remove:
        QVERIFY(tree.removeRows(target.row(), 1, target.parent()));
        break;
    case FilterChange::Move:
        // The row given here, 0, does not show in the result: the filter model sorts the children
        // again, so C1 comes after A1 and A2 although the tree now has it in front of them.
        QVERIFY(tree.moveRows(target.parent(), target.row(), 1, findItem(&tree, argument), 0));
        break;
    }

    // No signal sequence is compared, since the filter model decides how it divides one change
    // into signals. What counts is that the proxy, the caching view and the persistent indexes
    // agree with the source in the end.
    VERIFY_HARNESS(h);
    QCOMPARE(flatNames(&h.proxy), names);
    ORN_VERIFY_EMPTY(persistent.verify());
}

void tst_FlatProxyModel::setSourceModel()
{
    TreeModel first;
    first.setTree(exampleTree);
    QStandardItemModel second;
    // Three columns instead of two, so a change of source that kept the old column count would be
    // noticed.
    buildStandardModel(&second, QStringLiteral("P(Q) R"), 3);

    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalRecorder recorder(&proxy);
    ViewMirror mirror(&proxy);
    const QString reset = QStringLiteral("modelAboutToBeReset modelReset");

    proxy.setSourceModel(&first);
    QCOMPARE(recorder.take(), reset);
    QCOMPARE(proxy.rowCount(), 7);

    // The same source again: one more reset, and each later change is still followed once.
    proxy.setSourceModel(&first);
    QCOMPARE(recorder.take(), reset);
    // B is row 4, so its new first child is row 5. The comparison needs no stripping of role
    // changes: B had a child before, and B1 was and is its last one, so no row's tree roles
    // change. A second connection to the same source would show up as a repeated pair.
    QVERIFY(first.insertTree(0, QStringLiteral("X"), findItem(&first, QStringLiteral("B"))));
    QCOMPARE(recorder.take(), QStringLiteral("rowsAboutToBeInserted(5,5) rowsInserted(5,5)"));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());

    // Another source: its rows and columns, and the first one's changes reach no more.
    proxy.setSourceModel(&second);
    QCOMPARE(recorder.take(), reset);
    QCOMPARE(proxy.sourceModel(), &second);
    QCOMPARE(flatNames(&proxy), QStringLiteral("P Q R"));
    QCOMPARE(proxy.columnCount(), 3);
    // The old source is removed from, reset and sorted while the proxy is bound to the new one.
    // Any event recorded after this would mean a connection had survived the switch.
    QVERIFY(first.removeRows(0, 2));
    first.setTree(QStringLiteral("Y"));
    first.sort(0);
    QCOMPARE(recorder.take(), QString());
    // P and Q are rows 0 and 1, so Q2 becomes row 2. Q now has a next sibling, which changes one
    // of its tree roles, and the comparison therefore strips such changes first.
    second.item(0)->appendRow(new QStandardItem(QStringLiteral("Q2")));
    QCOMPARE(withoutRoleChanges(recorder.take()),
             QStringLiteral("rowsAboutToBeInserted(2,2) rowsInserted(2,2)"));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());

    // No source.
    const QPersistentModelIndex kept = proxy.index(1, 0);
    proxy.setSourceModel(nullptr);
    QCOMPARE(recorder.take(), reset);
    QVERIFY(!kept.isValid());
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.columnCount(), 0);
    QVERIFY(proxy.match(proxy.index(0, 0), Qt::DisplayRole, QStringLiteral("P")).isEmpty());
    // The source lives on after the proxy has let go of it and still sends signals, so this shows
    // that unbinding disconnects and does not merely forget the pointer.
    second.item(0)->appendRow(new QStandardItem(QStringLiteral("Q3")));
    QCOMPARE(recorder.take(), QString());
    // Setting no source when there is none is still told as a reset, just as setting the same
    // source again is, so listeners may count on one reset per call.
    proxy.setSourceModel(nullptr);
    QCOMPARE(recorder.take(), reset);
    ORN_VERIFY_EMPTY(mirror.verify());
}

// Each value stands for one kind of source change that readsFromEarlierListeners makes exactly
// once per run, apart from Columns, which changes the nested columns and then the top-level ones.
enum class SourceChange { Insert, Remove, Move, Sort, Reset, Data, Columns };
Q_DECLARE_METATYPE(SourceChange)

void tst_FlatProxyModel::readsFromEarlierListeners_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<SourceChange>("change");

    const struct
    {
        const char *name;
        SourceChange change;
    } changes[] = {{"insert", SourceChange::Insert},  {"remove", SourceChange::Remove},
                   {"move", SourceChange::Move},      {"sort", SourceChange::Sort},
                   {"reset", SourceChange::Reset},    {"data", SourceChange::Data},
                   {"columns", SourceChange::Columns}};
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        for (const auto &c : changes) {
            // QStandardItemModel does not implement moveRows, so the call would return false and
            // fail the check in the test. The move is listed for the tree model alone.
            if (c.change == SourceChange::Move && kind == SourceKind::Standard)
                continue;
            QTest::addRow("%s: %s", kindName(kind), c.name) << kind << c.change;
        }
    }
}

// Application code connected to the source before the proxy (to select a new row, say) runs
// while the proxy has not heard of the change yet. Reading the proxy then must be safe, and the
// proxy must end up right.
void tst_FlatProxyModel::readsFromEarlierListeners()
{
    QFETCH(SourceKind, kind);
    QFETCH(SourceChange, change);

    const auto source = makeSource(kind, exampleTree);
    // The listener has to be connected before the proxy exists, so it reaches the proxy through
    // this pointer, which is filled in later. While it is null the listener does nothing, which
    // also covers signals sent before the proxy is ready.
    const FlatProxyModel *reading = nullptr;
    int reads = 0;
    const auto readAll = [&]() {
        if (!reading)
            return;
        // The results are thrown away, because in the middle of a change there is no agreed
        // answer. The row count is asked again on every turn, since it is the proxy's present
        // opinion that the reads must stay within.
        for (int r = 0; r < reading->rowCount(); ++r) {
            for (int c = 0; c < reading->columnCount(); ++c) {
                const QModelIndex index = reading->index(r, c);
                index.data();
                reading->mapToSource(index);
            }
        }
        // Goes over the source as it is at this moment, so after an insert it hands the proxy
        // items that it has not been told about, and after a removal or a move the same items at
        // new positions.
        for (const QModelIndex &item : depthFirstWalk(source.get()))
            reading->mapFromSource(item);
        ++reads;
    };
    using M = QAbstractItemModel;
    QAbstractItemModel *model = source.get();
    // Direct connections are called in the order they were made. Making these before the Harness
    // below connects the proxy is what puts the reads ahead of the proxy's own handling;
    // connecting afterwards would test nothing special.
    connect(model, &M::rowsAboutToBeInserted, this, readAll);
    connect(model, &M::rowsInserted, this, readAll);
    connect(model, &M::rowsAboutToBeRemoved, this, readAll);
    connect(model, &M::rowsRemoved, this, readAll);
    connect(model, &M::rowsAboutToBeMoved, this, readAll);
    connect(model, &M::rowsMoved, this, readAll);
    connect(model, &M::layoutAboutToBeChanged, this, readAll);
    connect(model, &M::layoutChanged, this, readAll);
    connect(model, &M::modelAboutToBeReset, this, readAll);
    connect(model, &M::modelReset, this, readAll);
    connect(model, &M::dataChanged, this, readAll);
    connect(model, &M::columnsAboutToBeInserted, this, readAll);
    connect(model, &M::columnsInserted, this, readAll);
    connect(model, &M::columnsAboutToBeMoved, this, readAll);
    connect(model, &M::columnsMoved, this, readAll);

    Harness h(model);
    // From here on the listener reads. The harness is complete at this point, so the reads happen
    // only during the one change made below.
    reading = &h.proxy;
    const PersistentCheck persistent(h.proxy);
    const QModelIndex a = findItem(model, QStringLiteral("A"));
    switch (change) {
    case SourceChange::Insert:
        insertSubtree(model, a, 1, QStringLiteral("X(X1)"));
        break;
    case SourceChange::Remove:
        QVERIFY(model->removeRows(0, 1, a));
        break;
    case SourceChange::Move:
        QVERIFY(model->moveRows(a, 0, 1, findItem(model, QStringLiteral("B")), 1));
        break;
    case SourceChange::Sort:
        model->sort(0, Qt::DescendingOrder);
        break;
    case SourceChange::Reset:
        if (auto *tree = qobject_cast<TreeModel *>(model))
            tree->setTree(QStringLiteral("P(Q R(S))"));
        else
            buildStandardModel(qobject_cast<QStandardItemModel *>(model),
                               QStringLiteral("P(Q R(S))"), 2);
        break;
    case SourceChange::Data:
        QVERIFY(model->setData(findItem(model, QStringLiteral("A1a")), QStringLiteral("Z")));
        break;
    case SourceChange::Columns:
        // Each kind gets changes that its model supports: moves for the tree model, inserts for
        // the standard one. The nested change comes first and the top-level one second, as the
        // proxy answers them differently.
        if (kind == SourceKind::Tree) {
            QVERIFY(model->moveColumns(a, 1, 1, a, 0));
            QVERIFY(model->moveColumns(QModelIndex(), 1, 1, QModelIndex(), 0));
        } else {
            QVERIFY(model->insertColumns(2, 1, a));
            QVERIFY(model->insertColumns(2, 1));
        }
        break;
    }
    reading = nullptr;

    // Guards against a test that passes without having tested anything: if the connections or the
    // pointer were wrong, no read would have happened during the change.
    QVERIFY(reads > 0);
    VERIFY_HARNESS(h);
    // A change of column 0 with nested rows may be told as a reset.
    if (!h.recorder.take().contains(QStringLiteral("modelReset")))
        ORN_VERIFY_EMPTY(persistent.verify(change != SourceChange::Columns));
}

void tst_FlatProxyModel::sourceDestroyed()
{
    // Held by a pointer so that the source can be destroyed in the middle of the test, while the
    // harness and its proxy live on.
    auto source = std::make_unique<TreeModel>();
    source->setTree(exampleTree);
    Harness h(source.get());
    const QPersistentModelIndex kept = h.proxy.index(2, 1);
    QVERIFY(kept.isValid());

    source.reset();
    // The death of the source is told like any other change of source, as one complete reset.
    // Views drop their cached rows and the persistent index taken above becomes invalid before
    // anybody can map it to freed items.
    QCOMPARE(h.recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    QVERIFY(!h.proxy.sourceModel());
    QVERIFY(!kept.isValid());
    QCOMPARE(h.proxy.rowCount(), 0);
    QCOMPARE(h.proxy.columnCount(), 0);
    QVERIFY(!h.proxy.index(0, 0).isValid());
    QVERIFY(h.proxy.match(QModelIndex(), Qt::DisplayRole, QStringLiteral("A")).isEmpty());
    // Calls that arrive after the source is gone, as a late signal might cause. They take the same
    // path as on a proxy that was never bound and must stay silent.
    h.proxy.rowsAboutToBeInsertedSlot(QModelIndex(), 0, 0);
    h.proxy.rowsInsertedSlot(QModelIndex(), 0, 0);
    QCOMPARE(h.recorder.take(), QString());
    ORN_VERIFY_EMPTY(h.mirror.verify());

    // A source bound afterwards works as usual.
    QStandardItemModel next;
    // Declared after the harness, this model is destroyed before it when the test returns, so the
    // proxy goes through the loss of a source a second time.
    buildStandardModel(&next, QStringLiteral("P(Q)"), 1);
    h.proxy.setSourceModel(&next);
    QCOMPARE(flatNames(&h.proxy), QStringLiteral("P Q"));
    VERIFY_HARNESS(h);
}

// The expected rows are listed in the order of the search and not sorted, so the table also pins
// where a search starts and where it wraps. A hit count of -1 asks for all matches.
void tst_FlatProxyModel::match_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("rows");

    const int startsWrap = Qt::MatchStartsWith | Qt::MatchWrap;
    // A A1 A1a A2 B B1 C.
    QTest::newRow("nested item from the top")
        << 0 << 0 << QStringLiteral("A1") << 1 << startsWrap << QStringLiteral("1");
    QTest::newRow("all hits") << 0 << 0 << QStringLiteral("A1") << -1 << startsWrap
                              << QStringLiteral("1 2");
    QTest::newRow("hits limit") << 0 << 0 << QStringLiteral("A") << 2 << int(Qt::MatchStartsWith)
                                << QStringLiteral("0 1");
    QTest::newRow("exactly") << 0 << 0 << QStringLiteral("A1") << -1 << int(Qt::MatchExactly)
                             << QStringLiteral("1");
    QTest::newRow("contains") << 0 << 0 << QStringLiteral("1") << -1 << int(Qt::MatchContains)
                              << QStringLiteral("1 2 5");
    // The search starts at row 2, so A1 in row 1 also ends with 1 but is not found without the
    // wrap flag. Only B1 in row 5 remains.
    QTest::newRow("ends with") << 2 << 0 << QStringLiteral("1") << -1 << int(Qt::MatchEndsWith)
                               << QStringLiteral("5");
    QTest::newRow("wraps from the middle")
        << 5 << 0 << QStringLiteral("A") << -1 << startsWrap << QStringLiteral("0 1 2 3");
    // From row 5 the search looks at rows 5 and 6 and then wraps to 0 to 4. B1 is therefore found
    // first and B second, which gives "5 4".
    QTest::newRow("wrapped hits come last")
        << 5 << 0 << QStringLiteral("B") << -1 << startsWrap << QStringLiteral("5 4");
    QTest::newRow("no wrap from the middle")
        << 5 << 0 << QStringLiteral("A") << -1 << int(Qt::MatchStartsWith) << QString();
    QTest::newRow("fixed string, case-insensitive")
        << 0 << 0 << QStringLiteral("a1A") << -1 << int(Qt::MatchFixedString)
        << QStringLiteral("2");
    QTest::newRow("fixed string, case-sensitive")
        << 0 << 0 << QStringLiteral("a1A") << -1
        << int(Qt::MatchFixedString | Qt::MatchCaseSensitive) << QString();
    QTest::newRow("second column")
        << 0 << 1 << QStringLiteral("A1a.1") << -1 << int(Qt::MatchExactly) << QStringLiteral("2");
    // The pattern allows exactly one digit after the A, so A1 and A2 match in rows 1 and 3, and A
    // and A1a do not.
    QTest::newRow("regular expression") << 0 << 0 << QStringLiteral("^A\\d$") << -1
                                        << int(Qt::MatchRegularExpression) << QStringLiteral("1 3");
    QTest::newRow("wildcard") << 0 << 0 << QStringLiteral("B*") << -1 << int(Qt::MatchWildcard)
                              << QStringLiteral("4 5");
    QTest::newRow("recursive adds nothing in a flat list")
        << 0 << 0 << QStringLiteral("A1") << -1 << int(Qt::MatchStartsWith | Qt::MatchRecursive)
        << QStringLiteral("1 2");
}

void tst_FlatProxyModel::match()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(int, hits);
    QFETCH(int, flags);
    QFETCH(QString, rows);

    // Both kinds of source run inside the test instead of in the table, since the expected rows do
    // not depend on the kind. A failure message then names the table row but not the source.
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const auto source = makeSource(kind, exampleTree);
        Harness h(source.get());
        const QModelIndexList found = h.proxy.match(h.proxy.index(row, column), Qt::DisplayRole,
                                                    value, hits, Qt::MatchFlags(flags));
        QStringList foundRows;
        for (const QModelIndex &index : found) {
            // The hits have to be indexes of the proxy. An implementation that searched the source
            // and forgot to map the results back would return the right items with the wrong
            // model.
            QCOMPARE(index.model(), &h.proxy);
            QCOMPARE(index.column(), column);
            foundRows.append(QString::number(index.row()));
        }
        QCOMPARE(foundRows.join(QLatin1Char(' ')), rows);
    }
}

void tst_FlatProxyModel::headerData()
{
    QStandardItemModel source;
    buildStandardModel(&source, exampleTree, 2);
    source.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    Harness h(&source);
    FlatProxyModel &proxy = h.proxy;

    QCOMPARE(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // Vertical sections number the flat rows, nested ones included.
    QCOMPARE(proxy.headerData(0, Qt::Vertical).toInt(), 1);
    QCOMPARE(proxy.headerData(2, Qt::Vertical).toInt(), 3);
    QCOMPARE(proxy.headerData(6, Qt::Vertical).toInt(), 7);

    // Horizontal header changes of the source are the proxy's.
    qRegisterMetaType<Qt::Orientation>();
    // The spy is created after the labels are set, so it counts only the change made next. It
    // stores the signal's arguments as QVariant, for which the registration in front of it makes
    // the orientation type known.
    QSignalSpy headerChanged(&proxy, &QAbstractItemModel::headerDataChanged);
    QVERIFY(source.setHeaderData(1, Qt::Horizontal, QStringLiteral("Other")));
    QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Other"));
    QCOMPARE(headerChanged.count(), 1);
    QCOMPARE(headerChanged.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    // The sections only have to include the changed one; a wider range such as 0 to 1 is allowed,
    // because views merely repaint more.
    QVERIFY(headerChanged.at(0).at(1).toInt() <= 1 && headerChanged.at(0).at(2).toInt() >= 1);

    // With no rows the horizontal headers are still the source's.
    QVERIFY(source.removeRows(0, source.rowCount()));
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Other"));
    VERIFY_HARNESS(h);
}

// Pins the interface that other code reaches by name at run time: class name, signals, slots,
// invokable functions, properties and enumeration. A change there compiles without complaint and
// breaks string-based connections and QML bindings only when they run.
void tst_FlatProxyModel::metaObject()
{
    FlatProxyModel proxy;
    const QMetaObject *meta = proxy.metaObject();
    QCOMPARE(meta, &FlatProxyModel::staticMetaObject);
    QCOMPARE(meta->className(), "ORN::Common::ItemModels::FlatProxyModel");
    QCOMPARE(meta->superClass(), &QAbstractProxyModel::staticMetaObject);
    QCOMPARE(meta->classInfoCount(), meta->classInfoOffset());
    QCOMPARE(meta->constructorCount(), 0);

    // The nine public slots, in this order among the class's own slots (moc lists the signals
    // first and the invokable functions last).
    const QList<QByteArray> slotList = {
        "onSourceDataChanged(QModelIndex,QModelIndex)",
        "modelAboutToBeResetSlot()",
        "modelResetSlot()",
        "rowsAboutToBeInsertedSlot(QModelIndex,int,int)",
        "rowsInsertedSlot(QModelIndex,int,int)",
        "rowsAboutToBeRemovedSlot(QModelIndex,int,int)",
        "rowsRemovedSlot(QModelIndex,int,int)",
        "rowsAboutToBeMovedSlot(QModelIndex,int,int,QModelIndex,int)",
        "rowsMovedSlot(QModelIndex,int,int,QModelIndex,int)",
    };
    const QList<QByteArray> signalList = {
        "expanded(QModelIndex)",     "collapsed(QModelIndex)",       "expandsByDefaultChanged()",
        "rootIndexChanged()",        "displayAncestorDataChanged()", "ancestorSeparatorChanged()",
        "expansionKeyRoleChanged()",
    };
    const QList<QByteArray> invokables = {
        "expandAll()",   "collapseAll()",       "expandToDepth(int)", "expand(int)",
        "collapse(int)", "toggleExpanded(int)", "isExpanded(int)",
    };
    QList<QByteArray> foundSlots;
    QList<QByteArray> foundSignals;
    QList<QByteArray> foundInvokables;
    // Starting at methodOffset() skips what the base classes declare. Each method goes into one of
    // three lists by its type, so the comparisons below check the order inside each group and also
    // that nothing beyond the lists exists.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QCOMPARE(method.access(), QMetaMethod::Public);
        if (method.methodType() == QMetaMethod::Slot) {
            foundSlots.append(method.methodSignature());
            QCOMPARE(method.returnType(), int(QMetaType::Void));
        } else if (method.methodType() == QMetaMethod::Signal) {
            foundSignals.append(method.methodSignature());
        } else {
            foundInvokables.append(method.methodSignature());
        }
    }
    QCOMPARE(foundSlots, slotList);
    QCOMPARE(foundSignals, signalList);
    QCOMPARE(foundInvokables, invokables);

    // The properties QML binds, and the roles' enumeration.
    QStringList properties;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        // A QML binding updates only when a notify signal tells it to, so a property without one
        // would keep showing its first value.
        QVERIFY(meta->property(i).hasNotifySignal());
        QVERIFY(meta->property(i).isWritable());
        properties.append(QLatin1String(meta->property(i).name()));
    }
    QCOMPARE(properties.join(QLatin1Char(' ')),
             QStringLiteral("expandsByDefault rootIndex displayAncestorData ancestorSeparator "
                            "expansionKeyRole"));
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 1);
    const QMetaEnum roles = meta->enumerator(meta->enumeratorOffset());
    QCOMPARE(roles.name(), "Roles");
    QCOMPARE(roles.keyCount(), 5);
    // Sources commonly number their own roles from Qt::UserRole upwards. The distance keeps the
    // proxy's tree roles from hiding a role that the source itself provides.
    QVERIFY(FlatProxyModel::DepthRole > Qt::UserRole + 1000);

    // The cast by name gives the object for its own class and for a base class, and null for a
    // class it does not derive from. This is what qobject_cast and plugin code build on.
    QCOMPARE(proxy.qt_metacast("ORN::Common::ItemModels::FlatProxyModel"),
             static_cast<void *>(&proxy));
    QCOMPARE(proxy.qt_metacast("QAbstractProxyModel"),
             static_cast<void *>(static_cast<QAbstractProxyModel *>(&proxy)));
    QVERIFY(!proxy.qt_metacast("QSortFilterProxyModel"));
    QCOMPARE(FlatProxyModel::tr("flat"), QStringLiteral("flat"));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // trUtf8 exists in Qt 5 only and is deprecated there, hence the version check around it and
    // the warning switched off for this one call.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QCOMPARE(FlatProxyModel::trUtf8("flat"), QStringLiteral("flat"));
    QT_WARNING_POP
#endif

    // The slots are reachable through the meta-object, as string-based connections need.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeModel source;
    source.setTree(exampleTree);
    proxy.setSourceModel(&source);
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    const QModelIndex b = findItem(&source, QStringLiteral("B"));
    // Calls the slot by its text name with B as both corners. The source's data has not changed,
    // so the single recorded signal can only come from this call, and it has to name row 4, the
    // flat row of B.
    QVERIFY(QMetaObject::invokeMethod(&proxy, "onSourceDataChanged", Q_ARG(QModelIndex, b),
                                      Q_ARG(QModelIndex, b)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), proxy.index(4, 0));
}

void tst_FlatProxyModel::protectedFunctions_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addRow("%s", kindName(SourceKind::Standard)) << SourceKind::Standard;
    QTest::addRow("%s", kindName(SourceKind::Tree)) << SourceKind::Tree;
}

// Checks the counting functions that subclasses can call against a plain walk of the source, for
// every item and not only for chosen ones. It uses ProtectedAccess directly instead of a Harness,
// whose proxy does not give access to them.
void tst_FlatProxyModel::protectedFunctions()
{
    QFETCH(SourceKind, kind);

    const auto source = makeSource(kind, exampleTree);
    ProtectedAccess proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(source.get());
    const QVector<QModelIndex> walk = depthFirstWalk(source.get());
    QCOMPARE(proxy.totalRowCount(QModelIndex()), int(walk.size()));

    for (int k = 0; k < walk.size(); ++k) {
        const QModelIndex item = walk[k];
        bool found = false;
        // Counting starts at the invalid root, so the result is the number of rows in front of the
        // item, which is its position k in the walk.
        QCOMPARE(proxy.calculateAbsoluteRow(QModelIndex(), item, found), k);
        QVERIFY(found);
        // The descendants of an item follow it in the walk up to the first non-descendant.
        int descendants = 0;
        // Climbs from each later item towards the root until it meets the item or runs out of
        // parents. For A it counts A1, A1a and A2, and B has no A above it, so the loop ends with
        // 3. Stopping there is enough, as descendants stand together in the walk.
        for (int j = k + 1; j < walk.size(); ++j) {
            QModelIndex up = walk[j].parent();
            while (up.isValid() && up != item)
                up = up.parent();
            if (!up.isValid())
                break;
            ++descendants;
        }
        QCOMPARE(proxy.totalRowCount(item), descendants);
        for (int c = 0; c < proxy.columnCount(); ++c) {
            int count = 0;
            // count goes in as the number of rows already passed and comes back including the row
            // that was found. Starting at 0 and looking for row 2 it ends at 3. It is set back to
            // 0 for every column, since it would otherwise carry on from the last call.
            QCOMPARE(proxy.findFromAbsoluteRow(proxy.index(k, c), QModelIndex(), count),
                     proxy.mapToSource(proxy.index(k, c)));
            QCOMPARE(count, k + 1);
        }
    }

    // Counting from an item: from an ancestor of the target, and from an unrelated item.
    const QModelIndex a = findItem(source.get(), QStringLiteral("A"));
    const QModelIndex a1a = findItem(source.get(), QStringLiteral("A1a"));
    const QModelIndex b = findItem(source.get(), QStringLiteral("B"));
    bool found = false;
    // A1 lies between A and A1a.
    QCOMPARE(proxy.calculateAbsoluteRow(a, a1a, found), 1);
    QVERIFY(found);
    // The flag is cleared by the caller before each search, and it is the flag that tells whether
    // the target was met: a search from B for A1a also returns a number, 2, but leaves found
    // false.
    found = false;
    QCOMPARE(proxy.calculateAbsoluteRow(b, a1a, found), 2);
    QVERIFY(!found);
    // Below A (row 0, numbered 1), A1a is the second descendant.
    int count = 1;
    QCOMPARE(proxy.findFromAbsoluteRow(proxy.index(2, 1), a, count), a1a.sibling(a1a.row(), 1));
    QCOMPARE(count, 3);
    count = 1;
    // Row 5 is B1, which does not lie below A. The search passes A's three descendants, raising
    // count from 1 to 4, and returns an invalid index instead of running on into B's branch.
    QVERIFY(!proxy.findFromAbsoluteRow(proxy.index(5, 0), a, count).isValid());
    QCOMPARE(count, 4);

    // Dropping the structure changes no answer, before and after further changes.
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    // Throws away what the proxy has worked out about the tree. The comparison before shows the
    // answers were right, and the one after that they are worked out again. Dropping it twice, and
    // right before an insert and a removal, shows that the change handling does not rely on an
    // earlier read.
    proxy.clearMappings();
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    proxy.clearMappings();
    insertSubtree(source.get(), a, 1, QStringLiteral("X(X1)"));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a X X1 A2 B B1 C"));
    proxy.clearMappings();
    QVERIFY(source->removeRows(0, 1, a));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
}

void tst_FlatProxyModel::deepChain()
{
    // Deep enough that a recursive walk anywhere overflows the stack.
    const int depth = 100000;
    TreeModel source(1);
    // Builds 100000 items, each the only child of the one before, so the flat row of an item
    // equals its depth. The source has a single column, which keeps the number of cells down.
    source.setChain(depth);
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    SignalRecorder recorder(&proxy);
    proxy.setSourceModel(&source);
    recorder.take();
    QCOMPARE(proxy.rowCount(), depth);

    std::vector<QModelIndex> chain;
    chain.reserve(depth);
    // Follows first children in a loop until there are none. The indexes are plain ones, so they
    // hold only while an item keeps its own row: the last one is still row 0 of its parent after
    // the moves below and can be compared then.
    for (QModelIndex i = source.index(0, 0); i.isValid(); i = source.index(0, 0, i))
        chain.push_back(i);
    QCOMPARE(int(chain.size()), depth);
    for (int k : {0, 1, depth / 2, depth - 1}) {
        QCOMPARE(proxy.mapFromSource(chain[size_t(k)]).row(), k);
        QCOMPARE(proxy.mapToSource(proxy.index(k, 0)), chain[size_t(k)]);
    }
    const QPersistentModelIndex deepest = proxy.index(depth - 1, 0);

    // Appending the lower half to the top level keeps the flat order.
    const int half = depth / 2;
    // Takes the only child of item 49999, together with the 50000 items from there down, and puts
    // it at top-level row 1. That place begins right behind the whole chain, so the block already
    // stands where it should and no row signal is due.
    QVERIFY(source.moveRows(chain[size_t(half - 1)], 0, 1, QModelIndex(), 1));
    // Its roles change: the item above it has no children now, the first half's branch lines
    // go on below it, and the lower half is shallower.
    QCOMPARE(recorder.take(),
             QStringLiteral("dataChanged(%1,0,%1,0;roles) dataChanged(0,0,%1,0;roles) "
                            "dataChanged(%2,0,%3,0;roles)")
                 .arg(half - 1)
                 .arg(half)
                 .arg(depth - 1));
    // The new top-level item is source row 1 and flat row 50000, because the first top-level item
    // still has 49999 descendants in front of it.
    QCOMPARE(proxy.mapFromSource(source.index(1, 0)).row(), half);
    QCOMPARE(deepest.row(), depth - 1);
    // Moving it to the front moves half the list.
    QVERIFY(source.moveRows(QModelIndex(), 1, 1, QModelIndex(), 0));
    QCOMPARE(recorder.take(),
             QStringLiteral("rowsAboutToBeMoved(%1,%2,0) rowsMoved(%1,%2,0) "
                            "dataChanged(%1,0,%2,0;roles) dataChanged(0,0,%3,0;roles)")
                 .arg(half)
                 .arg(depth - 1)
                 .arg(half - 1));
    // The lower half now fills rows 0 to 49999, so its last item, which was row 99999, is row
    // 49999. The persistent index has to have moved along by half the list.
    QCOMPARE(deepest.row(), half - 1);
    QCOMPARE(proxy.mapToSource(deepest), chain.back());
    ORN_VERIFY_EMPTY(compareSampled(proxy, 50));

    // Removing the item below the first top-level one takes its whole chain along.
    QVERIFY(source.removeRows(0, 1, source.index(0, 0)));
    // The first top-level item now is the head of the former lower half. It keeps its row 0, and
    // the 49999 items below it, rows 1 to 49999, go in one range. Together with the other 50000
    // items this leaves half + 1 rows.
    QCOMPARE(recorder.take(), QStringLiteral("rowsAboutToBeRemoved(1,%1) rowsRemoved(1,%1) "
                                             "dataChanged(0,0,0,0;roles)")
                                  .arg(half - 1));
    QVERIFY(!deepest.isValid());
    QCOMPARE(proxy.rowCount(), half + 1);
    ORN_VERIFY_EMPTY(compareSampled(proxy, 50));
}

// Each value stands for a pair: the change made to the source and the proxy signal during which
// the listener strikes. The two ColumnZero values share one change, an insert at column 0 of a
// QStandardItemModel, by which subtrees leave the list and rows are announced as removed.
enum class Trigger {
    InsertAnnounced,
    Inserted,
    Removed,
    Moved,
    Sorted,
    Reset,
    DataChanged,
    ColumnsMoved,
    ColumnsInserted,
    ColumnsRemoved,
    ColumnZeroRowsAboutToBeRemoved,
    ColumnZeroRowsRemoved,
    BindAnnounced,
    Bound,
};
// What the listener does to the source from inside that signal. InsertSame works under the first
// top-level item, the branch where several of the triggering changes happen, and InsertOther under
// the last one.
enum class Reaction { InsertOther, InsertSame, Remove, Move, Sort, Reset, Columns };
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Reaction)

void tst_FlatProxyModel::reentrantChanges_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Reaction>("reaction");

    // Each trigger is a source change with the proxy signal during which a listener changes the
    // source again: the proxy's done signals, and the about-to signals it sends from the
    // source's done signals (an insert's, a column-0 change's, a rebinding's reset).
    const struct
    {
        const char *name;
        Trigger trigger;
        // Whether the tree model can make this change. Together with the next field it leaves out
        // combinations a source does not support, such as moves in a QStandardItemModel, which
        // would fail before the proxy is involved.
        bool tree;
        bool standard;
    } triggers[] = {
        {"insert, at rowsAboutToBeInserted", Trigger::InsertAnnounced, true, true},
        {"insert, at rowsInserted", Trigger::Inserted, true, true},
        {"remove, at rowsRemoved", Trigger::Removed, true, true},
        {"move, at rowsMoved", Trigger::Moved, true, false},
        {"sort, at layoutChanged", Trigger::Sorted, true, true},
        {"reset, at modelReset", Trigger::Reset, true, true},
        {"data, at dataChanged", Trigger::DataChanged, true, true},
        {"column move, at columnsMoved", Trigger::ColumnsMoved, true, false},
        {"column insert, at columnsInserted", Trigger::ColumnsInserted, false, true},
        {"column removal, at columnsRemoved", Trigger::ColumnsRemoved, false, true},
        {"column 0 insert, at rowsAboutToBeRemoved", Trigger::ColumnZeroRowsAboutToBeRemoved, false,
         true},
        {"column 0 insert, at rowsRemoved", Trigger::ColumnZeroRowsRemoved, false, true},
        {"binding, at modelAboutToBeReset", Trigger::BindAnnounced, true, true},
        {"binding, at modelReset", Trigger::Bound, true, true},
    };
    const struct
    {
        const char *name;
        Reaction reaction;
    } reactions[] = {
        {"insert elsewhere", Reaction::InsertOther},
        {"insert under the same parent", Reaction::InsertSame},
        {"remove", Reaction::Remove},
        {"move", Reaction::Move},
        {"sort", Reaction::Sort},
        {"reset", Reaction::Reset},
        {"columns", Reaction::Columns},
    };
    // Crosses every trigger a kind supports with every reaction it supports. The tree model has 10
    // triggers and 7 reactions, the standard model 12 and 6, which makes 70 + 72 = 142 rows.
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        for (const auto &t : triggers) {
            if (!(kind == SourceKind::Tree ? t.tree : t.standard))
                continue;
            for (const auto &r : reactions) {
                if (r.reaction == Reaction::Move && kind == SourceKind::Standard)
                    continue;
                QTest::addRow("%s: %s: %s", kindName(kind), t.name, r.name)
                    << kind << t.trigger << r.reaction;
            }
        }
    }
}

// A listener of the proxy that changes the source from inside one of the proxy's signals: the
// proxy stays in step, never opens a change of its own inside another, and reads no freed
// memory (the sanitizer build shows that).
void tst_FlatProxyModel::reentrantChanges()
{
    QFETCH(SourceKind, kind);
    QFETCH(Trigger, trigger);
    QFETCH(Reaction, reaction);

    const auto source = makeSource(kind, exampleTree);
    QAbstractItemModel *model = source.get();
    // Null for a QStandardItemModel. The branches that use it without asking are the row moves,
    // and the table lists those only for the tree model.
    auto *tree = qobject_cast<TreeModel *>(model);
    // While the proxy announces an insert or a removal, its rows answer as announced whatever
    // a listener changes; only a reset of the source takes the rows next to it away before the
    // announcement has ended (the tester reports that, as a warning).
    Harness h(model, (trigger == Trigger::InsertAnnounced
                      || trigger == Trigger::ColumnZeroRowsAboutToBeRemoved)
                             && reaction == Reaction::Reset
                         ? QAbstractItemModelTester::FailureReportingMode::Warning
                         : QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Has to be created before the listener is connected. On a closing signal it then marks the
    // change as ended first, and only afterwards does the listener start the next one; the other
    // way round, correct behaviour would be reported as nested.
    NestingCheck nesting(&h.proxy);
    bool fired = false;
    // Fires once only. Its own change makes the proxy send further signals, often the same one
    // again, and without the flag an insert at rowsInserted would call itself without end. The
    // flag is set before the change for that reason.
    const auto react = [&] {
        if (fired)
            return;
        fired = true;
        // The shape of the source is read when the signal arrives and not earlier, since the
        // triggering change has already altered it. In the middle of a reset there may be no rows
        // at all, and then first and last are invalid.
        const int top = model->rowCount();
        const QModelIndex first = model->index(0, 0);
        const QModelIndex last = model->index(top - 1, 0);
        switch (reaction) {
        case Reaction::InsertOther:
            insertSubtree(model, last, 0, QStringLiteral("Y(Y1)"));
            break;
        case Reaction::InsertSame:
            insertSubtree(model, first, 0, QStringLiteral("Z"));
            break;
        case Reaction::Remove:
            if (top == 0)
                break; // in the middle of a reset
            // Prefers a nested row of the last branch and falls back to the last top-level row
            // itself, so that something is removed in each case where the source has rows.
            if (model->rowCount(last) > 0)
                QVERIFY(model->removeRows(0, 1, last));
            else
                QVERIFY(model->removeRows(top - 1, 1));
            break;
        case Reaction::Move:
            QVERIFY(tree->moveRows(QModelIndex(), top - 1, 1, first, 0));
            break;
        case Reaction::Sort:
            model->sort(0, Qt::DescendingOrder);
            break;
        case Reaction::Reset:
            if (tree)
                tree->setTree(QStringLiteral("P(Q R(S)) T"));
            else
                buildStandardModel(qobject_cast<QStandardItemModel *>(model),
                                   QStringLiteral("P(Q R(S)) T"), 2);
            break;
        case Reaction::Columns:
            if (tree)
                QVERIFY(tree->moveColumns(QModelIndex(), 1, 1, QModelIndex(), 0));
            else
                QVERIFY(model->insertColumns(0, 1));
            break;
        }
    };
    using M = QAbstractItemModel;
    FlatProxyModel *proxy = &h.proxy;
    switch (trigger) {
    case Trigger::InsertAnnounced:
    case Trigger::ColumnZeroRowsAboutToBeRemoved:
        connect(proxy,
                trigger == Trigger::InsertAnnounced ? &M::rowsAboutToBeInserted
                                                    : &M::rowsAboutToBeRemoved,
                this, react);
        break;
    case Trigger::Inserted:
        connect(proxy, &M::rowsInserted, this, react);
        break;
    case Trigger::Removed:
    // Both cases listen to the same signal of the proxy. They differ only in the source change
    // made further down, a removal of rows in one and an insert of column 0 in the other.
    case Trigger::ColumnZeroRowsRemoved:
        connect(proxy, &M::rowsRemoved, this, react);
        break;
    case Trigger::Moved:
        connect(proxy, &M::rowsMoved, this, react);
        break;
    case Trigger::Sorted:
        connect(proxy, &M::layoutChanged, this, react);
        break;
    case Trigger::Reset:
    case Trigger::Bound:
        connect(proxy, &M::modelReset, this, react);
        break;
    case Trigger::BindAnnounced:
        connect(proxy, &M::modelAboutToBeReset, this, react);
        break;
    case Trigger::DataChanged:
        connect(proxy, &M::dataChanged, this, react);
        break;
    case Trigger::ColumnsMoved:
        connect(proxy, &M::columnsMoved, this, react);
        break;
    case Trigger::ColumnsInserted:
        connect(proxy, &M::columnsInserted, this, react);
        break;
    case Trigger::ColumnsRemoved:
        connect(proxy, &M::columnsRemoved, this, react);
        break;
    }

    const QModelIndex a = findItem(model, QStringLiteral("A"));
    // The listener is in place, so now the change that goes with the trigger is made. The reaction
    // runs inside this call, and when it returns both changes have to be complete in the proxy.
    switch (trigger) {
    case Trigger::InsertAnnounced:
    case Trigger::Inserted:
        insertSubtree(model, a, 1, QStringLiteral("X(X1)"));
        break;
    case Trigger::Removed:
        QVERIFY(model->removeRows(0, 1, a));
        break;
    case Trigger::Moved:
        QVERIFY(tree->moveRows(a, 0, 1, findItem(model, QStringLiteral("B")), 1));
        break;
    case Trigger::Sorted:
        model->sort(0, Qt::DescendingOrder);
        break;
    case Trigger::Reset:
        if (tree)
            tree->setTree(QStringLiteral("K(L M(N)) O"));
        else
            buildStandardModel(qobject_cast<QStandardItemModel *>(model),
                               QStringLiteral("K(L M(N)) O"), 2);
        break;
    case Trigger::DataChanged:
        QVERIFY(model->setData(findItem(model, QStringLiteral("A1a")), QStringLiteral("Z")));
        break;
    case Trigger::ColumnsMoved:
        QVERIFY(model->moveColumns(QModelIndex(), 1, 1, QModelIndex(), 0));
        break;
    case Trigger::ColumnsInserted:
        QVERIFY(model->insertColumns(1, 1));
        break;
    case Trigger::ColumnsRemoved:
        QVERIFY(model->removeColumns(1, 1));
        break;
    case Trigger::ColumnZeroRowsAboutToBeRemoved:
    case Trigger::ColumnZeroRowsRemoved:
        QVERIFY(model->insertColumns(0, 1));
        break;
    case Trigger::BindAnnounced:
    case Trigger::Bound:
        // Binding the same source again is enough to get the pair of reset signals, while the
        // listener changes that source during one of them.
        h.proxy.setSourceModel(model);
        break;
    }

    // Proves that the proxy sent the awaited signal. Without this, a proxy that stayed silent
    // would pass, as the source would have gone through a single ordinary change.
    QVERIFY(fired);
    ORN_VERIFY_EMPTY(nesting.verify());
    VERIFY_HARNESS(h);
    // Later changes are followed as usual.
    insertSubtree(model, model->index(0, 0), 0, QStringLiteral("W"));
    // The insert before this works on the first top-level branch and this removal on the last
    // top-level row, so both ends of the structure are tried after the interrupted change. The
    // nesting check accumulates, so the second verify() covers the whole test.
    QVERIFY(model->removeRows(model->rowCount() - 1, 1));
    ORN_VERIFY_EMPTY(nesting.verify());
    VERIFY_HARNESS(h);
}

// Ways in which a source's signals can disagree with what it does: an end without a begin, a begin
// without an end, two begins, or a complete pair with no change in the data behind it.
enum class Unfit {
    RemovedWithoutAboutTo,
    RemovalOfNothing,
    NestedRemovals,
    MoveIntoItself,
    MoveOfNothing,
    MovedWithoutAboutTo,
    LayoutWithoutAboutTo,
    TwoLayoutAboutTo,
    RemovalLeftOpen,
};
Q_DECLARE_METATYPE(Unfit)

void tst_FlatProxyModel::signalsThatDoNotFit_data()
{
    QTest::addColumn<Unfit>("unfit");
    QTest::addColumn<QString>("sequence");

    const QString reset = QStringLiteral("modelAboutToBeReset modelReset");
    QTest::newRow("rowsRemoved without its about-to") << Unfit::RemovedWithoutAboutTo << reset;
    // Removing A would take rows 0 to 3, and the proxy passes that on as announced. Only at the
    // end does the source turn out to still have A, so the pair is completed first and a reset
    // puts the rows back.
    QTest::newRow("a removal that removed nothing")
        << Unfit::RemovalOfNothing
        << QStringLiteral("rowsAboutToBeRemoved(0,3) rowsRemoved(0,3) ") + reset;
    // An empty sequence does not mean silence here. The test then asks only that a reset occurs
    // somewhere among the recorded signals, as the exact way there is left open.
    QTest::newRow("two nested about-to removals") << Unfit::NestedRemovals << QString();
    QTest::newRow("rows moved into themselves") << Unfit::MoveIntoItself << reset;
    QTest::newRow("a move that moved nothing")
        << Unfit::MoveOfNothing
        << QStringLiteral("rowsAboutToBeMoved(0,3,7) rowsMoved(0,3,7) ") + reset;
    QTest::newRow("rowsMoved without its about-to") << Unfit::MovedWithoutAboutTo << reset;
    QTest::newRow("layoutChanged without its about-to") << Unfit::LayoutWithoutAboutTo << reset;
    // The second begin and the second end are absorbed, and listeners see a single pair. The order
    // of the rows is still taken over, so no reset is needed in this case.
    QTest::newRow("two layout about-to signals")
        << Unfit::TwoLayoutAboutTo << QStringLiteral("layoutAboutToBeChanged layoutChanged");
    QTest::newRow("a removal left open, then an insert") << Unfit::RemovalLeftOpen << QString();
}

// Source signals that do not describe what the source did: the proxy ends whatever it had
// announced, resets where nothing finer fits, and ends in step with the source.
void tst_FlatProxyModel::signalsThatDoNotFit()
{
    QFETCH(Unfit, unfit);
    QFETCH(QString, sequence);

    RawTreeModel source;
    source.setTree(exampleTree);
    // The tester reports what the source's signals get wrong, as warnings.
    Harness h(&source, QAbstractItemModelTester::FailureReportingMode::Warning);
    NestingCheck nesting(&h.proxy);
    const QModelIndex root;
    const QModelIndex a = findItem(&source, QStringLiteral("A"));
    switch (unfit) {
    case Unfit::RemovedWithoutAboutTo:
        // With its signals blocked the source really removes B, but the proxy hears nothing of it.
        // The rowsRemoved sent afterwards is then the first it learns of the change, with no
        // chance to have noted the affected rows beforehand.
        source.blockSignals(true);
        QVERIFY(source.removeRows(1, 1));
        source.blockSignals(false);
        source.emitRows("rowsRemoved", root, 1, 1);
        break;
    case Unfit::RemovalOfNothing:
        // A correct pair of begin and end around no removal at all, so the signals look in order
        // and only the source's row count gives the contradiction away.
        source.beginRemoveRows(root, 0, 0);
        source.endRemoveRows();
        break;
    case Unfit::NestedRemovals:
        // Opens a removal of C and, inside it, one of A1, and then makes both without signals. The
        // ends come innermost first. Removing C before A1 keeps the index of A usable, as A stays
        // at row 0 throughout.
        source.emitRows("rowsAboutToBeRemoved", root, 2, 2);
        source.emitRows("rowsAboutToBeRemoved", a, 0, 0);
        source.blockSignals(true);
        QVERIFY(source.removeRows(2, 1));
        QVERIFY(source.removeRows(0, 1, a));
        source.blockSignals(false);
        source.emitRows("rowsRemoved", a, 0, 0);
        source.emitRows("rowsRemoved", root, 2, 2);
        break;
    case Unfit::MoveIntoItself:
        // Announces A as moving under A. beginMoveRows refuses such a move, so the two signals are
        // sent by name instead, and the tree itself is left as it is.
        source.emitMove("rowsAboutToBeMoved", root, 0, 0, a, 0);
        source.emitMove("rowsMoved", root, 0, 0, a, 0);
        break;
    case Unfit::MoveOfNothing:
        // A move that beginMoveRows accepts, from row 0 to behind the last row, but no item is
        // moved before the end. The proxy announces rows 0 to 3 going to 7 and then finds A still
        // in front.
        QVERIFY(source.beginMoveRows(root, 0, 0, root, 3));
        source.endMoveRows();
        break;
    case Unfit::MovedWithoutAboutTo:
        source.blockSignals(true);
        QVERIFY(source.moveRows(root, 0, 1, root, 3));
        source.blockSignals(false);
        source.emitMove("rowsMoved", root, 0, 0, root, 3);
        break;
    case Unfit::LayoutWithoutAboutTo:
        source.blockSignals(true);
        source.sort(0, Qt::DescendingOrder);
        source.blockSignals(false);
        // The rows have already changed places and no begin was sent, so the proxy could not note
        // which item each persistent index belonged to. It has no way to carry them over, which
        // leaves a reset.
        Q_EMIT source.layoutChanged();
        break;
    case Unfit::TwoLayoutAboutTo:
        Q_EMIT source.layoutAboutToBeChanged();
        Q_EMIT source.layoutAboutToBeChanged();
        source.blockSignals(true);
        source.sort(0, Qt::DescendingOrder);
        source.blockSignals(false);
        Q_EMIT source.layoutChanged();
        Q_EMIT source.layoutChanged();
        break;
    case Unfit::RemovalLeftOpen:
        // The removal is announced and never ends. The insert under B that follows has to be
        // announced by the proxy without its being inside a change that is still open, which the
        // nesting check watches.
        source.emitRows("rowsAboutToBeRemoved", root, 0, 0);
        QVERIFY(
            source.insertTree(0, QStringLiteral("X(X1)"), findItem(&source, QStringLiteral("B"))));
        break;
    }

    const QString recorded = h.recorder.take();
    if (!sequence.isEmpty())
        QCOMPARE(withoutRoleChanges(recorded), sequence);
    else
        QVERIFY2(recorded.contains(QStringLiteral("modelReset")), qPrintable(recorded));
    ORN_VERIFY_EMPTY(nesting.verify());
    VERIFY_HARNESS(h);
    // And the proxy follows later changes as usual.
    QVERIFY(source.insertTree(0, QStringLiteral("W(W1)"), source.index(0, 0)));
    // W goes under the first top-level item, which is row 0 whatever the case left there, so W and
    // W1 are always rows 1 and 2. A plain insert sequence shows that the proxy is back to
    // fine-grained signals and no longer falls back on a reset.
    QCOMPARE(withoutRoleChanges(h.recorder.take()),
             QStringLiteral("rowsAboutToBeInserted(1,2) rowsInserted(1,2)"));
    VERIFY_HARNESS(h);
}

// Qt 6's QAbstractProxyModel announces a header change when its source loses its last row,
// from its own connection to the source's rowsRemoved; a tester reading the proxy then must
// find it in step, not reading the removed items.
void tst_FlatProxyModel::lastTopLevelRowRemoved()
{
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        // One top-level item with two levels below it, so a single removal of the only top-level
        // row empties both the source and the list.
        const auto source = makeSource(kind, QStringLiteral("A(A1(A1a))"));
        Harness h(source.get());
        QCOMPARE(h.proxy.rowCount(), 3);
        QVERIFY(source->removeRows(0, 1));
        QCOMPARE(h.recorder.take(), QStringLiteral("rowsAboutToBeRemoved(0,2) rowsRemoved(0,2)"));
        QCOMPARE(h.proxy.rowCount(), 0);
        // Fills the emptied source again. A proxy that had kept anything of the removed branch
        // would show it here next to B and B1.
        insertSubtree(source.get(), QModelIndex(), 0, QStringLiteral("B(B1)"));
        QCOMPARE(flatNames(&h.proxy), QStringLiteral("B B1"));
        VERIFY_HARNESS(h);
    }
}

void tst_FlatProxyModel::columnZeroKeepsRows_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<ColumnChange>("change");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("sequence");

    const auto tree = SourceKind::Tree;
    const auto standard = SourceKind::Standard;
    // Source: A A1 A1a A2 B B1 C. In the tree model children belong to the row, whichever cell
    // is in column 0: every row stays, and only cells change.
    QTest::newRow("tree model: top-level column to the start")
        << tree << ColumnChange::Move << QString() << 1 << 0
        << QStringLiteral("columnsAboutToBeMoved(1,1,0) columnsMoved(1,1,0) dataChanged(0,0,6,1)");
    QTest::newRow("tree model: top-level column 0 to the end")
        << tree << ColumnChange::Move << QString() << 0 << 2
        << QStringLiteral("columnsAboutToBeMoved(0,0,2) columnsMoved(0,0,2) dataChanged(0,0,6,1)");
    // A's children are A1 and A2, flat rows 1 and 3, and A1a lies between them, so the change
    // covers rows 1 to 3. No column signal appears, because the proxy's columns belong to the top
    // level.
    QTest::newRow("tree model: column 0 under A to the end")
        << tree << ColumnChange::Move << QStringLiteral("A") << 0 << 2
        << QStringLiteral("dataChanged(1,0,3,1)");
    // In QStandardItemModel children hang under their cell: after an insert at 0 the subtrees
    // hang under column 1 and leave the list; after removing column 0 they are gone.
    QTest::newRow("QStandardItemModel: insert at top-level column 0")
        << standard << ColumnChange::Insert << QString() << 0 << 0
        << QStringLiteral("columnsAboutToBeInserted(0,0) columnsInserted(0,0) "
                          "dataChanged(0,0,6,2) rowsAboutToBeRemoved(1,3) rowsRemoved(1,3) "
                          "rowsAboutToBeRemoved(2,2) rowsRemoved(2,2)");
    // The removals are counted one after the other. First A1, A1a and A2 go, rows 1 to 3. After
    // that B is row 1 and B1 row 2, so the second range is (2,2) and not B1's former row 5. The
    // dataChanged before them still covers all seven rows, with one column left.
    QTest::newRow("QStandardItemModel: remove top-level column 0")
        << standard << ColumnChange::Remove << QString() << 0 << 0
        << QStringLiteral("columnsAboutToBeRemoved(0,0) columnsRemoved(0,0) "
                          "dataChanged(0,0,6,0) rowsAboutToBeRemoved(1,3) rowsRemoved(1,3) "
                          "rowsAboutToBeRemoved(2,2) rowsRemoved(2,2)");
    // Only A1 has a child, and that child hangs under a cell which has just moved to column 1. So
    // A1a, row 2, leaves the list, while A1 and A2 stay with new cells. The data change comes
    // first and still counts A1a.
    QTest::newRow("QStandardItemModel: insert column 0 under A")
        << standard << ColumnChange::Insert << QStringLiteral("A") << 0 << 0
        << QStringLiteral("dataChanged(1,0,3,1) rowsAboutToBeRemoved(2,2) rowsRemoved(2,2)");
}

// A change of column 0 keeps every row that is still reached through column 0, with its
// persistent indexes, and announces the subtrees that left the list as removals.
void tst_FlatProxyModel::columnZeroKeepsRows()
{
    QFETCH(SourceKind, kind);
    QFETCH(ColumnChange, change);
    QFETCH(QString, parent);
    QFETCH(int, first);
    QFETCH(int, destination);
    QFETCH(QString, sequence);

    const auto source = makeSource(kind, exampleTree);
    Harness h(source.get());
    NestingCheck nesting(&h.proxy);
    // Invalid when the parent name is empty, which makes the loops and changes below work on the
    // top level. For A it stays usable during the test, since the change affects the columns under
    // A and not A's own row.
    const QModelIndex p = findItem(source.get(), parent);
    // The rows whose own cells changed stay, in the last column (column 0 dies with a removal
    // of column 0), each with its persistent index; with no removal of column 0 every row is
    // checked.
    const int lastColumn = h.proxy.columnCount() - 1;
    // One persistent proxy index for each source row whose cells change, in source order, with the
    // item's name for the failure message. Because of that order the position in this vector is
    // also the source row to expect afterwards.
    std::vector<std::pair<QPersistentModelIndex, QString>> kept;
    for (int r = 0; r < source->rowCount(p); ++r) {
        const QModelIndex item = source->index(r, 0, p);
        kept.emplace_back(h.proxy.mapFromSource(item.sibling(r, lastColumn)),
                          item.data().toString());
    }
    // A PersistentCheck takes its notes when it is constructed, so it has to be made before the
    // change but only for some kinds of change. The pointer allows both; it stays null for a
    // removal of column 0, where the cells in that column die.
    std::unique_ptr<PersistentCheck> persistent;
    if (change != ColumnChange::Remove)
        persistent = std::make_unique<PersistentCheck>(h.proxy);
    switch (change) {
    case ColumnChange::Insert:
        QVERIFY(source->insertColumns(first, 1, p));
        break;
    case ColumnChange::Remove:
        QVERIFY(source->removeColumns(first, 1, p));
        break;
    case ColumnChange::Move:
        QVERIFY(source->moveColumns(p, first, 1, p, destination));
        break;
    }
    QCOMPARE(h.recorder.take(), sequence);
    ORN_VERIFY_EMPTY(nesting.verify());
    VERIFY_HARNESS(h);
    if (persistent)
        ORN_VERIFY_EMPTY(persistent->verify(!parent.isEmpty()));
    int previous = -1;
    for (const auto &entry : kept) {
        QVERIFY2(entry.first.isValid(), qPrintable(entry.second));
        // Subtrees may have left the list between the kept rows, so the exact row numbers can
        // shrink, but the order among the rows has to remain the same.
        QVERIFY(entry.first.row() > previous);
        previous = entry.first.row();
        const QModelIndex item = h.proxy.mapToSource(entry.first);
        QCOMPARE(item.parent(), p.sibling(p.row(), 0));
        // Takes the entry's position in the vector from its address. It equals the source row
        // recorded at the start, so the index has to lead back to the same row under the same
        // parent, whose column 0 is what item.parent() gives.
        QCOMPARE(item.row(), int(&entry - kept.data()));
    }
}

void tst_FlatProxyModel::mapFromSourceWhileInsertIsAnnounced_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("inserted");

    QTest::newRow("nested, between siblings")
        << QStringLiteral("A") << 1 << QStringLiteral("X(X1)");
    // Two new leaves come in front of A1a, so an existing row has its source row raised from 0 to
    // 2 while the proxy still shows it at flat row 2.
    QTest::newRow("nested, before the first") << QStringLiteral("A1") << 0 << QStringLiteral("X Y");
    QTest::newRow("top level, at the start") << QString() << 0 << QStringLiteral("X(X1 X2)");
    QTest::newRow("top level, before the last") << QString() << 2 << QStringLiteral("X");
    QTest::newRow("appended") << QStringLiteral("B") << 1 << QStringLiteral("X Y(Y1)");
}

// While the proxy announces an insert, the source has the new rows and the proxy not yet:
// mapFromSource answers the rows the proxy still shows, and nothing for the new items.
void tst_FlatProxyModel::mapFromSourceWhileInsertIsAnnounced()
{
    QFETCH(QString, parent);
    QFETCH(int, row);
    QFETCH(QString, inserted);

    TreeModel source;
    source.setTree(exampleTree);
    Harness h(&source);
    // Pairs each source item with its flat row before the insert. The source's persistent indexes
    // follow their items when the insert shifts them, so they still identify the old items inside
    // the listener. The size is read before the element is added, so the numbers run from 0.
    std::vector<std::pair<QPersistentModelIndex, int>> before;
    for (const QModelIndex &item : depthFirstWalk(&source))
        before.emplace_back(item, int(before.size()));
    QStringList problems;
    int calls = 0;
    // The proxy announces the insert from the source's closing signal, so at this moment the
    // source's walk already contains the new items. Problems are collected in a list and judged
    // after the insert, since a QVERIFY in here would return from the lambda only.
    connect(&h.proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, [&] {
        ++calls;
        for (const QModelIndex &item : depthFirstWalk(&source)) {
            // Stays -1 for an item that was not there before, and -1 is also the row of an invalid
            // index. One comparison therefore covers both rules: old items keep their old flat
            // row, and new ones map to nothing.
            int expected = -1;
            for (const auto &entry : before) {
                if (entry.first == item)
                    expected = entry.second;
            }
            const QModelIndex mapped = h.proxy.mapFromSource(item.sibling(item.row(), 1));
            if (mapped.row() != expected || (expected >= 0 && mapped.column() != 1))
                problems.append(QStringLiteral("%1 at %2, not %3")
                                    .arg(item.data().toString())
                                    .arg(mapped.row())
                                    .arg(expected));
        }
        // The opposite direction: every flat row that the proxy still shows has to lead to the
        // item it had before, although that item may have a higher row in the source by now.
        for (const auto &entry : before) {
            if (h.proxy.mapToSource(h.proxy.index(entry.second, 0)) != entry.first)
                problems.append(QStringLiteral("row %1 maps elsewhere").arg(entry.second));
        }
    });
    QVERIFY(source.insertTree(row, inserted, findItem(&source, parent)));
    // One insert has to be announced exactly once. A count of 0 would mean the checks in the
    // listener never ran and the empty list of problems proved nothing.
    QCOMPARE(calls, 1);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModel::removeAcrossLeafRuns_data()
{
    // Flat rows before the removal: A 0, a 1, b 2, c 3, D 4, D1 5, e 6, F 7. The table's row and
    // count are positions among A's children. Rows 1 to 3 are b, c and D, and since D brings its
    // child along, the flat range is 2 to 5.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("names");

    // A's children a b c are one run of leaves, then D with a child, then e.
    const auto removed = [](int first, int last) {
        return QStringLiteral("rowsAboutToBeRemoved(%1,%2) rowsRemoved(%1,%2)")
            .arg(first)
            .arg(last);
    };
    QTest::newRow("inside the run, up to the next item")
        << 1 << 3 << removed(2, 5) << QStringLiteral("A a e F");
    QTest::newRow("the run's last leaf and the next item")
        << 2 << 2 << removed(3, 5) << QStringLiteral("A a b e F");
    // Ends exactly where the run of leaves ends, so D with its child directly follows the gap and
    // must move up two rows unharmed.
    QTest::newRow("inside the run, up to its end")
        << 1 << 2 << removed(2, 3) << QStringLiteral("A a D D1 e F");
    QTest::newRow("the whole run and the next item")
        << 0 << 4 << removed(1, 5) << QStringLiteral("A e F");
    // Leaves are taken out from between two others of the same run, so a and c become neighbours
    // and nothing at either edge of the run changes.
    QTest::newRow("one leaf in the middle of the run")
        << 1 << 1 << removed(2, 2) << QStringLiteral("A a c D D1 e F");
}

void tst_FlatProxyModel::removeAcrossLeafRuns()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QString, sequence);
    QFETCH(QString, names);

    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        const auto source = makeSource(kind, QStringLiteral("A(a b c D(D1) e) F"));
        Harness h(source.get());
        const PersistentCheck persistent(h.proxy);
        QVERIFY(source->removeRows(row, count, findItem(source.get(), QStringLiteral("A"))));
        // Compared without stripping role changes: A keeps children and e stays its last child in
        // every row of the table, so no remaining item gains or loses a child or a next sibling
        // and the pair of row signals is all there may be.
        QCOMPARE(h.recorder.take(), sequence);
        QCOMPARE(flatNames(&h.proxy), names);
        VERIFY_HARNESS(h);
        ORN_VERIFY_EMPTY(persistent.verify());
    }
}

// QStandardItemModel needs no GUI application.
QTEST_GUILESS_MAIN(tst_FlatProxyModel)
#include "tst_flatproxymodel.moc"
