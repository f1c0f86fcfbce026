// Hostile inputs for TreeListView: models, roots, current items and selection models that do not
// fit, property orders, arguments out of range, source changes while rows are shown, handlers
// that change the model, odd sizes, a million rows and a file system that changes. Each test
// runs its own scene under the model tester in Fatal mode; any warning fails the test. Not
// registered with CTest: run functions one by one, each in its own process.

#include <ornCommon/itemmodels/flatproxymodel.h>

#include "../itemmodels/treemodel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSortFilterProxyModel>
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
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#    include <QtWidgets/QApplication>
#    include <QtWidgets/QFileSystemModel>
#else
#    include <QtGui/QFileSystemModel>
#endif

#include <cmath>
#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Collects the warnings of the running test: init() empties it, recordWarnings() fills it and
// cleanup() fails the test if something is left. eval() and load() report QML errors through
// qWarning, so a script error fails the test by this route too.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

// Installed as Qt's message handler by initTestCase(). Debug and info messages are not recorded,
// which is why tests can print timings with qInfo() and still pass; warnings, critical and fatal
// messages are.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings += message;
    // Hands the message on to the handler that was in place before, so recording does not swallow
    // the output. The pointer stays null if there was none.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The source most tests share, with two columns. It has 11 items, 5 of them at the top level:
// alpha, beta, gamma, gadget and delta. Row numbers and counts in the tests below (11 rows when
// fully expanded, delta at row 4) depend on this shape and order.
std::unique_ptr<QStandardItemModel> makeTree()
{
    auto model = std::make_unique<QStandardItemModel>();
    buildStandardModel(model.get(),
                       QStringLiteral("alpha(alpha-one(deep-x deep-y) alpha-two) beta(beta-one) "
                                      "gamma gadget delta(delta-one)"),
                       2);
    return model;
}

// Put in front of each scene body by load(), so a body starts directly with its root object and
// can use these imports.
const char *const header = R"(
import QtQuick 2.15
import QtQml.Models 2.15
import ornCommon.Controls 1.0
)";

} // namespace

// Reaches the source from QML. Handlers in a scene call removeRows() on it, which changes the
// source synchronously, while the view is still busy emitting the signal that started the handler.
class Editor : public QObject
{
    Q_OBJECT
public:
    // CONSTANT because there is no change signal: bindings read it once. load() therefore sets the
    // model before it creates the scene.
    Q_PROPERTY(QObject *model READ modelObject CONSTANT)
public:
    QObject *modelObject() const { return model; }
    QAbstractItemModel *model = nullptr;
    // An invalid parent means the top level. QML has no literal for one, so the scenes pass
    // flatModel.index(-1, -1). The model must not be null here.
    Q_INVOKABLE bool removeRows(int row, int count, const QModelIndex &parent)
    {
        return model->removeRows(row, count, parent);
    }
};

// Destroys the source from inside a signal. It holds the address of the owning unique_ptr and not
// the model itself, so the owner becomes null with the deletion and the later reset() in cleanup()
// has nothing to delete twice.
class Deleter : public QObject
{
    Q_OBJECT
public:
    std::unique_ptr<QStandardItemModel> *model = nullptr;
public Q_SLOTS:
    void fire() { model->reset(); }
};

class TestTreeListViewHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void modelValues_data();
    void modelValues();
    void modelDeletedWhileShown();
    void rootIndexValues_data();
    void rootIndexValues();
    void currentIndexValues_data();
    void currentIndexValues();
    void selectionModels_data();
    void selectionModels();
    void propertyOrders_data();
    void propertyOrders();
    void arguments_data();
    void arguments();
    void sourceChanges_data();
    void sourceChanges();
    void handlersChangeTheModel_data();
    void handlersChangeTheModel();
    void keyboardSearch();
    void shiftClickAcrossCollapse();
    void sizes_data();
    void sizes();
    void millionRows();
    void fileSystemChanges();
    void probe();
    void collapseRecursivelyWhileHandlerRemoves_data();
    void collapseRecursivelyWhileHandlerRemoves();
    void flatProxyAllColumnsRemoved_data();
    void flatProxyAllColumnsRemoved();
    void viewDestroyedInHandler_data();
    void viewDestroyedInHandler();

