#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QIdentityProxyModel>
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

class tst_FlatProxyModelFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allColumnsRemoved_data();
    void allColumnsRemoved();
    void walkWhileListenerRemoves_data();
    void walkWhileListenerRemoves();
    void sourceCycleRefused_data();
    void sourceCycleRefused();
    void resetFromSourceAboutToSignal_data();
    void resetFromSourceAboutToSignal();
    void expansionBeforeInsertFollowed_data();
    void expansionBeforeInsertFollowed();
    void hasChildrenOfSourceThatLists_data();
    void hasChildrenOfSourceThatLists();
    void sourceThatListsWhenCounted_data();
    void sourceThatListsWhenCounted();
    void columnsWhenRootGoes_data();
    void columnsWhenRootGoes();
    void readsWhileSourceDestroyed_data();
    void readsWhileSourceDestroyed();
    void listenerResetsDuringColumnChange_data();
    void listenerResetsDuringColumnChange();
    void heldStateGoesWhenItemReturns_data();
    void heldStateGoesWhenItemReturns();
    void rootKeptThroughColumnZeroChange_data();
    void rootKeptThroughColumnZeroChange();
};

void tst_FlatProxyModelFaults::allColumnsRemoved_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<bool>("expandsByDefault");
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        QTest::addRow("%s, expanded by default", kindName(kind)) << kind << true;
        QTest::addRow("%s, collapsed, then expandAll", kindName(kind)) << kind << false;
    }
}

// With no column left, no child is reachable through column 0: the list holds the top-level
// rows only, and gets the children back (where the source kept them) with a column.
void tst_FlatProxyModelFaults::allColumnsRemoved()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);
    const std::unique_ptr<QAbstractItemModel> source
        = makeSource(kind, QStringLiteral("A(A1(A1a A1b) A2) B(B1) C D E(E1)"), 2);
    Harness h(source.get(), expandsByDefault, Harness::Mode::Fatal);
    if (!expandsByDefault)
        h.proxy.expandAll();
    QCOMPARE(h.proxy.rowCount(), 11);

    QVERIFY(source->removeColumns(0, 2));
    QCOMPARE(source->columnCount(), 0);
    QCOMPARE(source->rowCount(), 5);
    // The rows of the top level stay, as the source has them, without cells; no row below
    // them is reachable.
    QCOMPARE(h.proxy.rowCount(), 5);
    QCOMPARE(h.proxy.columnCount(), 0);
    ORN_VERIFY_EMPTY(checkMirror(h.proxy));
    ORN_VERIFY_EMPTY(h.mirror.verify());

    // With a column again every row has its cell, and its children where the source kept them.
    QVERIFY(source->insertColumns(0, 1));
    VERIFY_HARNESS(h);
    if (kind == SourceKind::Standard)
        QCOMPARE(h.proxy.rowCount(), 5); // its items went with the cells
    else if (expandsByDefault)
        QCOMPARE(h.proxy.rowCount(), 11);
}

void tst_FlatProxyModelFaults::walkWhileListenerRemoves_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("expandsByDefault");
    for (const char *call : {"collapseAll", "expandAll", "expandToDepth(0)", "expandToDepth(1)",
                             "expandRecursively(A)", "collapse(A)"}) {
        for (const char *signal : {"rowsAboutToBeRemoved", "rowsRemoved", "rowsAboutToBeInserted",
                                   "rowsInserted", "collapsed", "expanded"}) {
            for (bool expanded : {true, false}) {
                QTest::addRow("%s, %s, %s", call, signal,
                              expanded ? "expanded by default" : "collapsed by default")
                    << QString::fromLatin1(call) << QString::fromLatin1(signal) << expanded;
            }
        }
    }
}

