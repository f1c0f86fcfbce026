// Hostile attacks on FlatProxyModel's expansion, root, key and re-entry API. Each test function
// runs in its own process (a crash is a finding); not registered in CTest.
#include "../modeltesthelpers.h"
#include "../treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QPointer>
#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;
using namespace ProxyFixture;

namespace {

using Mode = QAbstractItemModelTester::FailureReportingMode;

// Everything watching one proxy, Fatal tester first.
struct Rig
{
    // All the watchers are members, so they exist before this body runs, and the reset that binds
    // the source is the first change they see. The proxy is handed to the tester while it still
    // has no source.
    Rig(QAbstractItemModel *source, bool expands = true) : tester(&proxy, Mode::Fatal)
    {
        // Set before the source is bound, so the first fill of the proxy uses the wanted default
        // and needs no second reset.
        proxy.setExpandsByDefault(expands);
        proxy.setSourceModel(source);
    }
    // Returns an empty string when all is well, otherwise the first problem found. Each later
    // check runs only while p is still empty, so the message belongs to the earliest check that
    // failed.
    QString verify() const
    {
        // A root whose item went away leaves the list empty, with the invalid index as root.
        if (mayLoseRoot && proxy.sourceModel() && !proxy.rootIndex().isValid()
            && proxy.rowCount() == 0)
            return QString();
        QString p = compareWithWalk(proxy);
        if (p.isEmpty())
            p = roles.verify();
        if (p.isEmpty())
            p = view.verify();
        if (p.isEmpty())
            p = compareTreeRoles(proxy);
        return p;
    }
    // While true, verify() accepts a bound proxy that has no rows and an invalid root, which is
    // how it looks after its root item was removed. Set to false, the same state goes through the
    // full comparisons.
    bool mayLoseRoot = true;
    // Must stay ahead of tester, roles and view. Their initialisers take its address, and since
    // members are destroyed in reverse order the watchers are gone before the proxy is.
    FlatProxyModel proxy;
    QAbstractItemModelTester tester;
    RoleMirror roles{&proxy};
    ViewMirror view{&proxy};
};

#define RIG_OK(r) ORN_VERIFY_EMPTY((r).verify())

// A model that lists an item's children only once fetched.
class LazyModel : public TreeModel
{
public:
    // Runs inside fetchMore() after the item has been marked, and may change the model in any way,
    // even remove the item being fetched.
    std::function<void(LazyModel *, const QModelIndex &)> onFetch;
    // Holds display texts, not indexes, so the marks survive moves and resets. Items with the same
    // text share one mark, and clearing the set makes every item whose text starts with L
    // fetchable again.
    QSet<QString> fetched;
    // Only items whose text starts with L are lazy: "La" can be fetched until its text is in the
    // set, while "A" and the invalid top-level index cannot be fetched at all.
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return parent.isValid() && !fetched.contains(parent.data().toString())
               && parent.data().toString().startsWith(QLatin1Char('L'));
    }
    // An unfetched lazy item claims children even when it has none yet. "La" therefore looks
    // expandable before its fetch, and may turn out to be a leaf after it.
    bool hasChildren(const QModelIndex &parent) const override
    {
        return canFetchMore(parent) || TreeModel::hasChildren(parent);
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        // The mark comes before the callback, so a fetch of the same item from inside the callback
        // returns at once and does not recurse. Nothing reads parent after the callback, as it may
        // be stale by then.
        fetched.insert(parent.data().toString());
        if (onFetch)
            onFetch(this, parent);
    }
};

QModelIndex item(const QAbstractItemModel *m, const char *name)
{
    return findItem(m, QString::fromLatin1(name));
}

} // namespace

// Has no init or cleanup slots: each test builds its own source and proxy, so no state in this
// object passes from one test to the next.
class tst_FpmAttack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one named the same plus _data: the data slot fills a table
    // first, then the test runs once for each row of it.
    void reentryFromExpanded_data();
    void reentryFromExpanded();
    void reentryFromCollapsed_data();
    void reentryFromCollapsed();
    void reentryFromRootIndexChanged_data();
    void reentryFromRootIndexChanged();
    void reentryFromDefaultChanged_data();
    void reentryFromDefaultChanged();
    void reentryFromRoleDataChanged_data();
    void reentryFromRoleDataChanged();
    void reentryFromLayoutChanged();
    void reentryFromModelReset_data();
    void reentryFromModelReset();
    void reentryFromColumnsInserted();
    void reentryFromProxySignal_data();
    void reentryFromProxySignal();
    void lazyFetch_data();
    void lazyFetch();
    void lyingSource_data();
    void lyingSource();
    void dynamicFilterWhileExpanding();
    void standardNestedColumns_data();
    void standardNestedColumns();
    void deepChain_data();
    void deepChain();
    void deepResetKeepsStates_data();
    void deepResetKeepsStates();
    void keyRoleChanges();
    void duplicateAndEmptyKeys();
    void persistentAcrossCollapse();
    void staleProxyIndex();
    void ancestorDataRenameCollapsed();
    void setterInsideSourceChange_data();
    void setterInsideSourceChange();
};

// ---------------------------------------------------------------- re-entry from expanded()

using Action = std::function<void(FlatProxyModel *, TreeModel *&)>;

// Things a listener may do in the middle of a signal, keyed by the name used in the data rows. The
// source pointer comes by reference so that an action can tell the test the model is gone. A run
// uses one action only, so no other action meets the nulled pointer.
static QMap<QString, Action> actions()
{
    QMap<QString, Action> a;
    // Nulling the test's own pointer makes its later "if (source)" blocks skip and turns its
    // closing delete into a no-op. A second call of this action deletes a null pointer, which does
    // nothing.
    a["deleteSource"] = [](FlatProxyModel *, TreeModel *&s) {
        delete s;
        s = nullptr;
    };
    a["unbind"] = [](FlatProxyModel *p, TreeModel *&) {
        p->setSourceModel(nullptr);
    };
    // The other model is static because the proxy stays bound to it after the lambda returns. On a
    // second call setTree() changes a model the proxy already watches. From here on, changes to
    // the test's own source must leave the proxy alone.
    a["rebindOther"] = [](FlatProxyModel *p, TreeModel *&) {
        static TreeModel other;
        other.setTree(QStringLiteral("X(x1 x2) Y"));
        p->setSourceModel(&other);
    };
    a["rebindSame"] = [](FlatProxyModel *p, TreeModel *&s) {
        p->setSourceModel(s);
    };
    a["rootB"] = [](FlatProxyModel *p, TreeModel *&s) {
        p->setRootIndex(item(s, "B"));
    };
    a["rootNone"] = [](FlatProxyModel *p, TreeModel *&) {
        p->setRootIndex(QModelIndex());
    };
    // Reads the current value first, so every call is a real change; two calls in a row bring back
    // the starting default.
    a["flipDefault"] = [](FlatProxyModel *p, TreeModel *&) {
        p->setExpandsByDefault(!p->expandsByDefault());
    };
    a["expandAll"] = [](FlatProxyModel *p, TreeModel *&) {
        p->expandAll();
    };
    a["collapseAll"] = [](FlatProxyModel *p, TreeModel *&) {
        p->collapseAll();
    };
    // Depth counts the levels to open, from zero: 0 opens the top items and closes all below them,
    // 1 opens one level more. In deepChain() a depth of 3 leaves five rows, levels 0 to 4.
    a["toDepth0"] = [](FlatProxyModel *p, TreeModel *&) {
        p->expandToDepth(0);
    };
    a["toDepth1"] = [](FlatProxyModel *p, TreeModel *&) {
        p->expandToDepth(1);
    };
    a["removeTop0"] = [](FlatProxyModel *, TreeModel *&s) {
        s->removeRows(0, 1);
    };
    a["removeAll"] = [](FlatProxyModel *, TreeModel *&s) {
        s->removeRows(0, s->rowCount());
    };
    a["insertUnderA"] = [](FlatProxyModel *, TreeModel *&s) {
        s->insertTree(0, QStringLiteral("N(n1 n2)"), item(s, "A"));
    };
    a["moveBIntoA"] = [](FlatProxyModel *, TreeModel *&s) {
        s->moveRows(QModelIndex(), item(s, "B").row(), 1, item(s, "A"), 0);
    };
    // This tree lacks the B1a, C1 and D of the trees most tests start with, so the reset also
    // loses items that may have had a state or been the root.
    a["reset"] = [](FlatProxyModel *, TreeModel *&s) {
        s->setTree(QStringLiteral("A(A1(A1a) A2) B(B1) C"));
    };
    a["sort"] = [](FlatProxyModel *, TreeModel *&s) {
        s->sort(0, Qt::DescendingOrder);
    };
    // Switches between two roles so that a nested second call is again a change and not a repeat
    // of the same value.
    a["keyRole"] = [](FlatProxyModel *p, TreeModel *&) {
        p->setExpansionKeyRole(p->expansionKeyRole() == Qt::DisplayRole ? Qt::ToolTipRole
                                                                        : Qt::DisplayRole);
    };
    a["collapseA"] = [](FlatProxyModel *p, TreeModel *&s) {
        p->collapse(item(s, "A"));
    };
    a["expandRecB"] = [](FlatProxyModel *p, TreeModel *&s) {
        p->expandRecursively(item(s, "B"));
    };
    return a;
}