private:
    // Writes, loads and shows a scene with the given source, which may be null and stays owned by
    // the caller. Pass false for tester when the scene destroys its view or the model is too large
    // to be checked on each change. Returns false if the scene does not load or the window does
    // not become active.
    bool load(const QByteArray &body, QAbstractItemModel *model, bool tester = true);
    void closeScene();
    QQuickItem *root() const { return m_view->rootObject(); }
    void typeKeys(const char *text);
    FlatProxyModel *flat() const;
    QStringList rowTexts() const;
    QString currentName() const;
    void checkConsistent() const;
    QVariant eval(const QString &expression);
    void exercise();

    // Holds the runtime directory and the scene file, which each load() overwrites. It is removed
    // together with the test object.
    QTemporaryDir m_runtimeDir;
    Editor m_editor;
    // Declared before the view and the tester: members are destroyed in reverse order, so the
    // tester goes first, then the view, and the source last. closeScene() and cleanup() keep the
    // same order.
    std::unique_ptr<QStandardItemModel> m_tree;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void TestTreeListViewHostile::initTestCase()
{
    QVERIFY(m_runtimeDir.isValid());
    // Qt expects a runtime directory that belongs to the user with access for the owner alone
    // (0700) and warns about others. Such a warning would count as a test failure here.
    QFile::setPermissions(m_runtimeDir.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
    // Installed once for the whole run. What is logged before the first init() is cleared there
    // and does not count against a test.
    g_previousHandler = qInstallMessageHandler(recordWarnings);
}

void TestTreeListViewHostile::init()
{
    g_warnings.clear();
    m_tree = makeTree();
}

// Tears down first and looks at the warnings last, so messages logged while the view or the source
// is destroyed fail the test as well.
void TestTreeListViewHostile::cleanup()
{
    closeScene();
    m_tree.reset();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

// The tester watches the flat model that is reached through the view, so it has to go before the
// view does. Tests whose source is a local variable call this at their end, because locals die
// before cleanup() runs; calling it twice does no harm.
void TestTreeListViewHostile::closeScene()
{
    m_tester.reset();
    m_view.reset();
}

bool TestTreeListViewHostile::load(const QByteArray &body, QAbstractItemModel *model, bool tester)
{
    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(QStringLiteral(ORNCOMMON_QML_BUILD_DIR));
    // Context properties are set before setSource(), so that bindings find them on their first
    // evaluation. "other" starts as null to make the name known; tests that need a second model
    // set it after load() returns.
    m_view->rootContext()->setContextProperty(QStringLiteral("source"), model);
    m_view->rootContext()->setContextProperty(QStringLiteral("other"), nullptr);
    m_editor.model = model;
    m_view->rootContext()->setContextProperty(QStringLiteral("editor"), &m_editor);
    const QString file = m_runtimeDir.filePath(QStringLiteral("scene.qml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(header) < 0
        || out.write(body) < 0)
        return false;
    // Closing flushes the buffered text to disk. Without it the engine could read a scene that is
    // cut short.
    out.close();
    m_view->setSource(QUrl::fromLocalFile(file));
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        // The errors go out as warnings, so the log shows why the QVERIFY around load() failed.
        for (const QQmlError &error : m_view->errors())
            qWarning("%s", qPrintable(error.toString()));
        return false;
    }
    // Attached after the scene is complete and before it is shown, so changes made by keys, calls
    // and handlers are checked while initial property assignment is not. In Fatal mode a broken
    // model contract aborts the process at the offending signal.
    if (tester && flat())
        m_tester = std::make_unique<QAbstractItemModelTester>(
            flat(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_view->show();
    m_view->requestActivate();
    // Key events reach an item only in an active window with active focus. Both are set up here,
    // so tests can send keys as soon as load() returns.
    if (!QTest::qWaitForWindowActive(m_view.get()))
        return false;
    root()->forceActiveFocus();
    return true;
}

// Looks for the view in the root's "view" property first, which the Loader scene has, and
// otherwise takes the root itself as the view. Gives null if neither has a flat model; rowTexts()
// and checkConsistent() need one that is not null.
FlatProxyModel *TestTreeListViewHostile::flat() const
{
    QObject *view = root()->property("view").value<QObject *>();
    if (!view)
        view = root();
    return qobject_cast<FlatProxyModel *>(view->property("flatModel").value<QObject *>());
}

// One string per flat row: a dot for each level of depth, the text, then "-" for an expanded item
// with children or "+" for a collapsed one. A leaf has no sign. With alpha expanded and alpha-one
// collapsed the list starts "alpha-", ".alpha-one+", ".alpha-two".
QStringList TestTreeListViewHostile::rowTexts() const
{
    QStringList texts;
    const QAbstractItemModel *model = flat();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        QString text = QString(index.data(FlatProxyModel::DepthRole).toInt(), QLatin1Char('.'))
                       + index.data().toString();
        if (index.data(FlatProxyModel::HasChildrenRole).toBool())
            text += index.data(FlatProxyModel::ExpandedRole).toBool() ? QLatin1Char('-')
                                                                      : QLatin1Char('+');
        texts += text;
    }
    return texts;
}

// Empty when there is no current item, as data() of an invalid index is an invalid variant.
QString TestTreeListViewHostile::currentName() const
{
    return root()->property("currentIndex").value<QModelIndex>().data().toString();
}

// The flat rows against a walk of the source below the root through the expanded items, and
// currentRow against the current item's row.
void TestTreeListViewHostile::checkConsistent() const
{
    FlatProxyModel *model = flat();
    QAbstractItemModel *source = model->sourceModel();
    QModelIndexList expected;
    if (source) {
        QModelIndex top = model->rootIndex();
        // A root that is invalid or belongs to another model counts as the top level of the
        // source.
        if (top.model() != source)
            top = QModelIndex();
        // An explicit stack instead of recursion, giving the rows in display order. Children are
        // pushed last to first, so the first child is popped next: for an expanded alpha,
        // alpha-one is taken with its own children before alpha-two.
        std::vector<QModelIndex> pending;
        for (int r = source->rowCount(top) - 1; r >= 0; --r)
            pending.push_back(source->index(r, 0, top));
        while (!pending.empty()) {
            const QModelIndex item = pending.back();
            pending.pop_back();
            expected += item;
            if (model->isExpanded(item)) {
                for (int r = source->rowCount(item) - 1; r >= 0; --r)
                    pending.push_back(source->index(r, 0, item));
            }
        }
    }
    // A failing comparison returns from this function alone. The test is marked as failed, but the
    // caller goes on with its next step.
    QCOMPARE(model->rowCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(model->mapToSource(model->index(row, 0)), expected.at(row));
    const QModelIndex current = root()->property("currentIndex").value<QModelIndex>();
    const int currentRow = root()->property("currentRow").toInt();
    // The current index may be in any column while the expected list holds column 0, hence the
    // sibling. A current item under a collapsed parent is not in the list, so indexOf() gives -1,
    // the same as for no current item.
    const int shouldBe = current.isValid() && current.model() == source
                             ? expected.indexOf(current.siblingAtColumn(0))
                             : -1;
    QCOMPARE(currentRow, shouldBe);
}

// Runs script with the scene's root as scope, so unqualified names such as rootIndex or expand()
// mean the root's members, and source, other and editor come from the context. A script error is
// logged as a warning, which fails the test in cleanup(); the script's side effects up to the
// error remain.
QVariant TestTreeListViewHostile::eval(const QString &expression)
{
    QQmlExpression expr(m_view->engine()->contextForObject(root()), root(), expression);
    bool undefined = false;
    const QVariant value = expr.evaluate(&undefined);
    if (expr.hasError())
        qWarning("%s: %s", qPrintable(expression), qPrintable(expr.error().toString()));
    return value;
}

// Sends one click per char with no pause, so a keyboard search can collect them into one string.
// It suits ASCII text; keyboardSearch() sends other characters through sendKeyEvent().
void TestTreeListViewHostile::typeKeys(const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(m_view.get(), *c);
}

// Keys, calls and clicks that a user makes, each followed by the consistency check.
void TestTreeListViewHostile::exercise()
{
    const QList<Qt::Key> keys{Qt::Key_Down,     Qt::Key_Right, Qt::Key_Right,    Qt::Key_Down,
                              Qt::Key_End,      Qt::Key_Left,  Qt::Key_Asterisk, Qt::Key_Home,
                              Qt::Key_PageDown, Qt::Key_Space, Qt::Key_Left,     Qt::Key_Up};
    for (Qt::Key key : keys) {
        QTest::keyClick(m_view.get(), key);
        checkConsistent();
    }
    typeKeys("ga");
    checkConsistent();
    // The row arguments are fixed and not adapted to the scene. When the list is empty or short,
    // such as after the source was deleted, the same calls also test rows that do not exist.
    for (const char *call : {"expandRecursively()", "collapseRecursively()", "expand(0)",
                             "collapse(0)", "toggleExpanded(1)", "positionViewAtRow(3)",
                             "expandRecursively(0, 2)", "collapseRecursively(0)"}) {
        eval(QLatin1String(call));
        checkConsistent();
    }
    // Positions are in window pixels, so the rows hit depend on the row height, and in a scene of
    // zero size nothing may be hit. The shift-click extends from the plain click before it.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(60, 70));
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    checkConsistent();
    // Lets delayed updates and deferred deletions run now, while the scene exists, so that what
    // they log belongs to this test.
    QTest::qWait(20);
}

// ---------------------------------------------------------------------------------------------

void TestTreeListViewHostile::modelValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("undefined") << QByteArray("undefined");
    QTest::newRow("ListModel") << QByteArray(
        "ListModel { ListElement { display: \"one\" } ListElement { display: \"two\" } }");
    QTest::newRow("JS array") << QByteArray("[\"a\", \"b\"]");
    QTest::newRow("number") << QByteArray("7");
    QTest::newRow("string") << QByteArray("\"model\"");
    QTest::newRow("an Item") << QByteArray("Item {}");
    QTest::newRow("its own flat model") << QByteArray("flatModel");
}

// The value is pasted into the scene as source text, so an object such as a ListModel or an Item
// is created inline. The source is null here, and the view has to cope with values that are no
// item model at all.
void TestTreeListViewHostile::modelValues()
{
    QFETCH(QByteArray, value);
    QVERIFY(load("TreeListView { width: 320; height: 200; model: " + value + " }", nullptr));
    exercise();
}

void TestTreeListViewHostile::modelDeletedWhileShown()
{
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source; headerVisible: true }",
                 m_tree.get()));
    eval(QStringLiteral("expandRecursively()"));
    QTest::keyClick(m_view.get(), Qt::Key_End);
    // Makes a selected range of two rows at the end, so that a current item and a selection both
    // point into the source when it is deleted.
    QTest::keyClick(m_view.get(), Qt::Key_Up, Qt::ShiftModifier);
    QTest::qWait(50);
    // Deletes the source under the shown view. The unique_ptr is null afterwards, so the reset in
    // cleanup() does nothing.
    m_tree.reset();
    QTest::qWait(50);
    QCOMPARE(flat()->rowCount(), 0);
    exercise();
    QCOMPARE(root()->property("currentRow").toInt(), -1);
}

