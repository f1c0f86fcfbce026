// Second hostile pass on FlatProxyModel: sources that change inside the proxy's own reads,
// listeners of the source that run before the proxy, roots outside column 0, proxies over
// proxies, and a random walk of the whole expansion and root API against a model of the states.
// Each test function runs in its own process (a crash is a finding); not registered in CTest.
#include "../modeltesthelpers.h"
#include "../treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QConcatenateTablesProxyModel>
#include <QtCore/QIdentityProxyModel>
#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtCore/QTransposeProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <random>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

using Mode = QAbstractItemModelTester::FailureReportingMode;

// Tree roles of every row against a walk of the source.
QString referenceRoles(const FlatProxyModel &proxy)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source)
        return proxy.rowCount() ? QStringLiteral("rows without source") : QString();
    QModelIndex root = proxy.rootIndex();
    if (root.model() != source)
        root = QModelIndex();
    const QVector<QModelIndex> walk = shownWalk(proxy);
    if (walk.size() != proxy.rowCount())
        return QStringLiteral("rowCount %1 walk %2").arg(proxy.rowCount()).arg(walk.size());
    for (int row = 0; row < walk.size(); ++row) {
        const QModelIndex item = walk[row];
        const QModelIndex p = proxy.index(row, 0);
        QVariantList anc;
        int depth = 0;
        for (QModelIndex a = item; a.isValid() && a != root; a = a.parent()) {
            anc.prepend(a.row() + 1 < source->rowCount(a.parent()));
            if (a != item)
                ++depth;
        }
        const auto bad = [&](const char *what, const QVariant &got, const QVariant &want) {
            return QStringLiteral("row %1 (%2): %3 is %4, want %5")
                .arg(row)
                .arg(item.data().toString(), QString::fromLatin1(what), got.toString(),
                     want.toString());
        };
        if (p.data(FlatProxyModel::DepthRole).toInt() != depth)
            return bad("depth", p.data(FlatProxyModel::DepthRole), depth);
        if (p.data(FlatProxyModel::HasChildrenRole).toBool() != source->hasChildren(item))
            return bad("hasChildren", p.data(FlatProxyModel::HasChildrenRole),
                       source->hasChildren(item));
        if (p.data(FlatProxyModel::AncestorHasNextSiblingRole).toList() != anc)
            return QStringLiteral("row %1 (%2): ancestorHasNextSibling wrong")
                .arg(row)
                .arg(item.data().toString());
        if (p.data(FlatProxyModel::ExpandedRole).toBool() != proxy.isExpanded(item))
            return bad("expanded", p.data(FlatProxyModel::ExpandedRole), proxy.isExpanded(item));
        if (p.data(FlatProxyModel::SourceIndexRole).toModelIndex() != item)
            return QStringLiteral("row %1: sourceIndex role wrong").arg(row);
        if (proxy.mapToSource(p) != item)
            return QStringLiteral("row %1 maps wrong").arg(row);
        if (proxy.mapFromSource(item).row() != row)
            return QStringLiteral("item %1 maps to %2")
                .arg(row)
                .arg(proxy.mapFromSource(item).row());
        if (row + 1 < walk.size() && walk[row + 1].parent() == item && !proxy.isExpanded(item))
            return bad("expanded(children shown)", false, true);
    }
    return QString();
}

struct Rig
{
    explicit Rig(QAbstractItemModel *source, bool expands = true) : tester(&proxy, Mode::Fatal)
    {
        proxy.setExpandsByDefault(expands);
        proxy.setSourceModel(source);
    }
    QString verify() const
    {
        // A root whose item went away leaves the list empty, with the invalid index as root.
        if (proxy.sourceModel() && !proxy.rootIndex().isValid() && proxy.rowCount() == 0)
            return view.verify();
        QString p = compareWithWalk(proxy);
        if (p.isEmpty())
            p = roles.verify();
        if (p.isEmpty())
            p = view.verify();
        if (p.isEmpty())
            p = referenceRoles(proxy);
        return p;
    }
    FlatProxyModel proxy;
    QAbstractItemModelTester tester;
    RoleMirror roles{&proxy};
    ViewMirror view{&proxy};
};

