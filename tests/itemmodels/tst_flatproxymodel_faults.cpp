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
    void readsWhileSourceDestroyed_data();
    void readsWhileSourceDestroyed();
    void listenerResetsDuringColumnChange_data();
    void listenerResetsDuringColumnChange();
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

QTEST_GUILESS_MAIN(tst_FlatProxyModelFaults)
#include "tst_flatproxymodel_faults.moc"