void TestTreeListViewHostile::rootIndexValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("rows");
    // What is expected when the root value is no usable index of the source: the view falls back
    // to the five collapsed top-level rows. A leaf is a valid root and simply has no rows below
    // it.
    const QStringList all{"alpha+", "beta+", "gamma", "gadget", "delta+"};
    QTest::newRow("null") << QByteArray("null") << all;
    QTest::newRow("undefined") << QByteArray("undefined") << all;
    QTest::newRow("number") << QByteArray("3") << all;
    QTest::newRow("another model's") << QByteArray("other.index(0, 0)") << all;
    QTest::newRow("the flat model's own") << QByteArray("flatModel.index(0, 0)") << all;
    QTest::newRow("column 1") << QByteArray("source.index(0, 1)") << QStringList();
    QTest::newRow("a leaf") << QByteArray("source.index(2, 0)") << QStringList();
    QTest::newRow("row out of range") << QByteArray("source.index(99, 0)") << all;
}

void TestTreeListViewHostile::rootIndexValues()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, rows);
    auto otherModel = makeTree();
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", m_tree.get()));
    m_view->rootContext()->setContextProperty(QStringLiteral("other"), otherModel.get());
    eval(QStringLiteral("rootIndex = ") + QString::fromLatin1(value));
    // For "column 1" the rows are not compared, and the checks inside exercise() are what applies.
    // Comparing with a QByteArray compares the text of the tag, where two plain pointers would be
    // compared by address.
    if (QTest::currentDataTag() != QByteArray("column 1"))
        QCOMPARE(rowTexts(), rows);
    exercise();
    // A root whose item is removed while shown.
    eval(QStringLiteral("rootIndex = source.index(0, 0)"));
    QCOMPARE(rowTexts(), (QStringList{"alpha-one+", "alpha-two"}));
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    m_tree->removeRow(0);
    checkConsistent();
    QCOMPARE(flat()->rowCount(), 0);
    exercise();
    closeScene();
}

void TestTreeListViewHostile::currentIndexValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("current");
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("undefined") << QByteArray("undefined") << QString();
    QTest::newRow("another model's") << QByteArray("other.index(1, 0)") << QString();
    QTest::newRow("the flat model's own") << QByteArray("flatModel.index(1, 0)") << QString();
    // An index in column 1 is accepted and stands for its row, so the name expected is the one in
    // column 0. Indexes of other models, the flat model included, leave the view without a current
    // item.
    QTest::newRow("column 1") << QByteArray("source.index(1, 1)") << QStringLiteral("beta");
    // alpha-one lies under the collapsed alpha. A hidden item may be current.
    QTest::newRow("hidden") << QByteArray("source.index(0, 0, source.index(0, 0))")
                            << QStringLiteral("alpha-one");
    QTest::newRow("invalid") << QByteArray("source.index(99, 0)") << QString();
}

void TestTreeListViewHostile::currentIndexValues()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, current);
    auto otherModel = makeTree();
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", m_tree.get()));
    m_view->rootContext()->setContextProperty(QStringLiteral("other"), otherModel.get());
    eval(QStringLiteral("currentIndex = ") + QString::fromLatin1(value));
    QCOMPARE(currentName(), current);
    checkConsistent();
    exercise();
    // The current row removed while shown, then its parent.
    eval(QStringLiteral("expandRecursively()"));
    eval(QStringLiteral("currentIndex = source.index(0, 0, source.index(0, 0))"));
    // Removes the current alpha-one. alpha-two then moves up to row 0 below alpha, so the same
    // expression in the next step makes alpha-two current, and removing alpha takes it away
    // through its parent.
    m_tree->removeRow(0, m_tree->index(0, 0));
    checkConsistent();
    eval(QStringLiteral("currentIndex = source.index(0, 0, source.index(0, 0))"));
    m_tree->removeRow(0);
    checkConsistent();
    exercise();
}

void TestTreeListViewHostile::selectionModels_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("over another model") << QByteArray("ItemSelectionModel { model: other }");
    QTest::newRow("over no model") << QByteArray("ItemSelectionModel {}");
    QTest::newRow("over the flat model") << QByteArray("ItemSelectionModel { model: flatModel }");
}

void TestTreeListViewHostile::selectionModels()
{
    QFETCH(QByteArray, value);
    auto otherModel = makeTree();
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", m_tree.get()));
    m_view->rootContext()->setContextProperty(QStringLiteral("other"), otherModel.get());
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    // Assigned from a binding, then replaced while rows are selected, then destroyed.
    eval(QStringLiteral("selectionModel = ") + QString::fromLatin1(value));
    exercise();
    // Owned by this test and not by the view, so it can be deleted further down while it is still
    // set as the view's selectionModel.
    auto *shared = new QItemSelectionModel(m_tree.get());
    root()->setProperty("selectionModel", QVariant::fromValue<QObject *>(shared));
    QTest::keyClick(m_view.get(), Qt::Key_End);
    // The view must write to the selection model it was given: End makes the last top-level row,
    // delta at row 4, current in the shared object.
    QCOMPARE(shared->currentIndex(), m_tree->index(4, 0));
    checkConsistent();
    delete shared;
    QTest::qWait(20);
    exercise();
}