// A listener of one of the proxy's own signals removes the first top-level source row, whose
// nodes the walk is visiting, the first time the signal comes during a walk over several items.
void tst_FlatProxyModelFaults::walkWhileListenerRemoves()
{
    QFETCH(QString, call);
    QFETCH(QString, signal);
    QFETCH(bool, expandsByDefault);
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1(A1a(A1ax) A1b) A2(A2a)) B(B1(B1a)) C(C1)"));
    // A change from inside the proxy's about-to signal shows to the tester as rows that
    // changed before their announcement ended; what counts there is what the proxy reads.
    const bool aboutTo = signal.contains(QLatin1String("AboutTo"));
    Harness h(&source, expandsByDefault, aboutTo ? Harness::Mode::Warning : Harness::Mode::Fatal);
    // Every state a walk may meet: some items expanded, some collapsed.
    h.proxy.expandAll();
    h.proxy.collapse(findItem(&source, QStringLiteral("A2")));
    h.proxy.collapse(findItem(&source, QStringLiteral("B")));
    if (call.startsWith(QLatin1String("expand")))
        h.proxy.collapse(findItem(&source, QStringLiteral("A")));
    h.recorder.take();
    FlatProxyModel *proxy = &h.proxy;

    // A listener that reads the items the signals name, as a view does, before the one that
    // removes.
    QStringList toggled;
    const auto read = [&](const QModelIndex &item) {
        QVERIFY(item.isValid());
        QCOMPARE(item.model(), &source);
        toggled.append(item.data().toString());
        proxy->isExpanded(item);
    };
    connect(proxy, &FlatProxyModel::expanded, this, read);
    connect(proxy, &FlatProxyModel::collapsed, this, read);

    bool armed = true;
    const auto remove = [&] {
        if (armed) {
            armed = false;
            source.removeRows(0, 1);
        }
    };
    if (signal == QLatin1String("rowsAboutToBeRemoved"))
        connect(proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, remove);
    else if (signal == QLatin1String("rowsRemoved"))
        connect(proxy, &QAbstractItemModel::rowsRemoved, this, remove);
    else if (signal == QLatin1String("rowsAboutToBeInserted"))
        connect(proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, remove);
    else if (signal == QLatin1String("rowsInserted"))
        connect(proxy, &QAbstractItemModel::rowsInserted, this, remove);
    else if (signal == QLatin1String("collapsed"))
        connect(proxy, &FlatProxyModel::collapsed, this, remove);
    else
        connect(proxy, &FlatProxyModel::expanded, this, remove);

    const QModelIndex a = findItem(&source, QStringLiteral("A"));
    if (call == QLatin1String("collapseAll"))
        proxy->collapseAll();
    else if (call == QLatin1String("expandAll"))
        proxy->expandAll();
    else if (call == QLatin1String("expandToDepth(0)"))
        proxy->expandToDepth(0);
    else if (call == QLatin1String("expandToDepth(1)"))
        proxy->expandToDepth(1);
    else if (call == QLatin1String("expandRecursively(A)"))
        proxy->expandRecursively(a);
    else
        proxy->collapse(a);
    disconnect(proxy, nullptr, this, nullptr);
    VERIFY_HARNESS(h);
    QCOMPARE(source.rowCount(), armed ? 3 : 2);
    // Each item is named once, by the name it had.
    const QStringList names
        = QStringLiteral("A A1 A1a A1ax A1b A2 A2a B B1 B1a C C1").split(QLatin1Char(' '));
    for (const QString &name : std::as_const(toggled)) {
        QVERIFY2(names.contains(name), qPrintable(toggled.join(QLatin1Char(' '))));
        QCOMPARE(toggled.count(name), 1);
    }
}

void tst_FlatProxyModelFaults::sourceCycleRefused_data()
{
    QTest::addColumn<QString>("chain");
    QTest::newRow("itself") << QString();
    QTest::newRow("through QSortFilterProxyModel") << QStringLiteral("S");
    QTest::newRow("through QIdentityProxyModel") << QStringLiteral("I");
    QTest::newRow("through both") << QStringLiteral("SI");
    QTest::newRow("through another FlatProxyModel") << QStringLiteral("F");
}