// Which call triggers the signal.
using Trigger = std::function<void(FlatProxyModel *, TreeModel *)>;
// The calls that should emit expanded() or collapsed(). They only fit a proxy in the opposite
// state, which reentryRun() sets up. Row 0 is A in its tree, so the row variants act on the same
// item as the index variants.
static QMap<QString, Trigger> triggers(bool opening)
{
    QMap<QString, Trigger> t;
    if (opening) {
        t["expand"] = [](FlatProxyModel *p, TreeModel *s) {
            p->expand(item(s, "A"));
        };
        t["expandRow"] = [](FlatProxyModel *p, TreeModel *) {
            p->expand(0);
        };
        t["expandAll"] = [](FlatProxyModel *p, TreeModel *) {
            p->expandAll();
        };
        t["expandRec"] = [](FlatProxyModel *p, TreeModel *s) {
            p->expandRecursively(item(s, "A"));
        };
        t["toggle"] = [](FlatProxyModel *p, TreeModel *) {
            p->toggleExpanded(0);
        };
    } else {
        t["collapse"] = [](FlatProxyModel *p, TreeModel *s) {
            p->collapse(item(s, "A"));
        };
        t["collapseAll"] = [](FlatProxyModel *p, TreeModel *) {
            p->collapseAll();
        };
        // From a fully open tree this leaves A, B and C open but closes A1 and B1, so collapsed()
        // comes from deeper items only.
        t["toDepth0"] = [](FlatProxyModel *p, TreeModel *) {
            p->expandToDepth(0);
        };
        // A negative depth opens no level, so every open item closes; deepChain() expects a single
        // row after the same call on a chain.
        t["toDepthNeg"] = [](FlatProxyModel *p, TreeModel *) {
            p->expandToDepth(-1);
        };
        t["toggle"] = [](FlatProxyModel *p, TreeModel *) {
            p->toggleExpanded(0);
        };
    }
    return t;
}

// Builds the cross product of triggers and actions: five triggers by twenty actions give 100 rows
// for each direction. The rows carry names such as "expand-sort", and the run looks the functions
// up again, so only strings go through the data table.
static void reentryData(bool opening)
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    const auto a = actions();
    const auto t = triggers(opening);
    for (auto ti = t.begin(); ti != t.end(); ++ti)
        for (auto ai = a.begin(); ai != a.end(); ++ai)
            QTest::addRow("%s-%s", qPrintable(ti.key()), qPrintable(ai.key()))
                << ti.key() << ai.key();
}

// Fires one trigger with a listener that performs one action in the middle of it, checks the proxy
// inside the listener and after the trigger returns, then puts it through ordinary work.
static void reentryRun(bool opening)
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    // On the heap because the deleteSource action deletes it while the proxy is still alive.
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        // The default is the opposite of the direction under test: expanded() needs a closed tree
        // to start from, collapsed() an open one.
        Rig r(source, !opening);
        if (!opening)
            r.proxy.expandAll();
        RIG_OK(r);
        // Counts listener calls. The first two perform the action, so it runs once inside the
        // trigger and can run once more inside its own signals; later calls only check. Without
        // the limit, an action that emits the same signal again could recurse without end.
        int depth = 0;
        const Action act = actions().value(action);
        // The mirror is compared on every call, even when the action is no longer run, because the
        // row list must be consistent at the moment a listener sees it and not just once the outer
        // call is over.
        const auto handler = [&](const QModelIndex &) {
            if (depth++ < 2)
                act(&r.proxy, source);
            ORN_VERIFY_EMPTY(checkMirror(r.proxy));
        };
        if (opening)
            QObject::connect(&r.proxy, &FlatProxyModel::expanded, handler);
        else
            QObject::connect(&r.proxy, &FlatProxyModel::collapsed, handler);
        triggers(opening).value(trigger)(&r.proxy, source);
        RIG_OK(r);
        // Everything still works afterwards.
        if (source) {
            // The listener is still connected. If the trigger emitted only one signal, the second
            // action runs inside this call.
            r.proxy.expandAll();
            RIG_OK(r);
            r.proxy.collapseAll();
            RIG_OK(r);
            // After unbind or rebindOther the proxy no longer belongs to this source, so the
            // insertion must not show in it; otherwise Z has to appear as the first top item.
            source->insertTree(0, QStringLiteral("Z(z1)"));
            RIG_OK(r);
        }
    }
    // Comes after the inner block so that the proxy and its watchers are destroyed while the
    // source still exists. The pointer is null if an action already deleted it.
    delete source;
}

void tst_FpmAttack::reentryFromExpanded_data()
{
    reentryData(true);
}
void tst_FpmAttack::reentryFromExpanded()
{
    reentryRun(true);
}
void tst_FpmAttack::reentryFromCollapsed_data()
{
    reentryData(false);
}
void tst_FpmAttack::reentryFromCollapsed()
{
    reentryRun(false);
}

// ---------------------------------------------------------------- rootIndexChanged

void tst_FpmAttack::reentryFromRootIndexChanged_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    // Five ways for the root to change: by the setter, by removing the root item, by removing its
    // parent, by a reset whose new tree lacks it, and by clearing it.
    const QStringList t{"set", "removeRoot", "removeRootParent", "resetLosesRoot", "unset"};
    const auto a = actions();
    for (const QString &ti : t)
        for (auto ai = a.begin(); ai != a.end(); ++ai)
            QTest::addRow("%s-%s", qPrintable(ti), qPrintable(ai.key())) << ti << ai.key();
}

void tst_FpmAttack::reentryFromRootIndexChanged()
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        Rig r(source, true);
        // All triggers but "set" need a root to lose, so they start at A1, two levels down, where
        // both it and its parent can be removed.
        if (trigger != "set")
            r.proxy.setRootIndex(item(source, "A1"));
        RIG_OK(r);
        int depth = 0;
        const Action act = actions().value(action);
        QObject::connect(&r.proxy, &FlatProxyModel::rootIndexChanged, [&] {
            if (depth++ < 2)
                act(&r.proxy, source);
        });
        // Row 0 under A is A1, the root itself; top row 0 is A, its parent. The tree "Q(R) S" has
        // no item named A1, so there the root cannot be found again.
        if (trigger == "set")
            r.proxy.setRootIndex(item(source, "A"));
        else if (trigger == "removeRoot")
            source->removeRows(0, 1, item(source, "A"));
        else if (trigger == "removeRootParent")
            source->removeRows(0, 1);
        else if (trigger == "resetLosesRoot")
            source->setTree(QStringLiteral("Q(R) S"));
        else
            r.proxy.setRootIndex(QModelIndex());
        // Where the root was lost, the proxy may be empty with an invalid root even though the
        // source still has items; the first test in Rig::verify() lets that pass.
        RIG_OK(r);
        if (source) {
            source->insertTree(0, QStringLiteral("Z(z1)"));
            RIG_OK(r);
        }
    }
    delete source;
}

// ---------------------------------------------------------------- expandsByDefaultChanged

void tst_FpmAttack::reentryFromDefaultChanged_data()
{
    QTest::addColumn<QString>("action");
    const auto a = actions();
    for (auto ai = a.begin(); ai != a.end(); ++ai)
        QTest::addRow("%s", qPrintable(ai.key())) << ai.key();
}

void tst_FpmAttack::reentryFromDefaultChanged()
{
    QFETCH(QString, action);
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        Rig r(source, true);
        // The limit is needed above all for flipDefault, which changes the very property whose
        // signal is being handled and would otherwise switch it back and forth for ever.
        int depth = 0;
        const Action act = actions().value(action);
        QObject::connect(&r.proxy, &FlatProxyModel::expandsByDefaultChanged, [&] {
            if (depth++ < 3)
                act(&r.proxy, source);
        });
        r.proxy.setExpandsByDefault(false);
        RIG_OK(r);
        // The counter is not reset, so this second change runs the action only if the first left
        // some of its three calls unused.
        r.proxy.setExpandsByDefault(true);
        RIG_OK(r);
    }
    delete source;
}

// ---------------------------------------------------------------- the proxy's role dataChanged

void tst_FpmAttack::reentryFromRoleDataChanged_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    // Each trigger alters role values of a row that stays in place, for instance whether it has
    // children or a next sibling, so the proxy has to announce data changes next to any row
    // changes.
    const QStringList t{"removeOnlyChild", "removeLastTop", "insertAfterLast", "moveBetween",
                        "rename",          "expandA",       "collapseA"};
    const auto a = actions();
    for (const QString &ti : t)
        for (auto ai = a.begin(); ai != a.end(); ++ai)
            QTest::addRow("%s-%s", qPrintable(ti), qPrintable(ai.key())) << ti << ai.key();
}