// The same few properties in different orders of declaration. A root or current index can thus be
// set before the model it belongs to, and the outcome has to be the same.
void TestTreeListViewHostile::propertyOrders_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("current");
    const QByteArray model = "model: source; ";
    const QByteArray rootIndex = "rootIndex: source.index(0, 0); ";
    const QByteArray current = "currentIndex: source.index(1, 0, source.index(0, 0)); ";
    const QByteArray selection = "selectionModel: ItemSelectionModel { model: source } ";
    const QByteArray expands = "expandsByDefault: true; ";
    // With alpha as the root its children are at depth 0, so alpha-one has no dot and deep-x has
    // one.
    const QStringList rows{"alpha-one-", ".deep-x", ".deep-y", "alpha-two"};
    QTest::newRow("model root current") << model + rootIndex + current << rows << "alpha-two";
    QTest::newRow("current root model") << current + rootIndex + model << rows << "alpha-two";
    QTest::newRow("root current model sel")
        << rootIndex + current + model + selection << rows << "alpha-two";
    QTest::newRow("sel current model root")
        << selection + current + model + rootIndex << rows << "alpha-two";
    QTest::newRow("expands root model") << expands + rootIndex + model << rows << "";
    QTest::newRow("model expands root") << model + expands + rootIndex << rows << "";
    QTest::newRow("root expands model current")
        << rootIndex + expands + model + current << rows << "alpha-two";
}

void TestTreeListViewHostile::propertyOrders()
{
    QFETCH(QByteArray, properties);
    QFETCH(QStringList, rows);
    QFETCH(QString, current);
    // The data lists the rows for expandsByDefault. Without that property alpha-one stays
    // collapsed, which leaves two rows.
    if (!properties.contains("expandsByDefault"))
        rows = QStringList{"alpha-one+", "alpha-two"};
    QVERIFY(load("TreeListView { width: 320; height: 200; " + properties + "}", m_tree.get()));
    QCOMPARE(rowTexts(), rows);
    QCOMPARE(currentName(), current);
    checkConsistent();
    // A binding that flips the model and the root.
    eval(QStringLiteral("model = null"));
    checkConsistent();
    eval(QStringLiteral("model = source"));
    // The rows are again those below alpha and not the top level, so the root has to survive the
    // time without a model.
    QCOMPARE(rowTexts(), rows);
    checkConsistent();
    exercise();
}

// Script numbers that do not fit an int wrap around when converted: NaN, undefined and 4294967296
// become 0, and 4294967297 becomes 1. A call that looks far out of range could thus act on a real
// row. The call text is also the name of the data row.
void TestTreeListViewHostile::arguments_data()
{
    QTest::addColumn<QString>("call");
    for (const char *call : {"expand(1e9)",
                             "expand(-1)",
                             "expand(NaN)",
                             "expand(undefined)",
                             "expand(null)",
                             "expand(\"x\")",
                             "expand(2.5)",
                             "expand(4294967296)",
                             "expand(-4294967296)",
                             "collapse(NaN)",
                             "toggleExpanded(undefined)",
                             "toggleExpanded(1e300)",
                             "isExpanded(NaN)",
                             "isExpanded(-1)",
                             "expandRecursively(-5, -7)",
                             "expandRecursively(0, 1e9)",
                             "expandRecursively(0, NaN)",
                             "expandRecursively(NaN, NaN)",
                             "expandRecursively(4294967296, -1)",
                             "expandRecursively(-1, 4294967297)",
                             "collapseRecursively(NaN)",
                             "collapseRecursively(-5)",
                             "collapseRecursively(1e9)",
                             "index(-1, -1)",
                             "index(NaN, NaN)",
                             "index(0, 99)",
                             "modelIndex(NaN, 0)",
                             "modelIndex(0, 1e9)",
                             "rowAtIndex(undefined)",
                             "rowAtIndex(null)",
                             "rowAtIndex(3)",
                             "rowAtIndex(flatModel.index(0, 0))",
                             "rowAtIndex(source.index(0, 1))",
                             "expandToIndex(undefined)",
                             "expandToIndex(null)",
                             "expandToIndex(flatModel.index(1, 0))",
                             "positionViewAtIndex(undefined)",
                             "positionViewAtIndex(source.index(0, 5))",
                             "positionViewAtRow(NaN)",
                             "positionViewAtRow(1e9)",
                             "positionViewAtRow(-1)",
                             "rowAt(NaN)",
                             "rowAt(-1e9)",
                             "columnWidth(-1)",
                             "columnWidth(NaN)",
                             "columnWidth(99)",
                             "setColumnWidth(NaN, 100)",
                             "setColumnWidth(0, NaN)",
                             "setColumnWidth(1, -1e9)",
                             "setColumnWidth(1, Infinity)",
                             "setColumnWidth(-1, 50)",
                             "keyboardSearch(\"\")",
                             "keyboardSearch(undefined)",
                             "keyboardSearch(null)",
                             "keyboardSearch(5)",
                             "flatModel.select(-1, 0)",
                             "flatModel.select(1e9, 0)",
                             "flatModel.moveCurrent(NaN, 7)",
                             "flatModel.parentRow(-5)",
                             "flatModel.rowHasChildren(1e9)",
                             "flatModel.expandRecursively(0, -2)",
                             "flatModel.sourceIndex(-1, -1)"})
        QTest::newRow(call) << QString::fromLatin1(call);
}

void TestTreeListViewHostile::arguments()
{
    QFETCH(QString, call);
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", m_tree.get()));
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    // The tree is collapsed at this point, so an unwanted expand of row 0 would show at once as
    // "alpha-" in place of "alpha+".
    const QStringList before = rowTexts();
    eval(call);
    QTest::qWait(20);
    checkConsistent();
    // Nothing out of range changes the rows (NaN and 2^32 converted to row 0 would).
    QCOMPARE(rowTexts(), before);
    exercise();
}

void TestTreeListViewHostile::sourceChanges_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("reset") << 0;
    QTest::newRow("sort by a QSortFilterProxyModel") << 1;
    QTest::newRow("moves in a tree model") << 2;
    QTest::newRow("current's parent removed") << 3;
    QTest::newRow("column 1 removed") << 4;
    QTest::newRow("column 0 removed") << 5;
    QTest::newRow("all columns removed") << 6;
    QTest::newRow("100k rows inserted") << 7;
    QTest::newRow("columns inserted at 0") << 8;
}

