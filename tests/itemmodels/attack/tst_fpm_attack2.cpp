// Second hostile pass on FlatProxyModel: sources that change inside the proxy's own reads,
// listeners of the source that run before the proxy, roots outside column 0, proxies over
// proxies, and a random walk of the whole expansion and root API against a model of the states.
// Each test function runs in its own process (a crash is a finding); not registered in CTest.
#include "../modeltesthelpers.h"
#include "../treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QConcatenateTablesProxyModel>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QIdentityProxyModel>
#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTransposeProxyModel>
#include <QtGui/QStandardItemModel>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#    include <QtWidgets/QFileSystemModel>
#else
#    include <QtGui/QFileSystemModel>
#endif
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <random>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

using Mode = QAbstractItemModelTester::FailureReportingMode;

// Ties a proxy to its observers for one test. The tester and both mirrors attach while the proxy
// is still unbound, since members are built in declaration order before the constructor body runs,
// so they see the binding itself as well as what follows. The source is not owned: the tests
// declare it before the Rig, so it outlives the proxy.
struct Rig
{
    explicit Rig(QAbstractItemModel *source, bool expands = true) : tester(&proxy, Mode::Fatal)
    {
        // The default is set before the source is bound, so the first fill of the list already
        // follows it and no later flip of the default is mixed into the test.
        proxy.setExpandsByDefault(expands);
        proxy.setSourceModel(source);
    }
    // Returns an empty string when all comparisons agree, else the text of the first one that does
    // not. RIG_OK turns that text into the test's failure message.
    QString verify() const
    {
        // A root whose item went away leaves the list empty, with the invalid index as root.
        if (proxy.sourceModel() && !proxy.rootIndex().isValid() && proxy.rowCount() == 0)
            return view.verify();
        // From here on a comparison runs only while p is still empty, so the first problem found
        // is the one reported and later ones do not overwrite it.
        QString p = compareWithWalk(proxy);
        if (p.isEmpty())
            p = roles.verify();
        if (p.isEmpty())
            p = view.verify();
        if (p.isEmpty())
            p = compareTreeRoles(proxy);
        return p;
    }
    // Declared ahead of the members below because they hold a pointer to it. Destruction runs the
    // other way round, so the observers are gone before the proxy is.
    FlatProxyModel proxy;
    QAbstractItemModelTester tester;
    RoleMirror roles{&proxy};
    ViewMirror view{&proxy};
};

#define RIG_OK(r) ORN_VERIFY_EMPTY((r).verify())