#define RIG_OK(r) ORN_VERIFY_EMPTY((r).verify())

[[maybe_unused]] QModelIndex item(const QAbstractItemModel *m, const char *name)
{
    return findItem(m, QString::fromLatin1(name));
}

// A tree model that lists an item's children the first time its text is read: items whose
// name starts with 'L' load two children then (as models that load on demand from data() do).
// The loaded rows go under the item, or, with `elsewhere`, at the top of the tree.
class DataLoadingModel : public TreeModel
{
public:
    bool elsewhere = false;
    mutable QSet<QString> loaded;
    mutable int loads = 0;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (index.isValid() && role == Qt::DisplayRole) {
            const QString name = TreeModel::data(index.sibling(index.row(), 0), role).toString();
            if (name.startsWith(QLatin1Char('L')) && !loaded.contains(name)) {
                loaded.insert(name);
                ++loads;
                auto *self = const_cast<DataLoadingModel *>(this);
                if (elsewhere)
                    self->insertTree(0, QStringLiteral("T%1").arg(loads));
                else
                    self->insertTree(
                        0, name.mid(1) + QStringLiteral("x ") + name.mid(1) + QStringLiteral("y"),
                        index.sibling(index.row(), 0));
            }
        }
        // Read after the load: `index` must still name the item asked for.
        return TreeModel::data(index, role);
    }
};

} // namespace

class tst_FpmAttack2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceLoadsInData_data();
    void sourceLoadsInData();
    void sourceLoadsInQueries_data();
    void sourceLoadsInQueries();
    void earlySourceListener_data();
    void earlySourceListener();
    void lateSourceListener_data();
    void lateSourceListener();
    void rootOutsideColumnZero();
    void rootColumns();
    void proxyChains_data();
    void proxyChains();
};

// ---------------------------------------------------------------- a source that loads in data()

void tst_FpmAttack2::sourceLoadsInData_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("expands");
    QTest::addColumn<int>("column");
    for (bool e : {false, true})
        for (bool x : {false, true})
            for (int c : {0, 1})
                QTest::addRow("%s-%s-col%d", e ? "elsewhere" : "under",
                              x ? "expanded" : "collapsed", c)
                    << e << x << c;
}

void tst_FpmAttack2::sourceLoadsInData()
{
    QFETCH(bool, elsewhere);
    QFETCH(bool, expands);
    QFETCH(int, column);
    DataLoadingModel source;
    source.setTree(QStringLiteral("A(La Lb) B(Lc(d)) Ld"));
    source.elsewhere = elsewhere;
    // Plain checks (the tester reads data too, which would load everything at once).
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    ViewMirror view(&proxy);
    proxy.expandAll();
    // Read each row once, in order, as a view does; every answer must be the text of the item
    // the row showed when it was asked.
    for (int round = 0; round < 3; ++round) {
        for (int row = 0; row < proxy.rowCount(); ++row) {
            const QModelIndex cell = proxy.index(row, column);
            const QModelIndex sourceCell = proxy.mapToSource(cell);
            const QString want = sourceCell.data(Qt::EditRole).toString();
            const QString got = cell.data(Qt::DisplayRole).toString();
            QVERIFY2(got == want, qPrintable(QStringLiteral("round %1 row %2: '%3', want '%4'")
                                                 .arg(round)
                                                 .arg(row)
                                                 .arg(got, want)));
        }
        proxy.expandAll();
    }
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(referenceRoles(proxy));
}

// ---------------------------------------------------------------- loads inside
// rowCount/hasChildren/canFetchMore

