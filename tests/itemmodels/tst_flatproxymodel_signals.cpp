#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QSet>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <utility>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// The role-only dataChanged signals of a model as one line, e.g. "hasChildren(4)
// ancestorHasNextSibling(1-2)"; a dataChanged without roles shows as "data(...)". Only column
// 0 through the last column count as a whole row.
class RoleRecorder : public QObject
{
public:
    explicit RoleRecorder(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this, model](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                              const QVector<int> &roles) {
                    QStringList names;
                    for (int role : roles)
                        names.append(role == Qt::DisplayRole
                                         ? QStringLiteral("display")
                                         : QString::fromLatin1(model->roleNames().value(role)));
                    QString rows = QString::number(topLeft.row());
                    if (bottomRight.row() != topLeft.row())
                        rows += QLatin1Char('-') + QString::number(bottomRight.row());
                    if (topLeft.column() != 0 || bottomRight.column() != model->columnCount() - 1)
                        rows += QStringLiteral(" columns %1-%2")
                                    .arg(topLeft.column())
                                    .arg(bottomRight.column());
                    m_events.append(
                        (names.isEmpty() ? QStringLiteral("data") : names.join(QLatin1Char('+')))
                        + QLatin1Char('(') + rows + QLatin1Char(')'));
                });
    }
    QString take()
    {
        const QString line = m_events.join(QLatin1Char(' '));
        m_events.clear();
        return line;
    }

private:
    QStringList m_events;
};

using Change = std::function<void(TreeModel *, FlatProxyModel *)>;

// A recorded line without its role-only dataChanged signals.
QString withoutRoleChanges(const QString &recorded)
{
    QStringList kept;
    for (const QString &event : recorded.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!event.endsWith(QLatin1String(";roles)")))
            kept.append(event);
    }
    return kept.join(QLatin1Char(' '));
}

// Every warning Qt prints while it is installed, e.g. a disconnect from a signal that does not
// exist.
class WarningCatcher
{
public:
    WarningCatcher() { s_previous = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(s_previous); }
    QStringList take() { return std::exchange(s_warnings, QStringList()); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings.append(text);
        else if (s_previous)
            s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
    static QStringList s_warnings;
};
QtMessageHandler WarningCatcher::s_previous = nullptr;
QStringList WarningCatcher::s_warnings;

} // namespace

Q_DECLARE_METATYPE(Change)

// Pointed cases of what views must hear of besides rows: tree roles that a change alters.
class tst_FlatProxyModelSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeRolesAnnounced_data();
    void treeRolesAnnounced();
    void sourceDestroyedQuietly_data();
    void sourceDestroyedQuietly();
    void columnZeroInNodePerRowModel_data();
    void columnZeroInNodePerRowModel();
    void moveAcrossTheRoot_data();
    void moveAcrossTheRoot();
    void keyRoleChangeKeepsStatesOutsideTheRoot();
    void changeDuringAnnouncement_data();
    void changeDuringAnnouncement();
    void proxyResetDuringAnnouncement_data();
    void proxyResetDuringAnnouncement();
    void columnZeroChangesRoles_data();
    void columnZeroChangesRoles();
    void proxyResetFromRoleAnnouncement_data();
    void proxyResetFromRoleAnnouncement();
    void ancestorDataToggledFromLayoutChange();
    void rolesWhenListenerChangesAgain_data();
    void rolesWhenListenerChangesAgain();
    void lazyItemWithoutChildren_data();
    void lazyItemWithoutChildren();
    void nestedColumnsChangeParentsChildren_data();
    void nestedColumnsChangeParentsChildren();
};

