#include "flatexpansion_p.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QtTest>

using ORN::Common::ItemModels::FlatExpansion;
using ORN::Common::ItemModels::FlatNode;
using ORN::Common::ItemModels::FlatTree;

namespace {

// Fills `model` from a tree written as "A(a1(x) a2) B": names, children in parentheses. Each
// item's Qt::UserRole holds its name in upper case, for a second key role.
void fill(QStandardItemModel &model, const QString &tree)
{
    model.clear();
    std::vector<QStandardItem *> parents{model.invisibleRootItem()};
    QStandardItem *last = nullptr;
    QString name;
    const auto flush = [&] {
        if (name.isEmpty())
            return;
        last = new QStandardItem(name);
        last->setData(name.toUpper(), Qt::UserRole);
        parents.back()->appendRow(last);
        name.clear();
    };
    for (const QChar c : tree) {
        if (c == QLatin1Char('(')) {
            flush();
            parents.push_back(last);
        } else if (c == QLatin1Char(')')) {
            flush();
            parents.pop_back();
        } else if (c == QLatin1Char(' ')) {
            flush();
        } else {
            name += c;
        }
    }
    flush();
}

// An item's name in a path: its text, with "@row" when a sibling has the same text.
QString nameOf(const QModelIndex &index)
{
    const QString name = index.data().toString();
    const QAbstractItemModel *model = index.model();
    int same = 0;
    for (int row = 0; row < model->rowCount(index.parent()); ++row)
        same += model->index(row, 0, index.parent()).data().toString() == name ? 1 : 0;
    return same > 1 ? name + QLatin1Char('@') + QString::number(index.row()) : name;
}

QString pathOf(const QModelIndex &index)
{
    QStringList names;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        names.prepend(nameOf(i));
    return names.join(QLatin1Char('/'));
}

// The item at a path ("A/a1"); the invalid index for the empty path.
QModelIndex itemAt(const QAbstractItemModel &model, const QString &path)
{
    QModelIndex at;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        QModelIndex next;
        for (int row = 0; row < model.rowCount(at) && !next.isValid(); ++row) {
            if (nameOf(model.index(row, 0, at)) == name)
                next = model.index(row, 0, at);
        }
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

// A mirror of the items below `top`, as the proxy builds it: an item has a node when it has a
// state of its own in `states` (by path: true for expanded) or a descendant that has one, in
// the default state unless it has its own; every other item is one of a run.
class TestMirror
{
public:
    TestMirror(const QAbstractItemModel &model, const QModelIndex &top,
               const QHash<QString, bool> &states, bool expandsByDefault)
        : m_states(states), m_default(expandsByDefault)
    {
        m_tree.replaceChildren(m_tree.root(), level(model, top, m_tree.root()));
        const std::string problem = m_tree.check();
        if (!problem.empty())
            qFatal("the test's mirror is not one: %s", problem.c_str());
    }
    FlatExpansion::Mirror view()
    {
        FlatExpansion::Mirror mirror;
        mirror.root = m_tree.root();
        return mirror;
    }

private:
    bool needsNode(const QString &path) const
    {
        for (auto i = m_states.cbegin(); i != m_states.cend(); ++i) {
            if (i.key() == path || i.key().startsWith(path + QLatin1Char('/')))
                return true;
        }
        return false;
    }
    FlatNode *level(const QAbstractItemModel &model, const QModelIndex &parent, FlatNode *owner)
    {
        std::vector<FlatNode *> segments;
        int leaves = 0;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex item = model.index(row, 0, parent);
            const QString path = pathOf(item);
            if (!needsNode(path)) {
                ++leaves;
                continue;
            }
            if (leaves > 0)
                segments.push_back(m_tree.createRun(leaves));
            leaves = 0;
            FlatNode *node = m_tree.createItem(m_states.value(path, m_default));
            node->children = level(model, item, node);
            segments.push_back(node);
        }
        if (leaves > 0)
            segments.push_back(m_tree.createRun(leaves));
        return segments.empty() ? nullptr : m_tree.link(segments.data(), segments.size(), owner);
    }

    QHash<QString, bool> m_states;
    bool m_default;
    FlatTree m_tree;
};

// "A/a1+ B-": items with their states, + for expanded.
QHash<QString, bool> parseStates(const QString &text)
{
    QHash<QString, bool> states;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        states.insert(word.chopped(1), word.endsWith(QLatin1Char('+')));
    return states;
}

// Every item of the model that the next build gives a state, as "A/a1+ B- C=" (= for one
// built in the default state to reach a descendant's), depth first.
QString savedStates(const FlatExpansion &expansion, const QAbstractItemModel &model,
                    const QModelIndex &parent = QModelIndex())
{
    QStringList states;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex item = model.index(row, 0, parent);
        switch (expansion.savedState(item)) {
        case FlatExpansion::State::Default:
            break;
        case FlatExpansion::State::Expanded:
            states.append(pathOf(item) + QLatin1Char('+'));
            break;
        case FlatExpansion::State::Collapsed:
            states.append(pathOf(item) + QLatin1Char('-'));
            break;
        case FlatExpansion::State::Through:
            states.append(pathOf(item) + QLatin1Char('='));
            break;
        }
        const QString below = savedStates(expansion, model, item);
        if (!below.isEmpty())
            states.append(below);
    }
    return states.join(QLatin1Char(' '));
}

} // namespace