void tst_FpmAttack::reentryFromRoleDataChanged()
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        Rig r(source, true);
        int depth = 0;
        const Action act = actions().value(action);
        QObject::connect(&r.proxy, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex &, const QModelIndex &, const QVector<int> &) {
                             if (depth++ < 2)
                                 act(&r.proxy, source);
                         });
        // Removing C1 leaves C childless, and removing top row 3, D, makes C the last sibling.
        // Inserting at 4 gives D a next sibling. Moving B1 behind C1 does both: B loses its only
        // child and C1 stops being last.
        if (trigger == "removeOnlyChild")
            source->removeRows(0, 1, item(source, "C"));
        else if (trigger == "removeLastTop")
            source->removeRows(3, 1);
        else if (trigger == "insertAfterLast")
            source->insertTree(4, QStringLiteral("E(e1)"));
        else if (trigger == "moveBetween")
            source->moveRows(item(source, "B"), 0, 1, item(source, "C"), 1);
        else if (trigger == "rename")
            source->setData(item(source, "A"), QStringLiteral("AA"));
        else if (trigger == "expandA") {
            // The tree starts open, so A must be closed before an expand can do anything. That
            // collapse already reaches the listener, hence the counter goes back to zero to give
            // the expand its own two actions.
            r.proxy.collapse(item(source, "A"));
            depth = 0;
            r.proxy.expand(item(source, "A"));
        } else
            r.proxy.collapse(item(source, "A"));
        RIG_OK(r);
        if (source) {
            source->insertTree(0, QStringLiteral("Z(z1)"));
            RIG_OK(r);
        }
    }
    delete source;
}

// ---------------------------------------------------------------- layoutChanged

void tst_FpmAttack::reentryFromLayoutChanged()
{
    // Goes through the actions in a loop instead of a data table, with a new source and proxy for
    // each, so nothing carries over from one action to the next.
    const auto a = actions();
    for (auto ai = a.begin(); ai != a.end(); ++ai) {
        auto *source = new TreeModel;
        // Every level with several items is out of order, so an ascending sort moves rows at the
        // top, under A, under A2 and under C. Opening A and A2 makes the moved rows visible on
        // three levels.
        source->setTree(QStringLiteral("C(C2 C1) A(A2(A2b A2a) A1) B(B1(B1a))"));
        {
            Rig r(source, false);
            r.proxy.expand(item(source, "A"));
            r.proxy.expand(item(source, "A2"));
            int depth = 0;
            QObject::connect(&r.proxy, &QAbstractItemModel::layoutChanged, [&] {
                if (depth++ < 2)
                    ai.value()(&r.proxy, source);
            });
            source->sort(0);
            // Kept in a string so that the failure can name the action; in a loop the check alone
            // would not tell which one was running.
            const QString problem = r.verify();
            QVERIFY2(problem.isEmpty(), qPrintable(ai.key() + QLatin1String(": ") + problem));
        }
        delete source;
    }
}

// ---------------------------------------------------------------- modelReset

void tst_FpmAttack::reentryFromModelReset_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    const QStringList t{"sourceReset", "flip", "root", "rebind"};
    const auto a = actions();
    for (const QString &ti : t)
        for (auto ai = a.begin(); ai != a.end(); ++ai)
            QTest::addRow("%s-%s", qPrintable(ti), qPrintable(ai.key())) << ti << ai.key();
}

void tst_FpmAttack::reentryFromModelReset()
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        Rig r(source, false);
        r.proxy.expand(item(source, "A"));
        // B1 is opened while its parent B stays closed, so its state is stored but shows in no
        // row. The resets then meet both a visible and a hidden expanded item.
        r.proxy.expand(item(source, "B1"));
        int depth = 0;
        const Action act = actions().value(action);
        QObject::connect(&r.proxy, &QAbstractItemModel::modelReset, [&] {
            if (depth++ < 2)
                act(&r.proxy, source);
        });
        // The same tree again, so every expanded item has a counterpart in the new tree and its
        // state can be carried over.
        if (trigger == "sourceReset")
            source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
        else if (trigger == "flip")
            r.proxy.setExpandsByDefault(true);
        else if (trigger == "root")
            r.proxy.setRootIndex(item(source, "B"));
        else
            r.proxy.setSourceModel(source);
        RIG_OK(r);
        if (source) {
            source->insertTree(0, QStringLiteral("Z(z1)"), item(source, "A"));
            RIG_OK(r);
        }
    }
    delete source;
}

// ---------------------------------------------------------------- columnsInserted

void tst_FpmAttack::reentryFromColumnsInserted()
{
    const auto a = actions();
    for (auto ai = a.begin(); ai != a.end(); ++ai) {
        auto *source = new TreeModel;
        source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
        {
            Rig r(source, true);
            int depth = 0;
            QObject::connect(&r.proxy, &QAbstractItemModel::columnsInserted, [&] {
                if (depth++ < 2)
                    ai.value()(&r.proxy, source);
            });
            QObject::connect(&r.proxy, &QAbstractItemModel::columnsRemoved, [&] {
                if (depth++ < 2)
                    ai.value()(&r.proxy, source);
            });
            source->insertColumns(0, 1);
            const QString p1 = r.verify();
            QVERIFY2(p1.isEmpty(), qPrintable(ai.key() + ": " + p1));
            // Gives the removal its own two actions; the insertion may have used them up.
            depth = 0;
            if (source)
                source->removeColumns(0, 1);
            // Runs even if the source was deleted in the first half: the proxy must then pass as
            // an unbound one.
            const QString p2 = r.verify();
            QVERIFY2(p2.isEmpty(), qPrintable(ai.key() + " (removal): " + p2));
        }
        delete source;
    }
}

// ---------------------------------------------------------------- lazy sources

void tst_FpmAttack::lazyFetch_data()
{
    QTest::addColumn<QString>("fetch");
    QTest::addColumn<bool>("expands");
    // Ten kinds of fetch in both defaults give twenty rows. The kind "nothing" has no branch in
    // the callback, so the item that claimed children ends up without any.
    for (const char *f : {"children", "elsewhere", "reset", "removeSelf", "removeParent",
                          "moveSelf", "nothing", "childrenTwice", "collapseSelf", "rootSelf"}) {
        QTest::addRow("%s-collapsed", f) << QString::fromLatin1(f) << false;
        QTest::addRow("%s-expanded", f) << QString::fromLatin1(f) << true;
    }
}

void tst_FpmAttack::lazyFetch()
{
    QFETCH(QString, fetch);
    QFETCH(bool, expands);
    LazyModel source;
    source.setTree(QStringLiteral("A(La Lb(Lc)) B(Ld) C"));
    Rig r(&source, expands);
    FlatProxyModel *proxy = &r.proxy;
    // Set only after the Rig is built. Items fetched during binding, if any, are just marked;
    // clearing the set at the end of a round makes them fetchable again with the callback in
    // place.
    source.onFetch = [&](LazyModel *m, const QModelIndex &parent) {
        // The text is copied before the model changes, because parent may no longer be usable once
        // rows are removed, moved or reset.
        const QString name = parent.data().toString();
        // New items go behind existing children, which matters for Lb, as it already holds Lc.
        // Fetching La adds La1 and La2, the latter with a child Lax.
        if (fetch == "children")
            m->insertTree(m->rowCount(parent), name + "1 " + name + "2(" + name + "x)", parent);
        else if (fetch == "childrenTwice") {
            // Two separate insertions in one fetch, so the proxy gets a second change for the same
            // parent while the call that caused the first is still running.
            m->insertTree(0, name + "1", parent);
            m->insertTree(1, name + "2", parent);
        } else if (fetch == "elsewhere")
            m->insertTree(0, QStringLiteral("E") + name + "(e)");
        else if (fetch == "reset")
            m->setTree(QStringLiteral("A(La Lb(Lc)) B(Ld) C"));
        else if (fetch == "removeSelf")
            m->removeRows(parent.row(), 1, parent.parent());
        else if (fetch == "removeParent") {
            // A top-level item has no parent to remove, so nothing happens for it.
            if (parent.parent().isValid())
                m->removeRows(parent.parent().row(), 1, parent.parent().parent());
        } else if (fetch == "moveSelf")
            m->moveRows(parent.parent(), parent.row(), 1, QModelIndex(), 0);
        else if (fetch == "collapseSelf")
            proxy->collapse(parent);
        else if (fetch == "rootSelf")
            proxy->setRootIndex(parent);
    };
    RIG_OK(r);
    for (int round = 0; round < 3; ++round) {
        // The row count is read again on every pass, since expanding a row can add rows below it,
        // remove rows or reset the list.
        for (int row = 0; row < r.proxy.rowCount(); ++row) {
            const QModelIndex p = r.proxy.index(row, 0);
            r.proxy.expand(row);
            ORN_VERIFY_EMPTY(r.verify());
            Q_UNUSED(p);
        }
        r.proxy.expandAll();
        RIG_OK(r);
        r.proxy.collapseAll();
        RIG_OK(r);
        r.proxy.expandToDepth(2);
        RIG_OK(r);
        r.proxy.expandRecursively(QModelIndex());
        RIG_OK(r);
        // Without this only the first round would fetch; the next ones would work on items already
        // marked.
        source.fetched.clear();
    }
}