void tst_FlatProxyModelSignals::treeRolesAnnounced_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("ancestorPaths");
    QTest::addColumn<Change>("prepare");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QString>("names");

    const QString tree = QStringLiteral("A(A1(A1a) A2) B(B1) C");
    const auto item = [](TreeModel *m, const char *name) {
        return findItem(m, QString::fromLatin1(name));
    };
    const Change nothing = [](TreeModel *, FlatProxyModel *) {
    };
    const auto remove = [item](const char *parent, int row, int count) {
        return Change([=](TreeModel *m, FlatProxyModel *) {
            QVERIFY(m->removeRows(row, count, parent ? item(m, parent) : QModelIndex()));
        });
    };
    const auto move = [item](const char *from, int row, int count, const char *to, int at) {
        return Change([=](TreeModel *m, FlatProxyModel *) {
            QVERIFY(m->moveRows(from ? item(m, from) : QModelIndex(), row, count,
                                to ? item(m, to) : QModelIndex(), at));
        });
    };
    const auto collapse = [item](const char *name) {
        return Change([=](TreeModel *m, FlatProxyModel *p) { p->collapse(item(m, name)); });
    };

    // Source rows: A 0, A1 1, A1a 2, A2 3, B 4, B1 5, C 6.
    QTest::newRow("only child removed")
        << tree << false << nothing << remove("B", 0, 1) << QStringLiteral("hasChildren(4)")
        << QStringLiteral("A A1 A1a A2 B C");
    QTest::newRow("only child of a collapsed item removed")
        << tree << false << collapse("B") << remove("B", 0, 1) << QStringLiteral("hasChildren(4)")
        << QStringLiteral("A A1 A1a A2 B C");
    QTest::newRow("all children removed")
        << tree << false << nothing << remove("A", 0, 2) << QStringLiteral("hasChildren(0)")
        << QStringLiteral("A B B1 C");
    QTest::newRow("last top-level row removed")
        << tree << false << nothing << remove(nullptr, 2, 1)
        << QStringLiteral("ancestorHasNextSibling(4-5)") << QStringLiteral("A A1 A1a A2 B B1");
    QTest::newRow("a row before the last removed")
        << tree << false << nothing << remove(nullptr, 1, 1) << QString()
        << QStringLiteral("A A1 A1a A2 C");
    QTest::newRow("last child moved to another parent")
        << tree << false << nothing << move("A", 1, 1, "B", 1)
        << QStringLiteral("ancestorHasNextSibling(1-2) ancestorHasNextSibling(4) "
                          "ancestorHasNextSibling(5)")
        << QStringLiteral("A A1 A1a B B1 A2 C");
    QTest::newRow("only child moved to another parent")
        << tree << false << nothing << move("B", 0, 1, "A1a", 0)
        << QStringLiteral("hasChildren(5) hasChildren(2) ancestorHasNextSibling+depth(3)")
        << QStringLiteral("A A1 A1a B1 A2 B C");
    // The flat order stays, so no row moves; only the roles tell the change.
    QTest::newRow("row moved into the item above, flat order kept")
        << tree << false << nothing << move(nullptr, 1, 1, "A", 2)
        << QStringLiteral("ancestorHasNextSibling(3) ancestorHasNextSibling+depth(4-5)")
        << QStringLiteral("A A1 A1a A2 B B1 C");
    QTest::newRow("last child moved after its parent, flat order kept")
        << tree << false << nothing << move("A", 1, 1, nullptr, 1)
        << QStringLiteral("ancestorHasNextSibling(1-2) ancestorHasNextSibling+depth(3)")
        << QStringLiteral("A A1 A1a A2 B B1 C");
    QTest::newRow("last row moved to the front")
        << tree << false << nothing << move(nullptr, 2, 1, nullptr, 0)
        << QStringLiteral("ancestorHasNextSibling(5-6) ancestorHasNextSibling(0)")
        << QStringLiteral("C A A1 A1a A2 B B1");
    QTest::newRow("move within a parent, last child kept")
        << QStringLiteral("A B C D") << false << nothing << move(nullptr, 0, 1, nullptr, 2)
        << QString() << QStringLiteral("B A C D");
    QTest::newRow("moved with paths") << tree << true << nothing << move("A", 0, 1, "B", 0)
                                      << QStringLiteral("ancestorHasNextSibling+display(3-4)")
                                      << QStringLiteral("A A / A2 B B / A1 B / A1 / A1a B / B1 C");
    QTest::newRow("renamed with paths")
        << tree << true << nothing << Change([item](TreeModel *m, FlatProxyModel *) {
               QVERIFY(m->setData(item(m, "A1"), QStringLiteral("X")));
           })
        << QStringLiteral("data(1 columns 0-0) display(2 columns 0-0)")
        << QStringLiteral("A A / X A / X / A1a A / A2 B B / B1 C");
    QTest::newRow("renamed without paths")
        << tree << false << nothing << Change([item](TreeModel *m, FlatProxyModel *) {
               QVERIFY(m->setData(item(m, "A1"), QStringLiteral("X")));
           })
        << QStringLiteral("data(1 columns 0-0)") << QStringLiteral("A X A1a A2 B B1 C");
    QTest::newRow("sorted, last children change")
        << QStringLiteral("A(A2 A1) B") << false << nothing
        << Change([](TreeModel *m, FlatProxyModel *) { m->sort(0, Qt::AscendingOrder); })
        << QStringLiteral("ancestorHasNextSibling(1-2)") << QStringLiteral("A A1 A2 B");
}

void tst_FlatProxyModelSignals::treeRolesAnnounced()
{
    QFETCH(QString, tree);
    QFETCH(bool, ancestorPaths);
    QFETCH(Change, prepare);
    QFETCH(Change, change);
    QFETCH(QString, roles);
    QFETCH(QString, names);

    TreeModel source;
    source.setTree(tree);
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setDisplayAncestorData(ancestorPaths);
    proxy.setSourceModel(&source);
    prepare(&source, &proxy);
    RoleMirror mirror(&proxy);
    RoleRecorder recorder(&proxy);
    // A delegate for each row, as a view holds them across a layout change.
    std::vector<QPersistentModelIndex> rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
        rows.emplace_back(proxy.index(row, 0));

    change(&source, &proxy);

    QCOMPARE(recorder.take(), roles);
    QCOMPARE(flatNames(&proxy), names);
    ORN_VERIFY_EMPTY(mirror.verify());
}

void tst_FlatProxyModelSignals::sourceDestroyedQuietly_data()
{
    QTest::addColumn<bool>("withRoot");
    QTest::addColumn<bool>("read");
    QTest::newRow("whole source") << false << false;
    QTest::newRow("whole source, rows read") << false << true;
    QTest::newRow("below a root, rows read") << true << true;
}