void TestTreeListViewHostile::sourceChanges()
{
    QFETCH(int, change);
    TreeModel treeModel(3);
    // The tree for the moves, with 3 columns. Its top level is a, b, c, d and on to k, in rows 0
    // to 10.
    treeModel.setTree(
        QStringLiteral("a(a1(a1x a1y) a2) b(b1 b2(b2x)) c d(d1(d1x(d1xx))) e f g h i j k"));
    QSortFilterProxyModel sorter;
    sorter.setSourceModel(m_tree.get());
    sorter.setDynamicSortFilter(true);
    // The sorter stands over the shared tree for change 1, and the tree model is used for change
    // 2. The other changes act on the shared tree directly.
    QAbstractItemModel *model = change == 1   ? static_cast<QAbstractItemModel *>(&sorter)
                                : change == 2 ? static_cast<QAbstractItemModel *>(&treeModel)
                                              : m_tree.get();
    QVERIFY(load("TreeListView { width: 320; height: 200; headerVisible: true; model: source }",
                 model));
    eval(QStringLiteral("expandRecursively()"));
    // Four steps down from the top end inside alpha's subtree (rows 1 to 4 of the expanded list),
    // so removing alpha in change 3 takes away an ancestor of the current item. The shift step
    // leaves a range of rows selected.
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::qWait(20);
    const QString current = currentName();
    switch (change) {
    case 0:
        buildStandardModel(m_tree.get(), QStringLiteral("x(y z) w"), 2);
        break;
    case 1:
        sorter.sort(0, Qt::DescendingOrder);
        QCOMPARE(currentName(), current);
        // The filter is not recursive, so a rejected parent hides its children too. alpha has no
        // "e" and goes with its whole subtree, the current item included, although deep-x would
        // match; beta, beta-one, gadget, delta and delta-one stay.
        sorter.setFilterFixedString(QStringLiteral("e"));
        checkConsistent();
        sorter.setFilterFixedString(QString());
        break;
    case 2:
        // Moves a and b below d, in front of d1. The top level is then c, d, e and so on, with d
        // at row 1.
        QVERIFY(treeModel.moveRows(QModelIndex(), 0, 2, treeModel.index(3, 0), 0));
        checkConsistent();
        QCOMPARE(currentName(), current);
        // d is now at row 1 and a is its first child, so this moves a1 out of a to the top level
        // in front of row 5. It lands between g and h, and a subtree crosses from depth 2 to depth
        // 0.
        QVERIFY(treeModel.moveRows(treeModel.index(0, 0, treeModel.index(1, 0)), 0, 1,
                                   QModelIndex(), 5));
        checkConsistent();
        treeModel.sort(0, Qt::DescendingOrder);
        QCOMPARE(currentName(), current);
        break;
    case 3:
        m_tree->removeRow(0);
        break;
    case 4:
        m_tree->removeColumn(1);
        break;
    case 5:
        // In a QStandardItemModel children hang on the item in column 0, so they go with the
        // column, and what was column 1 becomes column 0.
        m_tree->removeColumn(0);
        break;
    case 6:
        m_tree->removeColumns(0, 2);
        break;
    case 7: {
        QList<QStandardItem *> items;
        for (int i = 0; i < 100000; ++i)
            items += new QStandardItem(QStringLiteral("n%1").arg(i));
        m_tree->item(1)->insertRows(0, items);
        // beta is expanded, so the new children appear at once: 11 rows before plus 100000. beta
        // takes ownership of the items.
        QCOMPARE(flat()->rowCount(), 100011);
        QTest::keyClick(m_view.get(), Qt::Key_End);
        QCOMPARE(currentName(), QStringLiteral("delta-one"));
        break;
    }
    case 8:
        // Moves the old column 0, with the children that hang on it, to column 2. The list follows
        // column 0, where the rows now have no children.
        m_tree->insertColumns(0, 2);
        break;
    }
    QTest::qWait(50);
    checkConsistent();
    exercise();
    // The sorter and the tree model are locals, so the view has to be gone before they are.
    closeScene();
}

void TestTreeListViewHostile::handlersChangeTheModel_data()
{
    QTest::addColumn<QByteArray>("handler");
    QTest::addColumn<QByteArray>("action");
    const QByteArray removeTop = "editor.removeRows(0, 1, flatModel.index(-1, -1))";
    // Guarded because a top-level current item has an invalid parent, for which there is no row to
    // remove.
    const QByteArray removeCurrentParent
        = "if (currentIndex.parent.valid)"
          " editor.removeRows(currentIndex.parent.row, 1, currentIndex.parent.parent)";
    QTest::newRow("expanded removes, by key") << QByteArray("onExpanded") << removeTop;
    QTest::newRow("collapsed removes") << QByteArray("onCollapsed") << removeTop;
    QTest::newRow("collapsed collapses the parent")
        << QByteArray("onCollapsed") << QByteArray("collapse(flatModel.parentRow(row))");
    QTest::newRow("expanded collapses everything")
        << QByteArray("onExpanded") << QByteArray("collapseRecursively()");
    QTest::newRow("current removes the top") << QByteArray("onCurrentIndexChanged") << removeTop;
    QTest::newRow("current removes its parent")
        << QByteArray("onCurrentIndexChanged") << removeCurrentParent;
    QTest::newRow("current clears the model")
        << QByteArray("onCurrentIndexChanged") << QByteArray("model = null");
    QTest::newRow("current sets the root")
        << QByteArray("onCurrentIndexChanged") << QByteArray("rootIndex = source.index(0, 0)");
    QTest::newRow("current collapses all")
        << QByteArray("onCurrentIndexChanged") << QByteArray("flatModel.collapseAll()");
    QTest::newRow("current row removes") << QByteArray("onCurrentRowChanged") << removeTop;
}

void TestTreeListViewHostile::handlersChangeTheModel()
{
    QFETCH(QByteArray, handler);
    QFETCH(QByteArray, action);
    // The handler acts while armed is set and at most three times until fired is reset. The limit
    // stops a handler whose action emits the same signal again from running without end.
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source; property int fired: 0;"
                 " property bool armed: false; "
                     + handler + ": { if (armed && fired++ < 3) { " + action + " } } }",
                 m_tree.get()));
    eval(QStringLiteral("expandRecursively()"));
    QTest::keyClick(m_view.get(), Qt::Key_End);
    // Armed after the setup, so that expanding the tree and moving to its end do not use up the
    // three actions.
    root()->setProperty("armed", true);
    eval(QStringLiteral(
        "expandToIndex(source.index(0, 0, source.index(0, 0, source.index(4, 0))))"));
    checkConsistent();
    eval(QStringLiteral("collapseRecursively(0)"));
    checkConsistent();
    eval(QStringLiteral("expandRecursively(-1, 3)"));
    checkConsistent();
    // Gives the handler three new actions. Without this the earlier steps could have spent them,
    // and the following calls would run with a handler that does nothing.
    root()->setProperty("fired", 0);
    eval(QStringLiteral("collapseRecursively(-1)"));
    checkConsistent();
    root()->setProperty("fired", 0);
    exercise();
    root()->setProperty("fired", 0);
    eval(QStringLiteral("positionViewAtIndex(source.index(0, 0, source.index(0, 0)))"));
    checkConsistent();
}

