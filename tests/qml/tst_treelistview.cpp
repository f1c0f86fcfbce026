// TreeListView of the QML module ornCommon.Controls in a real window on the offscreen platform,
// driven by key presses and mouse clicks as a user drives it: the keys of QTreeView, clicks
// with Control and Shift, the expander, selection and current row across collapse, expansion
// and sorting, positioning, a reset, another model, a root, a delegate written for Qt 6's
// TreeView and a lazy source. Any QML warning fails the test.

#include <ornCommon/itemmodels/flatproxymodel.h>

#include "../itemmodels/treemodel.h"

#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QStandardItemModel>
#include <QtGui/QStyleHints>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlError>
#include <QtQml/QQmlExpression>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Filled by recordWarnings, emptied by init before each run and checked by cleanup after it, so a
// warning raised anywhere between the two fails the run it belongs to.
QStringList g_warnings;
// The handler in place before initTestCase installed recordWarnings. Messages are passed on to it,
// so recording them does not swallow them.
QtMessageHandler g_previousHandler = nullptr;

// Every warning counts, QML's included (they come through here too).
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Warnings, critical and fatal messages count; debug and info messages do not. The message is
    // recorded before it is passed on.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings += message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The items below item (in the item tree, where views put their delegates) named name.
QList<QQuickItem *> itemsNamed(QQuickItem *item, const char *name)
{
    // Walks depth first: a matching child comes before the matches below it. The starting item
    // itself is not tested, and a match does not stop the search below that match.
    QList<QQuickItem *> found;
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == QLatin1String(name))
            found += child;
        found += itemsNamed(child, name);
    }
    return found;
}

// The environment variable wins over the directory compiled in, so the same test binary can run
// against an installed module. An unset and an empty variable both mean the build directory.
QString moduleImportDir()
{
    const QString installed = qEnvironmentVariable("ORNCOMMON_QML_IMPORT_DIR");
    return installed.isEmpty() ? QStringLiteral(ORNCOMMON_QML_BUILD_DIR) : installed;
}

// A tree with a name and a size column:
//   alpha (alpha-one (deep-x, deep-y), alpha-two), beta (beta-one), gamma, gadget,
//   delta (delta-one)
std::unique_ptr<QStandardItemModel> makeTree()
{
    auto model = std::make_unique<QStandardItemModel>();
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    // The new items have no owner until they are appended to a model or to another item, which
    // then deletes them. Children go under the first item of a row, because a tree hangs its
    // children on column 0.
    const auto row = [](const char *name, int size) {
        return QList<QStandardItem *>{new QStandardItem(QLatin1String(name)),
                                      new QStandardItem(QString::number(size))};
    };
    // The sizes simply number the items from 1 to 11, each parent before its children. A test that
    // removes the name column therefore sees 1, 6, 10, 11 and 8 at the top level.
    QList<QStandardItem *> alpha = row("alpha", 1);
    QList<QStandardItem *> alphaOne = row("alpha-one", 2);
    alphaOne.first()->appendRow(row("deep-x", 3));
    alphaOne.first()->appendRow(row("deep-y", 4));
    // alpha-one already carries deep-x and deep-y when it is appended; an item can be given
    // children before it belongs to a model, and they come along with it.
    alpha.first()->appendRow(alphaOne);
    alpha.first()->appendRow(row("alpha-two", 5));
    QList<QStandardItem *> beta = row("beta", 6);
    beta.first()->appendRow(row("beta-one", 7));
    QList<QStandardItem *> delta = row("delta", 8);
    delta.first()->appendRow(row("delta-one", 9));
    model->appendRow(alpha);
    model->appendRow(beta);
    model->appendRow(row("gamma", 10));
    model->appendRow(row("gadget", 11));
    model->appendRow(delta);
    return model;
}

// A source that lists an item's children only when asked (fetchMore), as QFileSystemModel
// does: "folder" items say they have children before they have any.
class LazyModel : public QStandardItemModel
{
public:
    // The flag under Qt::UserRole marks a folder: true for docs and music, false for readme. The
    // three methods below decide by this flag alone. Items added by fetchMore carry no flag and so
    // read as false, which makes them leaves.
    LazyModel()
    {
        for (const char *name : {"docs", "music", "readme"}) {
            auto *item = new QStandardItem(QLatin1String(name));
            item->setData(qstrcmp(name, "readme") != 0, Qt::UserRole);
            appendRow(item);
        }
    }
    // A folder claims children even while its row count is 0, so a view has to offer to open it
    // before anything is listed. Other items, and the invalid root, answer by the rows they really
    // have.
    bool hasChildren(const QModelIndex &parent) const override
    {
        if (parent.isValid() && parent.data(Qt::UserRole).toBool())
            return true;
        return QStandardItemModel::hasChildren(parent);
    }
    // True just for a folder without rows, so it turns false as soon as the first child is
    // appended and each folder is listed at most once. The invalid root index never asks for a
    // fetch.
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return parent.isValid() && parent.data(Qt::UserRole).toBool() && rowCount(parent) == 0;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        // A call for a leaf or for a folder already listed returns before the counter, so fetches
        // counts real listings and a repeated call cannot add the children twice.
        if (!canFetchMore(parent))
            return;
        ++fetches;
        QStandardItem *item = itemFromIndex(parent);
        // The children are named after their folder: fetching music gives music-1 and music-2.
        // They arrive by two separate insertions, not as one block.
        item->appendRow(new QStandardItem(item->text() + QStringLiteral("-1")));
        item->appendRow(new QStandardItem(item->text() + QStringLiteral("-2")));
    }
    // Read by lazySource, which expects 0 after loading, 1 after the first opening and still 1
    // when the same folder is closed and opened again.
    int fetches = 0;
};

// At a height of 200 and rows of 20, ten rows are in view, a number several tests rely on. The
// toggles list logs the signals in order: expand(0) adds "+0/1", collapse(0) adds "-0",
// collapseRecursively(0) adds "-0/r", and the call for every item adds "--1/r".
const char *const defaultScene = R"(
import QtQuick 2.15
import ornCommon.Controls 1.0

TreeListView {
    width: 320
    height: 200
    rowHeight: 20
    property var toggles: []
    onExpanded: function(row, depth) { toggles.push("+" + row + "/" + depth); }
    onCollapsed: function(row, recursively) { toggles.push("-" + row + (recursively ? "/r" : "")); }
}
)";

// A delegate as written for Qt 6's TreeView: only its required properties and
// treeView.toggleExpanded(row).
const char *const treeViewStyleScene = R"(
import QtQuick 2.15
import ornCommon.Controls 1.0

TreeListView {
    width: 320
    height: 200
    rowHeight: 20
    delegate: Item {
        id: treeDelegate
        implicitWidth: padding + label.x + label.implicitWidth + padding
        implicitHeight: label.implicitHeight * 1.5
        readonly property real indent: 20
        readonly property real padding: 5

        required property var treeView
        required property bool isTreeNode
        required property bool expanded
        required property int hasChildren
        required property int depth
        required property int row
        required property int column
        required property bool current
        required property bool selected
        required property string display

        objectName: "cell"
        readonly property string state: [row, column, depth, isTreeNode, hasChildren, expanded,
                                         current, selected].join(" ")

        TapHandler {
            onTapped: treeDelegate.treeView.toggleExpanded(treeDelegate.row)
        }
        Text {
            id: indicator
            objectName: "indicator"
            visible: treeDelegate.isTreeNode && treeDelegate.hasChildren
            x: treeDelegate.padding + (treeDelegate.depth * treeDelegate.indent)
            text: "▸"
            rotation: treeDelegate.expanded ? 90 : 0
        }
        Text {
            id: label
            x: treeDelegate.padding + (treeDelegate.isTreeNode ? (treeDelegate.depth + 1) * treeDelegate.indent : 0)
            width: treeDelegate.width - treeDelegate.padding - x
            clip: true
            text: treeDelegate.display
        }
    }
}
)";

} // namespace

// Removes a top-level row of a model when told, once: a handler that changes the model.
class RowRemover : public QObject
{
    Q_OBJECT
public:
    // Not owned; it has to be set before armed, because fire uses it without a check.
    QAbstractItemModel *model = nullptr;
    // A row at the top level of the model, since removeRow is called without a parent.
    int row = 0;
    // Set by the test to allow one removal and cleared by fire, so a test can also read it
    // afterwards to learn whether its handler really ran.
    bool armed = false;
public Q_SLOTS:
    void fire()
    {
        if (!armed)
            return;
        // Disarmed before the removal, not after it: removing the row can raise the connected
        // signal again, and the nested call must then return at once instead of removing a second
        // row.
        armed = false;
        model->removeRow(row);
    }
};

// Each test loads a scene over a source model, acts on it through events, properties or QML
// functions, and compares what the helpers read back as names. Helpers such as flat, table, cell
// and press use m_view without checking it, so load or its equivalent has to succeed first.
class TestTreeListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls initTestCase once before the first test, and init and cleanup around every test
    // function and around each data row of one. Every row thus starts with a fresh tree and an
    // empty warning list.
    void initTestCase();
    void init();
    void cleanup();

    // QtTest runs these slots in the order declared. A slot whose name ends in _data is not a
    // test; it fills the table for the slot of the same name, wherever that one is declared.
    void moduleDescribesItsTypes();
    void keys_data();
    void keys();
    void mouse();
    void expanderTogglesWithoutSelecting();
    void selectionSurvivesCollapseExpandAndSort();
    void collapseMovesCurrentToAncestor();
    void currentIndexNotifiedWhenItChanges();
    void byRowApi();
    void positionViewAtIndex();
    void resetAnotherModelAndRoot();
    void rootKeptWhileItsItemLives_data();
    void rootKeptWhileItsItemLives();
    void argumentsThatNameNoRowDoNothing_data();
    void argumentsThatNameNoRowDoNothing();
    void treeViewStyleDelegate();
    void lazySource();
    void headerShowsAndResizes();
    void sourceChangesWhileShown_data();
    void currentIndexBeforeItsModel_data();
    void currentIndexBeforeItsModel();
    void currentIndexChangedOnlyWhenItChanges();
    void hiddenCurrentStaysOnOtherChanges();
    void handlerRemovesWhileOpeningOrClosing_data();
    void handlerRemovesWhileOpeningOrClosing();
    void sourceChangesWhileShown();