void tst_FlatProxyModelSignals::sourceDestroyedQuietly()
{
    QFETCH(bool, withRoot);
    QFETCH(bool, read);

    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalRecorder recorder(&proxy);
    QSignalSpy sourceChanged(&proxy, &QAbstractProxyModel::sourceModelChanged);
    WarningCatcher warnings;
    {
        TreeModel source;
        source.setTree(QStringLiteral("A(A1(A1a) A2) B(B1) C"));
        proxy.setSourceModel(&source);
        if (withRoot)
            proxy.setRootIndex(findItem(&source, QStringLiteral("A")));
        if (read)
            QVERIFY(!flatNames(&proxy).isEmpty());
        recorder.take();
        sourceChanged.clear();
    }
    QCOMPARE(warnings.take(), QStringList());
    QCOMPARE(recorder.take(), QStringLiteral("modelAboutToBeReset modelReset"));
    QCOMPARE(proxy.sourceModel(), nullptr);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(sourceChanged.count(), 1);
#else
    // Qt 6's QAbstractProxyModel drops a destroyed source itself, without the signal.
    QCOMPARE(sourceChanged.count(), 0);
#endif
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.rootIndex(), QModelIndex());

    // The proxy is bound as before.
    TreeModel other;
    other.setTree(QStringLiteral("X(X1) Y"));
    proxy.setSourceModel(&other);
    QCOMPARE(flatNames(&proxy), QStringLiteral("X X1 Y"));
    QVERIFY(other.removeRows(0, 1));
    QCOMPARE(flatNames(&proxy), QStringLiteral("Y"));
    QCOMPARE(warnings.take(), QStringList());
}

void tst_FlatProxyModelSignals::columnZeroInNodePerRowModel_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("sequence");

    // Rows: A 0, A1 1, A1a 2, A1b 3, A2 4, A2a 5, B 6, B1 7, B1a 8, B2 9.
    QTest::newRow("top-level column 0 removed")
        << false << QString()
        << QStringLiteral("columnsAboutToBeRemoved(0,0) columnsRemoved(0,0) dataChanged(0,0,9,0)");
    QTest::newRow("top-level column 0 inserted")
        << true << QString()
        << QStringLiteral("columnsAboutToBeInserted(0,0) columnsInserted(0,0) "
                          "dataChanged(0,0,9,2)");
    QTest::newRow("column 0 removed under A")
        << false << QStringLiteral("A") << QStringLiteral("dataChanged(1,0,5,1)");
    QTest::newRow("column 0 inserted under A")
        << true << QStringLiteral("A") << QStringLiteral("dataChanged(1,0,5,1)");
}

// In a model with one node per row every cell of a row leads to the same children: a change of
// column 0 keeps every row, and only the columns and the cells that shifted are announced.
void tst_FlatProxyModelSignals::columnZeroInNodePerRowModel()
{
    QFETCH(bool, insert);
    QFETCH(QString, parent);
    QFETCH(QString, sequence);

    TreeModel source;
    source.setTree(QStringLiteral("A(A1(A1a A1b) A2(A2a)) B(B1(B1a) B2)"));
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&source);
    ViewMirror view(&proxy);
    RoleMirror roles(&proxy);
    SignalRecorder recorder(&proxy);
    const QString names = flatNames(&proxy);
    // Column 0 of the proxy goes with a removal at the top level; the other column stays.
    const int kept = parent.isEmpty() && !insert ? 1 : 0;
    // The source's persistent indexes below a removed column 0 die with it: rows are told by
    // their nodes.
    std::vector<std::pair<QPersistentModelIndex, void *>> rows;
    for (int row = 0; row < proxy.rowCount(); ++row)
        rows.emplace_back(proxy.index(row, kept),
                          proxy.mapToSource(proxy.index(row, 0)).internalPointer());
    const QModelIndex p = findItem(&source, parent);
    if (insert)
        QVERIFY(source.insertColumns(0, 1, p));
    else
        QVERIFY(source.removeColumns(0, 1, p));

    QCOMPARE(recorder.take(), sequence);
    QCOMPARE(proxy.rowCount(), 10);
    for (int row = 0; row < int(rows.size()); ++row) {
        QVERIFY(rows[size_t(row)].first.isValid());
        QCOMPARE(rows[size_t(row)].first.row(), row);
        QCOMPARE(proxy.mapToSource(rows[size_t(row)].first).internalPointer(),
                 rows[size_t(row)].second);
    }
    ORN_VERIFY_EMPTY(view.verify());
    ORN_VERIFY_EMPTY(roles.verify());
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    // The rows are those of before, each with its own children.
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex item = proxy.mapToSource(proxy.index(row, 0));
        QCOMPARE(proxy.index(row, 0).data(FlatProxyModel::DepthRole).toInt(),
                 names.split(QLatin1Char(' ')).at(row).size() - 1);
        QCOMPARE(proxy.mapFromSource(item).row(), row);
    }
}