class tst_FlatExpansion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restoreByKey_data();
    void restoreByKey();
    void rootFoundAgainByKey();
    void statesOutsideTheRoot();
    void pendingRoot();
    void layoutRecordFollowsItems();
};

void tst_FlatExpansion::restoreByKey_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected");

    const QString tree = QStringLiteral("A(a1(x) a2(y)) B(b1(z)) C(c1)");
    QTest::newRow("the same tree") << true << tree << "A/a1- B-" << tree << "A/a1- B-";
    QTest::newRow("rows in another order") << true << tree << "A/a1- B-"
                                           << "C(c1) B(b1(z)) A(a2(y) a1(x))"
                                           << "B- A/a1-";
    QTest::newRow("a renamed item loses its state, and so do its descendants")
        << true << tree << "A- A/a1- B-"
        << "D(a1(x) a2(y)) B(b1(z)) C(c1)"
        << "B-";
    QTest::newRow("an item gone, its siblings keep theirs") << true << tree << "A- B- C-"
                                                            << "A(a1(x) a2(y)) C(c1)"
                                                            << "A- C-";
    QTest::newRow("collapsed by default: every built item")
        << false << tree << "A+ A/a1- B/b1+" << tree << "A+ A/a1- B- B/b1+";
    // Among siblings of one name, each is first looked for at its old row, then the rows left
    // are taken in order.
    QTest::newRow("same names: at the old row") << true << "A(x) A(x) A(x)"
                                                << "A@2-"
                                                << "A(x) B A(x) A(x)"
                                                << "A@2-";
    QTest::newRow("same names: the old row gone, the first one left")
        << true << "N(x) N(x) N(x) N(x)"
        << "N@3-"
        << "M N(x) N(x)"
        << "N@1-";
}

void tst_FlatExpansion::restoreByKey()
{
    QFETCH(bool, expandsByDefault);
    QFETCH(QString, before);
    QFETCH(QString, states);
    QFETCH(QString, after);
    QFETCH(QString, expected);

    QStandardItemModel model;
    fill(model, before);
    FlatExpansion expansion;
    expansion.setExpandsByDefault(expandsByDefault);
    {
        TestMirror mirror(model, QModelIndex(), parseStates(states), expandsByDefault);
        expansion.recordByKey(&model, mirror.view());
    }
    fill(model, after); // a reset: no index of the old tree is left
    QList<QPersistentModelIndex> expandedItems;
    expansion.restoreByKey(&model, &expandedItems);
    QCOMPARE(savedStates(expansion, model), expected);
    QVERIFY(!expansion.hasRoot());
    QVERIFY(expandedItems.isEmpty()); // nothing to fetch in a QStandardItemModel

    // What the build applied is used up; a second restore has no record to apply.
    expansion.dropSavedStates();
    expansion.restoreByKey(&model, nullptr);
    QCOMPARE(savedStates(expansion, model), QString());
}