private:
    // Returns false when the scene cannot be written, loaded, activated or focused. Callers wrap
    // it in QVERIFY, because nothing after it works without a focused scene.
    bool load(const char *scene, QAbstractItemModel *model);
    void closeScene();
    QAbstractItemModel *flat() const;
    QStringList rowTexts() const;
    QString currentName() const;
    QStringList selectedNames() const;
    int rowOf(const QString &name) const;
    QQuickItem *table() const;
    QQuickItem *cell(int row, int column) const;
    QQuickItem *shownCell(int row, int column) const;
    QPoint centreOf(const QQuickItem *item) const;
    void press(const QString &keys);
    // An invalid QVariant means that the argument is not passed, so this helper cannot be used to
    // pass undefined; evaluate can.
    void call(const char *function, const QVariant &a = QVariant(), const QVariant &b = QVariant());
    QVariant evaluate(const QString &expression);

    // Serves both as the runtime directory of the platform and as the place for scene.qml, which
    // each load overwrites. It is deleted with the test object.
    QTemporaryDir m_runtimeDir;
    // Made anew by init for every run, so a test may sort, clear or cut it freely. It has to
    // outlive m_view, whose flat model reads from it.
    std::unique_ptr<QStandardItemModel> m_tree;
    // Owns the QML engine and the scene's root object, and with them the flat model and the
    // delegates. Pointers obtained through the helpers end with it.
    std::unique_ptr<QQuickView> m_view;
    // Watches the flat model while a scene made by load is open. Declared last so that it is also
    // destroyed first, in the same order that closeScene uses.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestTreeListView::initTestCase()
{
    // The offscreen platform warns without a runtime directory.
    QVERIFY(m_runtimeDir.isValid());
    // Owner access only: Qt warns about a runtime directory with wider permissions.
    QFile::setPermissions(m_runtimeDir.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
    // The old handler is kept so that recordWarnings can forward to it.
    g_previousHandler = qInstallMessageHandler(recordWarnings);
}

void TestTreeListView::init()
{
    // Whatever the previous run left has already been judged by its cleanup.
    g_warnings.clear();
    m_tree = makeTree();
}

// The scene and the source are torn down before the list is checked, so a warning raised by a
// binding or delegate during destruction still fails the test. This also runs after a test has
// stopped early at a failed check.
void TestTreeListView::cleanup()
{
    closeScene();
    m_tree.reset();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestTreeListView::closeScene()
{
    // The tester goes before the view because it observes a model that belongs to the view.
    // Resetting an empty pointer does nothing, so a test may call closeScene itself and cleanup
    // may call it again.
    m_tester.reset();
    m_view.reset(); // the view's proxy first, while its source exists
}

// The import path and the initial properties have to be set before setSource, which creates the
// scene from them. A null model is allowed and loads a view without rows. Afterwards the window is
// active and the root has the keyboard focus, which the key events of press depend on.
bool TestTreeListView::load(const char *scene, QAbstractItemModel *model)
{
    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(moduleImportDir());
    // The model is handed over as the root object is created, so the view completes with its
    // source already bound instead of getting it as a later change.
    m_view->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}});
    // The scene as a file, in the test's own directory.
    const QString file = m_runtimeDir.filePath(QStringLiteral("scene.qml"));
    QFile out(file);
    // The write is tried only if the file could be opened; either failure ends the load.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(scene) < 0)
        return false;
    // Closing flushes the buffered text, so the engine reads the whole scene.
    out.close();
    m_view->setSource(QUrl::fromLocalFile(file));
    // A local file is loaded synchronously, so the status is final here and no waiting is needed.
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        // The QML errors are printed as warnings, so the log names the cause beside the failed
        // load, and they land in g_warnings as well.
        for (const QQmlError &error : m_view->errors())
            qWarning("%s", qPrintable(error.toString()));
        return false;
    }
    // From here on every change of the flat model is also checked for consistent signals, counts
    // and indexes, and a violation is reported as a test failure. Tests therefore check the model
    // even where they look only at names.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        flat(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_view->show();
    m_view->requestActivate();
    if (!QTest::qWaitForWindowActive(m_view.get()))
        return false;
    // An item gets active focus only in an active window, so this follows the wait. The return
    // value confirms it, since key events would otherwise go nowhere.
    m_view->rootObject()->forceActiveFocus();
    return m_view->rootObject()->hasActiveFocus();
}

// Reads the property anew on each call rather than keeping a pointer, and gives null if the value
// is not an item model.
QAbstractItemModel *TestTreeListView::flat() const
{
    return qobject_cast<QAbstractItemModel *>(
        m_view->rootObject()->property("flatModel").value<QObject *>());
}

// The rows as the view shows them: a dot per depth level, the name, then "+" for a closed row
// with children and "-" for an open one.
QStringList TestTreeListView::rowTexts() const
{
    QStringList texts;
    const QAbstractItemModel *model = flat();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // QString(count, character) repeats the dot: deep-x at depth 2 becomes "..deep-x", and a
        // top-level item at depth 0 gets no dot.
        QString text = QString(index.data(FlatProxyModel::DepthRole).toInt(), QLatin1Char('.'))
                       + index.data().toString();
        // A leaf gets no mark at all, so "gamma" differs from a closed "alpha+". The mark follows
        // what the model claims, so a lazy folder without rows still shows "+".
        if (index.data(FlatProxyModel::HasChildrenRole).toBool())
            text += index.data(FlatProxyModel::ExpandedRole).toBool() ? QLatin1Char('-')
                                                                      : QLatin1Char('+');
        texts += text;
    }
    return texts;
}

// currentIndex is an index of the source model, so the name can be read even when the current item
// is inside a closed one and has no row. Without a current item the result is an empty string.
QString TestTreeListView::currentName() const
{
    return m_view->rootObject()->property("currentIndex").value<QModelIndex>().data().toString();
}

// selectedRows returns a row only if all its columns are selected, so a row with a single selected
// cell would be absent here. Items hidden by a collapse are included, because the selection
// belongs to the source.
QStringList TestTreeListView::selectedNames() const
{
    auto *selection
        = m_view->rootObject()->property("selectionModel").value<QItemSelectionModel *>();
    QStringList names;
    for (const QModelIndex &index : selection->selectedRows())
        names += index.data().toString();
    // Sorted by name, so expected lists are alphabetical whatever the order of selecting: a range
    // from deep-y down to beta reads alpha-two, beta, deep-y.
    names.sort();
    return names;
}

// Gives the row in the flat list, not in the source, and only for items currently shown; a name
// inside a closed item gives -1. The search compares whole names and stops at the first match.
int TestTreeListView::rowOf(const QString &name) const
{
    const QModelIndexList found
        = flat()->match(flat()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.isEmpty() ? -1 : found.first().row();
}

// The inner table holds the cells and the scroll position, while the root item holds the tree's
// own properties.
QQuickItem *TestTreeListView::table() const
{
    return m_view->rootObject()->property("tableView").value<QQuickItem *>();
}

// The delegate item the table shows for a cell; null when it shows none.
QQuickItem *TestTreeListView::cell(int row, int column) const
{
    // The delegates are children of the table's content item. Hidden items and items without a row
    // property are passed over, since neither is a cell on show; a row scrolled out of view gives
    // null for the same reason.
    auto *contentItem = table()->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : contentItem->childItems()) {
        if (item->isVisible() && item->property("row").isValid()
            && item->property("row").toInt() == row && item->property("column").toInt() == column)
            return item;
    }
    return nullptr;
}

// The cell's delegate once the table shows it (it lays out on the next frame).
QQuickItem *TestTreeListView::shownCell(int row, int column) const
{
    // Runs the event loop for up to two seconds while looking. On a timeout the null goes to
    // centreOf, which turns it into a warning.
    if (!QTest::qWaitFor([&] { return cell(row, column) != nullptr; }, 2000))
        return nullptr;
    return cell(row, column);
}

QPoint TestTreeListView::centreOf(const QQuickItem *item) const
{
    // A missing cell yields the window's origin, but the warning makes cleanup fail the test even
    // if a click there happens to do no harm.
    if (!item) {
        qWarning("no such cell");
        return QPoint();
    }
    // Scene coordinates equal window coordinates here, which is what the mouse functions of QtTest
    // take.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Presses keys given as words ("Down", "Shift+Down", "*", "Space"), "t:text" to type text and
// "wait" to let the keyboard search time out.
void TestTreeListView::press(const QString &keys)
{
    // Return and Enter are distinct keys in Qt, the main one and the one on the keypad, and so
    // have an entry each.
    static const QHash<QString, Qt::Key> names = {
        {QStringLiteral("Up"), Qt::Key_Up},       {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Left"), Qt::Key_Left},   {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Home"), Qt::Key_Home},   {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("PgUp"), Qt::Key_PageUp}, {QStringLiteral("PgDn"), Qt::Key_PageDown},
        {QStringLiteral("Space"), Qt::Key_Space}, {QStringLiteral("Return"), Qt::Key_Return},
        {QStringLiteral("Enter"), Qt::Key_Enter}, {QStringLiteral("*"), Qt::Key_Asterisk},
        {QStringLiteral("+"), Qt::Key_Plus},      {QStringLiteral("-"), Qt::Key_Minus},
    };
    for (const QString &word : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("wait")) {
            // Waits 100 ms longer than the platform's interval for typed keys, so the next letter
            // certainly starts a new search.
            QTest::qWait(QGuiApplication::styleHints()->keyboardInputInterval() + 100);
        } else if (word.startsWith(QLatin1String("t:"))) {
            // Each character is a key click of its own, as typing produces them. Words are split
            // at spaces, so typed text cannot contain one.
            for (const QChar c : word.mid(2))
                QTest::keyClick(m_view.get(), c.toLatin1());
        } else {
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            QString key = word;
            // One modifier per word is understood: "Shift+Down" leaves "Down" after six
            // characters, "Ctrl+Down" after five. The plain words "+" and "-" match neither prefix
            // and are looked up as they are.
            if (key.startsWith(QLatin1String("Shift+"))) {
                modifiers = Qt::ShiftModifier;
                key = key.mid(6);
            } else if (key.startsWith(QLatin1String("Ctrl+"))) {
                modifiers = Qt::ControlModifier;
                key = key.mid(5);
            }
            // A misspelt key fails the test, but the macro returns from this helper only; the
            // calling test goes on to its next statement.
            QVERIFY2(names.contains(key), qPrintable(key));
            QTest::keyClick(m_view.get(), names.value(key), modifiers);
        }
    }
}