void tst_FlatProxyModelSignals::moveAcrossTheRoot_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::newRow("collapsed by default") << false;
    QTest::newRow("expanded by default") << true;
}

// Below a root, rows that move in from outside it are inserted, and rows that move out are
// removed; every other item keeps its expansion.
void tst_FlatProxyModelSignals::moveAcrossTheRoot()
{
    QFETCH(bool, expandsByDefault);

    TreeModel source;
    source.setTree(QStringLiteral("P(X(X1)) R(a(a1) b(b1) c)"));
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(&source);
    proxy.setRootIndex(findItem(&source, QStringLiteral("R")));
    // The state that is not the default: a expanded, or b collapsed.
    if (expandsByDefault)
        proxy.collapse(findItem(&source, QStringLiteral("b")));
    else
        proxy.expand(findItem(&source, QStringLiteral("a")));
    const QString before = flatNames(&proxy);
    QCOMPARE(before, QStringLiteral("a a1 b c"));
    ViewMirror view(&proxy);
    RoleMirror roles(&proxy);
    SignalRecorder recorder(&proxy);
    const PersistentCheck persistent(proxy);
    const QModelIndex r = findItem(&source, QStringLiteral("R"));

    QVERIFY(source.moveRows(findItem(&source, QStringLiteral("P")), 0, 1, r, 1));
    const QString x = expandsByDefault ? QStringLiteral("X X1") : QStringLiteral("X");
    QCOMPARE(flatNames(&proxy), QStringLiteral("a a1 %1 b c").arg(x));
    const int xRows = expandsByDefault ? 2 : 1;
    QCOMPARE(withoutRoleChanges(recorder.take()),
             QStringLiteral("rowsAboutToBeInserted(2,%1) rowsInserted(2,%1)").arg(1 + xRows));
    ORN_VERIFY_EMPTY(persistent.verify());

    QVERIFY(source.moveRows(r, 0, 1, QModelIndex(), 0));
    QCOMPARE(flatNames(&proxy), QStringLiteral("%1 b c").arg(x));
    QCOMPARE(withoutRoleChanges(recorder.take()),
             QStringLiteral("rowsAboutToBeRemoved(0,1) rowsRemoved(0,1)"));
    ORN_VERIFY_EMPTY(view.verify());
    ORN_VERIFY_EMPTY(roles.verify());
    ORN_VERIFY_EMPTY(compareSampled(proxy, 5));
    QCOMPARE(proxy.isExpanded(findItem(&source, QStringLiteral("b"))), false);
}

// States of items outside the root are held by their keys; a new key role keeps them.
void tst_FlatProxyModelSignals::keyRoleChangeKeepsStatesOutsideTheRoot()
{
    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A B(b1) R(r1)"), 1);
    int id = 0;
    for (const QModelIndex &item : depthFirstWalk(&source))
        source.setData(item, QStringLiteral("id%1").arg(++id), Qt::UserRole);
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(&source);
    proxy.expand(findItem(&source, QStringLiteral("B")));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B b1 R"));
    proxy.setRootIndex(findItem(&source, QStringLiteral("R")));
    QCOMPARE(flatNames(&proxy), QStringLiteral("r1"));

    proxy.setExpansionKeyRole(Qt::UserRole);
    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B b1 R"));
    // And by the new keys through a reset of the source.
    proxy.setRootIndex(findItem(&source, QStringLiteral("R")));
    source.setData(findItem(&source, QStringLiteral("B")), QStringLiteral("B renamed"));
    proxy.setRootIndex(QModelIndex());
    QCOMPARE(flatNames(&proxy), QStringLiteral("A B renamed b1 R"));
}

namespace {
void insertTreeInto(QAbstractItemModel *model, const QModelIndex &parent, int row,
                    const QString &text)
{
    if (auto *tree = qobject_cast<TreeModel *>(model)) {
        QVERIFY(tree->insertTree(row, text, parent));
        return;
    }
    auto *standard = qobject_cast<QStandardItemModel *>(model);
    QStandardItem *item
        = parent.isValid() ? standard->itemFromIndex(parent) : standard->invisibleRootItem();
    item->insertRow(row, standardRow(parseTree(text).first(), 2));
}
} // namespace

void tst_FlatProxyModelSignals::changeDuringAnnouncement_data()
{
    QTest::addColumn<bool>("tree");
    // The announcement: an insert's, or a removal's after column 0 was inserted (of the
    // subtrees that hang below column 1 then).
    QTest::addColumn<bool>("removal");
    QTest::addColumn<int>("reaction");

    const char *reactions[]
        = {"insert elsewhere", "insert under the same parent", "remove", "move", "sort", "columns"};
    for (bool tree : {true, false}) {
        for (bool removal : {false, true}) {
            for (int reaction = 0; reaction < 6; ++reaction) {
                // QStandardItemModel has no moves; in the tree model the subtrees stay
                // when column 0 is inserted.
                if ((reaction == 3 && !tree) || (removal && tree))
                    continue;
                QTest::addRow("%s, at rows%s: %s", tree ? "tree model" : "QStandardItemModel",
                              removal ? "AboutToBeRemoved after column 0" : "AboutToBeInserted",
                              reactions[reaction])
                    << tree << removal << reaction;
            }
        }
    }
}