// The tests call this afresh for nearly each use instead of keeping the result: a plain
// QModelIndex is good only until the source next changes its rows, columns or order.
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
    // False puts the new rows below the item being read. True inserts them at top-level row 0,
    // which shifts the rows of the top-level items while one of their texts is being asked for.
    bool elsewhere = false;
    // Names that have had their load. It is keyed by text and not by index, so it stays right when
    // rows shift. It is mutable because data() is const.
    mutable QSet<QString> loaded;
    // Counts the loads and numbers the rows added with `elsewhere`: the first load inserts T1, the
    // second T2.
    mutable int loads = 0;
    // Reading the text of either column triggers the load, since the name is taken from column 0
    // of the same row. For an item La, mid(1) is "a", so the rows "ax ay" go in below it. Those
    // names do not start with 'L', so loading does not go on from them.
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only DisplayRole loads. A read with EditRole passes straight to TreeModel, which lets a
        // test learn an item's text beforehand without setting off the load.
        if (index.isValid() && role == Qt::DisplayRole) {
            const QString name = TreeModel::data(index.sibling(index.row(), 0), role).toString();
            if (name.startsWith(QLatin1Char('L')) && !loaded.contains(name)) {
                // The name is marked before the insertion, not after it: the insertion sends
                // signals, and a listener that reads this same text again would otherwise start
                // the same load once more, without end.
                loaded.insert(name);
                ++loads;
                // data() is const, yet the load has to change the tree, so the insertion goes
                // through a non-const pointer to the same object.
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

// Qt Test runs the private slots as test functions. A slot with the same name plus _data runs
// first and fills the table that QFETCH reads by column name. The class has no fields: a test
// builds its models as locals, so no state passes from one test or data row to the next.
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
    void statesFuzz_data();
    void statesFuzz();
    void leafStateUnderCollapse_data();
    void leafStateUnderCollapse();
    void rootGoneColumns_data();
    void rootGoneColumns();
    void rootLevelColumnZeroInserted();
    void collapseAllKeepsLeaves();
    void callsOnItemsOutsideRoot();
    void staleHeldStateAfterMoveOut_data();
    void staleHeldStateAfterMoveOut();
    void staleHeldStateAfterRoundTrip_data();
    void staleHeldStateAfterRoundTrip();
    void fileSystemRootAndStates_data();
    void fileSystemRootAndStates();
};

// ---------------------------------------------------------------- a source that loads in data()

void tst_FpmAttack2::sourceLoadsInData_data()
{
    // The names and types given here must match the QFETCH lines of the test, and the values
    // streamed into a row must come in this same order.
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("expands");
    QTest::addColumn<int>("column");
    // Two places to load, two defaults and two columns give 8 rows, such as
    // "elsewhere-expanded-col1".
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
    // Four items load: La and Lb below A, Lc with a child already in place, and Ld as a top-level
    // leaf. When loading under the item, Lc gets cx and cy at rows 0 and 1, ahead of d.
    source.setTree(QStringLiteral("A(La Lb) B(Lc(d)) Ld"));
    source.elsewhere = elsewhere;
    // Plain checks (the tester reads data too, which would load everything at once).
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    ViewMirror view(&proxy);
    // With the collapsed default this brings La, Lb and Lc into the list, so that the loop below
    // reaches them. With the expanded default they are there already.
    proxy.expandAll();
    // Read each row once, in order, as a view does; every answer must be the text of the item
    // the row showed when it was asked.
    for (int round = 0; round < 3; ++round) {
        // The row count is asked again on each pass because a read in the loop body may insert
        // rows. A count taken before the loop would miss the rows that a load has just added.
        for (int row = 0; row < proxy.rowCount(); ++row) {
            const QModelIndex cell = proxy.index(row, column);
            const QModelIndex sourceCell = proxy.mapToSource(cell);
            // The wanted text is taken before the read that may load, and through EditRole, which
            // does not load. Asking afterwards would compare with whatever item the old source
            // index then stands for.
            const QString want = sourceCell.data(Qt::EditRole).toString();
            // This is the read that may insert rows in the source, and so in the proxy, before it
            // returns. The answer must still belong to the item that held the row when the call
            // began.
            const QString got = cell.data(Qt::DisplayRole).toString();
            QVERIFY2(got == want, qPrintable(QStringLiteral("round %1 row %2: '%3', want '%4'")
                                                 .arg(round)
                                                 .arg(row)
                                                 .arg(got, want)));
        }
        // Items that got their children during this round may still be collapsed under the
        // collapsed default. La had none at the first expandAll(), so ax and ay enter the list
        // through this call and are read in the next round.
        proxy.expandAll();
    }
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
}

// ---------------------------------------------------------------- loads inside
// rowCount/hasChildren/canFetchMore

// A model whose 'L' items list their children only when first asked about them, through the
// query named by `where`: rowCount(), hasChildren(), canFetchMore() or index().
class QueryLoadingModel : public TreeModel
{
public:
    // Names the one override that loads. It is compared in rowCount(), hasChildren() and
    // canFetchMore(), and the test sets it after setTree(), so that building the tree loads
    // nothing.
    QString where;
    mutable QSet<QString> loaded;
    // Adds two children to an 'L' item, the second of which is an 'L' item again, so loading goes
    // on level by level. La gets a1 and La2, La2 gets a21 and La22, La22 gets a221 and La222. At
    // five characters La222 is over the limit of 4, which ends the chain.
    void load(const QModelIndex &parent) const
    {
        if (!parent.isValid() || parent.column() != 0)
            return;
        const QString name = TreeModel::data(parent, Qt::DisplayRole).toString();
        if (!name.startsWith(QLatin1Char('L')) || name.size() > 4 || loaded.contains(name))
            return;
        // Marked before the insertion, because the listeners of that insertion may ask the same
        // question about the same item and would otherwise enter the load again.
        loaded.insert(name);
        // The row is asked of TreeModel by its qualified name. The overridden rowCount() is itself
        // one of the queries that load, and the count here has to be the plain one. The new rows
        // go after the children already there.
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
    // The load happens in the question itself and the answer is then false, so a caller is not
    // told to follow up with fetchMore(). The new rows arrive in the middle of a call that looks
    // like a pure query.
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
    // Three queries and two defaults give 6 rows.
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
        // Toggling and loading add rows while the loop runs, so the count is asked again on each
        // pass. The limit of 200 bounds the number of steps, as each one ends in a full
        // comparison.
        for (int row = 0; row < proxy.rowCount() && row < 200; ++row) {
            proxy.index(row, 0).data(FlatProxyModel::HasChildrenRole);
            // The loop toggles rows without looking at their state, so it opens some and closes
            // others. The list is compared after each toggle, which ties a difference to the row
            // that caused it.
            proxy.toggleExpanded(row);
            proxy.isExpanded(row);
            ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        }
        proxy.expandAll();
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        // B is looked up again in each round: loads and toggles since the last round may have made
        // an earlier index stale.
        proxy.expandRecursively(item(&source, "B"));
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        proxy.expandToDepth(1);
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    }
    ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
    // The mirrors were attached before the first load of the loop and have followed the proxy
    // through all rounds. Comparing them once at the end still shows a change that was announced
    // wrongly on the way.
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
    // Ten changes, nine actions and two defaults give 180 rows. A row name such as
    // "move-rootNew-exp" reads as change, action and default.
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
    // Held by pointer so that the test can destroy the proxy at the end while the source, the
    // tester and the mirrors still exist.
    auto proxy = std::make_unique<FlatProxyModel>();
    QModelIndex touched; // the item the change is about, as the source tells its listeners
    bool inSlot = false;
    // Runs the chosen action from inside a signal of the source. It runs for each connected signal
    // and not just for the first, so one change can trigger it both before and after the rows go.
    // It uses the proxy without a null check, so the source must not change once the proxy is
    // destroyed.
    const auto act = [&](const QModelIndex &parent, int first) {
        // An action may lead to another signal that ends up here. The flag stops a nested run, so
        // the action happens once per outer signal.
        if (inSlot)
            return;
        inSlot = true;
        // This is whatever sits at the reported row at that moment. When the top-level row 0 is
        // removed, it is A in the about-to signal and B once A has gone. After the removal of an
        // only child there is no item at that row.
        const QModelIndex newItem = source.index(first, 0, parent);
        if (action == "read") {
            // Reads through several roles and the second column while the source has already
            // changed and the proxy has not yet been told.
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
            // The results are dropped on purpose: what is tested is that mapping an item the proxy
            // has not heard of yet, and asking for its state, does no harm to the later update.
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
    // Qt lets a functor take fewer arguments than the signal has, so `act` gets the parent and the
    // first row and the last row is dropped.
    QObject::connect(&source, &QAbstractItemModel::rowsRemoved, act);
    // For a move the destination is passed on. Qt counts the destination row as it was before the
    // move: with A moved from 0 to 3 in "A B C D", A ends at row 2, and row 3 names D, the item
    // just after it.
    QObject::connect(
        &source, &QAbstractItemModel::rowsMoved,
        [&](const QModelIndex &, int, int, const QModelIndex &d, int row) { act(d, row); });
    // These two signals carry no row to act on, so the first top-level item is used in its place.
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
    // The proxy is bound only after all of the listener's connections are made. Qt calls direct
    // slots in the order of connection, so moving the binding above them would have the proxy
    // update first and would no longer test the early listener.
    proxy->setExpandsByDefault(expands);
    QAbstractItemModelTester tester(proxy.get(), Mode::Fatal);
    proxy->setSourceModel(&source);
    RoleMirror roles(proxy.get());
    ViewMirror view(proxy.get());
    // A and B are opened by name so that both defaults start with their children listed. A1 and B1
    // keep the default, so the nested changes hit a shown subtree in one case and a hidden one in
    // the other.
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
        // Columns change at two levels: one is added at the top level after column 0, then the
        // first column of B's children goes, which is where the items of that level sit.
        source.insertColumns(1, 1);
        source.removeColumns(0, 1, item(&source, "B"));
    }
    Q_UNUSED(touched);
    // Gives the first difference, or an empty string. Unlike Rig::verify(), it does not accept an
    // empty list under an invalid root while the walk still finds rows to show: that is reported
    // as "empty list".
    const auto all = [&]() -> QString {
        if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty()) {
            QString p = compareWithWalk(*proxy);
            if (p.isEmpty())
                p = compareTreeRoles(*proxy);
            if (p.isEmpty())
                p = roles.verify();
            if (p.isEmpty())
                p = view.verify();
            return p;
        }
        return QStringLiteral("empty list");
    };
    ORN_VERIFY_EMPTY(all());
    // A second, ordinary change shows whether the proxy's own records still agree with the source
    // after the first one. The listener is still connected, so its action runs again here too.
    source.insertTree(0, QStringLiteral("Z(z1)"), item(&source, "D"));
    ORN_VERIFY_EMPTY(all());
    proxy->expandAll();
    ORN_VERIFY_EMPTY(all());
    // The proxy goes first, with the tester and the mirrors still attached. The listener stays
    // connected to the source but is not called any more, as the source does not change after this
    // line.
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
    // Eleven changes, fourteen actions and two defaults give 308 rows.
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
    // The model that "rebind" switches to in the middle of a change of the first one. Like
    // `source`, it is declared before the proxy and outlives it.
    TreeModel other;
    other.setTree(QStringLiteral("X(X1) Y"));
    // The QPointer turns null when the "deleteProxy" action destroys the proxy from within the
    // signal. The tests of `proxy` further down rely on that.
    QPointer<FlatProxyModel> proxy = new FlatProxyModel;
    proxy->setExpandsByDefault(expands);
    // The tester and the mirrors sit behind pointers so that they can be dropped ahead of the
    // proxy, wherever in the test it gets deleted.
    auto tester = std::make_unique<QAbstractItemModelTester>(proxy.data(), Mode::Fatal);
    proxy->setSourceModel(&source);
    auto roles = std::make_unique<RoleMirror>(proxy.data());
    auto view = std::make_unique<ViewMirror>(proxy.data());
    proxy->expand(item(&source, "A"));
    proxy->expand(item(&source, "B"));
    proxy->expand(item(&source, "B1"));
    // For these changes B is the root, so that the change hits the root itself (B is at row 1 in
    // "removeRoot") or something below it, and "rootParent" moves the root while that is going on.
    if (change == "removeRoot" || change == "removeNested" || change == "moveNested")
        proxy->setRootIndex(item(&source, "B"));
    // Counts the about-to signals. It lets the action run for the first one only, and afterwards
    // it proves that the change was announced at all.
    int fired = 0;
    const auto act = [&](const QModelIndex &parent) {
        // The increment comes after the test, so the first call sees 0 and goes on, and later
        // calls return. That also keeps the action out of the follow-up changes made after the
        // first comparison.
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
            // The observers hold pointers to the proxy, so they go before it. The source is still
            // in the middle of announcing its change when the proxy is deleted, and the second
            // half of the announcement comes after that.
            view.reset();
            roles.reset();
            tester.reset();
            delete proxy.data();
        }
    };
    using M = QAbstractItemModel;
    // Connected after setSourceModel(), so these run after the proxy's own slots for the same
    // signals: the proxy has started to handle the change when the action reaches it.
    QObject::connect(&source, &M::rowsAboutToBeRemoved, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::rowsAboutToBeInserted, [&](const QModelIndex &p) { act(p); });
    QObject::connect(&source, &M::rowsAboutToBeMoved, [&](const QModelIndex &p) { act(p); });
    // A layout change and a reset are announced here without a parent, so actions that need one
    // get the invalid index: "rootParent" then unsets the root, and "collapseParent" falls back to
    // A.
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
    // Without this a change that the source refused or did not announce would pass, with the
    // action not run at all.
    QVERIFY(fired);
    // After "deleteProxy" there is nothing left to compare. The check in that case is that the
    // source could finish its change with the proxy gone.
    if (!proxy)
        return;
    const auto all = [&]() -> QString {
        QString p = compareWithWalk(*proxy);
        if (p.isEmpty())
            p = compareTreeRoles(*proxy);
        if (p.isEmpty())
            p = roles->verify();
        if (p.isEmpty())
            p = view->verify();
        return p;
    };
    // If the change took the root away, the list is empty with an invalid root while the source
    // still has rows. That state is accepted here, so the comparisons are skipped for it.
    if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty())
        ORN_VERIFY_EMPTY(all());
    // After "unbind" and "rebind" the proxy no longer follows this source, so further changes to
    // it would prove nothing about the proxy.
    if (proxy->sourceModel() == &source) {
        source.insertTree(0, QStringLiteral("Z(z1)"), item(&source, "D"));
        // C1 goes while Z has just come in under D, so the proxy has to place one removal and one
        // insertion correctly after the interrupted change.
        source.removeRows(0, 1, item(&source, "C"));
        proxy->expandAll();
        if (proxy->rootIndex().isValid() || proxy->rowCount() || shownWalk(*proxy).isEmpty())
            ORN_VERIFY_EMPTY(all());
    }
    // The same order as in the "deleteProxy" action: observers first, then the proxy.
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
    // QStandardItemModel lets a cell outside column 0 have children. `side` gets two, S1 and S2,
    // and S1 gets S1a, so a subtree hangs where a walk down column 0 does not reach it.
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
    // A row of one cell, in a level whose other rows have two.
    side->appendRow(new QStandardItem(QStringLiteral("S3")));
    RIG_OK(r);
    // Removes S1, so S2 becomes child 0 of `side`. The child(0, 0) calls from here on mean S2.
    side->removeRow(0);
    RIG_OK(r);
    r.proxy.setRootIndex(source.indexFromItem(side->child(0, 0)));
    RIG_OK(r);
    // The root, S2, has no children until now: the list has to go from empty to one row.
    side->child(0, 0)->appendRow(new QStandardItem(QStringLiteral("S2a")));
    RIG_OK(r);
    r.proxy.collapseAll();
    RIG_OK(r);
    r.proxy.expandAll();
    RIG_OK(r);
    // Expansion of items outside column 0.
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    // The item named here lies below a column 1 cell and so is not part of the list shown. The
    // call may keep a state or not, but the list must not change its shape because of it.
    r.proxy.expand(source.indexFromItem(side->child(0, 0)));
    RIG_OK(r);
    r.proxy.collapse(source.index(0, 1));
    RIG_OK(r);
    QVERIFY(!r.proxy.isExpanded(source.index(0, 0))); // column 1 names the row's item
    r.proxy.expandRecursively(source.index(0, 1));
    RIG_OK(r);
    // Removes A's row together with its cells and what is below them. `side` points at one of
    // those cells, so it must not be used after this line.
    source.removeRows(0, 1);
    RIG_OK(r);
}