// A source that is the proxy itself, or a proxy whose sources lead back to it, is refused with
// a warning: the proxy keeps the source it had and still follows it.
void tst_FlatProxyModelFaults::sourceCycleRefused()
{
    QFETCH(QString, chain);
    TreeModel tree(2);
    tree.setTree(exampleTree);
    Harness h(&tree, true, Harness::Mode::Fatal);
    QCOMPARE(h.proxy.rowCount(), 7);

    // The chain from the proxy to the candidate: each model's source is the one before it.
    std::vector<std::unique_ptr<QAbstractProxyModel>> proxies;
    QAbstractItemModel *candidate = &h.proxy;
    for (QChar c : chain) {
        std::unique_ptr<QAbstractProxyModel> next;
        if (c == QLatin1Char('S'))
            next = std::make_unique<QSortFilterProxyModel>();
        else if (c == QLatin1Char('I'))
            next = std::make_unique<QIdentityProxyModel>();
        else
            next = std::make_unique<FlatProxyModel>();
        next->setSourceModel(candidate);
        candidate = next.get();
        proxies.push_back(std::move(next));
    }
    h.recorder.take();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^FlatProxyModel::setSourceModel: ")));
    h.proxy.setSourceModel(candidate);
    QCOMPARE(h.proxy.sourceModel(), &tree);
    QCOMPARE(h.recorder.take(), QString());
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.rowCount(), 7);

    // Still bound to the tree, and the models that read the proxy follow it.
    QVERIFY(tree.insertTree(0, QStringLiteral("N(N1)")));
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.rowCount(), 9);
    if (!proxies.empty())
        QCOMPARE(proxies.back()->rowCount(), 9);
}

void tst_FlatProxyModelFaults::resetFromSourceAboutToSignal_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expandsByDefault");
    for (const char *change :
         {"remove nested", "remove top level", "remove the root", "move nested"})
        for (const char *action : {"root C", "no root", "flip the default", "unbind"})
            for (bool expands : {true, false})
                QTest::addRow("%s, %s, %s", change, action, expands ? "expanded" : "collapsed")
                    << QString::fromLatin1(change) << QString::fromLatin1(action) << expands;
}

// A slot on the source's about-to signals that resets the proxy (the folder shown is about to
// go: show another) runs while the proxy's own removal or move is announced and the mirror
// still holds what goes. The reset waits until the source's change has ended, then follows.
void tst_FlatProxyModelFaults::resetFromSourceAboutToSignal()
{
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(bool, expandsByDefault);
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C(C1) D"));
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    h.proxy.expand(findItem(&source, QStringLiteral("B")));
    h.proxy.expand(findItem(&source, QStringLiteral("B1")));
    if (change != QLatin1String("remove top level"))
        h.proxy.setRootIndex(findItem(&source, QStringLiteral("B")));
    int fired = 0;
    const auto act = [&] {
        if (fired++)
            return;
        if (action == QLatin1String("root C"))
            h.proxy.setRootIndex(findItem(&source, QStringLiteral("C")));
        else if (action == QLatin1String("no root"))
            h.proxy.setRootIndex(QModelIndex());
        else if (action == QLatin1String("flip the default"))
            h.proxy.setExpandsByDefault(!expandsByDefault);
        else
            h.proxy.setSourceModel(nullptr);
    };
    connect(&source, &QAbstractItemModel::rowsAboutToBeRemoved, this, act);
    connect(&source, &QAbstractItemModel::rowsAboutToBeMoved, this, act);
    const QModelIndex b1 = findItem(&source, QStringLiteral("B1"));
    if (change == QLatin1String("remove nested"))
        QVERIFY(source.removeRows(0, 1, b1));
    else if (change == QLatin1String("remove top level"))
        QVERIFY(source.removeRows(0, 1));
    else if (change == QLatin1String("remove the root"))
        QVERIFY(source.removeRows(1, 1));
    else
        QVERIFY(source.moveRows(b1, 0, 1, b1.parent(), 2));
    QCOMPARE(fired, 1);
    // What the slot asked for has happened, once the change had.
    if (action == QLatin1String("unbind")) {
        QCOMPARE(h.proxy.sourceModel(), nullptr);
        QCOMPARE(h.proxy.rowCount(), 0);
        return;
    }
    if (action == QLatin1String("root C"))
        QCOMPARE(h.proxy.rootIndex(), findItem(&source, QStringLiteral("C")));
    else if (action == QLatin1String("no root"))
        QVERIFY(!h.proxy.rootIndex().isValid());
    else
        QCOMPARE(h.proxy.expandsByDefault(), !expandsByDefault);
    if (h.proxy.rootIndex().isValid() || action == QLatin1String("no root")
        || change != QLatin1String("remove the root"))
        VERIFY_HARNESS(h);
    QVERIFY(source.insertTree(0, QStringLiteral("Z(z1)"), findItem(&source, QStringLiteral("C"))));
    h.proxy.expandAll();
    if (h.proxy.rootIndex().isValid() || h.proxy.rowCount() > 0)
        VERIFY_HARNESS(h);
}