// A listener that changes the source inside the proxy's about-to signal (where Qt allows it, as
// the source is at rest): until the announcement has ended the rows answer as announced (the
// tester checks the rows next to it), and the reset that follows keeps the items' expansion.
void tst_FlatProxyModelSignals::changeDuringAnnouncement()
{
    QFETCH(bool, tree);
    QFETCH(bool, removal);
    QFETCH(int, reaction);

    std::unique_ptr<QAbstractItemModel> source;
    const QString text = QStringLiteral("A(A1(A1a) A2) B(B1) C");
    if (tree) {
        auto model = std::make_unique<TreeModel>(2);
        model->setTree(text);
        source = std::move(model);
    } else {
        auto model = std::make_unique<QStandardItemModel>();
        buildStandardModel(model.get(), text, 2);
        source = std::move(model);
    }
    QAbstractItemModel *model = source.get();
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(model);
    proxy.expand(findItem(model, QStringLiteral("A")));
    proxy.expand(findItem(model, QStringLiteral("A1")));
    QCOMPARE(flatNames(&proxy), QStringLiteral("A A1 A1a A2 B C"));
    ViewMirror view(&proxy);

    bool fired = false;
    const auto react = [&] {
        if (std::exchange(fired, true))
            return;
        const int top = model->rowCount();
        switch (reaction) {
        case 0:
            insertTreeInto(model, model->index(top - 1, 0), 0, QStringLiteral("Y(Y1)"));
            break;
        case 1:
            insertTreeInto(model, model->index(0, 0), 0, QStringLiteral("Z"));
            break;
        case 2:
            QVERIFY(model->removeRows(top - 1, 1));
            break;
        case 3:
            QVERIFY(model->moveRows(QModelIndex(), top - 1, 1, model->index(0, 0), 0));
            break;
        case 4:
            model->sort(0, Qt::DescendingOrder);
            break;
        case 5:
            if (tree)
                QVERIFY(model->moveColumns(QModelIndex(), 1, 1, QModelIndex(), 0));
            else
                QVERIFY(model->insertColumns(1, 1));
            break;
        }
    };
    connect(&proxy,
            removal ? &QAbstractItemModel::rowsAboutToBeRemoved
                    : &QAbstractItemModel::rowsAboutToBeInserted,
            this, react);
    if (removal)
        QVERIFY(model->insertColumns(0, 1));
    else
        insertTreeInto(model, findItem(model, QStringLiteral("A")), 1, QStringLiteral("X(X1)"));
    QVERIFY(fired);

    // The items keep their expansion (unless their keys, the texts in column 0, changed), and
    // the list is the walk below the expanded items.
    if (!removal && !(tree && reaction == 5)) {
        QVERIFY(proxy.isExpanded(findItem(model, QStringLiteral("A"))));
        QVERIFY(proxy.isExpanded(findItem(model, QStringLiteral("A1"))));
    }
    const QVector<QModelIndex> shown = shownWalk(proxy);
    QCOMPARE(proxy.rowCount(), shown.size());
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(proxy.mapToSource(proxy.index(row, 0)), shown[row]);
    ORN_VERIFY_EMPTY(view.verify());
}

void tst_FlatProxyModelSignals::proxyResetDuringAnnouncement_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("reaction");
    const char *changes[] = {"insert", "removal", "move", "move into a collapsed item",
                             "move out of a collapsed item"};
    const char *reactions[]
        = {"new root", "other default", "no source", "other source", "root cleared and set"};
    for (int change = 0; change < 5; ++change) {
        for (int reaction = 0; reaction < 5; ++reaction)
            QTest::addRow("%s: %s", changes[change], reactions[reaction]) << change << reaction;
    }
}