// ---------------------------------------------------------------- sources that lie

class LyingModel : public TreeModel
{
public:
    // The row signals of QAbstractItemModel are private to it, so a subclass cannot emit them
    // directly. Invoking them by name gets round that, and the direct connection type makes the
    // call run at once, like a normal emit.
    void emitSignal(const char *signal, const QModelIndex &p, int a, int b)
    {
        QMetaObject::invokeMethod(this, signal, Qt::DirectConnection, Q_ARG(QModelIndex, p),
                                  Q_ARG(int, a), Q_ARG(int, b));
    }
    // Arguments follow rowsMoved(): source parent, first and last row, destination parent, and the
    // row there before which the block lands.
    void emitMove(const char *signal, const QModelIndex &p, int a, int b, const QModelIndex &d,
                  int row)
    {
        QMetaObject::invokeMethod(this, signal, Qt::DirectConnection, Q_ARG(QModelIndex, p),
                                  Q_ARG(int, a), Q_ARG(int, b), Q_ARG(QModelIndex, d),
                                  Q_ARG(int, row));
    }
    // Works without arguments for the layout signals too, since their parameters have defaults and
    // moc registers the shorter form as well.
    void emitPlain(const char *signal) { QMetaObject::invokeMethod(this, signal); }
};

// Sixteen kinds of false or incomplete announcement, each with both defaults, give 32 rows.
void tst_FpmAttack::lyingSource_data()
{
    QTest::addColumn<QString>("lie");
    QTest::addColumn<bool>("expands");
    for (const char *l :
         {"insertedOnly", "removedOnly", "aboutInsertOnlyThenRemove", "aboutRemoveOnly",
          "moveIntoSelf", "moveIntoChild", "movedOnly", "layoutOnly", "aboutLayoutOnly",
          "aboutLayoutTwice", "resetOnly", "aboutResetOnly", "outOfRange", "negative",
          "insertedWrongParent", "aboutInsertThenReset"}) {
        QTest::addRow("%s-expanded", l) << QString::fromLatin1(l) << true;
        QTest::addRow("%s-collapsed", l) << QString::fromLatin1(l) << false;
    }
}

void tst_FpmAttack::lyingSource()
{
    QFETCH(QString, lie);
    QFETCH(bool, expands);
    LyingModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    // The tester would flag the lie itself; watch the proxy only with checks.
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    RoleMirror roles(&proxy);
    // Opened explicitly so that in the collapsed variant, too, A, A1 and A1a have visible rows for
    // the false signals to refer to.
    proxy.expand(item(&source, "A"));
    proxy.expand(item(&source, "A1"));
    const QModelIndex a = item(&source, "A");
    const QModelIndex a1 = item(&source, "A1");
    // Claims four new rows, 0 to 3, under an item that has two children, with no about-to signal
    // before it and no real insertion behind it.
    if (lie == "insertedOnly")
        source.emitSignal("rowsInserted", a, 0, 3);
    else if (lie == "removedOnly")
        source.emitSignal("rowsRemoved", a, 0, 1);
    else if (lie == "aboutInsertOnlyThenRemove") {
        // Opens an insertion that is not closed, then makes a real removal. The proxy has to drop
        // the pending change instead of pairing it with the signals that follow.
        source.emitSignal("rowsAboutToBeInserted", a, 0, 0);
        source.removeRows(0, 1);
    } else if (lie == "aboutRemoveOnly") {
        source.emitSignal("rowsAboutToBeRemoved", a, 0, 0);
        source.insertTree(0, QStringLiteral("N"));
    } else if (lie == "moveIntoSelf") {
        // Says that A, top row 0, becomes its own child, which no real move can do; the next
        // branch names its child A1 as the destination.
        source.emitMove("rowsAboutToBeMoved", QModelIndex(), 0, 0, a, 0);
        source.emitMove("rowsMoved", QModelIndex(), 0, 0, a, 0);
    } else if (lie == "moveIntoChild") {
        source.emitMove("rowsAboutToBeMoved", QModelIndex(), 0, 0, a1, 0);
        source.emitMove("rowsMoved", QModelIndex(), 0, 0, a1, 0);
    } else if (lie == "movedOnly")
        source.emitMove("rowsMoved", QModelIndex(), 0, 0, QModelIndex(), 3);
    else if (lie == "layoutOnly")
        source.emitPlain("layoutChanged");
    else if (lie == "aboutLayoutOnly") {
        source.emitPlain("layoutAboutToBeChanged");
        source.removeRows(0, 1);
    } else if (lie == "aboutLayoutTwice") {
        // A second begin arrives before the first has its end, so anything saved for the first
        // must be neither applied twice nor left over.
        source.emitPlain("layoutAboutToBeChanged");
        source.emitPlain("layoutAboutToBeChanged");
        source.emitPlain("layoutChanged");
    } else if (lie == "resetOnly")
        source.emitPlain("modelReset");
    else if (lie == "aboutResetOnly") {
        source.emitPlain("modelAboutToBeReset");
        source.insertTree(0, QStringLiteral("N"));
    } else if (lie == "outOfRange") {
        // A has the rows 0 and 1 only, so the range 5 to 9 lies wholly past its end.
        source.emitSignal("rowsAboutToBeRemoved", a, 5, 9);
        source.emitSignal("rowsRemoved", a, 5, 9);
    } else if (lie == "negative") {
        // The last row is before the first: last - first + 1 gives -5 + 3 + 1 = -1, a negative
        // count that must not reach any list operation.
        source.emitSignal("rowsAboutToBeInserted", a, -3, -5);
        source.emitSignal("rowsInserted", a, -3, -5);
    } else if (lie == "insertedWrongParent") {
        // The announcement names A, but the row really appears under B, so begin and end disagree
        // on the parent.
        source.emitSignal("rowsAboutToBeInserted", a, 0, 0);
        source.insertTree(0, QStringLiteral("N"), item(&source, "B"));
    } else if (lie == "aboutInsertThenReset") {
        // The pending insertion refers to A, which no longer exists in the new tree "X(Y)"; the
        // reset has to discard it.
        source.emitSignal("rowsAboutToBeInserted", a, 0, 0);
        source.setTree(QStringLiteral("X(Y)"));
    }
    // Whatever it did, the proxy ends at rest and agrees with the source after any real change.
    source.insertTree(0, QStringLiteral("Z(z1)"));
    // The check comes only after a genuine insertion. A false signal alone may leave the proxy
    // differing from the source, but the next real change must bring the two together.
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
    proxy.expandAll();
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
}

// ---------------------------------------------------------------- QSortFilterProxyModel source