void TestTreeListView::call(const char *function, const QVariant &a, const QVariant &b)
{
    QVariant result;
    bool ok = false;
    // A function of a QML object is found by its name and number of QVariant arguments, so each
    // count needs a call of its own. With call("collapse", 0) the second argument is absent and
    // the middle branch runs.
    if (!a.isValid())
        ok = QMetaObject::invokeMethod(m_view->rootObject(), function,
                                       Q_RETURN_ARG(QVariant, result));
    else if (!b.isValid())
        ok = QMetaObject::invokeMethod(m_view->rootObject(), function,
                                       Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    else
        ok = QMetaObject::invokeMethod(m_view->rootObject(), function,
                                       Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b));
    // Fails if no function with that name and number of arguments exists; what the function
    // returned is dropped.
    QVERIFY2(ok, function);
}

// An expression in the view's scope, as QML code of the application would write it.
QVariant TestTreeListView::evaluate(const QString &expression)
{
    // With the root object as scope, its properties and functions can be named without a prefix,
    // and names set on the root context, such as "source", are found too. An expression that
    // yields undefined gives an invalid QVariant.
    QQmlExpression qml(m_view->rootContext(), m_view->rootObject(), expression);
    const QVariant result = qml.evaluate();
    // A script error is printed as a warning, so a throwing expression fails the test at cleanup
    // even if its result is never looked at.
    if (qml.hasError())
        qWarning("%s", qPrintable(qml.error().toString()));
    return result;
}

// The module's directory, as installed or packaged: qmldir lists the QML types, and the type
// information describes the C++ ones, naming no directory of the machine that built it.
void TestTreeListView::moduleDescribesItsTypes()
{
    // The import path is the parent of the module; the module's URI gives the two directory levels
    // below it.
    const QString dir = moduleImportDir() + QStringLiteral("/ornCommon/Controls/");
    QFile qmldir(dir + QStringLiteral("qmldir"));
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    const QString entries = QString::fromUtf8(qmldir.readAll());
    QVERIFY(entries.contains(QLatin1String("module ornCommon.Controls")));
    for (const char *file : {"TreeListView", "TreeListDelegate"}) {
        // Both markers are replaced by the same name, so for the first type the line looked for is
        // "TreeListView 1.0 TreeListView.qml".
        QVERIFY2(entries.contains(QStringLiteral("%1 1.0 %1.qml").arg(QLatin1String(file))), file);
        // The source beside it, for tooling (Qt 6 also compiles it into the plugin).
        QVERIFY2(QFile::exists(dir + QLatin1String(file) + QStringLiteral(".qml")), file);
    }
    // A scene that creates the view with nothing bound loads without a warning.
    QVERIFY(load(defaultScene, nullptr));
    QCOMPARE(m_view->rootObject()->property("rows").toInt(), 0);
    // Moving, opening and typing in a view without rows must leave the current row at -1 and raise
    // no warning.
    press(QStringLiteral("Down End Right t:x"));
    QCOMPARE(m_view->rootObject()->property("currentRow").toInt(), -1);

    // Skipping ends the function, so the checks that hold for every build come before this and
    // those for the type information after it.
    if (!ORNCOMMON_QML_TYPEINFO)
        QSKIP("built without type information (ORNCOMMON_QML_TYPEINFO=OFF)");
    QVERIFY(entries.contains(QLatin1String("typeinfo plugins.qmltypes")));
    QFile typeInfo(dir + QStringLiteral("plugins.qmltypes"));
    QVERIFY(typeInfo.open(QIODevice::ReadOnly));
    const QString types = QString::fromUtf8(typeInfo.readAll());
    for (const char *type : {"TreeListModel", "TreeListBranches", "TreeListDecoration"}) {
        // The closing quote and bracket directly after the version mean that 1.0 has to be the
        // last entry of the type's export list.
        const QRegularExpression exported(
            QStringLiteral("exports: \\[\"ornCommon.Controls/%1 1.0\"\\]")
                .arg(QLatin1String(type)));
        QVERIFY2(types.contains(exported), type);
    }
    QVERIFY(types.contains(QLatin1String("\"selectionModel\"")));
    QVERIFY(!types.contains(QLatin1String(ORNCOMMON_SOURCE_DIR)));
    QVERIFY(!types.contains(QLatin1String(ORNCOMMON_BINARY_DIR)));
}

// A row gives the state to begin with, the keys in the words of press, and the state expected
// afterwards. An empty start means that nothing is current; the rows use the notation of rowTexts
// and the selected names are sorted, as the helpers return them.
void TestTreeListView::keys_data()
{
    QTest::addColumn<bool>("expandAll");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("selected");

    // The three states most cases end in: everything closed, only alpha open, and everything open
    // with its eleven rows.
    const QStringList closed{"alpha+", "beta+", "gamma", "gadget", "delta+"};
    const QStringList alphaOpen{"alpha-", ".alpha-one+", ".alpha-two", "beta+",
                                "gamma",  "gadget",      "delta+"};
    const QStringList all{"alpha-",    ".alpha-one-", "..deep-x", "..deep-y", ".alpha-two", "beta-",
                          ".beta-one", "gamma",       "gadget",   "delta-",   ".delta-one"};

    QTest::newRow("Down with no current row: the first")
        << false << ""
        << "Down"
        << "alpha" << closed << QStringList{"alpha"};
    // The first Down only enters the list at alpha, the next two reach beta and gamma, and Up
    // returns to beta.
    QTest::newRow("Down Down Down Up") << false << ""
                                       << "Down Down Down Up"
                                       << "beta" << closed << QStringList{"beta"};
    QTest::newRow("Up at the top stays") << false << "alpha"
                                         << "Up"
                                         << "alpha" << closed << QStringList{"alpha"};
    QTest::newRow("End") << false << "alpha"
                         << "End"
                         << "delta" << closed << QStringList{"delta"};
    QTest::newRow("End Home") << false << "beta"
                              << "End Home"
                              << "alpha" << closed << QStringList{"alpha"};
    // Ten rows are in view, so the key goes from row 0 to row 10, which is also the last of the
    // eleven.
    QTest::newRow("PgDn by the rows in view") << true << "alpha"
                                              << "PgDn"
                                              << "delta-one" << all << QStringList{"delta-one"};
    // beta is row 5 of the open tree, less than a page from the top, so the move ends at the first
    // row.
    QTest::newRow("PgDn PgUp") << true << "beta"
                               << "PgUp"
                               << "alpha" << all << QStringList{"alpha"};
    // Opening keeps the current row where it is; it takes a second Right to step inside.
    QTest::newRow("Right opens a closed item") << false << "alpha"
                                               << "Right"
                                               << "alpha" << alphaOpen << QStringList{"alpha"};
    QTest::newRow("Right on an open item: its first child")
        << false << "alpha"
        << "Right Right"
        << "alpha-one" << alphaOpen << QStringList{"alpha-one"};
    QTest::newRow("Right on a leaf does nothing") << false << "gamma"
                                                  << "Right"
                                                  << "gamma" << closed << QStringList{"gamma"};
    QTest::newRow("Left closes an open item") << false << "alpha"
                                              << "Right Left"
                                              << "alpha" << closed << QStringList{"alpha"};
    // The two Rights open alpha and enter alpha-one, which is closed. Left then goes to alpha
    // without closing it, as the rows still show alpha open.
    QTest::newRow("Left on a closed item: its parent")
        << false << "alpha"
        << "Right Right Left"
        << "alpha" << alphaOpen << QStringList{"alpha"};
    QTest::newRow("Left on a closed top-level item does nothing")
        << false << "beta"
        << "Left"
        << "beta" << closed << QStringList{"beta"};
    // Only the branch of the current item opens, through all its levels; beta and delta stay
    // closed.
    QTest::newRow("* opens everything below")
        << false << "alpha"
        << "*"
        << "alpha" << QStringList{"alpha-", ".alpha-one-", "..deep-x", "..deep-y", ".alpha-two",
                                  "beta+",  "gamma",       "gadget",   "delta+"}
        << QStringList{"alpha"};
    QTest::newRow("Space opens, Space closes") << false << "beta"
                                               << "Space Space"
                                               << "beta" << closed << QStringList{"beta"};
    // Return opens beta and Down enters beta-one. Enter on that leaf has nothing to toggle, so the
    // rows stay as they are.
    QTest::newRow("Return and Enter toggle")
        << false << "beta"
        << "Return Down Enter"
        << "beta-one" << QStringList{"alpha+", "beta-", ".beta-one", "gamma", "gadget", "delta+"}
        << QStringList{"beta-one"};
    // Plus opens alpha and Down enters alpha-one, where minus finds nothing to close. Up returns
    // to alpha, and the last minus closes it.
    QTest::newRow("+ and -") << false << "alpha"
                             << "+ Down - Up -"
                             << "alpha" << closed << QStringList{"alpha"};
    QTest::newRow("typing finds a row") << false << ""
                                        << "t:g"
                                        << "gamma" << closed << QStringList{"gamma"};
    // "g" and "ga" both stop at gamma; the third letter rules it out and moves on to gadget.
    QTest::newRow("typed keys add up") << false << ""
                                       << "t:gad"
                                       << "gadget" << closed << QStringList{"gadget"};
    // No name starts with "gg", so the repeated letter is taken as a step from gamma to the next
    // name with g.
    QTest::newRow("one key again steps on") << false << ""
                                            << "t:gg"
                                            << "gadget" << closed << QStringList{"gadget"};
    // "g" has made gamma current; "gx" matches nothing, and the failed search must not clear or
    // move the current row.
    QTest::newRow("no match keeps the row") << false << ""
                                            << "t:gx"
                                            << "gamma" << closed << QStringList{"gamma"};
    // Without the pause the search would be for "gd", which matches nothing, and gamma would stay
    // current.
    QTest::newRow("a pause starts a new search") << false << ""
                                                 << "t:g wait t:d"
                                                 << "delta" << closed << QStringList{"delta"};
    // "d" finds delta, and "dee" would fit only deep-x and deep-y, which are hidden inside closed
    // items, so delta stays.
    QTest::newRow("search finds shown rows only") << false << "alpha"
                                                  << "t:dee"
                                                  << "delta" << closed << QStringList{"delta"};
    // The same keys as the case before, but with all items open deep-x comes before delta and
    // matches all three letters.
    QTest::newRow("search below open items") << true << "alpha"
                                             << "t:dee"
                                             << "deep-x" << all << QStringList{"deep-x"};
    QTest::newRow("Shift extends the selection")
        << false << "alpha"
        << "Shift+Down Shift+Down"
        << "gamma" << closed << QStringList{"alpha", "beta", "gamma"};
    // The range starts at beta and grows to gadget; going back one row drops gadget again, while
    // beta remains the fixed end.
    QTest::newRow("Shift back shrinks it") << false << "beta"
                                           << "Shift+Down Shift+Down Shift+Up"
                                           << "gamma" << closed << QStringList{"beta", "gamma"};
    // The range runs over rows as shown, not over siblings: deep-y, alpha-two and beta lie on
    // three different levels at rows 3 to 5.
    QTest::newRow("a selection across levels")
        << true << "deep-y"
        << "Shift+Down Shift+Down"
        << "beta" << all << QStringList{"alpha-two", "beta", "deep-y"};
    // The current row and the selection part here: gamma is current while alpha remains the only
    // selected row.
    QTest::newRow("Control moves the current row alone")
        << false << "alpha"
        << "Ctrl+Down Ctrl+Down"
        << "gamma" << closed << QStringList{"alpha"};
}