void tst_FlatProxyModelFaults::expansionBeforeInsertFollowed_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expandsByDefault");
    for (const char *action : {"expandAll", "collapseAll", "expand the new item",
                               "collapse the parent", "expandToDepth(0)"})
        for (bool expands : {true, false})
            QTest::addRow("%s, %s", action, expands ? "expanded" : "collapsed")
                << QString::fromLatin1(action) << expands;
}

// A slot on the source's rowsInserted that was connected before the proxy bound runs before
// the proxy has followed the insert: the source has the new rows, the mirror not yet. An
// expansion call from there must not build the new rows into the mirror as well.
void tst_FlatProxyModelFaults::expansionBeforeInsertFollowed()
{
    QFETCH(QString, action);
    QFETCH(bool, expandsByDefault);
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1) C"));
    FlatProxyModel *proxy = nullptr;
    connect(&source, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &parent, int first) {
                if (action == QLatin1String("expandAll"))
                    proxy->expandAll();
                else if (action == QLatin1String("collapseAll"))
                    proxy->collapseAll();
                else if (action == QLatin1String("expand the new item"))
                    proxy->expand(source.index(first, 0, parent));
                else if (action == QLatin1String("collapse the parent"))
                    proxy->collapse(parent);
                else
                    proxy->expandToDepth(0);
            });
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    proxy = &h.proxy;
    h.proxy.expand(findItem(&source, QStringLiteral("A")));
    h.proxy.expand(findItem(&source, QStringLiteral("B")));
    QVERIFY(source.insertTree(1, QStringLiteral("N(n1(n1a) n2)")));
    VERIFY_HARNESS(h);
    QVERIFY(source.insertTree(0, QStringLiteral("M(m1)"), findItem(&source, QStringLiteral("B"))));
    VERIFY_HARNESS(h);
    h.proxy.expandAll();
    VERIFY_HARNESS(h);
}

namespace {
// A model that lists the children of an item whose name starts with 'L' the first time it is
// asked whether the item has any, as one insert; each listed item can list again, three levels
// deep.
class ListsWhenAskedModel : public TreeModel
{
public:
    mutable QSet<QString> listed;
    bool hasChildren(const QModelIndex &parent) const override
    {
        const QString name = parent.data().toString();
        if (parent.isValid() && parent.column() == 0 && name.startsWith(QLatin1Char('L'))
            && name.size() < 4 && !listed.contains(name)) {
            listed.insert(name);
            const_cast<ListsWhenAskedModel *>(this)->insertTree(
                TreeModel::rowCount(parent),
                name + QStringLiteral("1 ") + name + QStringLiteral("2"), parent);
        }
        return TreeModel::hasChildren(parent);
    }
};
} // namespace