void tst_FlatExpansion::rootFoundAgainByKey()
{
    QStandardItemModel model;
    const QString tree = QStringLiteral("A(a1) R(r1(z) r2) B");
    fill(model, tree);
    FlatExpansion expansion;
    {
        TestMirror whole(model, QModelIndex(), {}, true);
        expansion.changeRoot(&model, whole.view(), itemAt(model, QStringLiteral("R")));
    }
    QVERIFY(expansion.hasRoot());
    QVERIFY(expansion.rootAlive());
    QCOMPARE(pathOf(expansion.root()), QStringLiteral("R"));
    QVERIFY(expansion.isRoot(itemAt(model, QStringLiteral("R"))));
    QVERIFY(!expansion.isRoot(QModelIndex()));

    // Across a reset of the same tree, with a state below the root.
    {
        TestMirror belowRoot(model, expansion.root(), {{QStringLiteral("R/r1"), false}}, true);
        expansion.recordByKey(&model, belowRoot.view());
    }
    fill(model, tree);
    QVERIFY(!expansion.root().isValid()); // the reset took the persistent index
    expansion.restoreByKey(&model, nullptr);
    QCOMPARE(pathOf(expansion.root()), QStringLiteral("R"));
    QVERIFY(expansion.rootAlive());
    QVERIFY(!expansion.rootGone());
    QCOMPARE(savedStates(expansion, model), QStringLiteral("R/r1-"));
    expansion.dropSavedStates();

    // A reset in which the root's item is not found: the root stays set, and is gone.
    {
        TestMirror belowRoot(model, expansion.root(), {}, true);
        expansion.recordByKey(&model, belowRoot.view());
    }
    fill(model, QStringLiteral("A(a1) S(r1(z) r2) B"));
    expansion.restoreByKey(&model, nullptr);
    QVERIFY(expansion.hasRoot());
    QVERIFY(expansion.rootGone());
    QVERIFY(!expansion.rootAlive());
    QVERIFY(!expansion.root().isValid());
    QVERIFY(!expansion.isRoot(QModelIndex())); // the whole source is not shown either
}

void tst_FlatExpansion::statesOutsideTheRoot()
{
    QStandardItemModel model;
    fill(model, QStringLiteral("A(a1(x)) R(r1(z)) B(b1)"));
    FlatExpansion expansion;
    const QHash<QString, bool> states{{QStringLiteral("A/a1"), false},
                                      {QStringLiteral("B"), false}};
    {
        TestMirror whole(model, QModelIndex(), states, true);
        expansion.changeRoot(&model, whole.view(), itemAt(model, QStringLiteral("R")));
    }
    // Outside the new root: kept, not for this build.
    QCOMPARE(savedStates(expansion, model), QString());
    expansion.dropSavedStates();

    // The key role changes while they are held: they are found again by the old role's keys.
    expansion.setKeyRole(&model, Qt::UserRole);
    QCOMPARE(expansion.keyRole(), int(Qt::UserRole));
    QCOMPARE(expansion.keyOf(itemAt(model, QStringLiteral("A/a1"))), QStringLiteral("A1"));

    // Back to the whole tree: they come back, with the state set below R meanwhile.
    {
        TestMirror belowRoot(model, expansion.root(), {{QStringLiteral("R/r1"), false}}, true);
        expansion.changeRoot(&model, belowRoot.view(), QModelIndex());
    }
    QVERIFY(!expansion.hasRoot());
    QCOMPARE(savedStates(expansion, model), QStringLiteral("A/a1- R/r1- B-"));
    expansion.dropSavedStates();

    // Renamed while held outside: lost. A change of the default forgets all held outside.
    {
        TestMirror whole(model, QModelIndex(), states, true);
        expansion.changeRoot(&model, whole.view(), itemAt(model, QStringLiteral("R")));
    }
    expansion.dropSavedStates();
    model.itemFromIndex(itemAt(model, QStringLiteral("B")))
        ->setData(QStringLiteral("NEW"), Qt::UserRole);
    {
        TestMirror belowRoot(model, expansion.root(), {}, true);
        expansion.changeRoot(&model, belowRoot.view(), QModelIndex());
    }
    QCOMPARE(savedStates(expansion, model), QStringLiteral("A/a1-"));
    expansion.dropSavedStates();
    {
        TestMirror whole(model, QModelIndex(), states, true);
        expansion.changeRoot(&model, whole.view(), itemAt(model, QStringLiteral("R")));
    }
    expansion.dropSavedStates();
    expansion.setExpandsByDefault(false);
    {
        TestMirror belowRoot(model, expansion.root(), {}, false);
        expansion.changeRoot(&model, belowRoot.view(), QModelIndex());
    }
    // Collapsed by default, the old root is built on the way to the states recorded below it
    // (none here, but its own path is recorded).
    QCOMPARE(savedStates(expansion, model), QStringLiteral("R="));
}