// A model whose 'L' items list their children only when first asked about them, through the
// query named by `where`: rowCount(), hasChildren(), canFetchMore() or index().
class QueryLoadingModel : public TreeModel
{
public:
    QString where;
    mutable QSet<QString> loaded;
    void load(const QModelIndex &parent) const
    {
        if (!parent.isValid() || parent.column() != 0)
            return;
        const QString name = TreeModel::data(parent, Qt::DisplayRole).toString();
        if (!name.startsWith(QLatin1Char('L')) || name.size() > 4 || loaded.contains(name))
            return;
        loaded.insert(name);
        const_cast<QueryLoadingModel *>(this)->insertTree(
            TreeModel::rowCount(parent),
            name.mid(1) + QStringLiteral("1 L") + name.mid(1) + QStringLiteral("2"), parent);
    }
    int rowCount(const QModelIndex &parent) const override
    {
        if (where == QLatin1String("rowCount"))
            load(parent);
        return TreeModel::rowCount(parent);
    }
    bool hasChildren(const QModelIndex &parent) const override
    {
        if (where == QLatin1String("hasChildren"))
            load(parent);
        return TreeModel::hasChildren(parent);
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        if (where == QLatin1String("canFetchMore"))
            load(parent);
        return false;
    }
};

void tst_FpmAttack2::sourceLoadsInQueries_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("expands");
    for (const char *w : {"rowCount", "hasChildren", "canFetchMore"})
        for (bool x : {false, true})
            QTest::addRow("%s-%s", w, x ? "expanded" : "collapsed") << QString::fromLatin1(w) << x;
}

void tst_FpmAttack2::sourceLoadsInQueries()
{
    QFETCH(QString, where);
    QFETCH(bool, expands);
    QueryLoadingModel source;
    source.setTree(QStringLiteral("A(La) B(Lb(c)) Lc"));
    source.where = where;
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    ViewMirror view(&proxy);
    RoleMirror roles(&proxy);
    for (int round = 0; round < 4; ++round) {
        for (int row = 0; row < proxy.rowCount() && row < 200; ++row) {
            proxy.index(row, 0).data(FlatProxyModel::HasChildrenRole);
            proxy.toggleExpanded(row);
            proxy.isExpanded(row);
            ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        }
        proxy.expandAll();
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        proxy.expandRecursively(item(&source, "B"));
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        proxy.expandToDepth(1);
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    }
    ORN_VERIFY_EMPTY(referenceRoles(proxy));
    ORN_VERIFY_EMPTY(view.verify());
    ORN_VERIFY_EMPTY(roles.verify());
}

// ---------------------------------------------------------------- a listener of the source before
// the proxy

// A slot connected to the source before the proxy binds runs before the proxy has followed the
// change: what it asks the proxy, and what it makes the proxy do, must leave it sound.
void tst_FpmAttack2::earlySourceListener_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expands");
    const QStringList changes{"insert",     "insertNested", "remove", "removeNested", "move",
                              "moveNested", "reset",        "sort",   "rename",       "columns"};
    const QStringList actions{"read",    "expandNew",  "collapseParent", "expandAll", "collapseAll",
                              "rootNew", "rootParent", "mapNew",         "flip"};
    for (const QString &c : changes)
        for (const QString &a : actions)
            for (bool x : {false, true})
                QTest::addRow("%s-%s-%s", qPrintable(c), qPrintable(a), x ? "exp" : "col")
                    << c << a << x;
}