void tst_FpmAttack::dynamicFilterWhileExpanding()
{
    TreeModel tree;
    tree.setTree(QStringLiteral("A(A1(A1a A1b) A2 A3(A3a)) B(B1(B1a) B2) C(C1 C2(C2a)) D"));
    QSortFilterProxyModel filter;
    // Keeps the ancestors of a matching item, so deep items still have a path to the top and the
    // proxy keeps a tree to expand.
    filter.setRecursiveFilteringEnabled(true);
    filter.setSourceModel(&tree);
    Rig r(&filter, false);
    // Counts expanded() signals over the whole test and picks both the next pattern and the next
    // sort order.
    int n = 0;
    const QStringList patterns{"", "1", "a", "2", "B", "^A", "x", ""};
    // The filter changes while the expansion that sent the signal is still running, so the rows
    // being opened, or the expanded item itself, can vanish. The pattern "x" matches no text in
    // this tree and empties the source.
    QObject::connect(&r.proxy, &FlatProxyModel::expanded, [&](const QModelIndex &) {
        filter.setFilterRegularExpression(patterns[n++ % patterns.size()]);
    });
    QObject::connect(&r.proxy, &QAbstractItemModel::rowsInserted, [&] {
        // Sorts when the count is a multiple of three, the direction following its parity: at 3
        // descending, at 6 ascending. This reorders the source from inside the proxy's own row
        // insertion signal.
        if (n % 3 == 0)
            filter.sort(0, n % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    for (int round = 0; round < 20; ++round) {
        // Toggling can shrink the list through the filter, so the bound is read anew for each row.
        for (int row = 0; row < r.proxy.rowCount(); ++row) {
            r.proxy.toggleExpanded(row);
            RIG_OK(r);
        }
        r.proxy.expandAll();
        RIG_OK(r);
        filter.setFilterRegularExpression(patterns[round % patterns.size()]);
        RIG_OK(r);
        // Depths 0, 1 and 2 take turns from round to round.
        r.proxy.expandToDepth(round % 3);
        RIG_OK(r);
    }
}

// ---------------------------------------------------------------- nested column changes

void tst_FpmAttack::standardNestedColumns_data()
{
    QTest::addColumn<bool>("expands");
    QTest::newRow("collapsed") << false;
    QTest::newRow("expanded") << true;
}

void tst_FpmAttack::standardNestedColumns()
{
    QFETCH(bool, expands);
    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A(A1(A1a A1b) A2) B(B1(B1a)) C"), 3);
    Rig r(&source, expands);
    r.proxy.expand(item(&source, "A"));
    RIG_OK(r);
    const QStringList names{"A", "A1", "B", "B1", ""};
    for (int round = 0; round < 4; ++round) {
        for (const QString &name : names) {
            const QModelIndex parent = findItem(&source, name);
            // A named item may be gone: the pass for A wipes out the column that holds A1, so A1
            // is skipped afterwards. The nameless entry is let through with an invalid parent, for
            // which the column calls act on the top level.
            if (name.size() && !parent.isValid())
                continue;
            // Children hang on the items of column 0. A new column in front moves those items to
            // column 1, so the levels below drop out of the tree until the next call takes the
            // column away again.
            source.insertColumns(0, 1, parent);
            RIG_OK(r);
            source.removeColumns(0, 1, parent);
            RIG_OK(r);
            // Two columns are added at the end and column 1 is removed, so up to here each pass
            // leaves the level one column wider.
            source.insertColumns(source.columnCount(parent), 2, parent);
            RIG_OK(r);
            source.removeColumns(1, 1, parent);
            RIG_OK(r);
            // The item is looked up again because the column changes may have moved it. If it has
            // no row in the proxy, row() is -1 and the toggle must do nothing.
            r.proxy.toggleExpanded(r.proxy.mapFromSource(findItem(&source, name)).row());
            RIG_OK(r);
            // Remove every column of a nested level, then add one.
            if (name.size()) {
                // QStandardItemModel keeps the rows of a level that has lost its last column, so
                // the parent has rows without a single valid index. The insertion after it gives
                // those rows blank cells.
                source.removeColumns(0, source.columnCount(parent), parent);
                RIG_OK(r);
                source.insertColumns(0, 1, parent);
                RIG_OK(r);
            }
        }
    }
}

// ---------------------------------------------------------------- deep chains

void tst_FpmAttack::deepChain_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("expands");
    QTest::newRow("100k-expanded") << 100000 << true;
    QTest::newRow("100k-collapsed") << 100000 << false;
    QTest::newRow("1M-collapsed") << 1000000 << false;
    QTest::newRow("1M-expanded") << 1000000 << true;
}

// Walks through the proxy's calls on a tree with one item per level. Anything that recursed once
// per level would exhaust the stack at these depths. Times are only logged; the row counts are
// what is asserted.
void tst_FpmAttack::deepChain()
{
    QFETCH(int, depth);
    QFETCH(bool, expands);
    TreeModel source(1);
    source.setChain(depth);
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    QElapsedTimer t;
    // restart() returns the time since the last step and starts anew, so each line covers only the
    // work after the previous one.
    const auto step = [&](const char *what) {
        qInfo("%s: %lld ms, %d rows", what, t.restart(), proxy.rowCount());
    };
    t.start();
    proxy.expandAll();
    step("expandAll");
    QCOMPARE(proxy.rowCount(), depth);
    // Everything is open already, so this measures a call that has nothing to change.
    proxy.expandAll();
    step("expandAll again");
    QModelIndex deep = source.index(0, 0);
    for (int i = 0; i < depth - 1; ++i)
        deep = source.index(0, 0, deep);
    step("walk down (source)");
    // With one item per level and all of them open, row and depth are the same number: the deepest
    // item is at row depth - 1 and also has that depth.
    QCOMPARE(proxy.mapFromSource(deep).row(), depth - 1);
    step("mapFromSource");
    QCOMPARE(proxy.index(depth - 1, 0).data(FlatProxyModel::DepthRole).toInt(), depth - 1);
    step("depth");
    // The list has one entry for each level from the top down to the item itself, so the deepest
    // item gets as many entries as the chain has items.
    QCOMPARE(
        proxy.index(depth - 1, 0).data(FlatProxyModel::AncestorHasNextSiblingRole).toList().size(),
        depth);
    step("ancestorHasNextSibling");
    // At most one hit is asked for, so the size only shows that something was found. The row check
    // below adds that no earlier row carries the same text.
    const QModelIndexList hits = proxy.match(proxy.index(0, 0), Qt::DisplayRole, deep.data(), 1,
                                             Qt::MatchExactly | Qt::MatchRecursive);
    step("match recursive");
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits.first().row(), depth - 1);
    proxy.expandToDepth(3);
    step("expandToDepth(3)");
    // Levels 0 to 3 are open, which makes level 4 visible as well: five rows.
    QCOMPARE(proxy.rowCount(), 5);
    proxy.collapseAll();
    step("collapseAll");
    QCOMPARE(proxy.rowCount(), 1);
    proxy.expandRecursively(source.index(0, 0));
    step("expandRecursively");
    QCOMPARE(proxy.rowCount(), depth);
    // The parent of the deepest item has a single descendant, so one row is left.
    proxy.setRootIndex(deep.parent());
    step("setRootIndex deep");
    QCOMPARE(proxy.rowCount(), 1);
    proxy.setRootIndex(source.index(0, 0));
    step("setRootIndex top");
    // The root has no row of its own, hence one fewer than the chain has items.
    QCOMPARE(proxy.rowCount(), depth - 1);
    proxy.setDisplayAncestorData(true);
    step("displayAncestorData");
    QVERIFY(proxy.index(0, 0).data().isValid());
    step("a path");
    proxy.setDisplayAncestorData(false);
    proxy.setExpansionKeyRole(Qt::ToolTipRole);
    step("keyRole");
    // Hides just the deepest item: with a depth of 100000, 99999 rows become 99998.
    proxy.collapse(deep.parent());
    step("collapse deep");
    QCOMPARE(proxy.rowCount(), depth - 2);
    // The renamed item is hidden by the collapse above, so the proxy has no row to announce for
    // it.
    source.setData(deep, QStringLiteral("renamed"));
    step("rename deep");
    // Removes the collapsed item along with its hidden child. Two items leave the source but only
    // one row leaves the proxy, which gives depth - 3. The index in deep must not be used after
    // this.
    source.removeRows(0, 1, deep.parent().parent());
    step("remove deep");
    QCOMPARE(proxy.rowCount(), depth - 3);
    proxy.setExpandsByDefault(!expands);
    step("flip default");
    proxy.setRootIndex(QModelIndex());
    step("unroot");
    // The depth given is larger than the levels left, so all open up. Two items were removed, so
    // depth - 2 rows remain.
    proxy.expandToDepth(depth);
    step("expandToDepth(all)");
    QCOMPARE(proxy.rowCount(), depth - 2);
    proxy.expandToDepth(-1);
    step("expandToDepth(-1)");
    QCOMPARE(proxy.rowCount(), 1);
    proxy.setSourceModel(nullptr);
    step("unbind");
}

void tst_FpmAttack::deepResetKeepsStates_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("expands");
    QTest::newRow("20k-collapsed") << 20000 << false;
    QTest::newRow("20k-expanded") << 20000 << true;
    QTest::newRow("100k-collapsed") << 100000 << false;
    QTest::newRow("100k-expanded") << 100000 << true;
}

// A source reset with every item of a deep chain in a non-default state.
void tst_FpmAttack::deepResetKeepsStates()
{
    QFETCH(int, depth);
    QFETCH(bool, expands);
    TreeModel source(1);
    source.setChain(depth);
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expands);
    proxy.setSourceModel(&source);
    QElapsedTimer t;
    t.start();
    // Puts each item that can be toggled in the state opposite to the default, so the proxy has to
    // carry as many explicit states as possible through the reset.
    if (expands)
        proxy.collapseAll();
    else
        proxy.expandAll();
    qInfo("toggle all: %lld ms, rows %d", t.restart(), proxy.rowCount());
    source.setChain(depth);
    qInfo("reset: %lld ms, rows %d", t.restart(), proxy.rowCount());
    // The new chain equals the old, so the states must be found again: all closed shows only the
    // top item, all open shows the whole chain.
    QCOMPARE(proxy.rowCount(), expands ? 1 : depth);
    QModelIndex deep = source.index(0, 0);
    // Ends on the item at level depth / 2, so a long path lies both above and below the coming
    // root.
    for (int i = 0; i < depth / 2; ++i)
        deep = source.index(0, 0, deep);
    proxy.setRootIndex(deep);
    qInfo("root deep: %lld ms, rows %d", t.restart(), proxy.rowCount());
    source.setChain(depth);
    qInfo("reset with deep root: %lld ms, rows %d", t.restart(), proxy.rowCount());
    // The reset made all old indexes invalid; the root can only be valid here because the proxy
    // found the matching item again, halfway down the chain.
    QVERIFY(proxy.rootIndex().isValid());
    proxy.setExpansionKeyRole(Qt::ToolTipRole);
    qInfo("key role: %lld ms", t.restart());
    // Leaving the root brings the upper half back into view, after the key role has changed with
    // the stored states in place.
    proxy.setRootIndex(QModelIndex());
    qInfo("unroot: %lld ms, rows %d", t.restart(), proxy.rowCount());
}