void tst_FlatProxyModelFaults::hasChildrenOfSourceThatLists_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::newRow("expanded by default") << true;
    QTest::newRow("collapsed by default") << false;
}

// Reading a row's hasChildren asks the source, which inserts rows right then: the index it
// was given must stay valid while the proxy follows the insert and views read the new rows.
void tst_FlatProxyModelFaults::hasChildrenOfSourceThatLists()
{
    QFETCH(bool, expandsByDefault);
    ListsWhenAskedModel source;
    source.setTree(QStringLiteral("A(La) B(Lb(c)) Lc"));
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    for (int round = 0; round < 3; ++round) {
        for (int row = 0; row < h.proxy.rowCount(); ++row) {
            const QModelIndex item = h.proxy.mapToSource(h.proxy.index(row, 0));
            const bool hasChildren
                = h.proxy.index(row, 0).data(FlatProxyModel::HasChildrenRole).toBool();
            QCOMPARE(hasChildren, source.hasChildren(item));
        }
        h.proxy.expandAll();
        VERIFY_HARNESS(h);
    }
    QCOMPARE(source.listed.size(), 9);
}

namespace {
// The same, listing when asked for the count of an item's children (rowCount()), as the proxy
// does while it builds its structure.
class ListsWhenCountedModel : public TreeModel
{
public:
    mutable QSet<QString> listed;
    int rowCount(const QModelIndex &parent) const override
    {
        const QString name = parent.data().toString();
        if (parent.isValid() && parent.column() == 0 && name.startsWith(QLatin1Char('L'))
            && name.size() < 4 && !listed.contains(name)) {
            listed.insert(name);
            const_cast<ListsWhenCountedModel *>(this)->insertTree(
                TreeModel::rowCount(parent),
                name + QStringLiteral("1 ") + name + QStringLiteral("2"), parent);
        }
        return TreeModel::rowCount(parent);
    }
};
} // namespace

void tst_FlatProxyModelFaults::sourceThatListsWhenCounted_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::newRow("expanded by default") << true;
    QTest::newRow("collapsed by default") << false;
}

// Built on first use, the mirror asks the source for counts, and the source inserts rows right
// then: the mirror ends up as the source is once it has settled.
void tst_FlatProxyModelFaults::sourceThatListsWhenCounted()
{
    QFETCH(bool, expandsByDefault);
    ListsWhenCountedModel source;
    source.setTree(QStringLiteral("A(La) B(Lb(c)) Lc"));
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    VERIFY_HARNESS(h);
    h.proxy.expandAll();
    VERIFY_HARNESS(h);
    source.setTree(QStringLiteral("Ld(Le) Lf"));
    VERIFY_HARNESS(h);
    h.proxy.expandAll();
    VERIFY_HARNESS(h);
}

void tst_FlatProxyModelFaults::columnsWhenRootGoes_data()
{
    QTest::addColumn<int>("rootColumns");
    QTest::addColumn<bool>("expandsByDefault");
    for (int columns : {1, 4})
        for (bool expands : {true, false})
            QTest::addRow("%d columns below the root, %s", columns,
                          expands ? "expanded" : "collapsed")
                << columns << expands;
}

// The root's children have other columns than the top level. When the source removes the
// root, the list empties and keeps its columns: a view holds what the model answers.
void tst_FlatProxyModelFaults::columnsWhenRootGoes()
{
    QFETCH(int, rootColumns);
    QFETCH(bool, expandsByDefault);
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1) B(B1(B1a) B2) C"));
    const QModelIndex b = findItem(&source, QStringLiteral("B"));
    if (rootColumns > 2)
        QVERIFY(source.insertColumns(2, rootColumns - 2, b));
    else
        QVERIFY(source.removeColumns(rootColumns, 2 - rootColumns, b));
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    h.proxy.setRootIndex(b);
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.columnCount(), rootColumns);
    QVERIFY(source.removeRows(1, 1));
    QCOMPARE(h.proxy.rowCount(), 0);
    QVERIFY(!h.proxy.rootIndex().isValid());
    ORN_VERIFY_EMPTY(h.mirror.verify());
    QCOMPARE(h.proxy.columnCount(), rootColumns);
    source.sort(0, Qt::DescendingOrder); // a layout change keeps them too
    ORN_VERIFY_EMPTY(h.mirror.verify());
    QCOMPARE(h.proxy.columnCount(), rootColumns);
    // Until the list shows something again.
    h.proxy.setRootIndex(QModelIndex());
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.columnCount(), 2);
}