void tst_FpmAttack2::earlySourceListener()
{
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(bool, expands);
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C(C1) D"));
    auto proxy = std::make_unique<FlatProxyModel>();
    QModelIndex touched; // the item the change is about, as the source tells its listeners
    bool inSlot = false;
    const auto act = [&](const QModelIndex &parent, int first) {
        if (inSlot)
            return;
        inSlot = true;
        const QModelIndex newItem = source.index(first, 0, parent);
        if (action == "read") {
            for (int row = 0; row < proxy->rowCount(); ++row) {
                proxy->index(row, 0).data();
                proxy->index(row, 0).data(FlatProxyModel::DepthRole);
                proxy->index(row, 0).data(FlatProxyModel::AncestorHasNextSiblingRole);
                proxy->index(row, 1).data();
            }
        } else if (action == "expandNew") {
            proxy->expand(newItem);
        } else if (action == "collapseParent") {
            proxy->collapse(parent);
        } else if (action == "expandAll") {
            proxy->expandAll();
        } else if (action == "collapseAll") {
            proxy->collapseAll();
        } else if (action == "rootNew") {
            proxy->setRootIndex(newItem);
        } else if (action == "rootParent") {
            proxy->setRootIndex(parent);
        } else if (action == "mapNew") {
            proxy->mapFromSource(newItem);
            proxy->isExpanded(newItem);
            proxy->mapFromSource(parent);
        } else if (action == "flip") {
            proxy->setExpandsByDefault(!proxy->expandsByDefault());
        }
        inSlot = false;
    };
    // Connected first, so these run before the proxy's own.
    QObject::connect(&source, &QAbstractItemModel::rowsInserted, act);
    QObject::connect(&source, &QAbstractItemModel::rowsRemoved, act);
    QObject::connect(
        &source, &QAbstractItemModel::rowsMoved,
        [&](const QModelIndex &, int, int, const QModelIndex &d, int row) { act(d, row); });
    QObject::connect(&source, &QAbstractItemModel::layoutChanged, [&] { act(QModelIndex(), 0); });
    QObject::connect(&source, &QAbstractItemModel::modelReset, [&] { act(QModelIndex(), 0); });
    QObject::connect(&source, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &tl) { act(tl.parent(), tl.row()); });
    QObject::connect(&source, &QAbstractItemModel::columnsInserted,
                     [&](const QModelIndex &p) { act(p, 0); });
    QObject::connect(&source, &QAbstractItemModel::columnsRemoved,
                     [&](const QModelIndex &p) { act(p, 0); });
    // Also before the proxy's about-to handlers.
    QObject::connect(&source, &QAbstractItemModel::rowsAboutToBeRemoved, act);
    proxy->setExpandsByDefault(expands);
    QAbstractItemModelTester tester(proxy.get(), Mode::Fatal);
    proxy->setSourceModel(&source);
    RoleMirror roles(proxy.get());
    ViewMirror view(proxy.get());
    proxy->expand(item(&source, "A"));
    proxy->expand(item(&source, "B"));
    if (change == "insert")
        source.insertTree(1, QStringLiteral("N(n1(n1a) n2)"));
    else if (change == "insertNested")
        source.insertTree(1, QStringLiteral("N(n1(n1a) n2)"), item(&source, "B1"));
    else if (change == "remove")
        source.removeRows(0, 1);
    else if (change == "removeNested")
        source.removeRows(0, 1, item(&source, "A1"));
    else if (change == "move")
        source.moveRows(QModelIndex(), 0, 1, QModelIndex(), 3);
    else if (change == "moveNested")
        source.moveRows(item(&source, "A"), 0, 1, item(&source, "B1"), 1);
    else if (change == "reset")
        source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C(C1) D"));
    else if (change == "sort")
        source.sort(0, Qt::DescendingOrder);
    else if (change == "rename")
        source.setData(item(&source, "A1"), QStringLiteral("Q"));
    else if (change == "columns") {
        source.insertColumns(1, 1);
        source.removeColumns(0, 1, item(&source, "B"));
    }
    Q_UNUSED(touched);
    const auto all = [&]() -> QString {
        if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty()) {
            QString p = compareWithWalk(*proxy);
            if (p.isEmpty())
                p = referenceRoles(*proxy);
            if (p.isEmpty())
                p = roles.verify();
            if (p.isEmpty())
                p = view.verify();
            return p;
        }
        return QStringLiteral("empty list");
    };
    ORN_VERIFY_EMPTY(all());
    source.insertTree(0, QStringLiteral("Z(z1)"), item(&source, "D"));
    ORN_VERIFY_EMPTY(all());
    proxy->expandAll();
    ORN_VERIFY_EMPTY(all());
    proxy.reset();
}

// ---------------------------------------------------------------- a listener of the source's
// about-to signals

// A slot on the source's about-to signals, connected after the proxy bound (so it runs once
// the proxy has begun its own announcement), that changes the proxy: the source is not changed,
// so Qt allows it. Typical: "the folder shown is about to go: show its parent".
void tst_FpmAttack2::lateSourceListener_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expands");
    const QStringList changes{"remove",     "removeNested", "removeRoot",   "move",
                              "moveNested", "insert",       "insertNested", "sort",
                              "reset",      "columns",      "columns0"};
    const QStringList actions{"rootParent", "rootOther",      "unroot",     "flip",
                              "unbind",     "rebind",         "expandAll",  "collapseAll",
                              "toDepth0",   "collapseParent", "expandItem", "keyRole",
                              "ancestors",  "deleteProxy"};
    for (const QString &c : changes)
        for (const QString &a : actions)
            for (bool x : {false, true})
                QTest::addRow("%s-%s-%s", qPrintable(c), qPrintable(a), x ? "exp" : "col")
                    << c << a << x;
}