void TestTreeListViewHostile::keyboardSearch()
{
    QStandardItemModel model;
    for (const char *name : {"Ärger", "ärmel", "Œuvre", "日本", "日本語", "😀 smile", "😀😀 two",
                             "e\u0301cole", "école", "Zebra"})
        model.appendRow(new QStandardItem(QString::fromUtf8(name)));
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", &model));
    // Waits until the input interval is over, so that the search starts with a new string, and
    // then sends one event per QChar. A character outside the basic plane would be split into its
    // two surrogates here.
    const auto type = [this](const QString &text) {
        QTest::qWait(QGuiApplication::styleHints()->keyboardInputInterval() + 50);
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, m_view.get(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    };
    // Sends the text in a single event, so an emoji, which is two QChars, arrives in one piece as
    // from a real input method.
    const auto typeWhole = [this](const QString &text) {
        QTest::qWait(QGuiApplication::styleHints()->keyboardInputInterval() + 50);
        QTest::sendKeyEvent(QTest::KeyAction::Click, m_view.get(), Qt::Key_unknown, text,
                            Qt::NoModifier);
    };
    type(QString::fromUtf8("ä"));
    // Typing the lower-case letter finds the upper-case one, so case is ignored beyond ASCII as
    // well.
    QCOMPARE(currentName(), QString::fromUtf8("Ärger"));
    type(QString::fromUtf8("äa"));
    QCOMPARE(currentName(), QString::fromUtf8("Ärger"));
    type(QString::fromUtf8("ärm"));
    QCOMPARE(currentName(), QString::fromUtf8("ärmel"));
    type(QString::fromUtf8("日本語"));
    // The third character decides: it has to pass the shorter name in row 3 and reach row 4.
    QCOMPARE(currentName(), QString::fromUtf8("日本語"));
    typeWhole(QString::fromUtf8("😀"));
    QCOMPARE(currentName(), QString::fromUtf8("😀 smile"));
    // The same character again steps to the next row that starts with it.
    typeWhole(QString::fromUtf8("😀"));
    typeWhole(QString::fromUtf8("😀"));
    typeWhole(QString::fromUtf8("é"));
    // Row 7 writes the accent as a separate combining character, row 8 does not. QString compares
    // code units without normalising, so the check tells the two rows apart.
    QCOMPARE(currentName(), QString::fromUtf8("école"));
    // Keys that carry a control character or no printable text. Where they lead is not checked,
    // just that the view stays consistent.
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    QTest::keyClick(m_view.get(), Qt::Key_Backspace);
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QTest::keyClick(m_view.get(), Qt::Key_Tab);
    checkConsistent();
    // An empty model.
    model.clear();
    type(QStringLiteral("z"));
    QCOMPARE(currentName(), QString());
    checkConsistent();
    closeScene();
}

void TestTreeListViewHostile::shiftClickAcrossCollapse()
{
    QVERIFY(load("TreeListView { width: 320; height: 300; rowHeight: 20; model: source }",
                 m_tree.get()));
    eval(QStringLiteral("expandRecursively()"));
    QTest::qWait(50);
    // Click alpha-one's child deep-y (row 3), collapse alpha-one, shift-click delta (row 7).
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 3 * 20 + 10));
    QCOMPARE(currentName(), QStringLiteral("deep-y"));
    eval(QStringLiteral("collapse(1)"));
    // The current item was hidden by the collapse, and the collapsed item takes its place.
    QCOMPARE(currentName(), QStringLiteral("alpha-one"));
    QTest::qWait(50);
    // With deep-x and deep-y hidden the rows are alpha, alpha-one, alpha-two, beta, beta-one,
    // gamma, so y = 110 falls on row 5, gamma.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 5 * 20 + 10));
    QCOMPARE(currentName(), QStringLiteral("gamma"));
    auto *selection = root()->property("selectionModel").value<QItemSelectionModel *>();
    QStringList names;
    // The selected names are printed and not compared, so this test does not fix what a range from
    // a hidden anchor should contain.
    for (const QModelIndex &index : selection->selectedRows())
        names += index.data().toString();
    names.sort();
    // From the anchor (deep-y, hidden now): QTreeView would use its visible ancestor.
    qInfo() << "selected after shift-click across a collapse:" << names;
    // Expanding again shows what is selected, and shift-click upwards.
    eval(QStringLiteral("expand(1)"));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 0 * 20 + 10));
    checkConsistent();
    exercise();
}

void TestTreeListViewHostile::sizes_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::newRow("zero") << QByteArray("width: 0; height: 0");
    QTest::newRow("negative") << QByteArray("width: -50; height: -80");
    QTest::newRow("zero height") << QByteArray("width: 300; height: 0");
    QTest::newRow("row height 0") << QByteArray("width: 300; height: 200; rowHeight: 0");
    QTest::newRow("row height -5") << QByteArray("width: 300; height: 200; rowHeight: -5");
    QTest::newRow("row height NaN") << QByteArray("width: 300; height: 200; rowHeight: NaN");
    QTest::newRow("row height huge") << QByteArray("width: 300; height: 200; rowHeight: 1e7");
    QTest::newRow("indentation NaN") << QByteArray("width: 300; height: 200; indentation: NaN");
    QTest::newRow("indentation -18") << QByteArray("width: 300; height: 200; indentation: -18");
    QTest::newRow("indentation tiny") << QByteArray("width: 300; height: 200; indentation: 1e-300");
    QTest::newRow("indentation Infinity")
        << QByteArray("width: 300; height: 200; indentation: Infinity");
    QTest::newRow("defaultColumnWidth NaN")
        << QByteArray("width: 300; height: 200; defaultColumnWidth: NaN; headerVisible: true");
    QTest::newRow("defaultColumnWidth -1")
        << QByteArray("width: 300; height: 200; defaultColumnWidth: -1; headerVisible: true");
    QTest::newRow("shownColumns 0")
        << QByteArray("width: 300; height: 200; shownColumns: 0; headerVisible: true");
    QTest::newRow("shownColumns -7")
        << QByteArray("width: 300; height: 200; shownColumns: -7; headerVisible: true");
}