// ---------------------------------------------------------------- a root whose children have other
// columns

void tst_FpmAttack2::rootColumns()
{
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a) B2) C"));
    // The column count belongs to the parent here. Two columns added after B's own two give its
    // children four, while the top level stays at two.
    source.insertColumns(2, 2, item(&source, "B")); // B's children: 4 columns
    Rig r(&source, true);
    RIG_OK(r);
    QCOMPARE(r.proxy.columnCount(), 2);
    r.proxy.setRootIndex(item(&source, "B"));
    RIG_OK(r);
    // The proxy takes its column count from the children of its root, so setting the root to B
    // changes it from 2 to 4.
    QCOMPARE(r.proxy.columnCount(), 4);
    // Columns of the top level: the list's are B's children's, so nothing shows.
    source.insertColumns(0, 1);
    // Logged and not compared: the test does not demand a certain root or row count between the
    // column change and the sort. The check follows after the sort.
    qInfo("after column 0 inserted at the root's level: root (%d,%d), rows %d",
          r.proxy.rootIndex().row(), r.proxy.rootIndex().column(), r.proxy.rowCount());
    source.sort(0);
    qInfo("after a sort: root (%d,%d), rows %d", r.proxy.rootIndex().row(),
          r.proxy.rootIndex().column(), r.proxy.rowCount());
    RIG_OK(r);
    // Two columns from the left go in one step, one more than was inserted above, so this reaches
    // beyond the added column.
    source.removeColumns(0, 2);
    RIG_OK(r);
    // Columns under the root.
    source.insertColumns(1, 1, item(&source, "B"));
    RIG_OK(r);
    source.removeColumns(0, 1, item(&source, "B"));
    RIG_OK(r);
    // Qt counts the destination before the move, so column 0 put before column 3 ends up as column
    // 2. Column 0 carries the items, so another cell takes that part.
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
    // The count is asked of the source so that no column is left over. Children without a column
    // have no index, so there is nothing the proxy could list for them.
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
    // Owns the intermediate models of the chain. It is declared before the Rig, so the proxy under
    // test is destroyed while its source still exists.
    std::vector<std::unique_ptr<QAbstractItemModel>> keep;
    QStringListModel strings(QStringList{"s3", "s1", "s2"});
    TreeModel tree2;
    tree2.setTree(QStringLiteral("X(X1) Y"));
    QAbstractItemModel *source = &tree;
    // The FlatProxyModel further down in the chain, or null where the chain has none. The steps on
    // it test for null and then do nothing.
    FlatProxyModel *inner = nullptr;
    QSortFilterProxyModel *outerFilter = nullptr;
    if (chain == "fpm-fpm" || chain == "sfpm-fpm-sfpm" || chain == "fpm-identity-fpm"
        || chain == "sfpm-filter-depth") {
        // `below` points at the top of what is built so far, and the next proxy is put on it. For
        // "sfpm-fpm-sfpm" that gives tree, sorter, inner flat proxy, filter, and then the proxy
        // under test.
        QAbstractItemModel *below = &tree;
        if (chain == "sfpm-fpm-sfpm") {
            auto sorted = std::make_unique<QSortFilterProxyModel>();
            sorted->setSourceModel(below);
            sorted->sort(0, Qt::DescendingOrder);
            below = sorted.get();
            keep.push_back(std::move(sorted));
        }
        auto fpm = std::make_unique<FlatProxyModel>();
        // The inner proxy starts collapsed, so it lists just the top level at first. Expanding it
        // in a later step reaches the outer proxy as inserted rows.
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
                // Filters on the depth the inner proxy reports. Only 0 and 1 match, so expanding
                // an inner row at depth 1 adds rows at depth 2 that the filter holds back from the
                // outer proxy.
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
    // A breach of the model rules in the source is logged as a warning, while one in the proxy
    // under test aborts. The log then shows whether a failure began below the proxy.
    QAbstractItemModelTester sourceTester(source, Mode::Warning);
    RIG_OK(r);
    // The seed is fixed, so a build repeats the same steps and a failing step number can be run
    // again.
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be at least 1. The callers test for an empty list first or add 1
    // to a count.
    const auto pick = [&](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    int names = 0;
    for (int step = 0; step < 300; ++step) {
        const int what = pick(12);
        // The items come from the tree at the bottom, as that is what most steps change. They are
        // collected anew for each step, because the step before may have made the indexes stale.
        const QVector<QModelIndex> items = depthFirstWalk(&tree);
        const QModelIndex any = items.isEmpty() ? QModelIndex() : items[pick(items.size())];
        QString did;
        switch (what) {
        case 0:
            // Inserts just before the picked item, or at row 0 of an empty tree. The counter keeps
            // new names apart: the first insertion gives n1 with the child n1a, if nothing was
            // renamed before it.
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
            // Restricted to the top level. The destination runs from 0 to the row count, the last
            // meaning the end, so it can also name the place the row already has.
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
            // To the proxy under test a toggle in the inner one is a change of its source: rows
            // come or go without the tree having changed.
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
            // Two times out of three the root is unset, otherwise a row of the list becomes the
            // root. The index passed then belongs to the proxy itself and not to its source.
            if (r.proxy.rowCount())
                r.proxy.setRootIndex(pick(3) ? QModelIndex()
                                             : r.proxy.index(pick(r.proxy.rowCount()), 0));
            did = "root";
            break;
        case 10:
            // Uses whatever the chain has besides the tree: the string list, the outer filter or
            // the second table. Other chains do nothing in this step, and the comparison still
            // runs.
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
        // Written before the comparison, so that the last line in the log names the step that
        // failed, even if the comparison does not return.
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

// ---------------------------------------------------------------- random walk with a model of the
// states

namespace {

// What each item's expansion must be: 1 expanded, 0 collapsed, -1 not known (the API leaves
// it open); items without an entry have the default.
struct States
{
    // The state of an item without an entry. It has to follow the proxy's default whenever that is
    // flipped, which also clears the entries.
    bool byDefault = true;
    // Persistent indexes, so an entry stays with its item through moves, sorts and insertions.
    // Lookup is a plain scan, which is enough for the small trees used here.
    std::vector<std::pair<QPersistentModelIndex, int>> entries;
    int get(const QModelIndex &i) const
    {
        for (const auto &e : entries)
            if (e.first == i)
                return e.second;
        return byDefault ? 1 : 0;
    }
    // Replaces the entry of an item that has one, so there is at most one per item and get() does
    // not depend on the order of the calls.
    void set(const QModelIndex &i, int state)
    {
        for (auto &e : entries)
            if (e.first == i) {
                e.second = state;
                return;
            }
        entries.emplace_back(QPersistentModelIndex(i), state);
    }
    // Drops the entries of items that no longer exist. Invalid persistent indexes compare equal to
    // one another and to an invalid index, so leftovers would answer a lookup that has nothing to
    // do with them.
    void prune()
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto &e) { return !e.first.isValid(); }),
                      entries.end());
    }
};

// Joins the names from the top level down, such as "A/A1/A1a". An invalid index gives an empty
// string. It serves as the key that carries states over a reset, where indexes do not survive.
QString pathOf(const QModelIndex &i)
{
    QStringList names;
    for (QModelIndex a = i; a.isValid(); a = a.parent())
        names.prepend(a.data().toString());
    return names.join(QLatin1Char('/'));
}

// The item counts as within itself, so callers that want the root left out test for it separately.
// With an invalid ancestor the answer is false, because the loop stops before it could compare.
// Callers therefore ask whether there is a root first.
bool within(QModelIndex i, const QModelIndex &ancestor)
{
    for (; i.isValid(); i = i.parent())
        if (i == ancestor)
            return true;
    return false;
}

} // namespace