void tst_FlatProxyModelFaults::readsWhileSourceDestroyed_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("call");
    for (SourceKind kind : {SourceKind::Standard, SourceKind::Tree}) {
        for (const char *call : {"read", "toggleExpanded(0)", "expandAll", "setRootIndex(row 1)"})
            QTest::addRow("%s, %s", kindName(kind), call) << kind << QString::fromLatin1(call);
    }
}

// The source's destructor has run by the time it says it is destroyed: a listener of the reset
// that follows, which reads the rows or changes the expansion before the reset takes them away,
// gets rows without data instead of calls into what is left of the source.
void tst_FlatProxyModelFaults::readsWhileSourceDestroyed()
{
    QFETCH(SourceKind, kind);
    QFETCH(QString, call);
    std::unique_ptr<QAbstractItemModel> source = makeSource(kind, exampleTree, 2);
    Harness h(source.get(), Harness::Mode::Fatal);
    QCOMPARE(h.proxy.rowCount(), 7);
    int rowsBefore = -1;
    QStringList answers;
    connect(&h.proxy, &QAbstractItemModel::modelAboutToBeReset, this, [&] {
        rowsBefore = h.proxy.rowCount();
        if (call == QLatin1String("read")) {
            for (int row = 0; row < h.proxy.rowCount(); ++row) {
                const QModelIndex index = h.proxy.index(row, 0);
                for (int role : {int(Qt::DisplayRole), int(FlatProxyModel::DepthRole),
                                 int(FlatProxyModel::HasChildrenRole),
                                 int(FlatProxyModel::AncestorHasNextSiblingRole)}) {
                    if (index.data(role).isValid())
                        answers << QStringLiteral("row %1 role %2").arg(row).arg(role);
                }
                if (h.proxy.mapToSource(index).isValid())
                    answers << QStringLiteral("row %1 maps").arg(row);
            }
        } else if (call == QLatin1String("toggleExpanded(0)")) {
            h.proxy.toggleExpanded(0);
        } else if (call == QLatin1String("expandAll")) {
            h.proxy.expandAll();
        } else {
            h.proxy.setRootIndex(h.proxy.index(1, 0));
        }
    });
    source.reset();
    QCOMPARE(rowsBefore, 7);
    QCOMPARE(answers, QStringList());
    QCOMPARE(h.proxy.rowCount(), 0);
    QCOMPARE(h.proxy.sourceModel(), nullptr);
    ORN_VERIFY_EMPTY(h.mirror.verify());
}

void tst_FlatProxyModelFaults::listenerResetsDuringColumnChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("call");
    for (const QString &change :
         {QStringLiteral("insert column 0"), QStringLiteral("remove column 0")}) {
        for (const char *signal : {"dataChanged", "rowsAboutToBeRemoved", "rowsRemoved",
                                   "rowsAboutToBeInserted", "rowsInserted"}) {
            // An inserted column 0 has no children to bring.
            if (change == QLatin1String("insert column 0")
                && QByteArray(signal).contains("Inserted"))
                continue;
            for (const char *call : {"setExpandsByDefault(false)", "clearMappings",
                                     "setSourceModel(nullptr)", "setRootIndex(B)"}) {
                QTest::addRow("%s, %s, %s", qPrintable(change), signal, call)
                    << change << QString::fromLatin1(signal) << QString::fromLatin1(call);
            }
        }
    }
}