void TestTreeListView::keys()
{
    QFETCH(bool, expandAll);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, current);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, selected);

    QVERIFY(load(defaultScene, m_tree.get()));
    // Row -1 stands for every item and depth -1 for all levels below it.
    if (expandAll)
        call("expandRecursively", -1, -1);
    if (!start.isEmpty()) {
        QVERIFY(rowOf(start) >= 0);
        // Makes the starting row current and selected through the flat model, without a key press
        // that could itself affect the search or the range.
        QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, rowOf(start)), Q_ARG(int, 0));
        QCOMPARE(currentName(), start);
    }
    press(keys);
    QCOMPARE(currentName(), current);
    QCOMPARE(rowTexts(), rows);
    QCOMPARE(selectedNames(), selected);
    // The row number is the one in the flat list, so it has to agree with where the current name
    // is now found.
    QCOMPARE(m_view->rootObject()->property("currentRow").toInt(), rowOf(current));
    // The delegates show it.
    QTRY_VERIFY(cell(rowOf(current), 0));
    // Both columns are checked because a row is current as a whole. The checks retry, since the
    // delegates catch up with the model only when the event loop runs.
    QTRY_COMPARE(cell(rowOf(current), 0)->property("current").toBool(), true);
    QTRY_COMPARE(cell(rowOf(current), 1)->property("current").toBool(), true);
    for (const QString &name : selected) {
        // A selected row that is scrolled out of view has no delegate and is passed over.
        if (QQuickItem *item = cell(rowOf(name), 0))
            QTRY_COMPARE(item->property("selected").toBool(), true);
    }
}

// The steps build on one another: each click starts from the selection and the range start left by
// the one before, so their order cannot be changed.
void TestTreeListView::mouse()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    // The last row's second cell exists once the whole table is laid out; clicking earlier would
    // need positions that are not settled.
    QTRY_VERIFY(cell(4, 1));
    // A click selects one row; Control adds one; Shift selects from the last clicked.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(shownCell(1, 0)));
    QCOMPARE(currentName(), QStringLiteral("beta"));
    QCOMPARE(selectedNames(), QStringList{"beta"});
    // The click lands in column 1 and still selects the whole row.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier, centreOf(shownCell(3, 1)));
    QCOMPARE(currentName(), QStringLiteral("gadget"));
    QCOMPARE(selectedNames(), (QStringList{"beta", "gadget"}));
    // Control on a selected row takes it out of the selection, yet it is now the row clicked last,
    // from which the next Shift click starts.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier, centreOf(shownCell(1, 1)));
    QCOMPARE(selectedNames(), QStringList{"gadget"});
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, centreOf(shownCell(0, 0)));
    QCOMPARE(currentName(), QStringLiteral("alpha"));
    // From beta, clicked last (with Control): the range replaces the selection.
    QCOMPARE(selectedNames(), (QStringList{"alpha", "beta"}));
    // The delegates have to follow in both directions: beta is selected again and gadget, replaced
    // by the range, is not.
    QTRY_COMPARE(cell(1, 1)->property("selected").toBool(), true);
    QTRY_COMPARE(cell(3, 0)->property("selected").toBool(), false);
    // A plain click starts anew at gamma, row 2, so Shift at row 4 selects rows 2 to 4.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(shownCell(2, 0)));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, centreOf(shownCell(4, 0)));
    QCOMPARE(selectedNames(), (QStringList{"delta", "gadget", "gamma"}));
    // With both modifiers the range from gamma up to alpha is added to the selection instead of
    // replacing it, which leaves all five rows selected.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier,
                      centreOf(shownCell(0, 1)));
    QCOMPARE(selectedNames(), (QStringList{"alpha", "beta", "delta", "gadget", "gamma"}));

    // A double click toggles the row.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(shownCell(1, 1)));
    QCOMPARE(rowTexts(),
             (QStringList{"alpha+", "beta-", ".beta-one", "gamma", "gadget", "delta+"}));
    // Below the last row a click changes nothing.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 190));
    // The six rows now shown end at y 120, so the click at y 190 met none of them, and beta is
    // still current from the double click.
    QCOMPARE(currentName(), QStringLiteral("beta"));
}

void TestTreeListView::expanderTogglesWithoutSelecting()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    // gamma is made current first, so that a click on alpha's expander would show up if it also
    // selected alpha.
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, 2), Q_ARG(int, 0));
    QTRY_VERIFY(cell(0, 0));
    // The expander is found by its object name inside the delegate of column 0.
    auto *expander = cell(0, 0)->findChild<QQuickItem *>(QStringLiteral("expander"));
    QVERIFY(expander && expander->isVisible());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(expander));
    QCOMPARE(rowTexts().mid(0, 3), (QStringList{"alpha-", ".alpha-one+", ".alpha-two"}));
    QCOMPARE(currentName(), QStringLiteral("gamma"));
    QCOMPARE(selectedNames(), QStringList{"gamma"});
    // Exactly one signal, for row 0 and a depth of one level.
    QCOMPARE(m_view->rootObject()->property("toggles").toStringList(), QStringList{"+0/1"});
    // Gamma moved down by two rows, and its delegate is still the current one.
    QTRY_COMPARE(cell(4, 0)->property("current").toBool(), true);
    // Row 2 now holds alpha-two, so the mark must have moved with gamma and not stayed with the
    // row number.
    QTRY_COMPARE(cell(2, 0)->property("current").toBool(), false);
    // The cell is looked up again, because the table may have rebuilt its delegates after the rows
    // changed.
    QTest::mouseClick(
        m_view.get(), Qt::LeftButton, Qt::NoModifier,
        centreOf(shownCell(0, 0)->findChild<QQuickItem *>(QStringLiteral("expander"))));
    QCOMPARE(rowTexts().first(), QStringLiteral("alpha+"));
    QCOMPARE(m_view->rootObject()->property("toggles").toStringList(), (QStringList{"+0/1", "-0"}));
    // Leaves show no expander.
    QTRY_VERIFY(cell(2, 0));
    // The delegate of a leaf contains an expander too, but keeps it hidden.
    QVERIFY(!cell(2, 0)->findChild<QQuickItem *>(QStringLiteral("expander"))->isVisible());
}

void TestTreeListView::selectionSurvivesCollapseExpandAndSort()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    call("expandRecursively", -1, -1);
    // deep-y has to be laid out before it can be clicked.
    QTRY_VERIFY(cell(rowOf(QStringLiteral("deep-y")), 0));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier,
                      centreOf(shownCell(rowOf(QStringLiteral("deep-y")), 0)));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier,
                      centreOf(shownCell(rowOf(QStringLiteral("beta-one")), 0)));
    QCOMPARE(selectedNames(), (QStringList{"beta-one", "deep-y"}));

    // Closing alpha hides deep-y. It loses its row but not its selection, and the current item,
    // beta-one, is not affected.
    call("collapse", 0);
    QCOMPARE(selectedNames(), (QStringList{"beta-one", "deep-y"}));
    // alpha-one comes back open: closing an item without the recursive form remembers what was
    // open below it.
    call("expand", 0);
    QCOMPARE(rowTexts().mid(0, 4), (QStringList{"alpha-", ".alpha-one-", "..deep-x", "..deep-y"}));
    // The delegates shown again take their state from the selection model, so deep-y is marked and
    // its neighbour deep-x is not.
    QTRY_COMPARE(cell(rowOf(QStringLiteral("deep-y")), 0)->property("selected").toBool(), true);
    QTRY_COMPARE(cell(rowOf(QStringLiteral("deep-x")), 0)->property("selected").toBool(), false);

    // Sorting the source, descending: the same items stay selected and current, in new rows.
    m_tree->sort(0, Qt::DescendingOrder);
    // Sorting reorders each level by itself and keeps every item open as it was.
    QCOMPARE(rowTexts(),
             (QStringList{"gamma", "gadget", "delta-", ".delta-one", "beta-", ".beta-one", "alpha-",
                          ".alpha-two", ".alpha-one-", "..deep-y", "..deep-x"}));
    QCOMPARE(selectedNames(), (QStringList{"beta-one", "deep-y"}));
    QCOMPARE(currentName(), QStringLiteral("beta-one"));
    // beta-one moved to row 5, after gamma, gadget, delta, delta-one and beta.
    QCOMPARE(m_view->rootObject()->property("currentRow").toInt(), 5);
    // Ten of the eleven rows are in view, so the last one, deep-x at row 10, has no delegate to
    // test.
    for (int row = 0; row < 10; ++row) { // the rows in view
        const QString name = flat()->index(row, 0).data().toString();
        QTRY_VERIFY(cell(row, 0));
        QTRY_COMPARE(cell(row, 0)->property("selected").toBool(),
                     name == QLatin1String("beta-one") || name == QLatin1String("deep-y"));
        // Current is compared in column 1 and selected in column 0, so both columns are covered.
        QTRY_COMPARE(cell(row, 1)->property("current").toBool(), row == 5);
    }
}