// Each odd value has to survive expansion, painting, keys and clicks. The view then gets a normal
// size, and the same round shows whether it recovers from a layout computed with that value.
void TestTreeListViewHostile::sizes()
{
    QFETCH(QByteArray, properties);
    QVERIFY(load("TreeListView { model: source; " + properties + " }", m_tree.get()));
    eval(QStringLiteral("expandRecursively()"));
    QTest::qWait(50);
    exercise();
    QTest::keyClick(m_view.get(), Qt::Key_PageDown);
    QTest::keyClick(m_view.get(), Qt::Key_PageUp);
    checkConsistent();
    eval(QStringLiteral("width = 400; height = 300"));
    QTest::qWait(50);
    exercise();
}

void TestTreeListViewHostile::millionRows()
{
    TreeModel model(1);
    QString text;
    // Enough for the text: the digits of 0 to 999999 are 5888890 characters, and "r" and the space
    // add two for each number, which gives 7888890.
    text.reserve(9000000);
    for (int i = 0; i < 1000000; ++i)
        text += QStringLiteral("r%1 ").arg(i);
    model.setTree(text);
    // Runs without the model tester, whose checks would have to cope with a million rows.
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", &model, false));
    QCOMPARE(flat()->rowCount(), 1000000);
    QTest::keyClick(m_view.get(), Qt::Key_End);
    QCOMPARE(currentName(), QStringLiteral("r999999"));
    QTest::qWait(50);
    auto *table = root()->property("tableView").value<QQuickItem *>();
    const qreal contentY = table->property("contentY").toReal();
    const qreal rowHeight = root()->property("rowHeight").toReal();
    // At the end of the list the last row sits on the lower edge of the table, so the scroll
    // offset is the height of all rows less the visible height. Inexact positions for large
    // offsets would show here.
    QCOMPARE(contentY, 1000000 * rowHeight - table->height());
    QTest::keyClick(m_view.get(), Qt::Key_Up);
    QTest::keyClick(m_view.get(), Qt::Key_PageUp);
    // Up leads from row 999999 to 999998, so Page Up has to end above that.
    QVERIFY(root()->property("currentRow").toInt() < 999998);
    checkConsistent();
    // Shift+Home: a range of a million rows.
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(m_view.get(), Qt::Key_Home, Qt::ShiftModifier);
    qInfo() << "Shift+Home over 1M rows:" << timer.elapsed() << "ms";
    QCOMPARE(currentName(), QStringLiteral("r0"));
    timer.restart();
    typeKeys("r99999");
    // The times and the row found are information for the reader; no limit is checked.
    qInfo() << "keyboard search r99999:" << timer.elapsed() << "ms" << currentName();
    closeScene();
}

// QFileSystemModel reads folders in the background and learns of changes through a watcher, so
// rows arrive and vanish some time after the cause. That is why the counts are awaited with QTRY
// macros and not compared once.
void TestTreeListViewHostile::fileSystemChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir base(dir.path());
    for (const char *folder : {"a", "a/a1", "a/a2", "b", "b/b1"})
        QVERIFY(base.mkpath(QLatin1String(folder)));
    for (const char *file : {"a/f1", "a/a1/g", "b/b1/h", "top"}) {
        QFile f(base.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFileSystemModel model;
    const QModelIndex rootIndex = model.setRootPath(dir.path());
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source }", &model));
    root()->setProperty("rootIndex", QVariant::fromValue(rootIndex));
    // a, b and top: the root folder itself is not a row.
    QTRY_COMPARE(flat()->rowCount(), 3);
    eval(QStringLiteral("expandRecursively()"));
    // Fully expanded there are nine entries: a, a1, g, a2, f1, b, b1, h and top. Folders fill in
    // after the call, so the expansion has to reach children that did not exist when it began.
    QTRY_VERIFY(flat()->rowCount() >= 8);
    // Current on a file whose folder goes.
    eval(QStringLiteral("currentIndex = source.index(\"%1\")")
             .arg(base.filePath(QStringLiteral("a/a1/g"))));
    QCOMPARE(currentName(), QStringLiteral("g"));
    // rmdir() removes empty folders alone, so files go before their folder, here and in the second
    // round.
    QVERIFY(QFile::remove(base.filePath(QStringLiteral("a/a1/g"))));
    QVERIFY(base.rmdir(QStringLiteral("a/a1")));
    QVERIFY(QFile::remove(base.filePath(QStringLiteral("b/b1/h"))));
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts().contains(QStringLiteral(".a1-")), false, 10000);
    checkConsistent();
    exercise();
    // The root folder's children all go.
    QVERIFY(QFile::remove(base.filePath(QStringLiteral("a/f1"))));
    QVERIFY(base.rmdir(QStringLiteral("a/a2")));
    QVERIFY(base.rmdir(QStringLiteral("a")));
    QVERIFY(base.rmdir(QStringLiteral("b/b1")));
    QVERIFY(base.rmdir(QStringLiteral("b")));
    QVERIFY(QFile::remove(base.filePath(QStringLiteral("top"))));
    // The root folder still exists but is empty, so no rows may remain.
    QTRY_COMPARE_WITH_TIMEOUT(flat()->rowCount(), 0, 10000);
    checkConsistent();
    exercise();
    closeScene();
}

void TestTreeListViewHostile::viewDestroyedInHandler_data()
{
    QTest::addColumn<QByteArray>("handler");
    QTest::newRow("expanded") << QByteArray("onExpanded");
    QTest::newRow("collapsed") << QByteArray("onCollapsed");
    QTest::newRow("currentIndexChanged") << QByteArray("onCurrentIndexChanged");
    QTest::newRow("currentRowChanged") << QByteArray("onCurrentRowChanged");
}