namespace {
// Lets a listener drop the mapping, as a subclass may.
class ClearableProxy : public FlatProxyModel
{
public:
    using FlatProxyModel::clearMappings;
};
} // namespace

// A top-level column 0 that comes or goes in a QStandardItemModel takes each row's children with
// it and brings those of the cell that becomes column 0: the proxy removes and inserts their rows
// one item after another. A listener that resets the proxy (or drops its mapping) at one of those
// signals (even inside an announced change) leaves it to follow the rest from the source afresh,
// not from the mirror it dropped.
void tst_FlatProxyModelFaults::listenerResetsDuringColumnChange()
{
    QFETCH(QString, change);
    QFETCH(QString, signal);
    QFETCH(QString, call);
    QStandardItemModel source;
    source.setColumnCount(2);
    for (const char *name : {"A", "B", "C"}) {
        const QString text = QString::fromLatin1(name);
        QList<QStandardItem *> row{new QStandardItem(text), new QStandardItem(text + ".1")};
        for (const char *child : {"1", "2"})
            row[0]->appendRow({new QStandardItem(text + QLatin1String(child)),
                               new QStandardItem(text + QLatin1String(child) + ".1")});
        row[1]->appendRow({new QStandardItem(text + QLatin1String("x")),
                           new QStandardItem(text + QLatin1String("x.1"))});
        source.appendRow(row);
    }
    ClearableProxy proxy;
    // A reset between a begin and its end breaks the tester's bookkeeping of that change (the
    // listener's doing): it watches those cases without failing.
    const bool aboutTo = signal.contains(QLatin1String("AboutTo"));
    QAbstractItemModelTester tester(
        &proxy, aboutTo ? QAbstractItemModelTester::FailureReportingMode::Warning
                        : QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&source);
    QCOMPARE(proxy.rowCount(), 9);
    bool fired = false;
    const auto hook = [&] {
        if (std::exchange(fired, true))
            return;
        if (call == QLatin1String("setExpandsByDefault(false)"))
            proxy.setExpandsByDefault(false);
        else if (call == QLatin1String("clearMappings"))
            proxy.clearMappings();
        else if (call == QLatin1String("setSourceModel(nullptr)"))
            proxy.setSourceModel(nullptr);
        else
            proxy.setRootIndex(source.index(1, 0));
    };
    if (signal == QLatin1String("dataChanged"))
        connect(&proxy, &QAbstractItemModel::dataChanged, this, hook);
    else if (signal == QLatin1String("rowsAboutToBeRemoved"))
        connect(&proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, hook);
    else if (signal == QLatin1String("rowsRemoved"))
        connect(&proxy, &QAbstractItemModel::rowsRemoved, this, hook);
    else if (signal == QLatin1String("rowsAboutToBeInserted"))
        connect(&proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, hook);
    else
        connect(&proxy, &QAbstractItemModel::rowsInserted, this, hook);
    if (change == QLatin1String("insert column 0"))
        QVERIFY(source.insertColumns(0, 1));
    else
        QVERIFY(source.removeColumns(0, 1));
    if (!fired)
        QSKIP("the change does not emit the signal");
    if (proxy.sourceModel())
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    else
        QCOMPARE(proxy.rowCount(), 0);
}

void tst_FlatProxyModelFaults::heldStateGoesWhenItemReturns_data()
{
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<bool>("resetBetween");
    // Sorted: QSortFilterProxyModel turns the source's moves into layout changes.
    for (SourceKind kind : {SourceKind::Tree, SourceKind::Sorted})
        for (bool expands : {true, false})
            for (bool reset : {false, true})
                QTest::addRow("%s, %s%s", kindName(kind), expands ? "expanded" : "collapsed",
                              reset ? ", then a reset" : "")
                    << kind << expands << reset;
}