void TestTreeListView::collapseMovesCurrentToAncestor()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    // Everything has to be open, since select takes a row and deep-x has one only then.
    call("expandRecursively", -1, -1);
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, rowOf(QStringLiteral("deep-x"))),
                              Q_ARG(int, 0));
    // Collapsing alpha hides deep-x: alpha becomes current, the selection stays.
    call("collapse", 0);
    QCOMPARE(currentName(), QStringLiteral("alpha"));
    QCOMPARE(selectedNames(), QStringList{"deep-x"});
    QCOMPARE(m_view->rootObject()->property("currentRow").toInt(), 0);
    QTRY_COMPARE(cell(0, 0)->property("current").toBool(), true);

    // Recursively: everything below closes too, and expanding shows it closed.
    call("expand", 0);
    QCOMPARE(rowTexts().mid(0, 4), (QStringList{"alpha-", ".alpha-one-", "..deep-x", "..deep-y"}));
    // Row 3 is deep-y, again an item inside the part about to be closed.
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, 3), Q_ARG(int, 0));
    call("collapseRecursively", 0);
    QCOMPARE(currentName(), QStringLiteral("alpha"));
    call("expand", 0);
    // Unlike after the plain collapse above, alpha-one is closed when alpha opens again.
    QCOMPARE(rowTexts().mid(0, 3), (QStringList{"alpha-", ".alpha-one+", ".alpha-two"}));

    // Collapsing everything passes the current to the top level.
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, rowOf(QStringLiteral("delta-one"))),
                              Q_ARG(int, 0));
    call("collapseRecursively", -1);
    QCOMPARE(currentName(), QStringLiteral("delta"));
    QCOMPARE(rowTexts(), (QStringList{"alpha+", "beta+", "gamma", "gadget", "delta+"}));
    // One entry per call, however many items it opened or closed. In order: all opened, alpha
    // closed, opened, closed recursively, opened, and all closed.
    QCOMPARE(m_view->rootObject()->property("toggles").toStringList(),
             (QStringList{"+-1/-1", "-0", "+0/1", "-0/r", "+0/1", "--1/r"}));
}

// currentIndex is announced when the current source index changes, also by a change of the
// source, and not for rows that come and go elsewhere (expanding everything inserts rows once
// per item opened).
void TestTreeListView::currentIndexNotifiedWhenItChanges()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, rowOf(QStringLiteral("gamma"))),
                              Q_ARG(int, 0));
    QCOMPARE(currentName(), QStringLiteral("gamma"));
    // The view's currentIndex and currentRow are aliases of the flat model's.
    QSignalSpy indexChanges(flat(), SIGNAL(currentIndexChanged()));
    // The row is watched apart from the index, because opening items above gamma changes the first
    // and not the second.
    QSignalSpy rowChanges(flat(), SIGNAL(currentRowChanged()));
    QVERIFY(indexChanges.isValid() && rowChanges.isValid());

    // Rows open above and below gamma: its row moves, its index stays.
    call("expandRecursively", -1, -1);
    // gamma goes from row 2 to row 7 when everything opens, and to row 3 when alpha closes again.
    call("collapseRecursively", 0);
    QCOMPARE(indexChanges.count(), 0);
    QVERIFY(rowChanges.count() > 0);
    QCOMPARE(root->property("currentRow").toInt(), rowOf(QStringLiteral("gamma")));
    // A child added to beta and one removed from delta leave gamma at row 2 of the source's top
    // level, so its index is unchanged.
    m_tree->item(1)->appendRow(new QStandardItem(QStringLiteral("beta-two")));
    m_tree->item(4)->removeRow(0);
    QCOMPARE(indexChanges.count(), 0);

    // A sibling inserted before gamma moves its source index.
    m_tree->insertRow(0, new QStandardItem(QStringLiteral("first")));
    QCOMPARE(indexChanges.count(), 1);
    const QModelIndex current = root->property("currentIndex").value<QModelIndex>();
    // gamma was source row 2 and is now row 3, behind the new first item; the view's current index
    // has followed the item, not the position.
    QCOMPARE(current, m_tree->index(3, 0));
    QCOMPARE(current.data().toString(), QStringLiteral("gamma"));
    QCOMPARE(root->property("currentRow").toInt(), rowOf(QStringLiteral("gamma")));
    // Removing the row shifts gamma back to 2, which is a change of its own and is announced
    // again.
    m_tree->removeRow(0);
    QCOMPARE(indexChanges.count(), 2);
    QCOMPARE(root->property("currentIndex").value<QModelIndex>(), m_tree->index(2, 0));
}

void TestTreeListView::byRowApi()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    // Works as the member function call does, but hands back the result. An invalid second
    // argument selects the form with one argument.
    const auto invoke = [root](const char *function, const QVariant &a, const QVariant &b) {
        QVariant result;
        if (!b.isValid())
            QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, a));
        else
            QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, a), Q_ARG(QVariant, b));
        return result;
    };
    // index(row, column) and modelIndex(column, row) give the source's cell.
    const QModelIndex gadgetSize = m_tree->index(3, 1);
    // The two functions take their arguments in opposite order, so 3, 1 and 1, 3 name the same
    // cell.
    QCOMPARE(invoke("index", 3, 1).value<QModelIndex>(), gadgetSize);
    QCOMPARE(invoke("modelIndex", 1, 3).value<QModelIndex>(), gadgetSize);
    QCOMPARE(invoke("rowAtIndex", QVariant::fromValue(gadgetSize), QVariant()).toInt(), 3);
    QVERIFY(!invoke("index", 99, 0).value<QModelIndex>().isValid());

    // expandRecursively counts levels as Qt 6's TreeView does: 1 is the item alone.
    invoke("expandRecursively", 0, 1);
    QCOMPARE(rowTexts().mid(0, 3), (QStringList{"alpha-", ".alpha-one+", ".alpha-two"}));
    // alpha-one was never opened, so the closing leaves nothing behind that could make two levels
    // look open by themselves.
    invoke("collapse", 0, QVariant());
    invoke("expandRecursively", 0, 2);
    QCOMPARE(rowTexts().mid(0, 4), (QStringList{"alpha-", ".alpha-one-", "..deep-x", "..deep-y"}));
    call("collapseRecursively", -1);
    // Row -1 with one level opens each top-level item and nothing below, so alpha-one stays
    // closed.
    invoke("expandRecursively", -1, 1);
    QCOMPARE(rowTexts(), (QStringList{"alpha-", ".alpha-one+", ".alpha-two", "beta-", ".beta-one",
                                      "gamma", "gadget", "delta-", ".delta-one"}));
    // Row 1 is alpha-one at this point; toggling it shows deep-x and deep-y and brings the list to
    // eleven rows.
    QCOMPARE(invoke("isExpanded", 1, QVariant()).toBool(), false);
    invoke("toggleExpanded", 1, QVariant());
    QCOMPARE(invoke("isExpanded", 1, QVariant()).toBool(), true);
    // Rows out of range do nothing.
    for (const int row : {-2, 99}) {
        invoke("expand", row, QVariant());
        invoke("collapse", row, QVariant());
        invoke("toggleExpanded", row, QVariant());
        invoke("expandRecursively", row, -1);
        invoke("collapseRecursively", row, QVariant());
    }
    QCOMPARE(rowTexts().size(), 11);

    // currentIndex takes a source index and selects its row.
    call("collapseRecursively", -1);
    // Assigning the index does more than moving the current row: the selection becomes that row
    // alone.
    root->setProperty("currentIndex", QVariant::fromValue(m_tree->index(1, 0)));
    QCOMPARE(currentName(), QStringLiteral("beta"));
    QCOMPARE(selectedNames(), QStringList{"beta"});
    QCOMPARE(root->property("currentRow").toInt(), 1);
    // expandToIndex opens the ancestors only.
    const QModelIndex deepY = m_tree->index(1, 0, m_tree->index(0, 0, m_tree->index(0, 0)));
    // deep-y is the second child of alpha-one. Its two ancestors open, while the selection and the
    // current item stay with beta.
    invoke("expandToIndex", QVariant::fromValue(deepY), QVariant());
    QCOMPARE(rowTexts().mid(0, 5),
             (QStringList{"alpha-", ".alpha-one-", "..deep-x", "..deep-y", ".alpha-two"}));
    QCOMPARE(invoke("rowAtIndex", QVariant::fromValue(deepY), QVariant()).toInt(), 3);
    // Four rows opened above beta, which moves it from row 1 to row 5.
    QCOMPARE(root->property("currentRow").toInt(), 5);
}