// ---------------------------------------------------------------- keys

void tst_FpmAttack::keyRoleChanges()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2(A2a)) B(B1(B1a)) C(C1)"));
    Rig r(&source, false);
    r.proxy.expand(item(&source, "A"));
    r.proxy.expand(item(&source, "A2"));
    r.proxy.expand(item(&source, "B"));
    r.proxy.setRootIndex(item(&source, "A"));
    // The rows below A at this point: A1, A2 and the child of the open A2.
    const QString inA = flatNames(&r.proxy);
    // Key on a role the model has no data for: every key empty.
    r.proxy.setExpansionKeyRole(Qt::UserRole + 55);
    RIG_OK(r);
    // Changing the role must not change what is shown now; keys matter only when items have to be
    // found again after a reset.
    QCOMPARE(flatNames(&r.proxy), inA);
    source.setTree(QStringLiteral("A(A1(A1a) A2(A2a)) B(B1(B1a)) C(C1)"));
    RIG_OK(r);
    // Logged and not asserted: with no key to tell the items apart, the test only demands that the
    // proxy stays consistent.
    qInfo("after reset keyed on an empty role: %s (root %s)", qPrintable(flatNames(&r.proxy)),
          qPrintable(r.proxy.rootIndex().data().toString()));
    r.proxy.setExpansionKeyRole(Qt::DisplayRole);
    r.proxy.setRootIndex(QModelIndex());
    RIG_OK(r);
    qInfo("whole tree: %s", qPrintable(flatNames(&r.proxy)));
    // Change the key role from a listener of the reset.
    QObject::connect(&source, &QAbstractItemModel::modelAboutToBeReset, &r.proxy,
                     [&] { r.proxy.setExpansionKeyRole(Qt::ToolTipRole); });
    // Slots run in the order they were connected, so the listener comes after those connected when
    // the source was bound. A proxy that saves its states there then gets another key role between
    // saving and restoring.
    source.setTree(QStringLiteral("A(A1(A1a) A2(A2a)) B(B1(B1a)) C(C1)"));
    RIG_OK(r);
    qInfo("key changed in modelAboutToBeReset: %s", qPrintable(flatNames(&r.proxy)));
}

void tst_FpmAttack::duplicateAndEmptyKeys()
{
    LyingModel source;
    source.setTree(QStringLiteral("X(a(k) a(k) a(k)) X(a(k)) Y"));
    Rig r(&source, false);
    // Expand the second X, and the third a of the first X.
    r.proxy.expand(source.index(1, 0));
    r.proxy.expand(source.index(0, 0));
    r.proxy.expand(source.index(2, 0, source.index(0, 0)));
    // Closing and reopening the first X checks that the third a keeps its own state while it has
    // no row.
    r.proxy.collapse(source.index(0, 0));
    const QString before = flatNames(&r.proxy);
    r.proxy.expand(source.index(0, 0));
    const QString open = flatNames(&r.proxy);
    source.setTree(QStringLiteral("X(a(k) a(k) a(k)) X(a(k)) Y"));
    RIG_OK(r);
    // Text alone cannot tell the three a items apart. The third must be open again and the first
    // must not, so the place among siblings with the same key has to count as well.
    QCOMPARE(flatNames(&r.proxy), open);
    QVERIFY(r.proxy.isExpanded(source.index(2, 0, source.index(0, 0))));
    QVERIFY(!r.proxy.isExpanded(source.index(0, 0, source.index(0, 0))));
    // Empty texts.
    for (int i = 0; i < 3; ++i)
        source.setData(source.index(i, 0, source.index(0, 0)), QString());
    // The two X items lose their texts too, so on both levels several siblings now share one key.
    source.setData(source.index(0, 0), QString());
    source.setData(source.index(1, 0), QString());
    RIG_OK(r);
    const QString emptyOpen = flatNames(&r.proxy);
    const bool third = r.proxy.isExpanded(source.index(2, 0, source.index(0, 0)));
    QModelIndex a0 = source.index(0, 0, source.index(0, 0));
    const bool first = r.proxy.isExpanded(a0);
    // A reset without any change to the tree. Each item must come back in exactly its old state,
    // although the keys of the changed items no longer differ.
    source.emitPlain("modelAboutToBeReset");
    source.emitPlain("modelReset");
    RIG_OK(r);
    QCOMPARE(r.proxy.isExpanded(source.index(2, 0, source.index(0, 0))), third);
    QCOMPARE(r.proxy.isExpanded(source.index(0, 0, source.index(0, 0))), first);
    QCOMPARE(flatNames(&r.proxy), emptyOpen);
    Q_UNUSED(before);
}

// ---------------------------------------------------------------- persistent proxy indexes

void tst_FpmAttack::persistentAcrossCollapse()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C"));
    Rig r(&source, true);
    // With everything open the rows are A 0, A1 1, A1a 2, A2 3, B 4, B1 5, B1a 6, C 7. The last
    // index below is in column 1, to show that columns are kept as well.
    QPersistentModelIndex pA = r.proxy.index(0, 0);
    QPersistentModelIndex pA1a = r.proxy.mapFromSource(item(&source, "A1a"));
    QPersistentModelIndex pB = r.proxy.mapFromSource(item(&source, "B"));
    QPersistentModelIndex pB1a = r.proxy.mapFromSource(item(&source, "B1a"));
    QPersistentModelIndex pC1 = r.proxy.mapFromSource(source.index(2, 1));
    // Takes out rows 1 to 3. A1a loses its index for good, while B moves from 4 to 1 and C from 7
    // to 4.
    r.proxy.collapse(item(&source, "A"));
    QVERIFY(!pA1a.isValid());
    QCOMPARE(pA.row(), 0);
    QCOMPARE(pB.row(), 1);
    QCOMPARE(pC1.row(), 4);
    QCOMPARE(pC1.column(), 1);
    r.proxy.expand(item(&source, "A"));
    // The three rows are back, so B and B1a are at 4 and 6 again, as at the start.
    QCOMPARE(pB.row(), 4);
    QCOMPARE(pB1a.row(), 6);
    // Use a proxy persistent index for the API after collapse/expand cycles.
    r.proxy.collapse(pB);
    QCOMPARE(pB1a.isValid(), false);
    QVERIFY(!r.proxy.isExpanded(pB));
    r.proxy.expandRecursively(pB);
    QVERIFY(r.proxy.isExpanded(pB));
    r.proxy.setRootIndex(pB);
    RIG_OK(r);
    // The root was set with an index of the proxy but is reported as the source's index.
    QCOMPARE(r.proxy.rootIndex(), item(&source, "B"));
    // The root was given as a proxy index whose row changes meaning after the reset.
    QCOMPARE(flatNames(&r.proxy), QStringLiteral("B1 B1a"));
    r.proxy.setRootIndex(pC1); // invalid by now? it was a row of the old list
    RIG_OK(r);
}

// ---------------------------------------------------------------- stale proxy indexes