// A listener of the proxy's about-to signal of a source change that resets the proxy through its
// own API: the reset waits until the change has been announced to its end, so that the change
// ends as it began, then the proxy follows the source as it is after it (the sanitizer build sees
// no freed node read).
void tst_FlatProxyModelSignals::proxyResetDuringAnnouncement()
{
    QFETCH(int, change);
    QFETCH(int, reaction);

    auto model = std::make_unique<TreeModel>(2);
    model->setTree(QStringLiteral("A(A1(A1a) A2) B(B1) C(C1)"));
    TreeModel other;
    other.setTree(QStringLiteral("Q(R)"));
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(model.get());
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.expand(findItem(model.get(), QStringLiteral("A")));
    proxy.expand(findItem(model.get(), QStringLiteral("B")));
    bool fired = false;
    const auto react = [&] {
        if (std::exchange(fired, true))
            return;
        switch (reaction) {
        case 0:
            proxy.setRootIndex(findItem(model.get(), QStringLiteral("B")));
            break;
        case 1:
            proxy.setExpandsByDefault(true);
            break;
        case 2:
            proxy.setSourceModel(nullptr);
            break;
        case 3:
            proxy.setSourceModel(&other);
            break;
        case 4:
            proxy.setRootIndex(QModelIndex());
            proxy.setRootIndex(findItem(model.get(), QStringLiteral("A")));
            break;
        }
    };
    using M = QAbstractItemModel;
    connect(&proxy, &M::rowsAboutToBeInserted, this, react);
    connect(&proxy, &M::rowsAboutToBeRemoved, this, react);
    connect(&proxy, &M::rowsAboutToBeMoved, this, react);
    const QModelIndex a = findItem(model.get(), QStringLiteral("A"));
    const QModelIndex c = findItem(model.get(), QStringLiteral("C"));
    switch (change) {
    case 0:
        QVERIFY(model->insertTree(1, QStringLiteral("X(X1)"), a));
        break;
    case 1:
        QVERIFY(model->removeRows(0, 1, a));
        break;
    case 2:
        QVERIFY(model->moveRows(a, 0, 1, findItem(model.get(), QStringLiteral("B")), 0));
        break;
    case 3:
        QVERIFY(model->moveRows(a, 0, 1, c, 0));
        break;
    case 4:
        QVERIFY(model->moveRows(c, 0, 1, a, 0));
        break;
    }
    QVERIFY(fired);
    ViewMirror view(&proxy);
    const auto verify = [&] {
        if (!proxy.sourceModel()) {
            QCOMPARE(proxy.rowCount(), 0);
            return;
        }
        const QVector<QModelIndex> shown = shownWalk(proxy);
        QCOMPARE(proxy.rowCount(), shown.size());
        for (int row = 0; row < shown.size(); ++row)
            QCOMPARE(proxy.mapToSource(proxy.index(row, 0)), shown[row]);
        ORN_VERIFY_EMPTY(view.verify());
    };
    verify();
    // Later changes of either source are followed, or not seen, as the binding says.
    QVERIFY(model->insertTree(0, QStringLiteral("W(W1)")));
    QVERIFY(model->removeRows(model->rowCount() - 1, 1));
    QVERIFY(other.insertTree(0, QStringLiteral("V")));
    verify();
    model.reset();
    QVERIFY(other.removeRows(0, 1));
    verify();
}

void tst_FlatProxyModelSignals::columnZeroChangesRoles_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("parent");
    for (bool expands : {true, false}) {
        for (bool insert : {true, false}) {
            for (const char *parent : {"", "A"}) {
                QTest::addRow("%s, column 0 %s%s%s", expands ? "expanded" : "collapsed",
                              insert ? "inserted" : "removed", *parent ? " under " : "", parent)
                    << expands << insert << QString::fromLatin1(parent);
            }
        }
    }
}

// In QStandardItemModel children hang below their cell: when column 0 changes, items gain or
// lose children (collapsed ones too), and their hasChildren is announced.
void tst_FlatProxyModelSignals::columnZeroChangesRoles()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(bool, insert);
    QFETCH(QString, parent);

    QStandardItemModel source;
    buildStandardModel(&source, QStringLiteral("A(A1(A1a) A2(A2a)) B(B1) C"), 2);
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(&source);
    // Collapsed: no nested row shows at the top level; below A, A1 and A2 stay collapsed.
    if (!expandsByDefault && !parent.isEmpty())
        proxy.expand(findItem(&source, QStringLiteral("A")));
    ViewMirror view(&proxy);
    RoleMirror roles(&proxy);
    const QModelIndex p = findItem(&source, parent);
    if (insert)
        QVERIFY(source.insertColumns(0, 1, p));
    else
        QVERIFY(source.removeColumns(0, 1, p));

    ORN_VERIFY_EMPTY(roles.verify());
    ORN_VERIFY_EMPTY(view.verify());
    const QVector<QModelIndex> shown = shownWalk(proxy);
    QCOMPARE(proxy.rowCount(), shown.size());
    for (int row = 0; row < shown.size(); ++row)
        QCOMPARE(proxy.mapToSource(proxy.index(row, 0)), shown[row]);
}

void tst_FlatProxyModelSignals::proxyResetFromRoleAnnouncement_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("reaction");
    const char *changes[] = {"move between parents",  "move to the end",     "rename with paths",
                             "insert after the last", "removal of the last", "layout change"};
    const char *reactions[] = {"new root", "other default", "no source", "source deleted"};
    for (int change = 0; change < 6; ++change) {
        for (int reaction = 0; reaction < 4; ++reaction)
            QTest::addRow("%s: %s", changes[change], reactions[reaction]) << change << reaction;
    }
}