void TestTreeListView::positionViewAtIndex()
{
    // Many items, each with a chain of children: the target is far below and closed in.
    QStandardItemModel big;
    QStandardItem *target = nullptr;
    for (int i = 0; i < 300; ++i) {
        auto *top = new QStandardItem(QStringLiteral("top %1").arg(i));
        QStandardItem *parent = top;
        // Each top-level item gets a chain four levels deep, so after the loop parent is the
        // innermost item, named with .3 at the end.
        for (int d = 0; d < 4; ++d) {
            auto *child = new QStandardItem(QStringLiteral("item %1.%2").arg(i).arg(d));
            parent->appendRow(child);
            parent = child;
        }
        // The target is item 250.3; all its four ancestors are closed when the view is asked to
        // show it.
        if (i == 250)
            target = parent;
        big.appendRow(top);
    }
    QVERIFY(load(defaultScene, &big));
    QVariant result;
    QMetaObject::invokeMethod(m_view->rootObject(), "positionViewAtIndex",
                              Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QVariant::fromValue(target->index())));
    const int row = rowOf(QStringLiteral("item 250.3"));
    // Rows 0 to 249 are the closed items before it, top 250 is row 250, and its chain fills rows
    // 251 to 254.
    QCOMPARE(row, 254);
    // 300 top-level rows plus the four of the opened chain; positioning opens the target's
    // ancestors and no other item.
    QCOMPARE(flat()->rowCount(), 304);
    QTRY_VERIFY(cell(row, 0));
    QQuickItem *item = cell(row, 0);
    // Measured in the table's coordinates: the whole row must lie within the visible height, not
    // just a part of it.
    const QPointF top = item->mapToItem(table(), QPointF(0, 0));
    QVERIFY2(top.y() >= 0 && top.y() + item->height() <= table()->height(),
             qPrintable(QString::number(top.y())));
    // The row under the mouse is that item: a click there makes it current.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
    QCOMPARE(currentName(), QStringLiteral("item 250.3"));
    // Up to the top and back, by key.
    press(QStringLiteral("Home"));
    QTRY_VERIFY(cell(0, 0));
    // Home has to scroll back exactly to the start, and not merely make the first row current.
    QCOMPARE(table()->property("contentY").toReal(), 0.0);
    press(QStringLiteral("End"));
    QCOMPARE(currentName(), QStringLiteral("top 299"));
    QTRY_VERIFY(cell(303, 0));
    closeScene(); // before its source goes
}

void TestTreeListView::resetAnotherModelAndRoot()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    call("expand", 0);
    // Row 1 is alpha-one, a nested item, so the reset takes away both the current item and the
    // open parent around it.
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, 1), Q_ARG(int, 0));

    // A reset of the source: the rows follow; the selection model forgets its items.
    m_tree->clear();
    m_tree->appendRow(new QStandardItem(QStringLiteral("after")));
    QCOMPARE(rowTexts(), QStringList{"after"});
    QCOMPARE(currentName(), QString());
    QCOMPARE(root->property("currentRow").toInt(), -1);
    // With no current row, Down enters the list at its first row, so the view is usable again
    // after the reset.
    press(QStringLiteral("Down"));
    QCOMPARE(currentName(), QStringLiteral("after"));
    QTRY_VERIFY(cell(0, 0));
    QTRY_COMPARE(cell(0, 0)->property("current").toBool(), true);

    // Another model: its rows, and a selection model over it.
    std::unique_ptr<QStandardItemModel> other = makeTree();
    // The model is exchanged while the scene is running, not at creation as in load.
    root->setProperty("model", QVariant::fromValue<QObject *>(other.get()));
    QCOMPARE(rowTexts(), (QStringList{"alpha+", "beta+", "gamma", "gadget", "delta+"}));
    press(QStringLiteral("End"));
    QCOMPARE(currentName(), QStringLiteral("delta"));
    // The selection model has to work on the new source, as indexes of one model mean nothing to a
    // selection over another.
    QCOMPARE(root->property("selectionModel").value<QItemSelectionModel *>()->model(), other.get());

    // A root: only what is below it, by depth from there.
    root->setProperty("rootIndex", QVariant::fromValue(other->index(0, 0)));
    // alpha itself is not shown, and its children count as depth 0, so they carry no dot.
    QCOMPARE(rowTexts(), (QStringList{"alpha-one+", "alpha-two"}));
    press(QStringLiteral("Home Right Right"));
    QCOMPARE(currentName(), QStringLiteral("deep-x"));
    QCOMPARE(rowTexts(), (QStringList{"alpha-one-", ".deep-x", ".deep-y", "alpha-two"}));
    // The first Left returns from deep-x to alpha-one, the second closes it.
    press(QStringLiteral("Left Left"));
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    // Left at the root's children stays there.
    press(QStringLiteral("Left Left"));
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    QCOMPARE(rowTexts(), (QStringList{"alpha-one+", "alpha-two"}));
    // An invalid value takes the root away, and the five top-level items are shown again.
    root->setProperty("rootIndex", QVariant());
    QCOMPARE(rowTexts().size(), 5);

    root->setProperty("model", QVariant::fromValue<QObject *>(m_tree.get()));
    QCOMPARE(rowTexts(), QStringList{"after"});
    // Destroying the model that was shown before must not touch the rows, because nothing is bound
    // to it any more.
    other.reset(); // unbound already
    QCOMPARE(rowTexts(), QStringList{"after"});
}

void TestTreeListView::rootKeptWhileItsItemLives_data()
{
    QTest::addColumn<QString>("between");
    // The text is pasted into a QML assignment, so it has to be valid QML: the literal null or the
    // name of a context property.
    QTest::newRow("no model") << QStringLiteral("null");
    QTest::newRow("another model") << QStringLiteral("other");
}

// The root as set stays while its item lives, whatever is bound meanwhile, and is shown again
// with its model; once its item is gone, the view's rootIndex is the invalid index.
void TestTreeListView::rootKeptWhileItsItemLives()
{
    QFETCH(QString, between);
    // Declared before the scene is loaded and destroyed at the end of the function, which is why
    // the scene is closed explicitly there.
    std::unique_ptr<QStandardItemModel> other = makeTree();
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    // These names let the expressions below bind the models as an application would, by assignment
    // in QML.
    m_view->rootContext()->setContextProperty(QStringLiteral("source"), m_tree.get());
    m_view->rootContext()->setContextProperty(QStringLiteral("other"), other.get());
    QSignalSpy rootChanges(root, SIGNAL(rootIndexChanged()));
    const QModelIndex alpha = m_tree->index(0, 0);
    const QStringList below{"alpha-one+", "alpha-two"};
    root->setProperty("rootIndex", QVariant::fromValue(alpha));
    QCOMPARE(rowTexts(), below);
    QCOMPARE(rootChanges.count(), 1);

    evaluate(QStringLiteral("model = ") + between);
    QCOMPARE(root->property("rootIndex").value<QModelIndex>(), alpha);
    // Without a model there are no rows. The other model shows its five top-level items, since the
    // root kept belongs to the first model and does not apply to it.
    QCOMPARE(rowTexts().size(), between == QLatin1String("null") ? 0 : 5);
    evaluate(QStringLiteral("model = source"));
    QCOMPARE(root->property("rootIndex").value<QModelIndex>(), alpha);
    QCOMPARE(rowTexts(), below);
    // Still the one announcement from setting the root: binding another model and coming back does
    // not change the root.
    QCOMPARE(rootChanges.count(), 1);

    // The item removed while shown: the list empties, the root is told to be gone, once.
    m_tree->removeRow(0);
    // The list stays empty and does not fall back to the top level, although the root index is now
    // invalid.
    QCOMPARE(rowTexts(), QStringList());
    QVERIFY(!root->property("rootIndex").value<QModelIndex>().isValid());
    QCOMPARE(rootChanges.count(), 2);

    // Removed while another model (or none) is bound: it is not shown when its model returns.
    const QModelIndex beta = m_tree->index(0, 0);
    QCOMPARE(beta.data().toString(), QStringLiteral("beta"));
    root->setProperty("rootIndex", QVariant::fromValue(beta));
    QCOMPARE(rowTexts(), QStringList{"beta-one"});
    evaluate(QStringLiteral("model = ") + between);
    // Emptied so that the next count covers the removal alone.
    rootChanges.clear();
    // The source is not bound at this moment, yet the view must notice that the root's item went
    // away and announce it once.
    m_tree->removeRow(0);
    QVERIFY(!root->property("rootIndex").value<QModelIndex>().isValid());
    QCOMPARE(rootChanges.count(), 1);
    evaluate(QStringLiteral("model = source"));
    // With no root left, the returning model shows its whole top level: gamma, gadget and delta.
    QCOMPARE(rowTexts(), (QStringList{"gamma", "gadget", "delta+"}));
    QCOMPARE(rootChanges.count(), 1);
    closeScene(); // before the other model goes
}

void TestTreeListView::argumentsThatNameNoRowDoNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariant>("result");
    // An invalid QVariant marks a call whose return value is not compared; the other three are the
    // answers for no row, no and no index.
    const QVariant none;
    const QVariant noRow = -1;
    const QVariant no = false;
    const QVariant noIndex = QVariant::fromValue(QModelIndex());
    // Many of these would turn into row 0 by plain conversion: null and "0" do, 0.5 is cut to 0,
    // [0] converts to 0, and 4294967296, two to the power of 32, wraps to 0 in 32 bits. The last
    // value, 5, is one past the last of the five rows.
    for (const char *row : {"NaN", "undefined", "null", "\"x\"", "\"0\"", "0.5", "4294967296",
                            "-4294967296", "Infinity", "[0]", "5"}) {
        const QString r = QString::fromLatin1(row);
        for (const char *function : {"expand", "collapse", "toggleExpanded", "positionViewAtRow"})
            QTest::addRow("%s(%s)", function, row)
                << QStringLiteral("%1(%2)").arg(function, r) << none;
        QTest::addRow("isExpanded(%s)", row) << QStringLiteral("isExpanded(%1)").arg(r) << no;
        QTest::addRow("index(%s, 0)", row) << QStringLiteral("index(%1, 0)").arg(r) << noIndex;
        QTest::addRow("modelIndex(0, %s)", row)
            << QStringLiteral("modelIndex(0, %1)").arg(r) << noIndex;
        if (qstrcmp(row, "undefined") != 0) { // the default: every item
            QTest::addRow("expandRecursively(%s, -1)", row)
                << QStringLiteral("expandRecursively(%1, -1)").arg(r) << none;
            QTest::addRow("collapseRecursively(%s)", row)
                << QStringLiteral("collapseRecursively(%1)").arg(r) << none;
        }
    }
    // -4294967297 would wrap to -1 in 32 bits, which means all levels, and 0 asks for no level at
    // all; neither may open anything.
    for (const char *depth : {"NaN", "null", "\"x\"", "0.5", "-4294967297", "0"})
        QTest::addRow("expandRecursively(0, %s)", depth)
            << QStringLiteral("expandRecursively(0, %1)").arg(QLatin1String(depth)) << none;
    // Besides plain values, these include two objects that are not model indexes, one of them an
    // item of the scene.
    for (const char *value : {"undefined", "null", "3", "\"x\"", "({})", "tableView"}) {
        const QString v = QString::fromLatin1(value);
        QTest::addRow("rowAtIndex(%s)", value) << QStringLiteral("rowAtIndex(%1)").arg(v) << noRow;
        QTest::addRow("expandToIndex(%s)", value)
            << QStringLiteral("expandToIndex(%1)").arg(v) << none;
        QTest::addRow("positionViewAtIndex(%s)", value)
            << QStringLiteral("positionViewAtIndex(%1)").arg(v) << none;
    }
}

