// A differential fuzzer for FlatProxyModel: random sequences of source changes, proxy settings,
// expansion calls (with the proxy's own, the source's, another model's and invalid indexes),
// re-entrant calls from the proxy's own signals, and reads in every order. It prints every signal
// the proxy emits and every value it answers, one line each, so that two builds of the library
// fed the same seeds can be compared line by line (their output must be identical).
//
//   QT_HASH_SEED=0 fpm_differential FIRST_SEED LAST_SEED [STEPS]
//
// QT_HASH_SEED=0 keeps the order of hashed sets the same from run to run. FPM_BIG=1 builds trees
// of thousands of items and reads them in long runs; FPM_FLUSH=1 writes every line at once (for
// a run that crashes).
//
// Uses only the public and protected API, so the same file builds against older versions.
#include "../treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTextStream>
#include <QtGui/QStandardItemModel>
#include <QtTest/QAbstractItemModelTester>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Shared by log and the Qt message handler. It is buffered: besides FPM_FLUSH, main flushes it
// after each seed and handler flushes it before aborting.
QTextStream out(stdout);
// Numbers the items ("n12"), the renames ("r13") and the source names. World::run sets it back to
// 0, so a seed prints the same names whether it runs alone or in the middle of a range.
int nameCounter = 0;

// Only the presence of the variable counts, not its value: FPM_FLUSH=0 turns flushing on as well.
// The same goes for FPM_BIG.
const bool flushEachLine = qEnvironmentVariableIsSet("FPM_FLUSH");
// Big trees (thousands of items), for the reads.
const bool big = qEnvironmentVariableIsSet("FPM_BIG");

void log(const QString &line)
{
    out << line << '\n';
    if (flushEachLine)
        out.flush();
}

// Writes an index as model letter, row, column and the text of column 0 in its row, so row 3,
// column 1 of the proxy reads "P3,1:n12". S stands for any model that is not a FlatProxyModel: the
// source, its sorted view and the foreign model alike. An invalid index is "-".
QString nameOf(const QModelIndex &index)
{
    if (!index.isValid())
        return QStringLiteral("-");
    const QString model = qobject_cast<const FlatProxyModel *>(index.model()) ? QStringLiteral("P")
                                                                              : QStringLiteral("S");
    return model + QString::number(index.row()) + QLatin1Char(',') + QString::number(index.column())
           + QLatin1Char(':') + index.sibling(index.row(), 0).data().toString();
}

QString valueText(const QVariant &v)
{
    if (v.userType() == QMetaType::QVariantList) {
        QString s = QStringLiteral("[");
        for (const QVariant &e : v.toList())
            s += e.toBool() ? QLatin1Char('1') : QLatin1Char('0');
        return s + QLatin1Char(']');
    }
    if (v.userType() == qMetaTypeId<QModelIndex>())
        return nameOf(v.value<QModelIndex>());
    if (!v.isValid())
        return QStringLiteral("<none>");
    return v.toString();
}

// Opens protected members of FlatProxyModel to the fuzzer under short names. The setSourceModel
// override logs before it forwards, so the signals caused by a rebind follow that line in the
// output.
class Proxy : public FlatProxyModel
{
public:
    using FlatProxyModel::FlatProxyModel;
    void setSourceModel(QAbstractItemModel *model) override
    {
        log(QStringLiteral("override setSourceModel(%1)").arg(model ? model->objectName() : "0"));
        FlatProxyModel::setSourceModel(model);
    }
    void clear() { clearMappings(); }
    int total(const QModelIndex &i) const { return totalRowCount(i); }
    int absolute(const QModelIndex &node, const QModelIndex &target, bool &found) const
    {
        return calculateAbsoluteRow(node, target, found);
    }
    QModelIndex fromAbsolute(const QModelIndex &p, const QModelIndex &node, int &count) const
    {
        return findFromAbsoluteRow(p, node, count);
    }
};