void tst_FpmAttack2::statesFuzz_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("expands");
    QTest::addColumn<quint32>("seed");
    // Twelve seeds, with and without the sorter and with both defaults, give 48 rows.
    for (quint32 seed = 1; seed <= 12; ++seed)
        for (bool sorted : {false, true})
            for (bool x : {false, true})
                QTest::addRow("%s-%s-%u", sorted ? "sorted" : "tree", x ? "exp" : "col", seed)
                    << sorted << x << seed;
}

void tst_FpmAttack2::statesFuzz()
{
    QFETCH(bool, sorted);
    QFETCH(bool, expands);
    QFETCH(quint32, seed);
    // An unset variable, or one that is not a number, reads as 0, so the default of 400 steps
    // applies to those and to negative values.
    const int steps = qEnvironmentVariableIntValue("ATTACK_STEPS") > 0
                          ? qEnvironmentVariableIntValue("ATTACK_STEPS")
                          : 400;
    TreeModel tree;
    tree.setTree(QStringLiteral("A(A1(A1a A1b) A2(A2a)) B(B1(B1a(B1ax))) C D(D1 D2(D2a))"));
    QSortFilterProxyModel sorter;
    sorter.setSourceModel(&tree);
    if (sorted) {
        // Sorting on request only: a dynamic sort re-sorts on a rename before it announces it.
        sorter.setDynamicSortFilter(false);
        sorter.sort(0);
    }
    // The model the proxy sees. Indexes from the walk and in the model of states belong to it,
    // while changes are made on `tree`, which is why `toTree` translates an index in between.
    QAbstractItemModel *view = sorted ? static_cast<QAbstractItemModel *>(&sorter) : &tree;
    Rig r(view, expands);
    States want;
    want.byDefault = expands;
    // Cleared before each step and set when the proxy resets or loses columns. The persistent
    // indexes taken before the step are compared only if it stayed false.
    bool resetSeen = false;
    QObject::connect(&r.proxy, &QAbstractItemModel::modelReset, [&] { resetSeen = true; });
    // Columns that go take their persistent indexes with them.
    QObject::connect(&r.proxy, &QAbstractItemModel::columnsRemoved, [&] { resetSeen = true; });
    std::mt19937 random(seed);
    const auto pick = [&](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    int names = 0;
    QStringList log;
    const auto toTree = [&](const QModelIndex &i) {
        return sorted ? sorter.mapToSource(i) : QModelIndex(i);
    };
    // Gives the root only if it belongs to the model the proxy sees, so it can be compared with
    // the indexes of the walk.
    const auto root = [&] {
        const QModelIndex rt = r.proxy.rootIndex();
        return rt.model() == view ? rt : QModelIndex();
    };
    // Marks items outside the root unknown: calls over the list leave them open.
    const auto outsideUnknown = [&] {
        // Without a root nothing lies outside the list, so nothing becomes unknown.
        if (!root().isValid())
            return;
        for (const QModelIndex &i : depthFirstWalk(view))
            if (!within(i, root()) || i == root())
                want.set(i, -1);
    };
    for (int step = 0; step < steps; ++step) {
        // A root that went away leaves the list empty until the root is set again.
        if (!r.proxy.rootIndex().isValid() && r.proxy.rowCount() == 0 && view->rowCount() > 0) {
            log.append(QStringLiteral("%1: (root gone) unroot").arg(step));
            r.proxy.setRootIndex(QModelIndex());
        }
        const QVector<QModelIndex> items = depthFirstWalk(view);
        const QModelIndex any = items.isEmpty() ? QModelIndex() : items[pick(items.size())];
        const QModelIndex rt = root();
        // Records the rows before the step, to be compared after it. An empty list has none to
        // record.
        std::unique_ptr<PersistentCheck> persistent;
        if (r.proxy.rowCount())
            persistent = std::make_unique<PersistentCheck>(r.proxy);
        resetSeen = false;
        QString did;
        switch (pick(17)) {
        case 0: {
            // One time in four the new item goes to the top level, otherwise below the picked one.
            const QModelIndex parent = pick(4) ? any : QModelIndex();
            const int row = pick(view->rowCount(parent) + 1);
            const QModelIndex tp = toTree(parent);
            // With the sorter in between, a row number of the view says nothing about the tree, so
            // a row of the tree is drawn instead.
            const int trow = sorted ? pick(tree.rowCount(tp) + 1) : row;
            const QString text = pick(2) ? QStringLiteral("n%1").arg(++names)
                                         : QStringLiteral("n%1(n%2 n%3(n%4))")
                                               .arg(names + 1)
                                               .arg(names + 2)
                                               .arg(names + 3)
                                               .arg(names + 4);
            if (text.contains(QLatin1Char('(')))
                names += 4;
            // The new items get no entry in `want`, so they are expected to have the default
            // state. The nested text uses four names without counting them up: with names at 6 it
            // is "n7(n8 n9(n10))", and the counter then goes to 10.
            tree.insertTree(trow, text, tp);
            did = QStringLiteral("insert %1 under %2").arg(text, pathOf(parent));
            break;
        }
        case 1:
            // Stops removing once the tree is down to four items, so that later steps still have
            // something to work on. The description is made before the removal, while the item
            // still has a path.
            if (any.isValid() && items.size() > 4) {
                did = QStringLiteral("remove %1").arg(pathOf(any));
                const QModelIndex t = toTree(any);
                tree.removeRows(t.row(), 1, t.parent());
            }
            break;
        case 2:
            if (any.isValid()) {
                const QModelIndex t = toTree(any);
                QModelIndex toView = pick(3) ? items[pick(items.size())] : QModelIndex();
                QModelIndex to = toTree(toView);
                // An item cannot move below itself or one of its descendants, so such a target is
                // replaced by the top level. within() counts the item itself, which covers that
                // case too.
                if (within(to, t))
                    to = toView = QModelIndex();
                const int dest = pick(tree.rowCount(to) + 1);
                did = QStringLiteral("move %1 to %2 at %3").arg(pathOf(any), pathOf(to)).arg(dest);
                // A move to another parent changes the keys of items outside the root.
                if (rt.isValid() && (!within(any, rt) || !within(to, rt)))
                    outsideUnknown();
                // Items that leave the root for outside it lose their state (only what the
                // list shows, or items outside it, hold one).
                if (rt.isValid() && within(any, rt) && any != rt && !within(toView, rt)) {
                    // The whole subtree leaves the root together, so the descendants become
                    // unknown as well as the item. This is done before the move, while the walk
                    // below the item still starts from a valid index.
                    want.set(any, -1);
                    for (const QModelIndex &i : depthFirstWalk(view, any, nullptr))
                        want.set(i, -1);
                }
                tree.moveRows(t.parent(), t.row(), 1, to, dest);
            }
            break;
        case 3:
            if (any.isValid()) {
                did = QStringLiteral("rename %1").arg(pathOf(any));
                // The states outside the root are held by key, and a name is part of the key.
                // Renaming something outside, or the root itself, may therefore lose them, so they
                // are marked as unknown.
                if (rt.isValid() && !within(any, rt))
                    outsideUnknown();
                if (rt.isValid() && any == rt)
                    outsideUnknown();
                tree.setData(toTree(any), QStringLiteral("r%1").arg(++names));
            }
            break;
        case 4:
            did = QStringLiteral("sort");
            if (sorted)
                sorter.sort(0, pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            else
                tree.sort(0, pick(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            break;
        case 5: {
            // A reset that keeps every path: states come back by key.
            did = QStringLiteral("reset");
            // The states are noted by path first, because the persistent indexes in `want` turn
            // invalid when the tree is replaced.
            std::vector<std::pair<QString, int>> byPath;
            for (const QModelIndex &i : depthFirstWalk(view))
                byPath.emplace_back(pathOf(i), want.get(i));
            // Writes the tree back in the notation setTree() reads, calling itself for each item's
            // children, for example "A(A1 A2(A2a)) B". A lambda cannot name itself, hence the
            // std::function.
            std::function<QString(const QModelIndex &)> text = [&](const QModelIndex &p) {
                QStringList parts;
                for (int row = 0; row < tree.rowCount(p); ++row) {
                    const QModelIndex c = tree.index(row, 0, p);
                    QString t = c.data().toString();
                    const QString below = text(c);
                    if (!below.isEmpty())
                        t += QLatin1Char('(') + below + QLatin1Char(')');
                    parts.append(t);
                }
                // Some levels are turned round at random. Rows then change places while paths stay
                // the same, so a state restored by row number instead of by key would show.
                if (pick(2))
                    std::reverse(parts.begin(), parts.end());
                return parts.join(QLatin1Char(' '));
            };
            const QString all = text(QModelIndex());
            tree.setTree(all);
            want.entries.clear();
            // Enters the states again for the new indexes, leaving out those equal to the current
            // default. Unknown is -1 and differs from both defaults, so it stays unknown across
            // the reset.
            for (const QModelIndex &i : depthFirstWalk(view)) {
                for (const auto &e : byPath)
                    if (e.first == pathOf(i) && e.second != (expands ? 1 : 0))
                        want.set(i, e.second);
            }
            break;
        }
        case 6:
            if (any.isValid()) {
                did = QStringLiteral("expand %1").arg(pathOf(any));
                r.proxy.expand(any);
                // Items outside the root: left open (see the report).
                want.set(any, rt.isValid() && (!within(any, rt) || any == rt) ? -1 : 1);
            }
            break;
        case 7:
            if (any.isValid()) {
                did = QStringLiteral("collapse %1").arg(pathOf(any));
                r.proxy.collapse(any);
                // Items outside the root: left open (see the report).
                want.set(any, rt.isValid() && (!within(any, rt) || any == rt) ? -1 : 0);
            }
            break;
        case 8:
            if (r.proxy.rowCount()) {
                const int row = pick(r.proxy.rowCount());
                // The item is noted before the toggle and the expected state is the opposite of
                // what the row had. Leaves can be toggled as well.
                const QModelIndex i = r.proxy.mapToSource(r.proxy.index(row, 0));
                did = QStringLiteral("toggle row %1 (%2)").arg(row).arg(pathOf(i));
                const bool was = r.proxy.isExpanded(row);
                r.proxy.toggleExpanded(row);
                want.set(i, was ? 0 : 1);
            }
            break;
        case 9:
            if (any.isValid()) {
                const bool all = pick(2);
                // The depth -1 stands for the whole subtree, and 0 for the item alone.
                did = QStringLiteral("expandRecursively %1 %2").arg(pathOf(any)).arg(all ? -1 : 0);
                r.proxy.expandRecursively(any, all ? -1 : 0);
                // The item is expanded as by expand(), a leaf too; items outside the root are
                // left open.
                const bool outside = rt.isValid() && (!within(any, rt) || any == rt);
                want.set(any, !outside ? 1 : -1);
                // Below the picked item only those with children are expected to change. Leaves
                // there keep the state they had, unlike the picked item itself, which is set even
                // when it is a leaf.
                if (all && !outside)
                    for (const QModelIndex &i : depthFirstWalk(view, any, nullptr))
                        if (view->hasChildren(i))
                            want.set(i, 1);
            }
            break;
        case 10:
            did = QStringLiteral("expandAll");
            r.proxy.expandAll();
            // The walk starts at the root, so it covers what the list can show. Leaves are
            // skipped, as expandAll() is expected to leave their state as it was.
            for (const QModelIndex &i : depthFirstWalk(view, rt, nullptr))
                if (view->hasChildren(i))
                    want.set(i, 1);
            outsideUnknown();
            break;
        case 11:
            did = QStringLiteral("collapseAll");
            r.proxy.collapseAll();
            // Leaves keep their state.
            for (const QModelIndex &i : depthFirstWalk(view, rt, nullptr))
                if (view->hasChildren(i))
                    want.set(i, 0);
            outsideUnknown();
            break;
        case 12: {
            // Gives -1 to 3. With -1 the comparison d <= depth fails for all items, so those with
            // children are expected to be collapsed.
            const int depth = pick(5) - 1;
            did = QStringLiteral("expandToDepth %1").arg(depth);
            r.proxy.expandToDepth(depth);
            for (const QModelIndex &i : depthFirstWalk(view, rt, nullptr)) {
                // Depth is counted from the root: its direct children have 0. With B as root and
                // depth 0, B1 is expected to be expanded, while B1a has d = 1 and is expected to
                // be collapsed. A leaf becomes unknown.
                int d = 0;
                for (QModelIndex a = i.parent(); a.isValid() && a != rt; a = a.parent())
                    ++d;
                if (!view->hasChildren(i))
                    want.set(i, -1);
                else
                    want.set(i, d <= depth ? 1 : 0);
            }
            outsideUnknown();
            break;
        }
        case 13:
            if (pick(3) == 0 || !any.isValid()) {
                did = QStringLiteral("unroot");
                r.proxy.setRootIndex(QModelIndex());
            } else {
                did = QStringLiteral("root %1").arg(pathOf(any));
                // Either the source's index or the proxy's own index for the same item is passed.
                // The latter is invalid for an item that is not in the list, and the call then
                // unsets the root. `want` is not touched: a change of root must keep the known
                // states.
                r.proxy.setRootIndex(pick(2) ? any : r.proxy.mapFromSource(any));
            }
            break;
        case 14:
            if (pick(4) == 0) {
                did = QStringLiteral("flip default");
                // Flipping the default is expected to forget the single states, so all entries go
                // and each item has the new default. `expands` is updated too, because the reset
                // step compares with it.
                r.proxy.setExpandsByDefault(!r.proxy.expandsByDefault());
                want.entries.clear();
                want.byDefault = r.proxy.expandsByDefault();
                expands = want.byDefault;
            }
            break;
        case 15:
            if (any.isValid()) {
                const QModelIndex t = toTree(any);
                if (pick(2)) {
                    did = QStringLiteral("insert column 1 under %1").arg(pathOf(any));
                    // Works on the columns of the picked item's children, at position 1, so column
                    // 0 with its items stays. Removal needs a second column to exist.
                    tree.insertColumns(1, 1, t);
                } else if (tree.columnCount(t) > 1) {
                    did = QStringLiteral("remove column 1 under %1").arg(pathOf(any));
                    tree.removeColumns(1, 1, t);
                }
            }
            break;
        case 16:
            if (any.isValid()) {
                did = QStringLiteral("expand then collapse parent of %1").arg(pathOf(any));
                const auto outside = [&](const QModelIndex &i) {
                    return rt.isValid() && (!within(i, rt) || i == rt);
                };
                // Gives an item a state and then hides it by collapsing its parent. The comparison
                // at the end of the step asks hidden items as well, so a state lost with the row
                // is found.
                r.proxy.expand(any);
                want.set(any, outside(any) ? -1 : 1);
                if (any.parent().isValid()) {
                    r.proxy.collapse(any.parent());
                    want.set(any.parent(), outside(any.parent()) ? -1 : 0);
                }
            }
            break;
        }
        want.prune();
        // A step that had nothing to do leaves no description and skips the comparison, as nothing
        // has changed since the last one.
        if (did.isEmpty())
            continue;
        log.append(QStringLiteral("%1: %2").arg(step).arg(did));
        // Logs the state of one named item after each step, to follow it through a long run.
        if (qEnvironmentVariableIsSet("ATTACK_WATCH")) {
            const QModelIndex w = findItem(view, qEnvironmentVariable("ATTACK_WATCH"));
            qInfo("%s -> %s: isExpanded %d want %d; rows %s", qPrintable(log.last()),
                  qPrintable(pathOf(w)), r.proxy.isExpanded(w), want.get(w),
                  qPrintable(flatNames(&r.proxy)));
        }
        QString problem = r.verify();
        // A reset ends all persistent indexes by design, and removed columns end theirs, so after
        // either one the recorded rows cannot be compared.
        if (problem.isEmpty() && persistent && !resetSeen)
            problem = persistent->verify(false);
        const bool rootGone
            = !r.proxy.rootIndex().isValid() && r.proxy.rowCount() == 0 && view->rowCount() > 0;
        if (problem.isEmpty() && !rootGone) {
            // Each item of the source is asked, not just the rows in the list, so states below a
            // collapsed parent count too. Unknown ones, at -1, are passed over.
            for (const QModelIndex &i : depthFirstWalk(view)) {
                const int w = want.get(i);
                // Items outside the root keep their state for when the root changes.
                if (root().isValid() && (!within(i, root()) || i == root()))
                    continue;
                if (w >= 0 && r.proxy.isExpanded(i) != bool(w)) {
                    problem = QStringLiteral("%1 expanded %2, want %3 (root %4)")
                                  .arg(pathOf(i))
                                  .arg(r.proxy.isExpanded(i))
                                  .arg(w)
                                  .arg(pathOf(root()));
                    break;
                }
            }
        }
        if (!problem.isEmpty()) {
            // The last 12 steps are enough to see what led here. With fewer in the log the start
            // is held at 0.
            const QStringList tail = log.mid(std::max(0, int(log.size()) - 12));
            QFAIL(qPrintable(
                QStringLiteral("%1\n  %2\n  rows: %3")
                    .arg(problem, tail.join(QStringLiteral("\n  ")), flatNames(&r.proxy))));
        }
    }
}

// A leaf the user expanded keeps that state when its parent collapses.
void tst_FpmAttack2::leafStateUnderCollapse_data()
{
    QTest::addColumn<bool>("expands");
    // A value of -2 means that expandToDepth() is not called at all. It cannot be -1, which is a
    // depth the call accepts.
    QTest::addColumn<int>("toDepth");
    for (bool x : {false, true})
        for (int d : {-2, 0, 1, 2})
            QTest::addRow("%s-depth%d", x ? "exp" : "col", d) << x << d;
}

void tst_FpmAttack2::leafStateUnderCollapse()
{
    QFETCH(bool, expands);
    QFETCH(int, toDepth);
    TreeModel source;
    source.setTree(QStringLiteral("A(r1(A1a A1b) A2) C"));
    Rig r(&source, expands);
    // Puts a rule by depth in place first, so that the single calls below have to win over it as
    // well as over the plain default.
    if (toDepth > -2)
        r.proxy.expandToDepth(toDepth);
    r.proxy.expand(item(&source, "A"));
    r.proxy.expand(item(&source, "r1"));
    r.proxy.expand(item(&source, "A1a"));
    QVERIFY(r.proxy.isExpanded(item(&source, "A1a")));
    r.proxy.collapse(item(&source, "r1"));
    RIG_OK(r);
    QVERIFY(r.proxy.isExpanded(item(&source, "A1a")));
    r.proxy.expand(item(&source, "r1"));
    QVERIFY(r.proxy.isExpanded(item(&source, "A1a")));
    // With a child the leaf becomes a real branch, and its state shows in the list: z appears
    // right away below A1a, without another expand(). If the state had been lost, z would be
    // missing in the collapsed case.
    source.insertTree(0, QStringLiteral("z"), item(&source, "A1a"));
    RIG_OK(r);
    QCOMPARE(flatNames(&r.proxy), QStringLiteral("A r1 A1a z A1b A2 C"));
}

// The root's children have other columns than the top level. When the root goes, the list
// empties and the root becomes the invalid index: the columns a view holds must follow.
void tst_FpmAttack2::rootGoneColumns_data()
{
    QTest::addColumn<int>("rootColumns");
    QTest::newRow("more columns below the root") << 4;
    QTest::newRow("fewer below the root") << 1;
}

void tst_FpmAttack2::rootGoneColumns()
{
    QFETCH(int, rootColumns);
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1) B(B1(B1a) B2) C"));
    // The top level has two columns. For 4, two are added to B's children at position 2; for 1,
    // the one at position 1 is taken away. Column 0 stays in both cases.
    if (rootColumns > 2)
        source.insertColumns(2, rootColumns - 2, item(&source, "B"));
    else
        source.removeColumns(rootColumns, 2 - rootColumns, item(&source, "B"));
    Rig r(&source, true);
    r.proxy.setRootIndex(item(&source, "B"));
    RIG_OK(r);
    QCOMPARE(r.proxy.columnCount(), rootColumns);
    // The spies start after the root is set, so they count just the signals caused by the removal
    // of the root.
    QSignalSpy columnsRemoved(&r.proxy, &QAbstractItemModel::columnsRemoved);
    QSignalSpy columnsInserted(&r.proxy, &QAbstractItemModel::columnsInserted);
    QSignalSpy reset(&r.proxy, &QAbstractItemModel::modelReset);
    source.removeRows(1, 1); // B, the root
    // The list must empty and not fall back to the top level, although the invalid index it has as
    // root would otherwise stand for exactly that.
    QCOMPARE(r.proxy.rowCount(), 0);
    QVERIFY(!r.proxy.rootIndex().isValid());
    qInfo("columns now %d; columnsRemoved %d, columnsInserted %d, resets %d", r.proxy.columnCount(),
          int(columnsRemoved.size()), int(columnsInserted.size()), int(reset.size()));
    // A view that followed the signals holds the columns the model answers.
    ORN_VERIFY_EMPTY(r.view.verify());
}

// With a source whose rows keep their children when a column is inserted before column 0 of
// their level (one node per row), the root's persistent index moves to column 1.
void tst_FpmAttack2::rootLevelColumnZeroInserted()
{
    TreeModel source(2);
    source.setTree(QStringLiteral("A(A1) B(B1(B1a) B2) C"));
    Rig r(&source, true);
    r.proxy.setRootIndex(item(&source, "B"));
    QCOMPARE(flatNames(&r.proxy), QStringLiteral("B1 B1a B2"));
    source.insertColumns(0, 1);
    // The item B still has its children; rows keep them.
    QCOMPARE(r.proxy.rowCount(), 3);
    // The list has three rows because B1a counts as well, while the root has two direct children.
    // Asking through rootIndex() shows that the index still leads to B's children from its new
    // column.
    QCOMPARE(source.rowCount(r.proxy.rootIndex()), 2); // B1 and B2
    RIG_OK(r);
    // The names have moved to column 1, so the sort is done by that column. It reorders the rows
    // while the root's index is outside column 0.
    source.sort(1);
    QCOMPARE(r.proxy.rowCount(), 3);
    RIG_OK(r);
}

// collapseAll() names the items that have children: a leaf the user expanded keeps its state.
void tst_FpmAttack2::collapseAllKeepsLeaves()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1) C"));
    Rig r(&source, false);
    r.proxy.expand(item(&source, "A"));
    r.proxy.expand(item(&source, "C"));
    QVERIFY(r.proxy.isExpanded(item(&source, "C")));
    r.proxy.collapseAll();
    QVERIFY(!r.proxy.isExpanded(item(&source, "A")));
    QVERIFY2(r.proxy.isExpanded(item(&source, "C")), "collapseAll() collapsed a leaf");
    // The child makes the kept state visible: c1 is listed at once because C was still expanded,
    // while A1 stays hidden below the collapsed A.
    source.insertTree(0, QStringLiteral("c1"), item(&source, "C"));
    QCOMPARE(flatNames(&r.proxy), QStringLiteral("A C c1"));
}

// Items outside the root keep their state for when the root changes: what do the calls that
// name them do?
void tst_FpmAttack2::callsOnItemsOutsideRoot()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a)) B(B1)"));
    Rig r(&source, false);
    // A is expanded against the collapsed default, so a lost state can be told from a kept one.
    r.proxy.expand(item(&source, "A"));
    r.proxy.setRootIndex(item(&source, "B"));
    RIG_OK(r);
    const bool heldA = r.proxy.isExpanded(item(&source, "A"));
    // Both items are outside the root now. Unlike the random walk, which leaves the result of such
    // calls open, this test demands that they take effect once the root is unset.
    r.proxy.expand(item(&source, "A1"));
    r.proxy.collapse(item(&source, "A"));
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    qInfo("while rooted at B: isExpanded(A) %d (it is held expanded); after unroot: A %d, A1 %d "
          "(expand(A1) and collapse(A) were called while rooted)",
          heldA, r.proxy.isExpanded(item(&source, "A")), r.proxy.isExpanded(item(&source, "A1")));
    QVERIFY2(heldA, "isExpanded() of an item outside the root");
    QVERIFY2(!r.proxy.isExpanded(item(&source, "A")), "collapse() of an item outside the root");
    QVERIFY2(r.proxy.isExpanded(item(&source, "A1")), "expand() of an item outside the root");
}