// The by-row functions take rows shown, the by-index ones model indexes: any other value
// does nothing (and asks nothing of row 0), quietly.
void TestTreeListView::argumentsThatNameNoRowDoNothing()
{
    // This variable hides the member function of the same name here, so the expression goes
    // through evaluate.
    QFETCH(QString, call);
    QFETCH(QVariant, result);
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    // beta is current, so a call wrongly taken for row 0 would show: alpha would open or the
    // current row would move.
    root->setProperty("currentIndex", QVariant::fromValue(m_tree->index(1, 0)));
    const QStringList before = rowTexts();
    const qreal contentY = table()->property("contentY").toReal();
    const QVariant value = evaluate(call);
    QCOMPARE(rowTexts(), before);
    // The signals are checked apart from the rows, because an opening and a closing could cancel
    // out in the rows.
    QCOMPARE(root->property("toggles").toStringList(), QStringList());
    QCOMPARE(table()->property("contentY").toReal(), contentY);
    if (result.isValid()) {
        // The types are compared first: a model index is then judged by its validity, every other
        // result by its value.
        QCOMPARE(value.userType() == qMetaTypeId<QModelIndex>(),
                 result.userType() == qMetaTypeId<QModelIndex>());
        if (result.userType() == qMetaTypeId<QModelIndex>())
            QVERIFY(!value.value<QModelIndex>().isValid());
        else
            QCOMPARE(value, result);
    }
    // The call must not have moved the current item either.
    QCOMPARE(currentName(), QStringLiteral("beta"));
}

void TestTreeListView::treeViewStyleDelegate()
{
    QVERIFY(load(treeViewStyleScene, m_tree.get()));
    // Waits for column 1, so both kinds of cell exist before their states are read.
    QTRY_VERIFY(cell(0, 1));
    // row column depth isTreeNode hasChildren expanded current selected
    QCOMPARE(cell(0, 0)->property("state").toString(),
             QStringLiteral("0 0 0 true 1 false false false"));
    QCOMPARE(cell(0, 1)->property("state").toString(),
             QStringLiteral("0 1 0 false 1 false false false"));
    // gamma has no children, so hasChildren is 0, yet isTreeNode is true: that depends on the
    // column and not on the item.
    QCOMPARE(cell(2, 0)->property("state").toString(),
             QStringLiteral("2 0 0 true 0 false false false"));
    // Its own TapHandler toggles through treeView.toggleExpanded(row).
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centreOf(shownCell(0, 0)));
    QCOMPARE(rowTexts().mid(0, 3), (QStringList{"alpha-", ".alpha-one+", ".alpha-two"}));
    // Retried, because the delegate's bindings follow the model in the event loop.
    QTRY_COMPARE(cell(0, 0)->property("state").toString(),
                 QStringLiteral("0 0 0 true 1 true false false"));
    QTRY_VERIFY(cell(1, 0));
    QTRY_COMPARE(cell(1, 0)->property("state").toString(),
                 QStringLiteral("1 0 1 true 1 false false false"));
    // current and selected follow the selection model.
    press(QStringLiteral("Down Down"));
    // Tapping the delegate toggled the row without making it current, so the first Down enters at
    // alpha and the second reaches alpha-one.
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    // Column 1 reports current and selected as well, because both apply to the whole row.
    QTRY_COMPARE(cell(1, 1)->property("state").toString(),
                 QStringLiteral("1 1 1 false 1 false true true"));
    QTRY_COMPARE(cell(0, 1)->property("state").toString(),
                 QStringLiteral("0 1 0 false 1 true false false"));
}

void TestTreeListView::lazySource()
{
    LazyModel lazy;
    QVERIFY(load(defaultScene, &lazy));
    // Folders show their expander before they are listed, and nothing is fetched yet.
    QCOMPARE(rowTexts(), (QStringList{"docs+", "music+", "readme"}));
    // Loading the scene and showing the rows must not list any folder, however many questions the
    // view asked about children.
    QCOMPARE(lazy.fetches, 0);
    QTRY_VERIFY(cell(1, 0));
    QVERIFY(cell(1, 0)->findChild<QQuickItem *>(QStringLiteral("expander"))->isVisible());
    QVERIFY(!cell(2, 0)->findChild<QQuickItem *>(QStringLiteral("expander"))->isVisible());
    QMetaObject::invokeMethod(flat(), "select", Q_ARG(int, 1), Q_ARG(int, 0));
    press(QStringLiteral("Right"));
    // Opening music lists music alone; docs is still not listed.
    QCOMPARE(lazy.fetches, 1);
    QCOMPARE(rowTexts(), (QStringList{"docs+", "music-", ".music-1", ".music-2", "readme"}));
    // The fetched rows behave like any others: Right on the open folder enters its first child.
    press(QStringLiteral("Right"));
    QCOMPARE(currentName(), QStringLiteral("music-1"));
    press(QStringLiteral("Left Left"));
    QCOMPARE(rowTexts(), (QStringList{"docs+", "music+", "readme"}));
    press(QStringLiteral("Right"));
    // The folder has its rows now, so opening it again shows them without asking the source a
    // second time.
    QCOMPARE(lazy.fetches, 1);
    closeScene(); // before its source goes
}

void TestTreeListView::headerShowsAndResizes()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    root->setProperty("headerVisible", true);
    QList<QQuickItem *> sections;
    // The list is collected anew on every retry, and the assignment keeps the one that finally had
    // two sections.
    QTRY_COMPARE((sections = itemsNamed(m_view->rootObject(), "headerSection")).size(), 2);
    // Ordered by position, since the order in the item tree need not be that of the columns.
    std::sort(sections.begin(), sections.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    QStringList texts;
    for (QQuickItem *section : sections) {
        for (QQuickItem *child : section->childItems()) {
            // The label is recognized by having a text property, so the other children of a
            // section are passed over.
            if (child->property("text").isValid())
                texts += child->property("text").toString();
        }
    }
    QCOMPARE(texts, (QStringList{"Name", "Size"}));
    // Column 0 takes what column 1 leaves.
    QCOMPARE(sections.at(0)->width(), 200.0);
    // Column 0 has the remaining 200 of the scene's width of 320.
    QCOMPARE(sections.at(1)->width(), 120.0);
    QTRY_VERIFY(cell(0, 1));
    QCOMPARE(cell(0, 0)->width(), 200.0);

    // The header's data changes.
    m_tree->setHeaderData(1, Qt::Horizontal, QStringLiteral("Bytes"));
    QTRY_COMPARE(root->property("headerRevision").toInt() > 0, true);

    // Dragging the edge between the sections narrows column 0 by 50.
    auto *resizer = sections.at(0)->findChild<QQuickItem *>(QStringLiteral("columnResizer"));
    QVERIFY(resizer);
    const QPoint from = centreOf(resizer);
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, from);
    // The pointer moves left in steps of 10, so the edge is dragged through several moves and not
    // in one jump.
    for (int dx = 10; dx <= 50; dx += 10)
        QTest::mouseMove(m_view.get(), from - QPoint(dx, 0));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, from - QPoint(50, 0));
    QTRY_COMPARE(sections.at(0)->width(), 150.0);
    QTRY_COMPARE(cell(0, 0)->width(), 150.0);
    // Column 1 starts where column 0 now ends: 200 less the 50 dragged.
    QTRY_COMPARE(cell(0, 1)->x(), 150.0);
    // The rows start below the header.
    QVERIFY(cell(0, 0)->mapToScene(QPointF(0, 0)).y() >= sections.at(0)->height());

    // Column 0 alone: it takes the width, the header has one section.
    root->setProperty("columnWidths", QVariantMap());
    // The widths set by dragging were dropped just before, so the remaining column is free to take
    // the full 320.
    root->setProperty("shownColumns", 1);
    QTRY_COMPARE(itemsNamed(m_view->rootObject(), "headerSection").size(), 1);
    QTRY_COMPARE(cell(0, 0)->width(), 320.0);
    // Column 1 is gone (Qt 5's table kept its cells at their width until it started again).
    QTRY_VERIFY(!cell(0, 1) || cell(0, 1)->width() == 0);
}

void TestTreeListView::sourceChangesWhileShown_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QStringList>("rows");
    // The reset leaves x with its one child closed and w as a leaf, and none of the items opened
    // before.
    QTest::newRow("reset to fewer rows") << 0 << QStringList{"x+", "w"};
    // The sizes move up to column 0 and are all that is left. The children went with the name
    // items they hung on, so no row has a mark.
    QTest::newRow("column 0 removed") << 1 << QStringList{"1", "6", "10", "11", "8"};
    // The two new columns are empty and stand in front, so column 0 has neither text nor children.
    QTest::newRow("columns inserted at 0") << 2 << QStringList{"", "", "", "", ""};
}

