#ifndef ORNCOMMON_TESTS_MODELTESTHELPERS_H
#define ORNCOMMON_TESTS_MODELTESTHELPERS_H

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtTest/QAbstractItemModelTester>

#include <functional>
#include <memory>
#include <vector>

// The items of `model` in depth-first pre-order through column 0, walked without recursion:
// the rows a flat proxy over `model` must show, in order.
QVector<QModelIndex> depthFirstWalk(const QAbstractItemModel *model);
// The same from the children of `root`, going below an item only where `descend` (when set)
// holds for it.
QVector<QModelIndex> depthFirstWalk(const QAbstractItemModel *model, const QModelIndex &root,
                                    const std::function<bool(const QModelIndex &)> &descend);
// The rows a proxy must show: the walk from its rootIndex(), below expanded items only.
QVector<QModelIndex> shownWalk(const ORN::Common::ItemModels::FlatProxyModel &proxy);

// The first item (depth-first) whose column-0 text is `name`; the root for an empty name.
QModelIndex findItem(const QAbstractItemModel *model, const QString &name);

// The column-0 texts of all rows of a flat model, joined by spaces.
QString flatNames(const QAbstractItemModel *model);

// Compares the proxy with the depth-first walk of its source: row and column counts, the text
// of every cell, mapToSource of every cell and mapFromSource of every source cell, and the flat
// index contract (no parents, no children), after checkMirror(). Returns an empty string when
// all agree, otherwise a description of the first difference.
QString compareWithWalk(const ORN::Common::ItemModels::FlatProxyModel &proxy);

// The tree roles of every row (depth below the root, hasChildren, ancestorHasNextSibling,
// expanded, sourceIndex) and both mappings, against a walk of the source; expanded also
// whenever the next row is a child. Empty when all agree.
QString compareTreeRoles(const ORN::Common::ItemModels::FlatProxyModel &proxy);

// A cheaper form for big or often-changing trees: checkMirror(), counts, and both mappings of
// `samples` rows spread over the list.
QString compareSampled(const ORN::Common::ItemModels::FlatProxyModel &proxy, int samples);

// Checks the invariants of the proxy's mirror of its source (FlatTree::check()). Empty when
// they hold.
QString checkMirror(const ORN::Common::ItemModels::FlatProxyModel &proxy);

// Turns the signals of a model into one line, e.g. "rowsAboutToBeInserted(3,5) rowsInserted(3,5)".
// A signal that names a valid parent shows it as "P", which a flat model must never do; a
// dataChanged with a roles list shows the roles after a semicolon. Header changes are not
// recorded.
class SignalRecorder : public QObject
{
public:
    explicit SignalRecorder(QAbstractItemModel *model);
    // The signals recorded since the last call, oldest first.
    QString take();

private:
    void add(const QString &name, const QModelIndex &parent, std::initializer_list<int> numbers);

    QStringList m_events;
};

// Keeps a copy of every cell's display text the way a caching view does: it reads cells only
// when the model announces them (inserted rows or columns, dataChanged, layout changes and
// resets) and moves its copy on moves and removals. A model whose signals are complete keeps
// the copy equal to its data. At every about-to signal it also checks that the model still
// answers the structure it announced last.
class ViewMirror : public QObject
{
public:
    explicit ViewMirror(QAbstractItemModel *model);
    // Empty when the copy equals the model's data and no check at an about-to signal failed.
    QString verify() const;
    // Checks at about-to signals read every cell (true) or only the counts (false).
    void setFullChecks(bool full) { m_fullChecks = full; }

private:
    void reload();
    QVariant read(int row, int column) const;
    void checkUnchanged(const char *signal);
    void note(const QString &problem);

    QAbstractItemModel *m_model;
    QVector<QVector<QVariant>> m_cells;
    int m_columns = 0;
    bool m_fullChecks = true;
    QStringList m_problems;
};

// Keeps a copy of every row's tree roles (depth, hasChildren, expanded, ancestorHasNextSibling)
// and of its column-0 display text, the way a delegate that caches them does: it reads a role
// only when the model announces it (inserted rows, a dataChanged over column 0 naming the role or
// no role, a reset) and carries its copy along with the rows on moves and removals, and on layout
// changes through persistent indexes. A model that announces every role value it changes keeps
// the copy equal to what it answers.
class RoleMirror : public QObject
{
public:
    explicit RoleMirror(QAbstractItemModel *model);
    // Empty when every row's copy equals the model's answer, otherwise the first row that
    // differs.
    QString verify() const;

private:
    QVector<QVariant> read(int row) const;
    void reload();