void TestTreeListViewHostile::viewDestroyedInHandler()
{
    QFETCH(QByteArray, handler);
    // The view sits in a Loader, so its handler can destroy it by making the Loader inactive. From
    // the view, parent is the Loader and parent.parent is the root item with the armed flag. The
    // root offers the view under the name that flat() looks for.
    QVERIFY(load("Item { width: 320; height: 200; property alias view: loader.item;"
                 " property bool armed: false;"
                 " Loader { id: loader; anchors.fill: parent; focus: true; sourceComponent:"
                 " TreeListView { model: editor.model; "
                     + handler + ": { if (parent.parent.armed) loader.active = false; } } } }",
                 m_tree.get(), false));
    m_tester = std::make_unique<QAbstractItemModelTester>(
        flat(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QPointer<QObject> view = root()->property("view").value<QObject *>();
    QVERIFY(view);
    // load() gave the focus to the root item, which does not handle the keys, so the view needs it
    // explicitly.
    qobject_cast<QQuickItem *>(view.data())->forceActiveFocus();
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    root()->setProperty("armed", true);
    // The flat model is about to be destroyed along with the view, so the tester is taken off
    // before the keys are sent.
    m_tester.reset();
    // Right, Left and Down together cause an expansion, a collapse and a change of the current
    // item, so whichever signal the data row names is emitted. Once the view is gone the remaining
    // keys find no view.
    QTest::keyClick(m_view.get(), Qt::Key_Right);
    QTest::keyClick(m_view.get(), Qt::Key_Left);
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QTest::qWait(50);
    // The QPointer clears itself when the object is destroyed, so this proves that the handler ran
    // and the view went. The wait before it gives a deferred deletion time to happen.
    QVERIFY(!view);
    // A C++ slot that deletes the source while the view announces a change.
    root()->setProperty("armed", false);
    // The Loader is the root's first child. Activating it again creates a new view over the same
    // source, with nothing expanded.
    eval(QStringLiteral("children[0].active = true"));
    QTRY_VERIFY(root()->property("view").value<QObject *>());
    view = root()->property("view").value<QObject *>();
    // Deleted at once from a slot on the view's flat model's currentIndexChanged, which comes
    // in the middle of an expansion.
    Deleter deleter;
    deleter.model = &m_tree;
    QObject::connect(flat(), SIGNAL(currentIndexChanged()), &deleter, SLOT(fire()));
    QTest::keyClick(m_view.get(), Qt::Key_Right);
    QTest::qWait(20);
    // Shows that the slot ran: the source was deleted while the flat model was emitting.
    QVERIFY(!m_tree);
    checkConsistent();
    exercise();
}

// A manual tool: PROBE_SCENE holds the body of a scene, PROBE_STEPS a list of steps separated by
// semicolons. The rows and the current item are printed after each step. A step that is not one of
// the known commands is evaluated as script, so script steps cannot contain a semicolon.
void TestTreeListViewHostile::probe()
{
    const QByteArray scene = qgetenv("PROBE_SCENE");
    QVERIFY(load(scene, m_tree.get()));
    for (const QByteArray &step : qgetenv("PROBE_STEPS").split(';')) {
        if (step.isEmpty())
            continue;
        // The space is part of the prefix, so "removecols 2" is not taken for this command. mid(7)
        // skips the prefix: "remove 2" removes row 2, and text that is no number counts as row 0.
        if (step.startsWith("remove "))
            m_tree->removeRow(step.mid(7).toInt());
        else if (step == "umlauts") {
            m_tree->clear();
            for (const char *name : {"\xc3\x84rger", "\xc3\xa4rmel", "Zebra"})
                m_tree->appendRow(new QStandardItem(QString::fromUtf8(name)));
        } else if (step == "append")
            m_tree->appendRow(new QStandardItem(QStringLiteral("appended")));
        else if (step.startsWith("type "))
            QTest::sendKeyEvent(QTest::KeyAction::Click, m_view.get(), Qt::Key_unknown,
                                QString::fromUtf8(step.mid(5)), Qt::NoModifier);
        else if (step.startsWith("removecols "))
            m_tree->removeColumns(0, step.mid(11).toInt());
        else
            qInfo() << step << "=>" << eval(QString::fromUtf8(step));
        qInfo() << "   rows" << rowTexts() << "current" << currentName();
    }
}

void TestTreeListViewHostile::flatProxyAllColumnsRemoved_data()
{
    QTest::addColumn<bool>("expandsByDefault");
    QTest::newRow("expanded") << true;
    QTest::newRow("collapsed, then expanded") << false;
}

// The source's columns all go while nested rows keep theirs (QStandardItemModel): the list can
// hold no more rows than the source has items, and those reached through column 0 at most.
void TestTreeListViewHostile::flatProxyAllColumnsRemoved()
{
    QFETCH(bool, expandsByDefault);
    FlatProxyModel proxy;
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(m_tree.get());
    // Declared after the proxy, so it is destroyed before it. The source is a member and outlives
    // both.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    if (!expandsByDefault)
        proxy.expandAll();
    // Both ways of expanding have to reach the same state, with each of the 11 items shown.
    QCOMPARE(proxy.rowCount(), 11);
    // The top level keeps its 5 rows but has no columns, so index(row, 0) is invalid. An invalid
    // index also stands for the top level, so asking for its children gives those 5 rows again; a
    // proxy that followed this would grow without end, which the limit of 5 catches.
    m_tree->removeColumns(0, 2);
    QCOMPARE(m_tree->rowCount(), 5);
    QCOMPARE(m_tree->columnCount(), 0);
    QVERIFY2(proxy.rowCount() <= 5, qPrintable(QString::number(proxy.rowCount())));
}

void TestTreeListViewHostile::collapseRecursivelyWhileHandlerRemoves_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::newRow("collapseRecursively(0)") << QByteArray("collapseRecursively(0)");
    QTest::newRow("collapseRecursively()") << QByteArray("collapseRecursively()");
    QTest::newRow("collapse(0)") << QByteArray("collapse(0)");
    // An empty call stands for the Left key, which goes through the view's key handling instead of
    // a direct call.
    QTest::newRow("Left") << QByteArray();
}

// A collapse hides the current item, which passes to the collapsed item: a handler of that
// removes the collapsed item from the source (a tree model whose indexes point at its nodes)
// while the collapse still goes on.
void TestTreeListViewHostile::collapseRecursivelyWhileHandlerRemoves()
{
    QFETCH(QByteArray, call);
    TreeModel model(2);
    model.setTree(QStringLiteral("a(a1(a1x(a1xx) a1y) a2(a2x)) b(b1) c"));
    // The handler clears armed before it removes the row. The removal changes the current item
    // again, and without this order the nested call would remove a second row.
    QVERIFY(load("TreeListView { width: 320; height: 200; model: source; property bool armed;"
                 " onCurrentIndexChanged: if (armed) { armed = false;"
                 " editor.removeRows(0, 1, flatModel.index(-1, -1)); } }",
                 &model, false));
    eval(QStringLiteral("expandRecursively()"));
    // Four nested calls lead down the first children: a, a1, a1x, a1xx. The current item is then
    // at the deepest level, so collapsing a hides it.
    eval(QStringLiteral("currentIndex = source.index(0, 0, source.index(0, 0, "
                        "source.index(0, 0, source.index(0, 0))))"));
    QCOMPARE(currentName(), QStringLiteral("a1xx"));
    root()->setProperty("armed", true);
    if (call.isEmpty()) {
        eval(QStringLiteral("currentIndex = source.index(0, 0)"));
        root()->setProperty("armed", true);
        QTest::keyClick(m_view.get(), Qt::Key_Left);
    } else {
        eval(QString::fromLatin1(call));
    }
    QTest::qWait(20);
    checkConsistent();
    // With a removed, b is the first row.
    QCOMPARE(rowTexts().first(), QStringLiteral("b-"));
    closeScene();
}

// Supplies main() with an application object. The include after it brings in the moc output,
// needed because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestTreeListViewHostile)
#include "tst_treelistview_hostile.moc"