// Whatever the source does to the rows and columns shown, the default delegates follow it
// without a warning.
void TestTreeListView::sourceChangesWhileShown()
{
    QFETCH(int, change);
    QFETCH(QStringList, rows);
    QVERIFY(load(defaultScene, m_tree.get()));
    call("expandRecursively", -1, -1);
    // Row 9 is the last one in view, so all the visible cells exist when the source changes.
    QTRY_VERIFY(cell(9, 1));
    // Three steps from nowhere reach deep-x, two levels down, so each change also takes away the
    // current row.
    press(QStringLiteral("Down Down Down"));
    switch (change) {
    case 0: {
        m_tree->clear();
        // Clearing the model drops its columns as well, so the two are set again before rows are
        // added.
        m_tree->setColumnCount(2);
        auto *x = new QStandardItem(QStringLiteral("x"));
        x->appendRow(new QStandardItem(QStringLiteral("y")));
        m_tree->appendRow(x);
        m_tree->appendRow(new QStandardItem(QStringLiteral("w")));
        break;
    }
    case 1:
        m_tree->removeColumn(0);
        break;
    case 2:
        m_tree->insertColumns(0, 2);
        break;
    }
    QTRY_COMPARE(rowTexts(), rows);
    QTest::qWait(50); // the frame that lays out the cells again
    QVERIFY(cell(0, 0));
    // Moving to both ends makes the view use its rows again; a warning from a leftover delegate
    // would then be caught by cleanup.
    press(QStringLiteral("End Home"));
}

void TestTreeListView::currentIndexBeforeItsModel_data()
{
    QTest::addColumn<QByteArray>("scene");
    const QByteArray head = "import QtQuick 2.15\nimport QtQml.Models 2.15\n"
                            "import ornCommon.Controls 1.0\n";
    // The binding may run before the model is there; it then gives an invalid index, and runs
    // again when the model is bound. Row 3 is gadget.
    const QByteArray current = "currentIndex: model ? model.index(3, 0) : flatModel.index(-1, -1)";
    QTest::newRow("declared") << head + "TreeListView { " + current + " }";
    QTest::newRow("declared, with a selection model after it")
        << head + "TreeListView { " + current
               + "; selectionModel: ItemSelectionModel { model: tree } }";
    // The order of the properties is turned round against the case before, because the result must
    // not depend on which one is bound first.
    QTest::newRow("declared, with a selection model before it")
        << head + "TreeListView { selectionModel: ItemSelectionModel { model: tree }\n" + current
               + " }";
}

// A current index declared with the view (before its model or its selection model is bound)
// becomes current once they are; an index of another model never does.
void TestTreeListView::currentIndexBeforeItsModel()
{
    // The steps of load are repeated here because the scene refers to "tree", which has to be a
    // context property before the source is set. No window is shown, as only properties are read.
    QFETCH(QByteArray, scene);
    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(moduleImportDir());
    m_view->rootContext()->setContextProperty(QStringLiteral("tree"), m_tree.get());
    m_view->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_tree.get())}});
    const QString file = m_runtimeDir.filePath(QStringLiteral("scene.qml"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(out.write(scene) > 0);
    out.close();
    m_view->setSource(QUrl::fromLocalFile(file));
    QVERIFY(m_view->rootObject());
    QObject *root = m_view->rootObject();
    QCOMPARE(currentName(), QStringLiteral("gadget"));
    QCOMPARE(selectedNames(), QStringList{"gadget"});
    QCOMPARE(root->property("currentRow").toInt(), 3);

    std::unique_ptr<QStandardItemModel> other = makeTree();
    // An index of a foreign model is ignored and gadget stays current, although that model has the
    // same names and shape.
    root->setProperty("currentIndex", QVariant::fromValue(other->index(2, 0)));
    QCOMPARE(currentName(), QStringLiteral("gadget"));
    root->setProperty("currentIndex", QVariant::fromValue(m_tree->index(2, 0)));
    QCOMPARE(currentName(), QStringLiteral("gamma"));
    QCOMPARE(root->property("currentRow").toInt(), 2);
    closeScene();
}

// Expanding and collapsing around the current item leave it alone, and say nothing about it: a
// handler of currentIndexChanged may change the model, which it must not do while the view's
// model announces rows.
void TestTreeListView::currentIndexChangedOnlyWhenItChanges()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    press(QStringLiteral("End"));
    QCOMPARE(currentName(), QStringLiteral("delta"));
    // Watches the root's own signal, the one a handler in QML would see.
    QSignalSpy changes(root, SIGNAL(currentIndexChanged()));
    call("expand", 0);
    // alpha is open by now, so row 1 is alpha-one, and its branch opens with all its levels.
    call("expandRecursively", 1, -1);
    call("collapseRecursively", 0);
    // delta's own row has not changed in the source, so even opening the current item is not
    // announced.
    call("expand", rowOf(QStringLiteral("delta")));
    QCOMPARE(changes.count(), 0);
    // A row inserted above moves the item: the index changes.
    m_tree->insertRow(0, new QStandardItem(QStringLiteral("first")));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(currentName(), QStringLiteral("delta"));
    // delta was source row 4 and is 5 behind the inserted item.
    QCOMPARE(root->property("currentIndex").value<QModelIndex>(), m_tree->index(5, 0));
    // Hidden by a collapse: its parent becomes current.
    press(QStringLiteral("Down"));
    // delta was opened above, so its child is the next row down.
    QCOMPARE(currentName(), QStringLiteral("delta-one"));
    changes.clear();
    call("collapse", rowOf(QStringLiteral("delta")));
    QCOMPARE(currentName(), QStringLiteral("delta"));
    QCOMPARE(changes.count(), 1);
}

// A current item that is not shown (set so) stays current while rows elsewhere come and go;
// only a collapse that hides a shown current item passes it to the ancestor.
void TestTreeListView::hiddenCurrentStaysOnOtherChanges()
{
    QVERIFY(load(defaultScene, m_tree.get()));
    QObject *root = m_view->rootObject();
    const QModelIndex alphaOne = m_tree->index(0, 0, m_tree->index(0, 0));
    // alpha is closed, so alpha-one becomes current without having a row and without alpha being
    // opened for it; currentRow says so with -1.
    root->setProperty("currentIndex", QVariant::fromValue(alphaOne));
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    QCOMPARE(root->property("currentRow").toInt(), -1);
    m_tree->appendRow(new QStandardItem(QStringLiteral("appended")));
    // beta at row 1 opens and closes, and then gamma is removed: none of this concerns the hidden
    // item, so it must not be handed to its parent.
    call("expand", 1);
    call("collapse", 1);
    m_tree->removeRow(2);
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    QCOMPARE(root->property("currentRow").toInt(), -1);
    // Shown, then hidden by a collapse: its parent becomes current.
    call("expand", 0);
    // Opening alpha gives the item its row, from which the later collapse can take it away.
    QCOMPARE(root->property("currentRow").toInt(), 1);
    call("collapse", 0);
    QCOMPARE(currentName(), QStringLiteral("alpha"));
}

void TestTreeListView::handlerRemovesWhileOpeningOrClosing_data()
{
    // The current item decides how the scene is prepared, the signal which change fires the
    // removal, and the action what the view is doing at that moment. The rows are those left after
    // item a is gone.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QStringList>("rows");
    // The current item's parent passes the current on; that handler removes the parent.
    QTest::newRow("collapseRecursively, current passed to the item")
        << "a1xx" << QByteArray(SIGNAL(currentIndexChanged()))
        << QByteArray("collapseRecursively(0)") << QStringList{"b-", ".b1", "c"};
    // The current row moves down as rows open above it; that handler removes them.
    QTest::newRow("expandToIndex, current row moved")
        << "c" << QByteArray(SIGNAL(currentRowChanged())) << QByteArray("expandToIndex")
        << QStringList{"b+", "c"};
    // The opening goes on past the removed item: b is opened afterwards, although it now stands at
    // the row a had.
    QTest::newRow("expandRecursively(-1, 3), current row moved")
        << "c" << QByteArray(SIGNAL(currentRowChanged())) << QByteArray("expandRecursively(-1, 3)")
        << QStringList{"b-", ".b1", "c"};
}

// A handler that removes the item being opened or closed while the view goes on with it: on a
// tree model whose indexes point at its nodes, what was held of that item must not be used.
void TestTreeListView::handlerRemovesWhileOpeningOrClosing()
{
    QFETCH(QString, current);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, action);
    QFETCH(QStringList, rows);
    TreeModel model(1);
    // Brackets enclose the children of the name before them, so a1xx lies three levels below a.
    model.setTree(QStringLiteral("a(a1(a1x(a1xx)) a2(a2x)) b(b1) c"));
    QVERIFY(load(defaultScene, &model));
    m_tester.reset(); // the change comes inside the view's announcement of rows
    QObject *root = m_view->rootObject();
    // The first child is taken four times over: a, a1, a1x and then a1xx.
    const QModelIndex a1xx
        = model.index(0, 0, model.index(0, 0, model.index(0, 0, model.index(0, 0))));
    if (current == QLatin1String("a1xx")) {
        // The tree is opened so that a1xx is shown, because only a shown current item is passed to
        // its ancestor by a collapse. In the other cases c is current and moves as rows open above
        // it.
        call("expandRecursively", -1, -1);
        root->setProperty("currentIndex", QVariant::fromValue(a1xx));
    } else {
        root->setProperty("currentIndex", QVariant::fromValue(model.index(2, 0)));
    }
    QCOMPARE(currentName(), current);
    RowRemover remover;
    remover.model = &model;
    // Armed only after the current index is set and with the signal not yet connected, so the
    // preparation cannot use up the one removal.
    remover.armed = true;
    // The top-level item a goes; when the later ones open, b moves into its row.
    QVERIFY(connect(flat(), signal.constData(), &remover, SLOT(fire())));
    // This function needs a model index, which is easier to pass as a variant than to write in an
    // expression; the other actions are plain QML calls.
    if (action == "expandToIndex") {
        QVariant result;
        QMetaObject::invokeMethod(root, "expandToIndex", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, QVariant::fromValue(a1xx)));
    } else {
        QQmlExpression(m_view->engine()->contextForObject(root), root, QString::fromLatin1(action))
            .evaluate();
    }
    // Shows that the signal came during the action; otherwise the checks below would say nothing
    // about the removal.
    QVERIFY(!remover.armed);
    // b and c are left at the top level.
    QCOMPARE(model.rowCount(), 2);
    QTRY_COMPARE(flat()->rowCount(), rows.size());
    QCOMPARE(rowTexts(), rows);
    closeScene(); // before its source goes
}

// Supplies main with the application object the scenes need. The moc output is included after it
// because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestTreeListView)
#include "tst_treelistview.moc"