// A random tree text; fan-outs chosen among the sizes whose segment counts matter.
QString randomTree(QRandomGenerator &rng, int budget)
{
    // Repeated entries are weights: three of the twelve are 0, so a quarter of the draws give no
    // children, and one draw in twelve gives 100.
    static const int fans[] = {0, 0, 0, 1, 1, 2, 2, 3, 15, 16, 17, 100};
    QString text;
    struct Frame
    {
        int left;
    };
    std::vector<Frame> stack;
    int made = 0;
    // The lambda calls itself, so it needs a named type to capture by reference; auto would not
    // do. It appends one level of siblings to text, depth first, and counts them in made.
    const std::function<void(int)> grow = [&](int depth) {
        int fan = fans[rng.bounded(int(sizeof fans / sizeof *fans))];
        // The top level has at least 4 to 23 items, whatever was drawn from the table, so the text
        // is never empty.
        if (depth == 0)
            fan = std::max(fan, 4 + int(rng.bounded(20)));
        // The budget binds only below the top level. With a budget of 1, the first item uses it up
        // and the remaining top-level items are still written, just without children.
        for (int i = 0; i < fan && (depth == 0 || made < budget); ++i) {
            ++made;
            text += QStringLiteral("n") + QString::number(nameCounter++);
            // Items at depths 0 and 1 get a child list half the time, deeper ones a quarter of the
            // time. Items at depth 6 get none, which limits the tree to seven levels.
            if (depth < 6 && rng.bounded(depth < 2 ? 2 : 4) == 0) {
                // Remembers where the bracket starts. If the nested call adds no item, because it
                // drew 0 or the budget is spent, the text is cut back to here and no empty "()" is
                // left behind.
                const int before = text.size();
                text += QLatin1Char('(');
                const int had = made;
                grow(depth + 1);
                if (made == had)
                    text.truncate(before);
                else
                    text += QLatin1Char(')');
            }
            text += QLatin1Char(' ');
        }
    };
    grow(0);
    return text;
}

// Collects the column 0 indexes below parent in preorder, with parent itself first if it is valid.
// The indexes are plain ones, so the list must be used before the model changes again.
void walk(const QAbstractItemModel *m, const QModelIndex &parent, QVector<QModelIndex> *items)
{
    std::vector<QModelIndex> stack{parent};
    while (!stack.empty()) {
        const QModelIndex p = stack.back();
        stack.pop_back();
        if (p.isValid())
            items->append(p);
        // Pushed from last to first, so that row 0 is popped first and the items come out in their
        // order in the tree.
        for (int r = m->rowCount(p) - 1; r >= 0; --r)
            stack.push_back(m->index(r, 0, p));
    }
}

// All the state of one seed. Run builds the models, then alternates source changes with proxy
// calls and dumps the proxy after each step. Random choices come from rng or from generators
// seeded by it, so the sequence depends on the seed, the step count and how the proxy behaves.
struct World
{
    QRandomGenerator rng;
    // The model that sourceChange edits: a QStandardItemModel or a TreeModel, as the standard flag
    // tells.
    std::unique_ptr<QAbstractItemModel> source;
    // A sorting and filtering view of a TreeModel source, bound instead of it when set.
    std::unique_ptr<QSortFilterProxyModel> sorted;
    // What the proxy is meant to be bound to. It can differ from proxy->sourceModel() after a
    // "rebind" call, so code that needs the two to agree compares them first.
    QAbstractItemModel *bound() const { return sorted ? sorted.get() : source.get(); }
    // A small model that supplies indexes the proxy does not know while it is bound elsewhere. A
    // "rebind" call may also make it the proxy's source for a while.
    std::unique_ptr<QStandardItemModel> foreign;
    std::unique_ptr<Proxy> proxy;
    // Checks the proxy's model contract as signals arrive. Its warnings go through handler into
    // the log, so they are part of the compared output.
    std::unique_ptr<QAbstractItemModelTester> tester;
    int depthInSource = 0; // inside a source change's signals
    int hooks = 0;
    // Hooks connected but not yet fired. Replacing the source consults it before deciding to
    // delete the old model while the proxy is still bound to it.
    int hooksArmed = 0;
    // Must match the real type of source, since sourceChange relies on it for its static_casts.
    bool standard = false;

    // Picks evenly among the items of whatever the proxy is bound to now, which may be the sorted
    // view or the foreign model. The list is rebuilt on each call because earlier indexes may be
    // stale. Gives an invalid index when there is no source or it is empty.
    QModelIndex randomSourceItem()
    {
        if (!proxy->sourceModel())
            return QModelIndex();
        QVector<QModelIndex> items;
        walk(proxy->sourceModel(), QModelIndex(), &items);
        if (items.isEmpty())
            return QModelIndex();
        return items[rng.bounded(items.size())];
    }
    QModelIndex randomIndex()
    {
        // Out of six draws, one gives an invalid index, one a proxy index, one a foreign index and
        // three a source item. Source items dominate because they are the arguments that usually
        // have an effect.
        switch (rng.bounded(6)) {
        case 0:
            return QModelIndex();
        case 1: {
            // A row of the proxy, in any of its columns.
            const int rows = proxy->rowCount();
            const int columns = proxy->columnCount();
            return rows && columns ? proxy->index(rng.bounded(rows), rng.bounded(columns))
                                   : QModelIndex();
        }
        case 2:
            return foreign->index(0, 0);
        default:
            return randomSourceItem();
        }
    }