    QAbstractItemModel *m_model;
    QVector<int> m_roles;
    QVector<QVector<QVariant>> m_rows;
    QList<QPersistentModelIndex> m_layoutRows;
    QVector<QVector<QVariant>> m_layoutValues;
    QStringList m_problems;
};

// Persistent proxy indexes of every row (in the first and the last column, or in the given
// columns), each with the source item it stood for. After a change each must still name that
// item, or be invalid when the item is gone or the list no longer shows it.
class PersistentCheck
{
public:
    explicit PersistentCheck(const ORN::Common::ItemModels::FlatProxyModel &proxy,
                             QVector<int> columns = {});
    // Empty when every persistent index still names its item; with `sameColumns` also checks
    // that each kept its column.
    QString verify(bool sameColumns = true) const;

private:
    struct Entry
    {
        QPersistentModelIndex proxyIndex;
        int column;
        QPersistentModelIndex sourceItem; // column 0 of the source item
        QString name;
    };

    const ORN::Common::ItemModels::FlatProxyModel &m_proxy;
    std::vector<Entry> m_entries;
};

// QVERIFY2 over one of the string-returning checks above.
#define ORN_VERIFY_EMPTY(expression) \
    do { \
        const QString problem_ = (expression); \
        QVERIFY2(problem_.isEmpty(), qPrintable(problem_)); \
    } while (false)

// Everything a view relies on after a change, for a fixture h with a proxy and a caching view
// mirror: the proxy's own mirror of the source holds its invariants and the proxy agrees with
// the source's walk (compareWithWalk), and the view mirror that followed the proxy's signals
// shows the same.
#define VERIFY_HARNESS(h) \
    do { \
        ORN_VERIFY_EMPTY(compareWithWalk((h).proxy)); \
        ORN_VERIFY_EMPTY((h).mirror.verify()); \
    } while (false)

// The fixture of the proxy tests: the kinds of source, one factory for them, and the proxy with
// everything that watches it. In a namespace of its own, so that a test file opts in with
// `using namespace ProxyFixture;`.
namespace ProxyFixture {

// QStandardItemModel (whose items share internal pointers), the test's TreeModel, and a sorting
// QSortFilterProxyModel over the TreeModel.
enum class SourceKind { Standard, Tree, Sorted };
const char *kindName(SourceKind kind);

// A, A1, A1a, A2, B, B1, C at flat rows 0 to 6 (when everything is expanded).
extern const QString exampleTree;

// A source of kind Standard or Tree (Sorted gives a TreeModel too) built from a tree text, with
// `columns` columns.
std::unique_ptr<QAbstractItemModel> makeSource(SourceKind kind, const QString &tree,
                                               int columns = 2);

// A source of any kind; for Sorted, the TreeModel behind the sorting proxy stays reachable
// (`owned`) to change it. The proxy under test binds `view`.
struct Source
{
    Source(SourceKind kind, const QString &tree, int columns = 2);

    std::unique_ptr<QAbstractItemModel> owned;
    std::unique_ptr<QSortFilterProxyModel> sorted;
    QAbstractItemModel *view = nullptr;
};

// The proxy with a model tester attached before the source is bound, a signal recorder and a
// caching view. expandsByDefault is set before binding, as a large source wants it.
struct Harness
{
    using Mode = QAbstractItemModelTester::FailureReportingMode;

    explicit Harness(QAbstractItemModel *source, Mode mode = Mode::QtTest);
    Harness(QAbstractItemModel *source, bool expandsByDefault, Mode mode = Mode::QtTest);

    ORN::Common::ItemModels::FlatProxyModel proxy;
    QAbstractItemModelTester tester;
    SignalRecorder recorder{&proxy};
    ViewMirror mirror{&proxy};
};

} // namespace ProxyFixture

Q_DECLARE_METATYPE(ProxyFixture::SourceKind)

#endif // ORNCOMMON_TESTS_MODELTESTHELPERS_H