// An item's state held by key while it was outside the root must not come back over the state
// the user gave it since.
void tst_FpmAttack2::staleHeldStateAfterMoveOut_data()
{
    QTest::addColumn<bool>("expands");
    QTest::addColumn<bool>("resetBetween");
    QTest::addColumn<bool>("renameRoot");
    for (bool x : {false, true})
        for (bool reset : {false, true})
            for (bool rename : {false, true})
                QTest::addRow("%s%s%s", x ? "expanded" : "collapsed", reset ? "-reset" : "",
                              rename ? "-renameRoot" : "")
                    << x << reset << rename;
}

void tst_FpmAttack2::staleHeldStateAfterMoveOut()
{
    QFETCH(bool, expands);
    QFETCH(bool, resetBetween);
    QFETCH(bool, renameRoot);
    TreeModel source;
    source.setTree(QStringLiteral("R(x(x1) y) Q(q)"));
    Rig r(&source, expands);
    // x gets the other state than the default, then is held outside while Q is the root.
    if (expands)
        r.proxy.collapse(item(&source, "x"));
    else
        r.proxy.expand(item(&source, "x"));
    // Setting the root to Q puts x outside the list, and going back to R brings it in again. The
    // check below makes sure its state survived both changes before the real test starts.
    r.proxy.setRootIndex(item(&source, "Q"));
    r.proxy.setRootIndex(item(&source, "R"));
    RIG_OK(r);
    QCOMPARE(r.proxy.isExpanded(item(&source, "x")), !expands);
    // The key of x contains the name of its parent, so renaming R changes it after the state was
    // held.
    if (renameRoot)
        source.setData(item(&source, "R"), QStringLiteral("S"));
    // The user gives x the default state back, then x leaves the root.
    r.proxy.toggleExpanded(r.proxy.mapFromSource(item(&source, "x")).row());
    QCOMPARE(r.proxy.isExpanded(item(&source, "x")), expands);
    const QModelIndex rootItem = r.proxy.rootIndex();
    // Moves x from row 0 of the root to the end of the top level, behind R and Q.
    source.moveRows(rootItem, 0, 1, QModelIndex(), 2);
    RIG_OK(r);
    // The new tree has the same shape and names as the one after the move, so the paths are
    // unchanged and only the indexes are lost. States can then come back by key alone.
    if (resetBetween)
        source.setTree(renameRoot ? QStringLiteral("S(y) Q(q) x(x1)")
                                  : QStringLiteral("R(y) Q(q) x(x1)"));
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    // Kept, or lost to the default: both are the default here; the old held state is neither.
    QCOMPARE(r.proxy.isExpanded(item(&source, "x")), expands);
}