    // Builds source and, for some TreeModels, a sorted view over it, but does not bind the proxy;
    // the caller does that. sorted must be empty on entry, because it is not cleared here and
    // bound() would otherwise return the view of an earlier source.
    void newSource()
    {
        // The budget is 20 to 419 items, or 3000 to 22999 with FPM_BIG.
        const QString text
            = randomTree(rng, big ? 3000 + rng.bounded(20000) : 20 + rng.bounded(400));
        standard = rng.bounded(3) == 0;
        if (standard) {
            auto *m = new QStandardItemModel;
            buildStandardModel(m, text, 2);
            source.reset(m);
        } else {
            auto *m = new TreeModel(2);
            m->setTree(text);
            source.reset(m);
        }
        // randomTree has just advanced the counter by at least four, so each source of a seed gets
        // a different name.
        source->setObjectName(QStringLiteral("src%1").arg(nameCounter));
        // Only a TreeModel gets a view: one in three of them, so about two sources in nine.
        if (!standard && rng.bounded(3) == 0) {
            sorted.reset(new QSortFilterProxyModel);
            // Keeps the view sorted and filtered as the source changes, so a mere rename below can
            // hide, show or reorder rows for the proxy.
            sorted->setDynamicSortFilter(true);
            // Hides the items whose names end in 7, with their subtrees.
            sorted->setFilterRegularExpression(QRegularExpression(QStringLiteral("[^7]$")));
            sorted->setSourceModel(source.get());
            sorted->sort(0, rng.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            sorted->setObjectName(source->objectName() + QStringLiteral("-sorted"));
            log(QStringLiteral("sorted view"));
        }
        log(QStringLiteral("new source %1 standard=%2 %3")
                .arg(source->objectName())
                .arg(standard)
                .arg(text));
    }

    // Called before the first setSourceModel, so that the signals of the initial binding are
    // logged too.
    void connectLog()
    {
        using M = QAbstractItemModel;
        Proxy *p = proxy.get();
        // Builds one slot per signal name. The captured pointer refers to a string literal, which
        // outlives the connection.
        const auto range = [](const char *name) {
            return [name](const QModelIndex &parent, int a, int b) {
                log(QStringLiteral("sig %1 %2 %3 %4")
                        .arg(QLatin1String(name), nameOf(parent))
                        .arg(a)
                        .arg(b));
            };
        };
        QObject::connect(p, &M::rowsAboutToBeInserted, range("rowsAboutToBeInserted"));
        QObject::connect(p, &M::rowsInserted, range("rowsInserted"));
        QObject::connect(p, &M::rowsAboutToBeRemoved, range("rowsAboutToBeRemoved"));
        QObject::connect(p, &M::rowsRemoved, range("rowsRemoved"));
        QObject::connect(p, &M::columnsAboutToBeInserted, range("columnsAboutToBeInserted"));
        QObject::connect(p, &M::columnsInserted, range("columnsInserted"));
        QObject::connect(p, &M::columnsAboutToBeRemoved, range("columnsAboutToBeRemoved"));
        QObject::connect(p, &M::columnsRemoved, range("columnsRemoved"));
        // Logs only the row or column numbers of a move; the two parents are left out of the line.
        const auto move = [](const char *name) {
            return [name](const QModelIndex &, int a, int b, const QModelIndex &, int d) {
                log(QStringLiteral("sig %1 %2 %3 %4")
                        .arg(QLatin1String(name))
                        .arg(a)
                        .arg(b)
                        .arg(d));
            };
        };
        QObject::connect(p, &M::rowsAboutToBeMoved, move("rowsAboutToBeMoved"));
        QObject::connect(p, &M::rowsMoved, move("rowsMoved"));
        QObject::connect(p, &M::columnsAboutToBeMoved, move("columnsAboutToBeMoved"));
        QObject::connect(p, &M::columnsMoved, move("columnsMoved"));
        QObject::connect(p, &M::modelAboutToBeReset,
                         [] { log(QStringLiteral("sig aboutToReset")); });
        QObject::connect(p, &M::modelReset, [] { log(QStringLiteral("sig reset")); });
        QObject::connect(p, &M::layoutAboutToBeChanged,
                         [] { log(QStringLiteral("sig layoutAboutToBeChanged")); });
        QObject::connect(p, &M::layoutChanged, [] { log(QStringLiteral("sig layoutChanged")); });
        QObject::connect(
            p, &M::dataChanged,
            [](const QModelIndex &tl, const QModelIndex &br, const QVector<int> &roles) {
                QStringList r;
                // Roles are printed as offsets from DepthRole: DepthRole itself is 0, the role
                // after it 1, and Qt's own lower roles come out negative. An empty list, which in
                // Qt means that any role may have changed, prints nothing.
                for (int role : roles)
                    r << QString::number(role - FlatProxyModel::DepthRole);
                log(QStringLiteral("sig dataChanged %1 %2 %3")
                        .arg(nameOf(tl), nameOf(br), r.join(QLatin1Char(','))));
            });
        QObject::connect(p, &M::headerDataChanged, [](Qt::Orientation o, int a, int b) {
            log(QStringLiteral("sig headerDataChanged %1 %2 %3").arg(int(o)).arg(a).arg(b));
        });
        QObject::connect(p, &FlatProxyModel::expanded,
                         [](const QModelIndex &i) { log("sig expanded " + nameOf(i)); });
        QObject::connect(p, &FlatProxyModel::collapsed,
                         [](const QModelIndex &i) { log("sig collapsed " + nameOf(i)); });
        // The signal is logged with the root read back from the proxy at that moment, so this also
        // checks what the proxy answers while it is still emitting.
        QObject::connect(p, &FlatProxyModel::rootIndexChanged,
                         [p] { log("sig rootIndexChanged " + nameOf(p->rootIndex())); });
        QObject::connect(p, &FlatProxyModel::expandsByDefaultChanged,
                         [] { log(QStringLiteral("sig expandsByDefaultChanged")); });
        QObject::connect(p, &FlatProxyModel::displayAncestorDataChanged,
                         [] { log(QStringLiteral("sig displayAncestorDataChanged")); });
        QObject::connect(p, &FlatProxyModel::ancestorSeparatorChanged,
                         [] { log(QStringLiteral("sig ancestorSeparatorChanged")); });
        QObject::connect(p, &FlatProxyModel::expansionKeyRoleChanged,
                         [] { log(QStringLiteral("sig expansionKeyRoleChanged")); });
    }

    // A one-shot hook: the next time the chosen signal fires, run a random proxy call.
    void armHook()
    {
        using M = QAbstractItemModel;
        // The slot has to disconnect itself, but its connection exists only once connect() has
        // returned. Both sides share this holder: the slot captures it now and the switch below
        // fills it in.
        auto conn = std::make_shared<QMetaObject::Connection>();
        const int which = rng.bounded(12);
        // Drawn when the hook is armed, so that what the hook does is fixed by this seed and
        // firing it takes nothing from the main sequence.
        const quint32 seed = rng.generate();
        auto fire = [this, conn, which, seed] {
            // Must come before proxyCall, which may emit the same signal again; a hook still
            // connected would then run itself recursively.
            QObject::disconnect(*conn);
            --hooksArmed;
            QRandomGenerator local(seed);
            log(QStringLiteral("hook %1 fires").arg(which));
            ++hooks;
            // True keeps the call from replacing the source. proxyCall leaves local advanced, and
            // the reads below go on drawing from it.
            proxyCall(local, true);
            // Reads in the middle of the change, as a view that is told of it does.
            const int rows = proxy->rowCount();
            if (rows > 0 && local.bounded(2)) {
                int row = local.bounded(rows);
                for (int k = 0; k < 8 && row < rows; ++k, ++row)
                    log(QStringLiteral("in hook ") + rowText(row, 0));
            }
            --hooks;
        };
        // Hooks are connected after the tester and the log slots. Qt runs slots in connection
        // order, so the signal is checked and logged before the hook acts on it.
        Proxy *p = proxy.get();
        ++hooksArmed;
        switch (which) {
        case 0:
            *conn = QObject::connect(p, &M::rowsAboutToBeInserted, fire);
            break;
        case 1:
            *conn = QObject::connect(p, &M::rowsInserted, fire);
            break;
        case 2:
            *conn = QObject::connect(p, &M::rowsAboutToBeRemoved, fire);
            break;
        case 3:
            *conn = QObject::connect(p, &M::rowsRemoved, fire);
            break;
        case 4:
            *conn = QObject::connect(p, &M::modelAboutToBeReset, fire);
            break;
        case 5:
            *conn = QObject::connect(p, &M::modelReset, fire);
            break;
        case 6:
            *conn = QObject::connect(p, &M::layoutChanged, fire);
            break;
        case 7:
            *conn = QObject::connect(p, &M::dataChanged, fire);
            break;
        case 8:
            *conn = QObject::connect(p, &FlatProxyModel::expanded, fire);
            break;
        case 9:
            *conn = QObject::connect(p, &FlatProxyModel::collapsed, fire);
            break;
        case 10:
            *conn = QObject::connect(p, &FlatProxyModel::rootIndexChanged, fire);
            break;
        default:
            *conn = QObject::connect(p, &M::rowsMoved, fire);
            break;
        }
    }

    // One call of the proxy's API.
    void proxyCall(QRandomGenerator &r, bool reentrant)
    {
        // The helpers draw from the member rng, so the caller's generator takes its place for the
        // length of the call. The swap at the end puts both back, which is why the cases leave by
        // break and never by return. A hook fired by the call nests the same way and restores its
        // own swap first.
        std::swap(rng, r);
        // Operations 20 and 21 both reach the default case, which replaces the source, so a hook
        // is limited to 0 to 19. Calls with two case labels are twice as likely as those with one.
        const int op = rng.bounded(reentrant ? 20 : 22);
        switch (op) {
        case 0:
        case 1: {
            const QModelIndex i = randomIndex();
            // Logged before the call, here and in most cases below: the call may change what the
            // index refers to, and its signals should follow the line that caused them.
            log("expand " + nameOf(i));
            proxy->expand(i);
            break;
        }
        case 2:
        case 3: {
            const QModelIndex i = randomIndex();
            log("collapse " + nameOf(i));
            proxy->collapse(i);
            break;
        }
        case 4: {
            // Goes one past each end on purpose: with 10 rows, bounded(12) - 1 gives -1 to 10, of
            // which -1 and 10 are no rows.
            const int row = int(rng.bounded(proxy->rowCount() + 2)) - 1;
            log(QStringLiteral("toggleExpanded %1").arg(row));
            proxy->toggleExpanded(row);
            break;
        }
        case 5: {
            const QModelIndex i = randomIndex();
            // Gives -1 to 3, so the negative depth is tried as well.
            const int depth = int(rng.bounded(5)) - 1;
            log(QStringLiteral("expandRecursively %1 %2").arg(nameOf(i)).arg(depth));
            proxy->expandRecursively(i, depth);
            break;
        }
        case 6:
            log(QStringLiteral("expandAll"));
            proxy->expandAll();
            break;
        case 7:
            log(QStringLiteral("collapseAll"));
            proxy->collapseAll();
            break;
        case 8: {
            const int depth = int(rng.bounded(5)) - 1;
            log(QStringLiteral("expandToDepth %1").arg(depth));
            proxy->expandToDepth(depth);
            break;
        }
        case 9:
        case 10: {
            const QModelIndex i = randomIndex();
            log("setRootIndex " + nameOf(i));
            proxy->setRootIndex(i);
            break;
        }
        case 11:
            log(QStringLiteral("resetRootIndex"));
            proxy->resetRootIndex();
            break;
        case 12: {
            const bool e = rng.bounded(2);
            log(QStringLiteral("setExpandsByDefault %1").arg(e));
            proxy->setExpandsByDefault(e);
            break;
        }
        case 13: {
            const int role = rng.bounded(2) ? Qt::DisplayRole : Qt::EditRole + 100;
            log(QStringLiteral("setExpansionKeyRole %1").arg(role));
            proxy->setExpansionKeyRole(role);
            break;
        }
        case 14: {
            const bool e = rng.bounded(2);
            log(QStringLiteral("setDisplayAncestorData %1").arg(e));
            proxy->setDisplayAncestorData(e);
            break;
        }
        case 15: {
            const QString s = rng.bounded(2) ? QStringLiteral("/") : QStringLiteral(" > ");
            log(QStringLiteral("setAncestorSeparator %1").arg(s));
            proxy->setAncestorSeparator(s);
            break;
        }
        case 16:
            log(QStringLiteral("clearMappings"));
            proxy->clear();
            break;
        case 17: {
            const int row = int(rng.bounded(proxy->rowCount() + 2)) - 1;
            const bool e = rng.bounded(2);
            log(QStringLiteral("%1(row %2)").arg(e ? "expand" : "collapse").arg(row));
            if (e)
                proxy->expand(row);
            else
                proxy->collapse(row);
            break;
        }
        case 18: {
            const QModelIndex i = randomIndex();
            log(QStringLiteral("isExpanded %1 = %2").arg(nameOf(i)).arg(proxy->isExpanded(i)));
            break;
        }
        case 19: {
            // Unbinds the proxy, binds the current source (possibly once more), or binds the
            // foreign model. While the proxy is not on bound(), sourceChange does nothing.
            const int what = rng.bounded(3);
            log(QStringLiteral("rebind %1").arg(what));
            if (what == 0)
                proxy->setSourceModel(nullptr);
            else if (what == 1)
                proxy->setSourceModel(bound());
            else
                proxy->setSourceModel(foreign.get());
            break;
        }
        default: {
            // Not from a hook: replacing the source deletes the one signalling.
            log(QStringLiteral("replace source"));
            // The old models are moved out rather than deleted, since the proxy is still bound to
            // one of them, and so that newSource finds sorted empty.
            std::unique_ptr<QAbstractItemModel> old = std::move(source);
            std::unique_ptr<QSortFilterProxyModel> oldSorted = std::move(sorted);
            newSource();
            // Deleting the bound source while a hook waits on modelAboutToBeReset crashes both
            // builds alike (see tst_fpm_attack's sourceDestroyedReadFromReset): only when none
            // is armed.
            if (rng.bounded(2) || hooksArmed)
                proxy->setSourceModel(bound());
            // If the proxy was not rebound above, this deletes the model it is bound to, which
            // exercises its handling of a destroyed source. The view goes before the model it
            // reads. The check that follows leaves the proxy on the new source in both cases.
            oldSorted.reset();
            old.reset();
            if (proxy->sourceModel() != bound())
                proxy->setSourceModel(bound());
            break;
        }
        }
        std::swap(rng, r);
    }

    void sourceChange()
    {
        // The model underneath, even when the proxy is bound to the sorted view: changes are made
        // here and reach the proxy through the view's own signals.
        QAbstractItemModel *m = source.get();
        if (proxy->sourceModel() != bound())
            return;
        // Items are picked among those the proxy's source shows, and changed in the model below.
        const auto base = [this](const QModelIndex &index) {
            return sorted ? sorted->mapToSource(index) : index;
        };
        // Mapped through the view, because the index must belong to m before it is used with it.
        const QModelIndex item = base(randomSourceItem());
        // The top level one time in three, or when there is no item; otherwise the siblings of the
        // picked item. The row count that follows includes rows the view filters out.
        const QModelIndex parent
            = rng.bounded(3) == 0 || !item.isValid() ? QModelIndex() : item.parent();
        const int rows = m->rowCount(parent);
        ++depthInSource;
        switch (rng.bounded(9)) {
        case 0:
        case 1: {
            // The upper bound is rows itself, so appending is among the choices.
            const int at = rng.bounded(rows + 1);
            const QString text = randomTree(rng, 1 + rng.bounded(30));
            log(QStringLiteral("src insert %1 at %2 of %3").arg(text).arg(at).arg(nameOf(parent)));
            if (standard) {
                auto *sm = static_cast<QStandardItemModel *>(m);
                QStandardItem *p
                    = parent.isValid() ? sm->itemFromIndex(parent) : sm->invisibleRootItem();
                // The text has several top-level items, but only the first is inserted, with its
                // subtree, as a single row.
                const QVector<ParsedItem> items = parseTree(text);
                if (!items.isEmpty())
                    p->insertRow(at, standardRow(items.first(), 2));
            } else {
                static_cast<TreeModel *>(m)->insertTree(at, text, parent);
            }
            break;
        }
        case 2:
        case 3: {
            if (!rows)
                break;
            const int at = rng.bounded(rows);
            // One to three rows, never past the end: at row 8 of 10, min(2, 3) allows one or two.
            const int count = 1 + rng.bounded(std::min(rows - at, 3));
            log(QStringLiteral("src remove %1+%2 of %3").arg(at).arg(count).arg(nameOf(parent)));
            m->removeRows(at, count, parent);
            break;
        }
        case 4: {
            if (!rows || standard)
                break;
            const int at = rng.bounded(rows);
            const QModelIndex dest = base(randomSourceItem());
            // Either into the picked item or among its siblings. The destination may be one the
            // model refuses, such as the moved row's own subtree, so the result is logged too.
            const QModelIndex destParent = rng.bounded(2) ? dest : dest.parent();
            const int destRows = m->rowCount(destParent);
            const int to = rng.bounded(destRows + 1);
            log(QStringLiteral("src move %1 of %2 to %3 at %4")
                    .arg(at)
                    .arg(nameOf(parent), nameOf(destParent))
                    .arg(to));
            log(QStringLiteral("src move ok %1").arg(m->moveRows(parent, at, 1, destParent, to)));
            break;
        }
        case 5: {
            if (!item.isValid())
                break;
            // The new name can end in 7, which makes the sorted view hide the item and its
            // subtree, or replace one that did, which brings it back.
            const QString name = QStringLiteral("r") + QString::number(nameCounter++);
            log("src rename " + nameOf(item) + " " + name);
            m->setData(item, name);
            break;
        }
        case 6: {
            log(QStringLiteral("src sort"));
            m->sort(0, rng.bounded(2) ? Qt::AscendingOrder : Qt::DescendingOrder);
            break;
        }
        case 7: {
            const QModelIndex p = rng.bounded(2) ? QModelIndex() : parent;
            const int cols = m->columnCount(p);
            // Removes a column only when more than one is there, so this step never takes the last
            // one.
            if (rng.bounded(2) && cols > 1) {
                const int c = rng.bounded(cols);
                log(QStringLiteral("src removeColumn %1 of %2").arg(c).arg(nameOf(p)));
                m->removeColumns(c, 1, p);
            } else {
                const int c = rng.bounded(cols + 1);
                log(QStringLiteral("src insertColumn %1 of %2").arg(c).arg(nameOf(p)));
                m->insertColumns(c, 1, p);
            }
            break;
        }
        default: {
            // Refills the same model object, so the proxy stays bound to it, unlike "replace
            // source". Only the first 60 characters of the tree are logged.
            const QString text = randomTree(rng, 10 + rng.bounded(300));
            log(QStringLiteral("src reset %1").arg(text.left(60)));
            if (standard) {
                buildStandardModel(static_cast<QStandardItemModel *>(m), text, 2);
            } else {
                static_cast<TreeModel *>(m)->setTree(text);
            }
            break;
        }
        }
        --depthInSource;
    }

    QString rowText(int row, int column)
    {
        const QModelIndex i = proxy->index(row, column);
        QString s = QStringLiteral("r%1c%2 %3").arg(row).arg(column).arg(valueText(i.data()));
        if (column == 0) {
            // Relies on the proxy's roles being consecutive, from DepthRole up to SourceIndexRole.
            for (int role = FlatProxyModel::DepthRole; role <= FlatProxyModel::SourceIndexRole;
                 ++role)
                s += QLatin1Char(' ') + valueText(i.data(role));
            s += QStringLiteral(" x%1").arg(proxy->isExpanded(row));
        }
        s += QLatin1Char(' ') + nameOf(proxy->mapToSource(i));
        return s;
    }

    // Reads every cell in an order chosen by the seed, then mapFromSource of every item.
    void dump()
    {
        const int rows = proxy->rowCount();
        const int cols = proxy->columnCount();
        log(QStringLiteral("state rows=%1 cols=%2 root=%3 default=%4")
                .arg(rows)
                .arg(cols)
                .arg(nameOf(proxy->rootIndex()))
                .arg(proxy->expandsByDefault()));
        std::vector<std::pair<int, int>> order;
        // Small trees use any of the five orders: by row, by row backwards, by column, a column 0
        // pass followed by random cells, or forward runs. Big trees use only the last two.
        const int how = big ? 3 + rng.bounded(2) : rng.bounded(5);
        if (how == 0) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    order.push_back({r, c});
        } else if (how == 1) {
            for (int r = rows - 1; r >= 0; --r)
                for (int c = 0; c < cols; ++c)
                    order.push_back({r, c});
        } else if (how == 2) {
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r)
                    order.push_back({r, c});
        } else if (how == 3) {
            for (int r = 0; r < rows; ++r)
                order.push_back({r, 0});
            // Rows range from -1 to rows and columns from 0 to cols, so cells outside the model
            // are read too. The braces guarantee that the row is drawn before the column.
            for (int i = 0; i < rows * 2; ++i)
                order.push_back({int(rng.bounded(rows + 2)) - 1, int(rng.bounded(cols + 1))});
        } else {
            // Forward runs from random places, interleaved with jumps back.
            for (int i = 0; i < 6 && rows; ++i) {
                int r = rng.bounded(rows);
                const int len = rng.bounded(big ? 3000 : 40);
                for (int k = 0; k < len && r < rows; ++k, ++r)
                    order.push_back({r, 0});
            }
        }
        for (const auto &[r, c] : order)
            log(rowText(r, c));
        // Asks about each source item, including those the proxy does not show at present. Left
        // out for big trees, where it would mean several queries for each of thousands of items.
        if (proxy->sourceModel() && !big) {
            QVector<QModelIndex> items;
            walk(proxy->sourceModel(), QModelIndex(), &items);
            for (const QModelIndex &i : items) {
                bool found = false;
                // Called ahead of the log statement because it also sets found, which that
                // statement prints.
                const int abs = proxy->absolute(QModelIndex(), i, found);
                log(QStringLiteral("from %1 = %2 x%3 total %4 abs %5 %6")
                        .arg(nameOf(i), nameOf(proxy->mapFromSource(i)))
                        .arg(proxy->isExpanded(i))
                        .arg(proxy->total(i))
                        .arg(abs)
                        .arg(found));
            }
        }
    }

    void run(quint32 seed, int steps)
    {
        // Everything that shapes the output starts afresh here, so a seed can be repeated on its
        // own.
        rng.seed(seed);
        nameCounter = 0;
        foreign.reset(new QStandardItemModel);
        buildStandardModel(foreign.get(), QStringLiteral("F(G H) I"), 2);
        foreign->setObjectName(QStringLiteral("foreign"));
        newSource();
        proxy.reset(new Proxy);
        // Warning mode reports a broken contract and carries on, so the run continues and the
        // message lands in the log.
        tester.reset(new QAbstractItemModelTester(
            proxy.get(), QAbstractItemModelTester::FailureReportingMode::Warning));
        connectLog();
        proxy->setExpandsByDefault(rng.bounded(2));
        proxy->setSourceModel(bound());
        for (int step = 0; step < steps; ++step) {
            log(QStringLiteral("step %1").arg(step));
            if (rng.bounded(4) == 0)
                armHook();
            if (rng.bounded(2)) {
                sourceChange();
            } else {
                // Takes a single draw from rng, however many the call itself makes, so the main
                // sequence does not depend on the length of the call.
                QRandomGenerator local(rng.generate());
                proxyCall(local, false);
            }
            // Leaves the foreign model only half the time, so some steps run on it. An unbound
            // proxy stays unbound until a later call rebinds it or replaces the source.
            if (proxy->sourceModel() == foreign.get() && rng.bounded(2))
                proxy->setSourceModel(bound());
            dump();
        }
        // Users go before what they use: the tester watches the proxy, the proxy reads the view,
        // and the view reads the source.
        tester.reset();
        proxy.reset();
        sorted.reset();
        source.reset();
        foreign.reset();
    }
};

// Puts Qt's messages, the tester's warnings among them, into the log in sequence with the signals
// and calls around them.
void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    log(QStringLiteral("msg %1 %2").arg(int(type)).arg(message));
    if (type == QtFatalMsg) {
        // abort() does not flush the stream, so without this the last lines before the failure
        // would be lost.
        out.flush();
        abort();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(handler);
    // The range includes both ends: "3 5" runs seeds 3, 4 and 5. With one argument only that seed
    // runs, and with none, seed 1.
    const quint32 first = argc > 1 ? QByteArray(argv[1]).toUInt() : 1;
    const quint32 last = argc > 2 ? QByteArray(argv[2]).toUInt() : first;
    const int steps = argc > 3 ? QByteArray(argv[3]).toInt() : 60;
    for (quint32 seed = first; seed <= last; ++seed) {
        log(QStringLiteral("seed %1").arg(seed));
        // A new World for each seed, so no model, connection or armed hook carries over to the
        // next.
        World world;
        world.run(seed, steps);
        out.flush();
    }
    // The exit code says nothing about differences; those show only when the outputs of two builds
    // are compared.
    return 0;
}