// x's state is held while it is outside the root. It then moves below the root, the user gives
// it a state there, and it moves back out to where it was: the state held before must not come
// back over the user's.
void tst_FlatProxyModelFaults::heldStateGoesWhenItemReturns()
{
    QFETCH(SourceKind, kind);
    QFETCH(bool, expandsByDefault);
    QFETCH(bool, resetBetween);
    Source s(kind, QStringLiteral("x(x1) Q(q)"));
    auto *tree = static_cast<TreeModel *>(s.owned.get());
    Harness h(s.view, expandsByDefault, Harness::Mode::Fatal);
    const auto x = [&] {
        return findItem(s.view, QStringLiteral("x"));
    };
    const auto q = [&] {
        return findItem(tree, QStringLiteral("Q"));
    };
    const auto setExpanded = [&](bool expanded) {
        if (expanded)
            h.proxy.expand(x());
        else
            h.proxy.collapse(x());
    };
    setExpanded(!expandsByDefault);
    h.proxy.setRootIndex(findItem(s.view, QStringLiteral("Q")));
    VERIFY_HARNESS(h);
    QVERIFY(tree->moveRows(QModelIndex(), 0, 1, q(), 1));
    VERIFY_HARNESS(h);
    QVERIFY(h.proxy.mapFromSource(x()).isValid());
    setExpanded(expandsByDefault);
    QCOMPARE(h.proxy.isExpanded(x()), expandsByDefault);
    QVERIFY(tree->moveRows(q(), 1, 1, QModelIndex(), 0));
    VERIFY_HARNESS(h);
    if (resetBetween)
        tree->setTree(QStringLiteral("x(x1) Q(q)"));
    h.proxy.setRootIndex(QModelIndex());
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.isExpanded(x()), expandsByDefault);
}

void tst_FlatProxyModelFaults::rootKeptThroughColumnZeroChange_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<bool>("expandsByDefault");
    for (const char *root : {"B", "B1"})
        for (bool insert : {true, false})
            for (bool expands : {true, false})
                QTest::addRow("root %s, column 0 %s, %s", root, insert ? "inserted" : "removed",
                              expands ? "expanded" : "collapsed")
                    << QString::fromLatin1(root) << insert << expands;
}

// A source of one node per row keeps each row's children when a column is inserted before (or
// removes) column 0 of a level. The root's persistent index follows its cell to column 1 (or
// dies); the root is the row's column 0 still, and the list follows the source from there.
void tst_FlatProxyModelFaults::rootKeptThroughColumnZeroChange()
{
    QFETCH(QString, root);
    QFETCH(bool, insert);
    QFETCH(bool, expandsByDefault);
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1) B(B1(B1a(B1ax) B1b) B2(B2a)) C"));
    Harness h(&source, expandsByDefault, Harness::Mode::Fatal);
    h.proxy.setRootIndex(findItem(&source, root));
    h.proxy.expandAll();
    const int rows = h.proxy.rowCount();
    VERIFY_HARNESS(h);
    // The texts are in column 0: the item is found by its row.
    const QModelIndex item = findItem(&source, root);
    const QPersistentModelIndex level = item.parent();
    const int row = item.row();
    QVERIFY(insert ? source.insertColumns(0, 1, level) : source.removeColumns(0, 1, level));
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.rootIndex(), source.index(row, 0, level));
    QCOMPARE(h.proxy.rowCount(), rows);
    // The list follows the root's children: a sort and an insert below it.
    QSignalSpy layoutChanged(&source, &QAbstractItemModel::layoutChanged);
    source.sort(insert ? 1 : 0, Qt::DescendingOrder);
    QCOMPARE(layoutChanged.size(), 1);
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.rowCount(), rows);
    source.insertTree(0, QStringLiteral("n"), h.proxy.rootIndex());
    VERIFY_HARNESS(h);
    QCOMPARE(h.proxy.rowCount(), rows + 1);
    QCOMPARE(h.proxy.index(0, 0).data().toString(), QStringLiteral("n"));
}

QTEST_GUILESS_MAIN(tst_FlatProxyModelFaults)
#include "tst_flatproxymodel_faults.moc"