// A listener of the role-only dataChanged that follows a source change (the proxy at rest
// again) that resets the proxy through its own API: the rest of the change's role
// announcements would name rows and nodes of the mirror before the reset.
void tst_FlatProxyModelSignals::proxyResetFromRoleAnnouncement()
{
    QFETCH(int, change);
    QFETCH(int, reaction);

    auto model = std::make_unique<TreeModel>(2);
    model->setTree(QStringLiteral("C(C2(C2a) C1) A(A2 A1(A1a A1b)) B(B1(B1a))"));
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(model.get());
    proxy.setDisplayAncestorData(change == 2);
    QPersistentModelIndex held = proxy.index(3, 0); // rows a view keeps are compared on sorting
    bool fired = false;
    connect(&proxy, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) {
                // A rename announces its row without roles, then its descendants' paths.
                if ((roles.isEmpty() && change != 2) || std::exchange(fired, true))
                    return;
                switch (reaction) {
                case 0:
                    proxy.setRootIndex(findItem(model.get(), QStringLiteral("B")));
                    break;
                case 1:
                    proxy.setExpandsByDefault(false);
                    break;
                case 2:
                    proxy.setSourceModel(nullptr);
                    break;
                case 3:
                    model.reset();
                    break;
                }
            });
    const QModelIndex a = findItem(model.get(), QStringLiteral("A"));
    const QModelIndex b = findItem(model.get(), QStringLiteral("B"));
    switch (change) {
    case 0: // hasChildren of B, then the branch lines of A1 and of the moved rows
        QVERIFY(model->moveRows(b, 0, 1, a, 2));
        break;
    case 1: // the branch lines of the old last child, then of the moved rows
        QVERIFY(model->moveRows(a, 0, 1, a, 2));
        break;
    case 2: // the row, then the paths of its descendants
        QVERIFY(model->setData(a, QStringLiteral("Z")));
        break;
    case 3:
        QVERIFY(model->insertTree(2, QStringLiteral("X(X1)"), a));
        break;
    case 4:
        QVERIFY(model->removeRows(1, 1, a));
        break;
    case 5: // several rows change their branch lines and depths
        model->sort(0);
        break;
    }
    QVERIFY(fired);
    proxy.setDisplayAncestorData(false); // the walk compares the items' own texts
    if (model) {
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        QVERIFY(model->insertTree(0, QStringLiteral("Y")));
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    } else {
        QCOMPARE(proxy.rowCount(), 0);
    }
}

// A listener of layoutChanged that switches displayAncestorData: the roles compared after the
// layout change are not those recorded before it.
void tst_FlatProxyModelSignals::ancestorDataToggledFromLayoutChange()
{
    for (bool display : {false, true}) {
        TreeModel model(2);
        model.setTree(QStringLiteral("C(C2 C1) A(A2(A2b A2a) A1) B(B1(B1a))"));
        FlatProxyModel proxy;
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy.setExpandsByDefault(false);
        proxy.setSourceModel(&model);
        proxy.expand(findItem(&model, QStringLiteral("A")));
        proxy.expand(findItem(&model, QStringLiteral("A2")));
        proxy.setDisplayAncestorData(display);
        RoleMirror roles(&proxy);
        QPersistentModelIndex held = proxy.index(2, 0); // rows a view keeps are compared
        connect(&proxy, &QAbstractItemModel::layoutChanged, this,
                [&] { proxy.setDisplayAncestorData(!display); });
        model.sort(0);
        QCOMPARE(proxy.displayAncestorData(), !display);
        ORN_VERIFY_EMPTY(roles.verify());
        QVERIFY(held.isValid());
    }
}

void tst_FlatProxyModelSignals::rolesWhenListenerChangesAgain_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("reaction");
    const char *changes[] = {"insert after the last",
                             "removal of the only child",
                             "move between parents",
                             "layout change",
                             "expand",
                             "collapse",
                             "layout change, listener of its roles"};
    const char *reactions[] = {"source insert", "source removal", "toggle", "source sorted"};
    for (int change = 0; change < 7; ++change) {
        for (int reaction = 0; reaction < 4; ++reaction)
            QTest::addRow("%s: %s", changes[change], reactions[reaction]) << change << reaction;
    }
}

// A listener of the proxy's done signal that changes the source again, or toggles an item:
// the roles that the first change altered are still told, although its rows moved meanwhile.
void tst_FlatProxyModelSignals::rolesWhenListenerChangesAgain()
{
    QFETCH(int, change);
    QFETCH(int, reaction);

    TreeModel model(2);
    model.setTree(QStringLiteral("C(C2(C2a) C1) A(A2 A1(A1a A1b)) B(B1(B1a)) D(D1)"));
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&model);
    proxy.collapse(findItem(&model, QStringLiteral("B")));
    RoleMirror roles(&proxy);
    QPersistentModelIndex held = proxy.index(4, 0); // rows a view keeps are compared on sorting
    bool fired = false;
    const auto react = [&] {
        if (std::exchange(fired, true))
            return;
        switch (reaction) {
        case 0:
            QVERIFY(model.insertTree(0, QStringLiteral("N")));
            break;
        case 1:
            QVERIFY(model.removeRows(0, 1, findItem(&model, QStringLiteral("C2"))));
            break;
        case 2:
            proxy.toggleExpanded(proxy.mapFromSource(findItem(&model, QStringLiteral("D"))).row());
            break;
        case 3: // a layout change compares only the roles that it changes itself
            model.sort(0, Qt::DescendingOrder);
            break;
        }
    };
    using M = QAbstractItemModel;
    if (change == 6) {
        // The roles a sort changed are told a range at a time.
        connect(&proxy, &M::dataChanged, this,
                [&](const QModelIndex &, const QModelIndex &, const QVector<int> &roleList) {
                    if (!roleList.isEmpty())
                        react();
                });
    } else {
        connect(&proxy, &M::rowsInserted, this, react);
        connect(&proxy, &M::rowsRemoved, this, react);
        connect(&proxy, &M::rowsMoved, this, react);
        connect(&proxy, &M::layoutChanged, this, react);
    }
    const QModelIndex a = findItem(&model, QStringLiteral("A"));
    switch (change) {
    case 0: // the earlier last child's branch lines
        QVERIFY(model.insertTree(2, QStringLiteral("X(X1)"), a));
        break;
    case 1: // the parent's hasChildren
        QVERIFY(model.removeRows(0, 1, findItem(&model, QStringLiteral("D"))));
        break;
    case 2: // hasChildren of B1's old parent, branch lines and depths of the moved rows
        QVERIFY(model.moveRows(findItem(&model, QStringLiteral("A1")), 0, 2, a, 0));
        break;
    case 3:
        model.sort(0);
        break;
    case 4: // the item's expanded
        proxy.expand(findItem(&model, QStringLiteral("B")));
        break;
    case 5:
        proxy.collapse(a);
        break;
    case 6:
        model.sort(0);
        break;
    }
    QVERIFY(fired);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(roles.verify());
}