void tst_FpmAttack::staleProxyIndex()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C"));
    Rig r(&source, false);
    r.proxy.expandAll();
    // Eight rows are shown, with B at row 4 and C at row 7. These are plain indexes, so nothing
    // updates them. Removing A leaves the rows 0 to 3, and both indexes then point past the end,
    // while wideCol's row 0 shows B.
    const QModelIndex last = r.proxy.index(r.proxy.rowCount() - 1, 0);
    const QModelIndex b = r.proxy.mapFromSource(item(&source, "B"));
    const QModelIndex wideCol = r.proxy.index(0, 1);
    source.removeRows(0, 1); // A and its 3 descendants go
    RIG_OK(r);
    // last's row is past the end now; b's row now shows another item.
    r.proxy.expand(last);
    RIG_OK(r);
    r.proxy.collapse(last);
    RIG_OK(r);
    // An index whose row no longer exists must count as not expanded, whatever the calls above did
    // with it.
    QVERIFY(!r.proxy.isExpanded(last));
    r.proxy.expandRecursively(last);
    RIG_OK(r);
    r.proxy.setRootIndex(last);
    RIG_OK(r);
    r.proxy.setRootIndex(QModelIndex());
    // Called after the root is cleared, so the whole tree is listed again when this old index is
    // used.
    r.proxy.collapse(b);
    RIG_OK(r);
    source.removeColumns(1, 1);
    RIG_OK(r);
    r.proxy.expand(wideCol);
    RIG_OK(r);
    r.proxy.setRootIndex(wideCol);
    RIG_OK(r);
    r.proxy.setRootIndex(QModelIndex());
    // A proxy index from another proxy over the same source.
    FlatProxyModel other;
    // Its indexes belong neither to r.proxy nor to the source, so the calls below test how an
    // index of an unrelated model is handled.
    other.setSourceModel(&source);
    r.proxy.expand(other.index(0, 0));
    RIG_OK(r);
    r.proxy.setRootIndex(other.index(1, 0));
    RIG_OK(r);
    // Rows out of range by the row API.
    for (int row : {-1, r.proxy.rowCount(), INT_MAX, INT_MIN}) {
        // The values are -1, the first row past the end, and both limits of int, where adding or
        // subtracting one would overflow.
        r.proxy.expand(row);
        r.proxy.collapse(row);
        r.proxy.toggleExpanded(row);
        QVERIFY(!r.proxy.isExpanded(row));
        RIG_OK(r);
    }
    // Any depth + 1 inside the proxy would overflow for this value; the lowest int tests the other
    // end.
    r.proxy.expandToDepth(INT_MAX);
    RIG_OK(r);
    r.proxy.expandToDepth(INT_MIN);
    RIG_OK(r);
    // Here the depth is counted from B, so a sum of the item's own level and the limit would
    // overflow too.
    r.proxy.expandRecursively(item(&source, "B"), INT_MAX);
    RIG_OK(r);
    r.proxy.expandRecursively(item(&source, "B"), INT_MIN);
    RIG_OK(r);
}

// ---------------------------------------------------------------- displayAncestorData

void tst_FpmAttack::ancestorDataRenameCollapsed()
{
    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a(x y) A1b) A2) B(B1(B1a))"));
    Rig r(&source, true);
    // From here on a row's text is the path of its ancestors' texts and its own, joined by the
    // separator, so renaming one item changes the text of all rows below it.
    r.proxy.setDisplayAncestorData(true);
    r.proxy.setAncestorSeparator(QStringLiteral("/"));
    r.proxy.collapse(item(&source, "A1"));
    RIG_OK(r);
    // A1 is closed, so A1a has no row when it is renamed. Any path kept for it or for x and y must
    // still be dropped.
    source.setData(item(&source, "A1a"), QStringLiteral("R"));
    RIG_OK(r);
    // Now the closed item itself is renamed. Its own row changes at once, but the hidden rows
    // below it only show the new text after the expand.
    source.setData(item(&source, "A1"), QStringLiteral("S"));
    RIG_OK(r);
    r.proxy.expand(item(&source, "S"));
    RIG_OK(r);
    // All of the path is current: A unchanged, S and R renamed while hidden, and x the item
    // itself.
    QCOMPARE(r.proxy.mapFromSource(item(&source, "x")).data().toString(),
             QStringLiteral("A/S/R/x"));
    r.proxy.collapse(item(&source, "A"));
    source.setData(item(&source, "A"), QStringLiteral("T"));
    RIG_OK(r);
    r.proxy.expand(item(&source, "T"));
    RIG_OK(r);
    QCOMPARE(r.proxy.mapFromSource(item(&source, "y")).data().toString(),
             QStringLiteral("T/S/R/y"));
    // With a root set, paths begin below it: y is shown as "R/y", without T and S. The two renames
    // that follow, above the root and of the root itself, must therefore leave that text as it is.
    r.proxy.setRootIndex(item(&source, "S"));
    RIG_OK(r);
    QCOMPARE(r.proxy.mapFromSource(item(&source, "y")).data().toString(), QStringLiteral("R/y"));
    source.setData(item(&source, "T"), QStringLiteral("U")); // outside the root
    RIG_OK(r);
    source.setData(item(&source, "S"), QStringLiteral("V")); // the root itself
    RIG_OK(r);
    QCOMPARE(r.proxy.mapFromSource(item(&source, "y")).data().toString(), QStringLiteral("R/y"));
    // Rename many at once through a multi-row dataChanged.
    source.announceDataChanged(source.index(0, 0), source.index(1, 1));
    RIG_OK(r);
    r.proxy.setAncestorSeparator(QString());
    RIG_OK(r);
    // A null character sits in the middle of this separator, so code that treated it as a C string
    // would cut it short.
    r.proxy.setAncestorSeparator(QString(QChar(0x2028)) + QChar(0) + QLatin1Char('x'));
    RIG_OK(r);
}

// ---------------------------------------------------------------- every signal of the proxy

static const char *const proxySignals[] = {"rowsInserted",
                                           "rowsRemoved",
                                           "rowsMoved",
                                           "layoutChanged",
                                           "modelReset",
                                           "columnsInserted",
                                           "columnsRemoved",
                                           "dataChanged",
                                           "rowsAboutToBeInserted",
                                           "rowsAboutToBeRemoved",
                                           "rowsAboutToBeMoved",
                                           "layoutAboutToBeChanged",
                                           "modelAboutToBeReset",
                                           "columnsAboutToBeInserted",
                                           "columnsAboutToBeRemoved"};

// Changes to the source and calls on the proxy that between them emit the proxy's signals. They
// are written for the fully open tree "A(A1(A1a) A2) B(B1(B1a)) C(C1) D", on which the row numbers
// depend.
static QMap<QString, Trigger> changes()
{
    QMap<QString, Trigger> t;
    t["insert"] = [](FlatProxyModel *, TreeModel *s) {
        s->insertTree(2, QStringLiteral("X(X1)"), item(s, "A"));
    };
    // Row 4 is just behind D, so D stops being the last top item.
    t["insertTop"] = [](FlatProxyModel *, TreeModel *s) {
        s->insertTree(4, QStringLiteral("E"));
    };
    t["removeLast"] = [](FlatProxyModel *, TreeModel *s) {
        s->removeRows(1, 1, item(s, "A"));
    };
    t["removeOnly"] = [](FlatProxyModel *, TreeModel *s) {
        s->removeRows(0, 1, item(s, "C"));
    };
    // Takes B's only child and appends it to A, so B becomes a leaf and A2 gets a next sibling.
    t["moveAcross"] = [](FlatProxyModel *, TreeModel *s) {
        s->moveRows(item(s, "B"), 0, 1, item(s, "A"), 2);
    };
    // The destination row counts the rows as they are before the move, so 2 puts A1 behind A2.
    t["moveWithin"] = [](FlatProxyModel *, TreeModel *s) {
        s->moveRows(item(s, "A"), 0, 1, item(s, "A"), 2);
    };
    t["sort"] = [](FlatProxyModel *, TreeModel *s) {
        s->sort(0, Qt::DescendingOrder);
    };
    t["reset"] = [](FlatProxyModel *, TreeModel *s) {
        s->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    };
    t["rename"] = [](FlatProxyModel *, TreeModel *s) {
        s->setData(item(s, "A"), "AA");
    };
    // An insertion and a removal together produce all four column signals.
    t["columns"] = [](FlatProxyModel *, TreeModel *s) {
        s->insertColumns(0, 1);
        s->removeColumns(0, 1);
    };
    t["collapse"] = [](FlatProxyModel *p, TreeModel *s) {
        p->collapse(item(s, "A"));
    };
    // B starts open and has to be closed first; the pair gives a row removal followed by a row
    // insertion.
    t["expandCollapsed"] = [](FlatProxyModel *p, TreeModel *s) {
        p->collapse(item(s, "B"));
        p->expand(item(s, "B"));
    };
    t["collapseAll"] = [](FlatProxyModel *p, TreeModel *) {
        p->collapseAll();
    };
    t["expandAllAfter"] = [](FlatProxyModel *p, TreeModel *) {
        p->collapseAll();
        p->expandAll();
    };
    t["toDepth"] = [](FlatProxyModel *p, TreeModel *) {
        p->expandToDepth(0);
    };
    t["root"] = [](FlatProxyModel *p, TreeModel *s) {
        p->setRootIndex(item(s, "B"));
    };
    t["flip"] = [](FlatProxyModel *p, TreeModel *) {
        p->setExpandsByDefault(false);
    };
    return t;
}

// 15 signals, 17 changes and 20 actions make 5100 rows. Many pairs of signal and change do not
// occur together; the test finds that out at run time and skips them.
void tst_FpmAttack::reentryFromProxySignal_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action");
    const auto a = actions();
    const auto c = changes();
    for (const char *sig : proxySignals)
        for (auto ci = c.begin(); ci != c.end(); ++ci)
            for (auto ai = a.begin(); ai != a.end(); ++ai)
                QTest::addRow("%s-%s-%s", sig, qPrintable(ci.key()), qPrintable(ai.key()))
                    << QString::fromLatin1(sig) << ci.key() << ai.key();
}