void tst_FpmAttack2::lateSourceListener()
{
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(bool, expands);
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C(C1) D"));
    TreeModel other;
    other.setTree(QStringLiteral("X(X1) Y"));
    QPointer<FlatProxyModel> proxy = new FlatProxyModel;
    proxy->setExpandsByDefault(expands);
    auto tester = std::make_unique<QAbstractItemModelTester>(proxy.data(), Mode::Fatal);
    proxy->setSourceModel(&source);
    auto roles = std::make_unique<RoleMirror>(proxy.data());
    auto view = std::make_unique<ViewMirror>(proxy.data());
    proxy->expand(item(&source, "A"));
    proxy->expand(item(&source, "B"));
    proxy->expand(item(&source, "B1"));
    if (change == "removeRoot" || change == "removeNested" || change == "moveNested")
        proxy->setRootIndex(item(&source, "B"));
    int fired = 0;
    const auto act = [&](const QModelIndex &parent) {
        if (fired++ || !proxy)
            return;
        if (action == "rootParent")
            proxy->setRootIndex(parent);
        else if (action == "rootOther")
            proxy->setRootIndex(item(&source, "C"));
        else if (action == "unroot")
            proxy->setRootIndex(QModelIndex());
        else if (action == "flip")
            proxy->setExpandsByDefault(!proxy->expandsByDefault());
        else if (action == "unbind")
            proxy->setSourceModel(nullptr);
        else if (action == "rebind")
            proxy->setSourceModel(&other);
        else if (action == "expandAll")
            proxy->expandAll();
        else if (action == "collapseAll")
            proxy->collapseAll();
        else if (action == "toDepth0")
            proxy->expandToDepth(0);
        else if (action == "collapseParent")
            proxy->collapse(parent.isValid() ? parent : item(&source, "A"));
        else if (action == "expandItem")
            proxy->expand(item(&source, "C"));
        else if (action == "keyRole")
            proxy->setExpansionKeyRole(Qt::ToolTipRole);
        else if (action == "ancestors")
            proxy->setDisplayAncestorData(true);
        else if (action == "deleteProxy") {
            view.reset();
            roles.reset();
            tester.reset();
            delete proxy.data();
        }
    };
    using M = QAbstractItemModel;
    QObject::connect(&source, &M::rowsAboutToBeRemoved, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::rowsAboutToBeInserted, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::rowsAboutToBeMoved, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::layoutAboutToBeChanged, [&] { act(QModelIndex()); });
    QObject::connect(&source, &M::modelAboutToBeReset, [&] { act(QModelIndex()); });
    QObject::connect(&source, &M::columnsAboutToBeInserted, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::columnsAboutToBeRemoved, [&](const QModelIndex &p) { act(p); });
    if (change == "remove")
        source.removeRows(0, 1);
    else if (change == "removeNested")
        source.removeRows(0, 1, item(&source, "B1"));
    else if (change == "removeRoot")
        source.removeRows(1, 1);
    else if (change == "move")
        source.moveRows(QModelIndex(), 0, 1, QModelIndex(), 3);
    else if (change == "moveNested")
        source.moveRows(item(&source, "B1"), 0, 1, item(&source, "B"), 2);
    else if (change == "insert")
        source.insertTree(1, QStringLiteral("N(n1(n1a) n2)"));
    else if (change == "insertNested")
        source.insertTree(1, QStringLiteral("N(n1(n1a) n2)"), item(&source, "A1"));
    else if (change == "sort")
        source.sort(0, Qt::DescendingOrder);
    else if (change == "reset")
        source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C(C1) D"));
    else if (change == "columns")
        source.insertColumns(1, 1);
    else if (change == "columns0")
        source.removeColumns(0, 1, item(&source, "A"));
    QVERIFY(fired);
    if (!proxy)
        return;
    const auto all = [&]() -> QString {
        QString p = compareWithWalk(*proxy);
        if (p.isEmpty())
            p = referenceRoles(*proxy);
        if (p.isEmpty())
            p = roles->verify();
        if (p.isEmpty())
            p = view->verify();
        return p;
    };
    if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty())
        ORN_VERIFY_EMPTY(all());
    if (proxy->sourceModel() == &source) {
        source.insertTree(0, QStringLiteral("Z(z1)"), item(&source, "D"));
        source.removeRows(0, 1, item(&source, "C"));
        proxy->expandAll();
        if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty())
            ORN_VERIFY_EMPTY(all());
    }
    view.reset();
    roles.reset();
    tester.reset();
    delete proxy.data();
}