namespace {
// A lazy model whose items named "L..." claim children until fetched; fetching lists `found`.
class LazyTreeModel : public TreeModel
{
public:
    QString found;
    QSet<QString> fetched;
    bool canFetchMore(const QModelIndex &parent) const override
    {
        const QString name = parent.data().toString();
        return name.startsWith(QLatin1Char('L')) && !fetched.contains(name);
    }
    bool hasChildren(const QModelIndex &parent) const override
    {
        return canFetchMore(parent) || TreeModel::hasChildren(parent);
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        fetched.insert(parent.data().toString());
        if (!found.isEmpty())
            insertTree(0, found, parent);
    }
};
} // namespace

void tst_FlatProxyModelSignals::lazyItemWithoutChildren_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("found");
    QTest::addColumn<int>("call");
    for (bool expands : {false, true}) {
        for (const char *found : {"", "x"}) {
            for (int call = 0; call < 2; ++call)
                QTest::addRow("%s, %s, %s", expands ? "expanded" : "collapsed",
                              *found ? "children" : "none", call ? "expandRecursively" : "expand")
                    << expands << QString::fromLatin1(found) << call;
        }
    }
}

// Expanding a lazy item whose source then lists no children (an empty folder) changes its
// hasChildren without a signal of the source: the proxy tells it.
void tst_FlatProxyModelSignals::lazyItemWithoutChildren()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, found);
    QFETCH(int, call);

    LazyTreeModel model;
    model.setTree(QStringLiteral("A La B"));
    model.found = found;
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(&model);
    RoleMirror roles(&proxy);
    const QModelIndex lazy = findItem(&model, QStringLiteral("La"));
    QVERIFY(proxy.index(1, 0).data(FlatProxyModel::HasChildrenRole).toBool());
    if (call == 0)
        proxy.expand(lazy);
    else
        proxy.expandRecursively(lazy);
    QVERIFY(model.fetched.contains(QStringLiteral("La")));
    QCOMPARE(proxy.index(1, 0).data(FlatProxyModel::HasChildrenRole).toBool(), !found.isEmpty());
    ORN_VERIFY_EMPTY(roles.verify());
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
}

void tst_FlatProxyModelSignals::nestedColumnsChangeParentsChildren_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::newRow("expanded by default") << true;
    QTest::newRow("collapsed by default") << false;
}

// QStandardItemModel counts rows without columns as no children: removing every column of an
// item's children takes its hasChildren away, inserting one gives it back.
void tst_FlatProxyModelSignals::nestedColumnsChangeParentsChildren()
{
    QFETCH(bool, expandsByDefault);

    QStandardItemModel model;
    buildStandardModel(&model, QStringLiteral("A(A1(A1a) A2) B(B1)"), 2);
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(&model);
    RoleMirror roles(&proxy);
    const int items = proxy.rowCount();
    for (const char *name : {"A1", "A", "B"}) {
        const QModelIndex parent = findItem(&model, QString::fromLatin1(name));
        QVERIFY(model.hasChildren(parent));
        QVERIFY(model.removeColumns(0, model.columnCount(parent), parent));
        QVERIFY(!model.hasChildren(parent));
        ORN_VERIFY_EMPTY(roles.verify());
        // The rows without cells lead to nothing: no item of the tree shows twice.
        QVERIFY(proxy.rowCount() <= items);
        QSet<QModelIndex> shown;
        for (int row = 0; row < proxy.rowCount(); ++row) {
            const QModelIndex item = proxy.mapToSource(proxy.index(row, 0));
            QVERIFY2(!item.isValid() || !shown.contains(item), qPrintable(flatNames(&proxy)));
            shown.insert(item);
        }
        QVERIFY(model.insertColumns(0, 1, parent));
        ORN_VERIFY_EMPTY(roles.verify());
    }
}

QTEST_GUILESS_MAIN(tst_FlatProxyModelSignals)
#include "tst_flatproxymodel_signals.moc"