// QFileSystemModel in a fixture of its own: the root folder renamed and removed, filters and
// sorting while folders are expanded. Only names this test made are removed, one at a time.
void tst_FpmAttack2::fileSystemRootAndStates_data()
{
    QTest::addColumn<bool>("expands");
    QTest::newRow("collapsed") << false;
    QTest::newRow("expanded") << true;
}

void tst_FpmAttack2::fileSystemRootAndStates()
{
    QFETCH(bool, expands);
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    fixture.setAutoRemove(false); // removed below, name by name
    // The canonical path has links resolved, so that paths built from it are the ones the file
    // system model works with, also where the temporary folder is reached through a link.
    const QString base = QDir(fixture.path()).canonicalPath();
    // The parents come before what they contain, and the files are written once all folders exist.
    const QStringList dirs{"top", "top/a", "top/a/a1", "top/b", "other", "other/o1"};
    const QStringList files{"top/a/f1.txt", "top/a/a1/f2.txt", "top/b/f3.log", "other/f4.txt"};
    for (const QString &d : dirs)
        QVERIFY(QDir(base).mkpath(d));
    for (const QString &f : files) {
        QFile file(base + QLatin1Char('/') + f);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    // Has to be kept up to date by the test whenever it renames or removes something, because the
    // cleanup goes by these names.
    QStringList made = dirs + files; // what exists, for the cleanup
    // Only the names made here, deepest first, one at a time (no walk), also when a check fails.
    struct Cleanup
    {
        // References and not copies, so that the cleanup sees the list as it is at the end. Both
        // are declared before the cleanup object and so outlive it.
        const QString &base;
        QStringList &made;
        ~Cleanup()
        {
            // More slashes come first, which empties a folder before its own turn:
            // "top/a/a1/f2.txt" with three goes before "top/a/a1" with two. Entries with the same
            // count do not contain each other, so their order does not matter.
            std::sort(made.begin(), made.end(), [](const QString &a, const QString &b) {
                return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
            });
            for (const QString &name : made) {
                const QString path = base + QLatin1Char('/') + name;
                // rmdir() removes a folder only if it is empty, so something the test did not make
                // stays where it is, along with the folders above it.
                if (QFileInfo(path).isDir())
                    QDir(base).rmdir(name);
                else
                    QFile::remove(path);
            }
            QDir().rmdir(base);
        }
    } cleanup{base, made};
    {
        // The model and the Rig live in an inner block, so they are gone before the cleanup
        // deletes the folders they watch, also when a check returns early.
        QFileSystemModel fs;
        fs.setRootPath(base);
        Rig r(&fs, expands);
        const auto settle = [&] {
            // QFileSystemModel reads folders in another thread and delivers the result through the
            // event loop. Twenty waits of 20 ms give it at least 400 ms to do so.
            for (int i = 0; i < 20; ++i) {
                QTest::qWait(20);
                QCoreApplication::processEvents();
            }
        };
        const auto at = [&](const QString &relative) {
            // Looks the index up by path on each call, since rows come and go while the model
            // loads, filters and sorts.
            return fs.index(base + QLatin1Char('/') + relative);
        };
        r.proxy.setRootIndex(fs.index(base));
        settle();
        RIG_OK(r);
        r.proxy.expandAll();
        settle();
        // A second call, because folders that were listed after the first one had no known
        // children at that time.
        r.proxy.expandAll();
        settle();
        RIG_OK(r);
        qInfo("rows: %s", qPrintable(flatNames(&r.proxy)));
        // expandAll() names every item with children: on a source that lists folders when
        // asked (fetchMore()), expanded folders whose children were never asked for show none,
        // and no view asks for them (a view asks the proxy for its root's only).
        QVERIFY2(r.proxy.isExpanded(at(QStringLiteral("top"))), "top not expanded");
        QVERIFY2(r.proxy.mapFromSource(at(QStringLiteral("top/a"))).isValid(),
                 qPrintable(QStringLiteral("expandAll() listed nothing below the top level: ")
                            + flatNames(&r.proxy)));
        // One folder is given each state by hand, so that after the filter and the sort both can
        // be told from the default, whichever it is.
        r.proxy.collapse(at(QStringLiteral("top/a")));
        r.proxy.expand(at(QStringLiteral("top/b")));
        RIG_OK(r);
        fs.setNameFilters({QStringLiteral("*.txt")});
        // False hides the files that do not match instead of showing them disabled. f3.log is the
        // only file in top/b, so that folder loses its last row and still has to stay expanded.
        fs.setNameFilterDisables(false);
        settle();
        RIG_OK(r);
        fs.sort(0, Qt::DescendingOrder);
        settle();
        RIG_OK(r);
        QVERIFY(!r.proxy.isExpanded(at(QStringLiteral("top/a"))));
        QVERIFY(r.proxy.isExpanded(at(QStringLiteral("top/b"))));
        // The root itself renamed, then removed.
        r.proxy.setRootIndex(at(QStringLiteral("other")));
        settle();
        RIG_OK(r);
        QVERIFY(QFile::remove(base + QStringLiteral("/other/f4.txt")));
        // Taken off the list because the file is gone. The folder "other" can be removed later
        // only when it is empty.
        made.removeAll(QStringLiteral("other/f4.txt"));
        settle();
        RIG_OK(r);
        QVERIFY(QDir(base).rename(QStringLiteral("other"), QStringLiteral("renamed")));
        // The list follows the rename: "other" and "other/o1" become "renamed" and "renamed/o1",
        // so the cleanup still finds them if a later check fails.
        made.replaceInStrings(QRegularExpression(QStringLiteral("^other")),
                              QStringLiteral("renamed"));
        settle();
        RIG_OK(r);
        qInfo("after renaming the root's folder: root %s, rows %s",
              qPrintable(r.proxy.rootIndex().data().toString()), qPrintable(flatNames(&r.proxy)));
        // The inner folder has to go first, as rmdir() refuses one that is not empty. After that
        // the folder that was made the root goes as well.
        QVERIFY(QDir(base).rmdir(QStringLiteral("renamed/o1")));
        made.removeAll(QStringLiteral("renamed/o1"));
        settle();
        RIG_OK(r);
        QVERIFY(QDir(base).rmdir(QStringLiteral("renamed")));
        made.removeAll(QStringLiteral("renamed"));
        settle();
        RIG_OK(r);
        qInfo("after removing the root's folder: root valid %d, rows %d",
              r.proxy.rootIndex().isValid(), r.proxy.rowCount());
        r.proxy.setRootIndex(QModelIndex());
        settle();
        RIG_OK(r);
        // Points the model at a folder further down while the proxy shows it without a root of its
        // own. The list has to stay right through whatever the model reloads.
        fs.setRootPath(base + QStringLiteral("/top"));
        settle();
        RIG_OK(r);
    }
}

// x is held outside the root with its state, moves into the root, gets the other state from
// the user, and moves back out to the same place: the held state must not come back.
void tst_FpmAttack2::staleHeldStateAfterRoundTrip_data()
{
    QTest::addColumn<bool>("expands");
    QTest::addColumn<bool>("resetBetween");
    for (bool x : {false, true})
        for (bool reset : {false, true})
            QTest::addRow("%s%s", x ? "expanded" : "collapsed", reset ? "-reset" : "")
                << x << reset;
}

void tst_FpmAttack2::staleHeldStateAfterRoundTrip()
{
    QFETCH(bool, expands);
    QFETCH(bool, resetBetween);
    TreeModel source;
    source.setTree(QStringLiteral("x(x1) Q(q)"));
    Rig r(&source, expands);
    // With nothing hidden above it, x is row 0 in both defaults, so the toggle gives it the state
    // that is not the default.
    r.proxy.toggleExpanded(0); // x: not the default
    QCOMPARE(r.proxy.isExpanded(item(&source, "x")), !expands);
    r.proxy.setRootIndex(item(&source, "Q")); // x held outside
    // Q has one child, q at row 0, so x becomes row 1 below it and enters the list.
    source.moveRows(QModelIndex(), 0, 1, item(&source, "Q"), 1); // into the root
    RIG_OK(r);
    // Taken after the move and used only up to the next one, which makes it stale.
    const QModelIndex x = item(&source, "x");
    // Logged and not checked: whether x brings its held state along into the root is left open.
    // The test fixes the state itself right after this.
    qInfo("inside the root: x expanded %d", r.proxy.isExpanded(x));
    // The user sets the default state.
    if (expands)
        r.proxy.expand(x);
    else
        r.proxy.collapse(x);
    QCOMPARE(r.proxy.isExpanded(x), expands);
    // x is back under its old path, the one its first state was held under. A held entry that was
    // not dropped or replaced would match it again.
    source.moveRows(item(&source, "Q"), 1, 1, QModelIndex(), 0); // back out, to row 0 again
    RIG_OK(r);
    // The same text as at the start, so paths agree and states can be restored by key.
    if (resetBetween)
        source.setTree(QStringLiteral("x(x1) Q(q)"));
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    // The state given last equals the default, so keeping it and forgetting it both pass. Only the
    // return of the first held state fails.
    QCOMPARE(r.proxy.isExpanded(item(&source, "x")), expands);
}

// The main function made here takes test function names as arguments, which is what allows one
// function to be run per process.
QTEST_MAIN(tst_FpmAttack2)
#include "tst_fpm_attack2.moc"