// ---------------------------------------------------------------- a root outside column 0

void tst_FpmAttack2::rootOutsideColumnZero()
{
    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A(A1(A1a) A2) B(B1)"), 2);
    // Children of the cell in column 1 of A: not part of the list, but an item all the same.
    QStandardItem *side = source.item(0, 1);
    side->appendRow(
        {new QStandardItem(QStringLiteral("S1")), new QStandardItem(QStringLiteral("S1.1"))});
    side->child(0, 0)->appendRow(new QStandardItem(QStringLiteral("S1a")));
    side->appendRow(
        {new QStandardItem(QStringLiteral("S2")), new QStandardItem(QStringLiteral("S2.1"))});
    Rig r(&source, true);
    RIG_OK(r);
    const QModelIndex s1 = source.indexFromItem(side->child(0, 0));
    // As a root: its own descendants show.
    r.proxy.setRootIndex(s1);
    RIG_OK(r);
    qInfo("root S1: %s", qPrintable(flatNames(&r.proxy)));
    r.proxy.setRootIndex(source.indexFromItem(side));
    RIG_OK(r);
    qInfo("root A.1: %s (root %s)", qPrintable(flatNames(&r.proxy)),
          qPrintable(r.proxy.rootIndex().data().toString()));
    // Changes under it.
    source.indexFromItem(side).isValid();
    side->appendRow(new QStandardItem(QStringLiteral("S3")));
    RIG_OK(r);
    side->removeRow(0);
    RIG_OK(r);
    r.proxy.setRootIndex(source.indexFromItem(side->child(0, 0)));
    RIG_OK(r);
    side->child(0, 0)->appendRow(new QStandardItem(QStringLiteral("S2a")));
    RIG_OK(r);
    r.proxy.collapseAll();
    RIG_OK(r);
    r.proxy.expandAll();
    RIG_OK(r);
    // Expansion of items outside column 0.
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    r.proxy.expand(source.indexFromItem(side->child(0, 0)));
    RIG_OK(r);
    r.proxy.collapse(source.index(0, 1));
    RIG_OK(r);
    QVERIFY(!r.proxy.isExpanded(source.index(0, 0))); // column 1 names the row's item
    r.proxy.expandRecursively(source.index(0, 1));
    RIG_OK(r);
    source.removeRows(0, 1);
    RIG_OK(r);
}

// ---------------------------------------------------------------- a root whose children have other
// columns