void tst_FpmAttack::reentryFromProxySignal()
{
    QFETCH(QString, signal);
    QFETCH(QString, change);
    QFETCH(QString, action);
    const bool aboutTo = signal.contains(QLatin1String("About"));
    auto *source = new TreeModel;
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1(B1a)) C(C1) D"));
    {
        FlatProxyModel proxy;
        // A listener's change inside the proxy's about-to signal is its own fault in Qt's
        // eyes: the tester watches done signals only.
        std::unique_ptr<QAbstractItemModelTester> tester;
        if (!aboutTo)
            tester = std::make_unique<QAbstractItemModelTester>(&proxy, Mode::Fatal);
        proxy.setSourceModel(source);
        // Both watchers are built before the hook is connected, so whatever they connect to the
        // proxy is called ahead of the action.
        RoleMirror roles(&proxy);
        PersistentCheck persistent(proxy);
        // Connected after the source is bound, so that first reset does not count. A later one
        // makes persistent indexes invalid, and then they are not checked.
        bool wasReset = false;
        QObject::connect(&proxy, &QAbstractItemModel::modelReset, [&] { wasReset = true; });
        // With paths on, renaming A changes the text of its descendants too, which makes for a
        // wider data change. Done before the hook is connected, so the signals of the switch
        // itself do not use up the action.
        proxy.setDisplayAncestorData(change == "rename");
        const Action act = actions().value(action);
        // Only the first emission runs the action, but all are counted; zero after the change
        // means the pair does not apply.
        int fired = 0;
        const auto hook = [&] {
            if (fired++ == 0)
                act(&proxy, source);
        };
        // Qt lets a slot take fewer arguments than the signal, so one hook without parameters
        // serves all fifteen.
        if (signal == "rowsInserted")
            QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, hook);
        else if (signal == "rowsRemoved")
            QObject::connect(&proxy, &QAbstractItemModel::rowsRemoved, hook);
        else if (signal == "rowsMoved")
            QObject::connect(&proxy, &QAbstractItemModel::rowsMoved, hook);
        else if (signal == "layoutChanged")
            QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, hook);
        else if (signal == "modelReset")
            QObject::connect(&proxy, &QAbstractItemModel::modelReset, hook);
        else if (signal == "columnsInserted")
            QObject::connect(&proxy, &QAbstractItemModel::columnsInserted, hook);
        else if (signal == "columnsRemoved")
            QObject::connect(&proxy, &QAbstractItemModel::columnsRemoved, hook);
        else if (signal == "dataChanged")
            QObject::connect(&proxy, &QAbstractItemModel::dataChanged, hook);
        else if (signal == "rowsAboutToBeInserted")
            QObject::connect(&proxy, &QAbstractItemModel::rowsAboutToBeInserted, hook);
        else if (signal == "rowsAboutToBeRemoved")
            QObject::connect(&proxy, &QAbstractItemModel::rowsAboutToBeRemoved, hook);
        else if (signal == "rowsAboutToBeMoved")
            QObject::connect(&proxy, &QAbstractItemModel::rowsAboutToBeMoved, hook);
        else if (signal == "layoutAboutToBeChanged")
            QObject::connect(&proxy, &QAbstractItemModel::layoutAboutToBeChanged, hook);
        else if (signal == "modelAboutToBeReset")
            QObject::connect(&proxy, &QAbstractItemModel::modelAboutToBeReset, hook);
        else if (signal == "columnsAboutToBeInserted")
            QObject::connect(&proxy, &QAbstractItemModel::columnsAboutToBeInserted, hook);
        else if (signal == "columnsAboutToBeRemoved")
            QObject::connect(&proxy, &QAbstractItemModel::columnsAboutToBeRemoved, hook);
        changes().value(change)(&proxy, source);
        if (!fired)
            QSKIP("the change does not emit the signal");
        // Back to plain texts before the comparisons. The hook may be called again here but has
        // already used its one action.
        proxy.setDisplayAncestorData(false);
        // The same exception as in Rig::verify(): a proxy that lost its root may be empty while
        // its source still has items.
        if (!(source && !proxy.rootIndex().isValid() && proxy.rowCount() == 0
              && proxy.sourceModel())) {
            ORN_VERIFY_EMPTY(compareWithWalk(proxy));
            ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
        }
        // The role mirror is only held to account when the action ran in a done signal; an action
        // inside an about-to signal changes the model between begin and end.
        if (!aboutTo)
            ORN_VERIFY_EMPTY(roles.verify());
        if (!wasReset)
            ORN_VERIFY_EMPTY(persistent.verify(false));
        // Skipped after deleteSource, unbind and rebindOther, where a change to this source no
        // longer concerns the proxy.
        if (source && proxy.sourceModel() == source) {
            source->insertTree(0, QStringLiteral("Z(z1)"));
            proxy.expandAll();
            ORN_VERIFY_EMPTY(compareWithWalk(proxy));
            ORN_VERIFY_EMPTY(compareTreeRoles(proxy));
        }
    }
    delete source;
}

// ------------------------------------------ a setter called inside the proxy's announced change

void tst_FpmAttack::setterInsideSourceChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("call");
    for (const char *change : {"insert", "remove"}) {
        for (const char *call : {"setExpandsByDefault(false)", "setRootIndex(B)",
                                 "setSourceModel(nullptr)", "clearMappings"})
            QTest::addRow("%s-%s", change, call)
                << QString::fromLatin1(change) << QString::fromLatin1(call);
    }
}

namespace {
// Makes clearMappings() callable from the test by lifting it into the public part.
class ClearableProxy : public FlatProxyModel
{
public:
    using FlatProxyModel::clearMappings;
};
} // namespace

// A listener of the proxy's rowsAboutToBeInserted/Removed, announced for a source change, calls
// a setter that resets the proxy. During expand() and collapse() such calls wait for the toggle
// to end; here the reset runs inside the open change, so the change's end no longer fits its
// begin (the count of rows at the end signal differs from the one announced plus or minus the
// change), which Qt's model tester reports and views may trip over.
void tst_FpmAttack::setterInsideSourceChange()
{
    QFETCH(QString, change);
    QFETCH(QString, call);
    TreeModel source;
    source.setTree(QStringLiteral("A(a1 a2) B(b1 b2) C"));
    ClearableProxy proxy;
    proxy.setSourceModel(&source);
    // Everything is open by default: A, a1, a2, B, b1, b2 and C.
    QCOMPARE(proxy.rowCount(), 7);
    // Negative until the first announcement, so it also tells the listeners whether one has been
    // seen.
    int before = -1;
    int announced = 0;
    // Mismatches are collected and compared at the end, so a failure shows the numbers and the
    // slots themselves need no checks.
    QStringList problems;
    const auto act = [&] {
        if (call == QLatin1String("setExpandsByDefault(false)"))
            proxy.setExpandsByDefault(false);
        else if (call == QLatin1String("setRootIndex(B)"))
            proxy.setRootIndex(item(&source, "B"));
        else if (call == QLatin1String("setSourceModel(nullptr)"))
            proxy.setSourceModel(nullptr);
        else
            proxy.clearMappings();
    };
    const auto begin = [&](const QModelIndex &, int first, int last) {
        // Acts on the first announcement only. The count is stored before the setter runs, so
        // announcements caused by the setter return here and cannot recurse.
        if (before >= 0)
            return;
        before = proxy.rowCount();
        announced = last - first + 1;
        act();
    };
    // Makes the end listener for one direction. For the removal of b1 the proxy announces one row
    // out of 7, so it must have 7 - 1 = 6 at the end; any other count is noted.
    const auto end = [&](int sign) {
        // The sign is captured by value because it is a parameter of a call that is over by the
        // time the signal arrives; the other variables belong to the test function and outlive the
        // proxy's signals.
        return [&, sign](const QModelIndex &, int, int) {
            if (before >= 0 && proxy.rowCount() != before + sign * announced)
                problems << QStringLiteral("%1 rows at the end, announced %2 %3 %4")
                                .arg(proxy.rowCount())
                                .arg(before)
                                .arg(sign > 0 ? '+' : '-')
                                .arg(announced);
        };
    };
    connect(&proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(&proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(&proxy, &QAbstractItemModel::rowsInserted, this, end(1));
    connect(&proxy, &QAbstractItemModel::rowsRemoved, this, end(-1));
    if (change == QLatin1String("insert"))
        source.insertTree(1, QStringLiteral("N(n1)"), item(&source, "A"));
    else
        source.removeRows(0, 1, item(&source, "B"));
    // Without an announcement the setter was not called and the list of problems would be empty
    // for the wrong reason.
    QVERIFY(before >= 0);
    QCOMPARE(problems, QStringList());
}

QTEST_MAIN(tst_FpmAttack)
#include "tst_fpm_attack.moc"