void tst_FlatExpansion::pendingRoot()
{
    QStandardItemModel source;
    QStandardItemModel other;
    fill(source, QStringLiteral("A B"));
    fill(other, QStringLiteral("X(x1) Y"));
    const QModelIndex x = itemAt(other, QStringLiteral("X"));

    FlatExpansion expansion;
    expansion.bindRoot(&source);
    expansion.setPendingRoot(x);
    QCOMPARE(expansion.rootIndex(), x); // what the proxy answers for its root meanwhile
    QVERIFY(!expansion.hasRoot());
    QVERIFY(expansion.isRoot(QModelIndex())); // the whole source is shown

    expansion.bindRoot(nullptr); // no model: it keeps waiting
    QCOMPARE(expansion.pendingRoot(), x);
    expansion.bindRoot(&source); // another model: it goes
    QVERIFY(!expansion.pendingRoot().isValid());
    QVERIFY(!expansion.rootIndex().isValid());

    expansion.setPendingRoot(x);
    expansion.bindRoot(&other); // its model: the root
    QVERIFY(!expansion.pendingRoot().isValid());
    QVERIFY(expansion.hasRoot());
    QVERIFY(expansion.rootAlive());
    QCOMPARE(expansion.root(), x);
    QCOMPARE(expansion.rootIndex(), x);

    // Its item goes: told once.
    QVERIFY(!expansion.checkRootGone());
    other.removeRow(0);
    QVERIFY(expansion.rootGone());
    QVERIFY(expansion.checkRootGone());
    QVERIFY(!expansion.checkRootGone());

    // Binding another model drops a root of the old one, gone or not.
    expansion.bindRoot(&source);
    QVERIFY(!expansion.hasRoot());
    QVERIFY(!expansion.rootGone());
    expansion.bindRoot(&other);
    QVERIFY(!expansion.hasRoot());
}

void tst_FlatExpansion::layoutRecordFollowsItems()
{
    QStandardItemModel model;
    fill(model, QStringLiteral("C(c2 c1) A(a2(y) a1(x)) B(b1)"));
    FlatExpansion expansion;
    {
        TestMirror mirror(model, QModelIndex(),
                          {{QStringLiteral("A/a1"), false}, {QStringLiteral("C"), false}}, true);
        expansion.saveExpansion(&model, mirror.view());
    }
    model.sort(0); // a layout change: persistent indexes follow their items
    expansion.restoreExpansion();
    QCOMPARE(savedStates(expansion, model), QStringLiteral("A/a1- C-"));
    expansion.dropSavedStates();

    // Collapsed by default every item with a node is recorded; an item that went is not.
    expansion.setExpandsByDefault(false);
    {
        TestMirror mirror(model, QModelIndex(),
                          {{QStringLiteral("A/a1"), true}, {QStringLiteral("A/a2"), true}}, false);
        expansion.saveExpansion(&model, mirror.view());
    }
    model.removeRow(0, itemAt(model, QStringLiteral("A"))); // a1, sorted first
    model.sort(0, Qt::DescendingOrder);
    expansion.restoreExpansion();
    QCOMPARE(savedStates(expansion, model), QStringLiteral("A- A/a2+"));
    // With nothing to keep, nothing is recorded.
    expansion.dropSavedStates();
    expansion.setExpandsByDefault(true);
    {
        FlatExpansion::Mirror nothingCollapsed;
        nothingCollapsed.mayHoldCollapsed = false;
        expansion.saveExpansion(&model, nothingCollapsed);
    }
    expansion.restoreExpansion();
    QVERIFY(!expansion.hasSavedStates());
}

QTEST_GUILESS_MAIN(tst_FlatExpansion)
#include "tst_flatexpansion.moc"