void tst_FpmAttack2::rootColumns()
{
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C"));
    source.insertColumns(2, 2, item(&source, "B")); // B's children: 4 columns
    Rig r(&source, true);
    RIG_OK(r);
    QCOMPARE(r.proxy.columnCount(), 2);
    r.proxy.setRootIndex(item(&source, "B"));
    RIG_OK(r);
    QCOMPARE(r.proxy.columnCount(), 4);
    // Columns of the top level: the list's are B's children's, so nothing shows.
    source.insertColumns(0, 1);
    qInfo("after column 0 inserted at the root's level: root (%d,%d), rows %d",
          r.proxy.rootIndex().row(), r.proxy.rootIndex().column(), r.proxy.rowCount());
    source.sort(0);
    qInfo("after a sort: root (%d,%d), rows %d", r.proxy.rootIndex().row(),
          r.proxy.rootIndex().column(), r.proxy.rowCount());
    RIG_OK(r);
    source.removeColumns(0, 2);
    RIG_OK(r);
    // Columns under the root.
    source.insertColumns(1, 1, item(&source, "B"));
    RIG_OK(r);
    source.removeColumns(0, 1, item(&source, "B"));
    RIG_OK(r);
    source.moveColumns(item(&source, "B"), 0, 1, item(&source, "B"), 3);
    RIG_OK(r);
    // Columns under a row of the list.
    source.removeColumns(0, 1, item(&source, "B1"));
    RIG_OK(r);
    source.insertColumns(0, 3, item(&source, "B1"));
    RIG_OK(r);
    r.proxy.setRootIndex(item(&source, "B1"));
    RIG_OK(r);
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    // Every column of the root's children goes, then comes back.
    r.proxy.setRootIndex(item(&source, "B"));
    source.removeColumns(0, source.columnCount(item(&source, "B")), item(&source, "B"));
    RIG_OK(r);
    source.insertColumns(0, 1, item(&source, "B"));
    RIG_OK(r);
    // Column 0 of the root's own level goes: the root's cell with it.
    r.proxy.setRootIndex(item(&source, "B1"));
    RIG_OK(r);
    source.removeColumns(0, 1, item(&source, "B"));
    RIG_OK(r);
    qInfo("after root's column went: rows %d root valid %d", r.proxy.rowCount(),
          r.proxy.rootIndex().isValid());
}

// ---------------------------------------------------------------- chains of proxies

void tst_FpmAttack2::proxyChains_data()
{
    QTest::addColumn<QString>("chain");
    for (const char *c : {"fpm-fpm", "sfpm-fpm-sfpm", "identity", "concat", "transpose",
                          "stringlist", "fpm-identity-fpm", "sfpm-filter-depth"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void tst_FpmAttack2::proxyChains()
{
    QFETCH(QString, chain);
    TreeModel tree;
    tree.setTree(QStringLiteral("A(A1(A1a A1b) A2) B(B1(B1a)) C(C1 C2(C2a)) D"));
    std::vector<std::unique_ptr<QAbstractItemModel>> keep;
    QStringListModel strings(QStringList{"s3", "s1", "s2"});
    TreeModel tree2;
    tree2.setTree(QStringLiteral("X(X1) Y"));
    QAbstractItemModel *source = &tree;
    FlatProxyModel *inner = nullptr;
    QSortFilterProxyModel *outerFilter = nullptr;
    if (chain == "fpm-fpm" || chain == "sfpm-fpm-sfpm" || chain == "fpm-identity-fpm"
        || chain == "sfpm-filter-depth") {
        QAbstractItemModel *below = &tree;
        if (chain == "sfpm-fpm-sfpm") {
            auto sorted = std::make_unique<QSortFilterProxyModel>();
            sorted->setSourceModel(below);
            sorted->sort(0, Qt::DescendingOrder);
            below = sorted.get();
            keep.push_back(std::move(sorted));
        }
        auto fpm = std::make_unique<FlatProxyModel>();
        fpm->setExpandsByDefault(false);
        fpm->setSourceModel(below);
        inner = fpm.get();
        below = fpm.get();
        keep.push_back(std::move(fpm));
        if (chain == "fpm-identity-fpm") {
            auto id = std::make_unique<QIdentityProxyModel>();
            id->setSourceModel(below);
            below = id.get();
            keep.push_back(std::move(id));
        }
        if (chain == "sfpm-fpm-sfpm" || chain == "sfpm-filter-depth") {
            auto filter = std::make_unique<QSortFilterProxyModel>();
            filter->setSourceModel(below);
            filter->setDynamicSortFilter(true);
            if (chain == "sfpm-filter-depth") {
                filter->setFilterRole(FlatProxyModel::DepthRole);
                filter->setFilterRegularExpression(QStringLiteral("^[01]$"));
            } else {
                filter->sort(0);
            }
            outerFilter = filter.get();
            below = filter.get();
            keep.push_back(std::move(filter));
        }
        source = below;
    } else if (chain == "identity") {
        auto id = std::make_unique<QIdentityProxyModel>();
        id->setSourceModel(&tree);
        source = id.get();
        keep.push_back(std::move(id));
    } else if (chain == "concat") {
        auto cat = std::make_unique<QConcatenateTablesProxyModel>();
        cat->addSourceModel(&tree);
        cat->addSourceModel(&tree2);
        source = cat.get();
        keep.push_back(std::move(cat));
    } else if (chain == "transpose") {
        auto t = std::make_unique<QTransposeProxyModel>();
        t->setSourceModel(&tree);
        source = t.get();
        keep.push_back(std::move(t));
    } else if (chain == "stringlist") {
        source = &strings;
    }
    Rig r(source, false);
    QAbstractItemModelTester sourceTester(source, Mode::Warning);
    RIG_OK(r);
    std::mt19937 random(7);
    const auto pick = [&](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    int names = 0;
    for (int step = 0; step < 300; ++step) {
        const int what = pick(12);
        const QVector<QModelIndex> items = depthFirstWalk(&tree);
        const QModelIndex any = items.isEmpty() ? QModelIndex() : items[pick(items.size())];
        QString did;
        switch (what) {
        case 0:
            tree.insertTree(any.isValid() ? any.row() : 0, QStringLiteral("n%1(n%1a)").arg(++names),
                            any.parent());
            did = "insert";
            break;
        case 1:
            if (any.isValid())
                tree.removeRows(any.row(), 1, any.parent());
            did = "remove";
            break;
        case 2:
            if (any.isValid() && !any.parent().isValid() && tree.rowCount() > 1)
                tree.moveRows(QModelIndex(), any.row(), 1, QModelIndex(),
                              pick(tree.rowCount() + 1));
            did = "move";
            break;
        case 3:
            tree.sort(0, pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            did = "sort";
            break;
        case 4:
            if (any.isValid())
                tree.setData(any, QStringLiteral("r%1").arg(++names));
            did = "rename";
            break;
        case 5:
            if (inner && inner->rowCount())
                inner->toggleExpanded(pick(inner->rowCount()));
            did = "inner toggle";
            break;
        case 6:
            if (inner)
                pick(2) ? inner->expandAll() : inner->collapseAll();
            did = "inner all";
            break;
        case 7:
            if (r.proxy.rowCount())
                r.proxy.toggleExpanded(pick(r.proxy.rowCount()));
            did = "toggle";
            break;
        case 8:
            pick(2) ? r.proxy.expandAll() : r.proxy.expandToDepth(pick(3) - 1);
            did = "expand all/depth";
            break;
        case 9:
            if (r.proxy.rowCount())
                r.proxy.setRootIndex(pick(3) ? QModelIndex()
                                             : r.proxy.index(pick(r.proxy.rowCount()), 0));
            did = "root";
            break;
        case 10:
            if (chain == "stringlist") {
                strings.insertRows(pick(strings.rowCount() + 1), 1);
                if (strings.rowCount() > 2)
                    strings.moveRows(QModelIndex(), 0, 1, QModelIndex(), strings.rowCount());
                strings.sort(0);
            } else if (outerFilter) {
                outerFilter->sort(0, pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            } else if (chain == "concat") {
                tree2.insertTree(0, QStringLiteral("m%1").arg(++names));
            }
            did = "other";
            break;
        case 11:
            if (inner)
                inner->setRootIndex(pick(2) || !any.isValid() ? QModelIndex() : any);
            did = "inner root";
            break;
        }
        if (qEnvironmentVariableIsSet("ATTACK_TRACE"))
            qInfo("step %d %s: outer rows %d cols %d root %d; inner rows %d cols %d root %d; "
                  "tree %s",
                  step, qPrintable(did), r.proxy.rowCount(), r.proxy.columnCount(),
                  r.proxy.rootIndex().isValid(), inner ? inner->rowCount() : -1,
                  inner ? inner->columnCount() : -1, inner ? inner->rootIndex().isValid() : -1,
                  qPrintable(flatNames(inner ? static_cast<QAbstractItemModel *>(inner) : source)));
        const QString problem = r.verify();
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(did, problem)));
    }
}

QTEST_MAIN(tst_FpmAttack2)
#include "tst_fpm_attack2.moc"
