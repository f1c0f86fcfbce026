// The QML module ornCommon.ItemModels, loaded by a QML engine as an application loads it: QML
// creates a FlatProxyModel, binds a source model to it, reads rows and tree roles through
// delegates, and opens and closes rows with the proxy's invokable functions.

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtGui/QStandardItemModel>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlError>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// The directory the engine imports ornCommon.ItemModels from: the build tree's, or the one
// ORNCOMMON_QML_IMPORT_DIR names (an installed module).
QString moduleImportDir()
{
    const QString installed = qEnvironmentVariable("ORNCOMMON_QML_IMPORT_DIR");
    return installed.isEmpty() ? QStringLiteral(ORNCOMMON_QML_BUILD_DIR) : installed;
}

// A QML document whose root holds a FlatProxyModel `flat` bound to the property `source`, and
// an Instantiator that makes one object per row, as a view makes delegates: the delegates read
// the row's roles by name. `moduleImport` is the import line's module and version; `proxyBody`
// adds bindings to the proxy.
QByteArray treeListDocument(const QByteArray &moduleImport, const QByteArray &proxyBody)
{
    static const char document[] = R"(
import QtQml 2.15
import QtQml.Models 2.15
import @MODULE@

QtObject {
    id: root
    property QtObject source: null
    property var start
    property FlatProxyModel flat: FlatProxyModel {
        sourceModel: root.source
        @PROXY@
    }
    property Instantiator rows: Instantiator {
        model: root.flat
        delegate: QtObject {
            readonly property string name: model.display
            readonly property int depth: model.depth
            readonly property bool hasChildren: model.hasChildren
            readonly property bool expanded: model.expanded
            readonly property var branches: model.ancestorHasNextSibling
            readonly property var item: model.sourceIndex
        }
    }

    // What bindings on the proxy's properties see.
    readonly property bool byDefault: flat.expandsByDefault
    readonly property bool ancestors: flat.displayAncestorData
    readonly property string separator: flat.ancestorSeparator
    readonly property string rootName: source ? source.data(flat.rootIndex, Qt.DisplayRole) || ""
                                              : ""
    property var toggled: []
    property Connections toggles: Connections {
        target: root.flat
        function onExpanded(sourceIndex) { root.toggled.push("+" + root.nameOf(sourceIndex)); }
        function onCollapsed(sourceIndex) { root.toggled.push("-" + root.nameOf(sourceIndex)); }
    }

    function nameOf(sourceIndex) {
        return source.data(sourceIndex, Qt.DisplayRole);
    }

    // The rows as the delegates see them, joined by spaces: a dot per depth level, the name,
    // then "+" for a closed row with children and "-" for an open one.
    function rowTexts() {
        var texts = [];
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.objectAt(i);
            texts.push(".".repeat(row.depth) + row.name
                       + (row.hasChildren ? (row.expanded ? "-" : "+") : ""));
        }
        return texts.join(" ");
    }

    // The names of the rows at depth 0.
    function topLevelNames() {
        var names = [];
        for (var i = 0; i < rows.count; ++i) {
            if (rows.objectAt(i).depth === 0)
                names.push(rows.objectAt(i).name);
        }
        return names.join(" ");
    }

    // Per row, the branch flags as 1 and 0, and the source item's name through sourceIndex.
    function branchTexts() {
        var texts = [];
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.objectAt(i);
            var flags = "";
            for (var j = 0; j < row.branches.length; ++j)
                flags += row.branches[j] ? "1" : "0";
            texts.push(nameOf(row.item) + ":" + flags);
        }
        return texts.join(" ");
    }

    // Calls the proxy's function `name`, with `row` unless it is below -1000.
    function call(name, row) {
        return row < -1000 ? flat[name]() : flat[name](row);
    }

    // The flat row of the first item whose text is `text`, or -1.
    function find(text) {
        var found = flat.match(flat.index(0, 0), Qt.DisplayRole, text, 1, Qt.MatchExactly);
        return found.length ? found[0].row : -1;
    }

    function showBelow(name) {
        var found = source.match(source.index(0, 0), Qt.DisplayRole, name, 1,
                                 Qt.MatchExactly | Qt.MatchRecursive);
        flat.rootIndex = found.length ? found[0] : source.index(-1, -1);
        return found.length > 0;
    }

    // Clears the root as QML code clears a resettable property.
    property var rootValue
    function clearRoot() {
        flat.rootIndex = undefined;
    }

    function depthRole() {
        return FlatProxyModel.DepthRole;
    }
}
)";
    return QByteArray(document).replace("@MODULE@", moduleImport).replace("@PROXY@", proxyBody);
}

// A source tree: A (A1 (A1a), A2), B (B1), C.
std::unique_ptr<QStandardItemModel> makeTree()
{
    auto model = std::make_unique<QStandardItemModel>();
    auto *a = new QStandardItem(QStringLiteral("A"));
    auto *a1 = new QStandardItem(QStringLiteral("A1"));
    a1->appendRow(new QStandardItem(QStringLiteral("A1a")));
    a->appendRow(a1);
    a->appendRow(new QStandardItem(QStringLiteral("A2")));
    auto *b = new QStandardItem(QStringLiteral("B"));
    b->appendRow(new QStandardItem(QStringLiteral("B1")));
    model->appendRow(a);
    model->appendRow(b);
    model->appendRow(new QStandardItem(QStringLiteral("C")));
    return model;
}

QVariant call(QObject *object, const char *function)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result)))
        return QStringLiteral("<no function %1>").arg(QLatin1String(function));
    return result;
}

QVariant call(QObject *object, const char *function, const QVariant &argument)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                   Q_ARG(QVariant, argument)))
        return QStringLiteral("<no function %1>").arg(QLatin1String(function));
    return result;
}

QString rowTexts(QObject *root)
{
    return call(root, "rowTexts").toString();
}

// One object of a qmltypes file (`Component { name: "..."; Property { ... } }`): its type, its
// bindings with their values as texts (an array or an object literal as a list of its strings,
// keys included) and the objects inside it.
struct TypeInfoObject
{
    QString type;
    QHash<QString, QStringList> bindings;
    std::vector<TypeInfoObject> children;

    QString value(const QString &name) const { return bindings.value(name).value(0); }
    const TypeInfoObject *child(const QString &childType, const QString &name) const
    {
        for (const TypeInfoObject &object : children) {
            if (object.type == childType && object.value(QStringLiteral("name")) == name)
                return &object;
        }
        return nullptr;
    }
};

// Reads the QML-like syntax of a qmltypes file, as far as type information files use it:
// objects, bindings to strings, numbers, names, arrays and object literals, and comments.
class TypeInfoReader
{
public:
    explicit TypeInfoReader(const QString &text) : m_text(text) { }

    // The file's Module object; sets error() when the text is not a qmltypes file.
    TypeInfoObject read()
    {
        TypeInfoObject module;
        if (next() != QLatin1String("import") || next().isEmpty() || next().isEmpty())
            fail(QStringLiteral("no import line"));
        else
            module = object(next());
        if (m_error.isEmpty() && !next().isEmpty())
            fail(QStringLiteral("text after the Module object"));
        if (m_error.isEmpty() && module.type != QLatin1String("Module"))
            fail(QStringLiteral("no Module object"));
        return module;
    }
    QString error() const { return m_error; }

private:
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(why).arg(m_pos);
    }

    // The next token: a punctuation character, a string (with its quotes), or a run of name or
    // number characters; "" at the end or after an error.
    QString next()
    {
        while (m_pos < m_text.size() && m_error.isEmpty()) {
            const QChar c = m_text.at(m_pos);
            if (c.isSpace()) {
                ++m_pos;
            } else if (QStringView(m_text).mid(m_pos, 2) == QLatin1String("//")) {
                const int end = m_text.indexOf(QLatin1Char('\n'), m_pos);
                m_pos = end < 0 ? m_text.size() : end;
            } else if (QStringView(m_text).mid(m_pos, 2) == QLatin1String("/*")) {
                const int end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                m_pos = end < 0 ? m_text.size() : end + 2;
            } else if (QStringLiteral("{}[]:;,").contains(c)) {
                ++m_pos;
                return c;
            } else if (c == QLatin1Char('"')) {
                int end = m_pos + 1;
                while (end < m_text.size() && m_text.at(end) != QLatin1Char('"'))
                    end += m_text.at(end) == QLatin1Char('\\') ? 2 : 1;
                if (end >= m_text.size()) {
                    fail(QStringLiteral("unterminated string"));
                    return QString();
                }
                const QString token = m_text.mid(m_pos, end + 1 - m_pos);
                m_pos = end + 1;
                return token;
            } else {
                const int start = m_pos;
                while (m_pos < m_text.size()
                       && (m_text.at(m_pos).isLetterOrNumber()
                           || QStringLiteral("_.-").contains(m_text.at(m_pos))))
                    ++m_pos;
                if (m_pos == start) {
                    fail(QStringLiteral("unexpected character %1").arg(c));
                    return QString();
                }
                return m_text.mid(start, m_pos - start);
            }
        }
        return QString();
    }

    static QString unquoted(const QString &token)
    {
        return token.startsWith(QLatin1Char('"')) ? token.mid(1, token.size() - 2) : token;
    }

    // `type { members }`, the type already read.
    TypeInfoObject object(const QString &type)
    {
        TypeInfoObject result;
        result.type = type;
        if (next() != QLatin1String("{")) {
            fail(QStringLiteral("no { after %1").arg(type));
            return result;
        }
        for (QString token = next(); m_error.isEmpty(); token = next()) {
            if (token == QLatin1String("}"))
                return result;
            if (token == QLatin1String(";"))
                continue;
            const QString separator = next();
            if (separator == QLatin1String(":")) {
                result.bindings.insert(token, value());
            } else if (separator == QLatin1String("{")) {
                --m_pos; // object() reads the brace itself
                result.children.push_back(object(token));
            } else {
                fail(QStringLiteral("no binding or object at %1").arg(token));
            }
        }
        return result;
    }

    // A binding's value: one token, or the strings and names of an array or object literal.
    QStringList value()
    {
        const QString token = next();
        if (token != QLatin1String("[") && token != QLatin1String("{"))
            return {unquoted(token)};
        const QString close
            = token == QLatin1String("[") ? QStringLiteral("]") : QStringLiteral("}");
        QStringList items;
        for (QString item = next(); m_error.isEmpty(); item = next()) {
            if (item == close)
                return items;
            if (item.isEmpty())
                fail(QStringLiteral("unterminated %1").arg(token));
            else if (!QStringLiteral(",:").contains(item))
                items += unquoted(item);
        }
        return items;
    }

    const QString m_text;
    int m_pos = 0;
    QString m_error;
};

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestQmlFlatProxyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void importsTheModule_data();
    void importsTheModule();
    void bindsASourceAndFollowsIt();
    void matchFindsNestedRows();
    void togglesRows_data();
    void togglesRows();
    void treeRolesReachTheDelegates();
    void propertiesFromQml();
    void rootBoundBeforeItsSource();
    void rootClearedFromQml_data();
    void rootClearedFromQml();
    void typeInformationDescribesTheProxy();
    void sourceTrackingSlotsAreNotForQml();

private:
    // Creates `document` and binds a fresh makeTree() to it (unless bindTree is false), with a
    // model tester on the proxy from before the binding; the QML warnings it causes are checked
    // in cleanup().
    QObject *create(const QByteArray &document, bool bindTree = true);
    FlatProxyModel *proxyOf(QObject *root) const;

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QStandardItemModel> m_tree;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QList<QQmlError> m_warnings;
};

void TestQmlFlatProxyModel::init()
{
    m_warnings.clear();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(moduleImportDir());
    connect(m_engine.get(), &QQmlEngine::warnings, this,
            [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
}

void TestQmlFlatProxyModel::cleanup()
{
    m_tester.reset();
    m_root.reset();
    m_engine.reset();
    m_tree.reset();
    QStringList texts;
    for (const QQmlError &warning : qAsConst(m_warnings))
        texts += warning.toString();
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
}

QObject *TestQmlFlatProxyModel::create(const QByteArray &document, bool bindTree)
{
    QQmlComponent component(m_engine.get());
    component.setData(document, QUrl(QStringLiteral("qrc:/test.qml")));
    m_root.reset(component.create());
    if (!m_root) {
        for (const QQmlError &error : component.errors())
            qWarning("%s", qPrintable(error.toString()));
        return nullptr;
    }
    FlatProxyModel *proxy = proxyOf(m_root.get());
    if (!proxy)
        return nullptr;
    m_tester = std::make_unique<QAbstractItemModelTester>(
        proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (bindTree) {
        m_tree = makeTree();
        m_root->setProperty("source", QVariant::fromValue<QObject *>(m_tree.get()));
    }
    return m_root.get();
}

FlatProxyModel *TestQmlFlatProxyModel::proxyOf(QObject *root) const
{
    return qobject_cast<FlatProxyModel *>(root->property("flat").value<QObject *>());
}

void TestQmlFlatProxyModel::importsTheModule_data()
{
    QTest::addColumn<QByteArray>("moduleImport");
    QTest::newRow("1.0") << QByteArray("ornCommon.ItemModels 1.0");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QTest::newRow("versionless") << QByteArray("ornCommon.ItemModels");
#endif
}

// The element FlatProxyModel is the library's class itself, with its role enumeration.
void TestQmlFlatProxyModel::importsTheModule()
{
    QFETCH(QByteArray, moduleImport);
    QObject *root = create(treeListDocument(moduleImport, QByteArray()), false);
    QVERIFY(root);
    FlatProxyModel *proxy = proxyOf(root);
    QCOMPARE(proxy->metaObject()->className(), "ORN::Common::ItemModels::FlatProxyModel");
    QCOMPARE(proxy->sourceModel(), nullptr);
    QCOMPARE(proxy->rowCount(), 0);
    QCOMPARE(call(root, "depthRole").toInt(), int(FlatProxyModel::DepthRole));
}

// Binding a source from QML, changing it and unbinding it; with every row open by default the
// list is the whole tree.
void TestQmlFlatProxyModel::bindsASourceAndFollowsIt()
{
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", QByteArray()));
    QVERIFY(root);
    FlatProxyModel *proxy = proxyOf(root);
    QCOMPARE(proxy->sourceModel(), m_tree.get());
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A1- ..A1a .A2 B- .B1 C"));

    // C gains its first child: the delegate's hasChildren follows (an expander appears).
    m_tree->item(2)->appendRow(new QStandardItem(QStringLiteral("C1")));
    m_tree->item(0)->child(0)->setText(QStringLiteral("A1*"));
    m_tree->removeRow(1);
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A1*- ..A1a .A2 C- .C1"));

    root->setProperty("source", QVariant::fromValue<QObject *>(nullptr));
    QCOMPARE(proxy->sourceModel(), nullptr);
    QCOMPARE(rowTexts(root), QString());
}

// match() called from QML searches every flat row, nested ones included.
void TestQmlFlatProxyModel::matchFindsNestedRows()
{
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", QByteArray()));
    QVERIFY(root);
    QCOMPARE(call(root, "find", QStringLiteral("A1a")).toInt(), 2);
    QCOMPARE(call(root, "find", QStringLiteral("B1")).toInt(), 5);
    QCOMPARE(call(root, "find", QStringLiteral("nothing")).toInt(), -1);
}

void TestQmlFlatProxyModel::togglesRows_data()
{
    // Steps are "function row" or "function" (no argument), separated by commas; the rows are
    // checked after the last step, and the expanded and collapsed signals unless "*".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("toggles");

    QTest::newRow("closed at first") << ""
                                     << "A+ B+ C"
                                     << "";
    QTest::newRow("toggle opens") << "toggleExpanded 0"
                                  << "A- .A1+ .A2 B+ C"
                                  << "+A";
    QTest::newRow("toggle twice closes") << "toggleExpanded 0, toggleExpanded 0"
                                         << "A+ B+ C"
                                         << "+A -A";
    QTest::newRow("open nested") << "expand 0, expand 1"
                                 << "A- .A1- ..A1a .A2 B+ C"
                                 << "+A +A1";
    QTest::newRow("open again keeps the children's state")
        << "expand 0, expand 1, collapse 0, expand 0"
        << "A- .A1- ..A1a .A2 B+ C"
        << "+A +A1 -A +A";
    QTest::newRow("open an open row, close a closed one") << "expand 0, expand 0, collapse 1"
                                                          << "A- .A1+ .A2 B+ C"
                                                          << "+A";
    QTest::newRow("a row without children") << "expand 2, toggleExpanded 2"
                                            << "A+ B+ C"
                                            << "*";
    QTest::newRow("rows out of range") << "expand -1, expand 3, collapse 99, toggleExpanded -5"
                                       << "A+ B+ C"
                                       << "";
    QTest::newRow("expandAll") << "expandAll"
                               << "A- .A1- ..A1a .A2 B- .B1 C"
                               << "*";
    QTest::newRow("collapseAll") << "expandAll, collapseAll"
                                 << "A+ B+ C"
                                 << "*";
    QTest::newRow("expandToDepth") << "expandToDepth 0"
                                   << "A- .A1+ .A2 B- .B1 C"
                                   << "*";
}

// The row-based functions called from QML open and close rows; expanded and collapsed reach
// QML handlers with the source item.
void TestQmlFlatProxyModel::togglesRows()
{
    QFETCH(QString, steps);
    QFETCH(QString, rows);
    QFETCH(QString, toggles);
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", "expandsByDefault: false"));
    QVERIFY(root);
    const QStringList stepList = steps.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &step : stepList) {
        const QStringList parts = step.simplified().split(QLatin1Char(' '));
        const int row = parts.size() > 1 ? parts.at(1).toInt() : -10000;
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(root, "call", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, parts.at(0)), Q_ARG(QVariant, row)));
    }
    QCOMPARE(rowTexts(root), rows);
    if (toggles != QLatin1String("*"))
        QCOMPARE(root->property("toggled").toStringList().join(QLatin1Char(' ')), toggles);

    // isExpanded(row) from QML agrees with the delegates.
    FlatProxyModel *proxy = proxyOf(root);
    for (int row = 0; row < proxy->rowCount(); ++row) {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(root, "call", Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, QStringLiteral("isExpanded")),
                                          Q_ARG(QVariant, row)));
        QCOMPARE(result.toBool(), proxy->index(row, 0).data(FlatProxyModel::ExpandedRole).toBool());
    }
}

// ancestorHasNextSibling and sourceIndex as QML reads them.
void TestQmlFlatProxyModel::treeRolesReachTheDelegates()
{
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", QByteArray()));
    QVERIFY(root);
    QCOMPARE(call(root, "branchTexts").toString(),
             QStringLiteral("A:1 A1:11 A1a:110 A2:10 B:1 B1:10 C:0"));
}

// expandsByDefault, rootIndex, displayAncestorData and ancestorSeparator set from QML, and
// bindings on them following their changes.
void TestQmlFlatProxyModel::propertiesFromQml()
{
    QObject *root
        = create(treeListDocument("ornCommon.ItemModels 1.0", "expandsByDefault: false\n"
                                                              "        displayAncestorData: true\n"
                                                              "        ancestorSeparator: \"/\""));
    QVERIFY(root);
    QCOMPARE(root->property("byDefault").toBool(), false);
    QCOMPARE(root->property("ancestors").toBool(), true);
    QCOMPARE(root->property("separator").toString(), QStringLiteral("/"));
    QCOMPARE(root->property("rootName").toString(), QString());
    QCOMPARE(rowTexts(root), QStringLiteral("A+ B+ C"));

    FlatProxyModel *proxy = proxyOf(root);
    proxy->expand(0);
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A/A1+ .A/A2 B+ C"));
    proxy->setAncestorSeparator(QStringLiteral(" > "));
    QCOMPARE(root->property("separator").toString(), QStringLiteral(" > "));
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A > A1+ .A > A2 B+ C"));
    proxy->setDisplayAncestorData(false);
    QCOMPARE(root->property("ancestors").toBool(), false);
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A1+ .A2 B+ C"));

    // A root item from QML: its descendants only, depths counted from them.
    QCOMPARE(call(root, "showBelow", QStringLiteral("A")), QVariant(true));
    QCOMPARE(root->property("rootName").toString(), QStringLiteral("A"));
    QCOMPARE(rowTexts(root), QStringLiteral("A1+ A2"));
    QCOMPARE(call(root, "showBelow", QString()), QVariant(false));
    QCOMPARE(root->property("rootName").toString(), QString());
    QCOMPARE(call(root, "topLevelNames").toString(), QStringLiteral("A B C"));

    proxy->setExpandsByDefault(true);
    QCOMPARE(root->property("byDefault").toBool(), true);
}

// `rootIndex: root.start` evaluated while the source is not bound yet: the root waits for its
// model, as QML sets the proxy's properties in no fixed order.
void TestQmlFlatProxyModel::rootBoundBeforeItsSource()
{
    m_tree = makeTree();
    QQmlComponent component(m_engine.get());
    component.setData(treeListDocument("ornCommon.ItemModels 1.0", "rootIndex: root.start"),
                      QUrl(QStringLiteral("qrc:/test.qml")));
    m_root.reset(component.createWithInitialProperties(
        {{QStringLiteral("start"), QVariant::fromValue(m_tree->index(0, 0))}}));
    QVERIFY2(m_root, qPrintable(component.errorString()));
    QObject *root = m_root.get();
    FlatProxyModel *proxy = proxyOf(root);
    QVERIFY(proxy);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(proxy->rootIndex(), m_tree->index(0, 0));
    QCOMPARE(rowTexts(root), QString());

    root->setProperty("source", QVariant::fromValue<QObject *>(m_tree.get()));
    QCOMPARE(root->property("rootName").toString(), QStringLiteral("A"));
    QCOMPARE(rowTexts(root), QStringLiteral("A1- .A1a A2"));

    root->setProperty("start", QVariant::fromValue(m_tree->index(1, 0)));
    QCOMPARE(root->property("rootName").toString(), QStringLiteral("B"));
    QCOMPARE(rowTexts(root), QStringLiteral("B1"));
}

void TestQmlFlatProxyModel::rootClearedFromQml_data()
{
    QTest::addColumn<bool>("binding");
    QTest::newRow("assigned") << false;
    QTest::newRow("bound") << true;
}

// QML clears the root as it clears any resettable property: by assigning undefined, or by a
// binding whose value turns undefined.
void TestQmlFlatProxyModel::rootClearedFromQml()
{
    QFETCH(bool, binding);
    QObject *root = create(
        treeListDocument("ornCommon.ItemModels 1.0", binding ? "rootIndex: root.rootValue" : ""));
    QVERIFY(root);
    FlatProxyModel *proxy = proxyOf(root);
    if (binding)
        root->setProperty("rootValue", QVariant::fromValue(m_tree->index(0, 0)));
    else
        QCOMPARE(call(root, "showBelow", QStringLiteral("A")), QVariant(true));
    QCOMPARE(rowTexts(root), QStringLiteral("A1- .A1a A2"));
    QSignalSpy changed(proxy, &FlatProxyModel::rootIndexChanged);

    if (binding)
        root->setProperty("rootValue", QVariant());
    else
        call(root, "clearRoot");
    QCOMPARE(proxy->rootIndex(), QModelIndex());
    QCOMPARE(root->property("rootName").toString(), QString());
    QCOMPARE(rowTexts(root), QStringLiteral("A- .A1- ..A1a .A2 B- .B1 C"));
    QCOMPARE(changed.count(), 1);
}

// The module's plugins.qmltypes, which qmllint and Qt Creator read instead of loading the plugin:
// named in qmldir, and describing FlatProxyModel as its meta-object is, with its export, its
// base class, and every property, enumeration, signal, slot and invokable function of its own.
void TestQmlFlatProxyModel::typeInformationDescribesTheProxy()
{
#if !ORNCOMMON_QML_TYPEINFO
    QSKIP("The module is built without type information (ORNCOMMON_QML_TYPEINFO=OFF)");
#endif
    const QString moduleDir = moduleImportDir() + QStringLiteral("/ornCommon/ItemModels/");
    const QString qmldir = readFile(moduleDir + QStringLiteral("qmldir"));
    QVERIFY2(qmldir.split(QLatin1Char('\n')).contains(QStringLiteral("typeinfo plugins.qmltypes")),
             qPrintable(qmldir));
    const QString text = readFile(moduleDir + QStringLiteral("plugins.qmltypes"));
    QVERIFY2(!text.isEmpty(), qPrintable(moduleDir + QStringLiteral("plugins.qmltypes")));
    // Packages ship the file: it names no directory of the machine that built it.
    QVERIFY(!text.contains(QStringLiteral(ORNCOMMON_SOURCE_DIR)));
    QVERIFY(!text.contains(QStringLiteral(ORNCOMMON_BINARY_DIR)));

    TypeInfoReader reader(text);
    const TypeInfoObject module = reader.read();
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    const QMetaObject &meta = FlatProxyModel::staticMetaObject;
    const TypeInfoObject *type
        = module.child(QStringLiteral("Component"), QLatin1String(meta.className()));
    QVERIFY(type);
    QVERIFY2(type->bindings.value(QStringLiteral("exports"))
                 .contains(QStringLiteral("ornCommon.ItemModels/FlatProxyModel 1.0")),
             qPrintable(type->bindings.value(QStringLiteral("exports")).join(QLatin1Char(' '))));
    const QString base = QLatin1String(meta.superClass()->className());
    QCOMPARE(type->value(QStringLiteral("prototype")), base);
    QVERIFY2(module.child(QStringLiteral("Component"), base), "the base class is not described");

    QStringList missing;
    QSet<int> notifySignals;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!type->child(QStringLiteral("Property"), QLatin1String(property.name())))
            missing += QStringLiteral("property ") + QLatin1String(property.name());
        notifySignals.insert(property.notifySignalIndex());
    }
    for (int i = meta.enumeratorOffset(); i < meta.enumeratorCount(); ++i) {
        const QMetaEnum enumeration = meta.enumerator(i);
        const TypeInfoObject *described
            = type->child(QStringLiteral("Enum"), QLatin1String(enumeration.name()));
        for (int k = 0; k < enumeration.keyCount(); ++k) {
            if (!described
                || !described->bindings.value(QStringLiteral("values"))
                        .contains(QLatin1String(enumeration.key(k))))
                missing += QStringLiteral("enum value ") + QLatin1String(enumeration.key(k));
        }
    }
    // Functions by kind, name and number of arguments. The notify signals of properties are
    // implied by the properties (Qt 5's qmlplugindump leaves them out).
    QSet<QString> functions;
    for (const TypeInfoObject &child : type->children) {
        int arguments = 0;
        for (const TypeInfoObject &argument : child.children)
            arguments += argument.type == QLatin1String("Parameter");
        functions.insert(child.type + QLatin1Char(' ') + child.value(QStringLiteral("name"))
                         + QLatin1Char('/') + QString::number(arguments));
    }
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Public || notifySignals.contains(i))
            continue;
        const QString function
            = (method.methodType() == QMetaMethod::Signal ? QStringLiteral("Signal ")
                                                          : QStringLiteral("Method "))
              + QLatin1String(method.name()) + QLatin1Char('/')
              + QString::number(method.parameterCount());
        if (!functions.contains(function))
            missing += function;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));

    // What QML uses the module for, by name, so that a meta-object that lost one fails too.
    for (const char *property :
         {"expandsByDefault", "rootIndex", "displayAncestorData", "ancestorSeparator"})
        QVERIFY2(type->child(QStringLiteral("Property"), QLatin1String(property)), property);
    QVERIFY(module.child(QStringLiteral("Component"), base)
                ->child(QStringLiteral("Property"), QStringLiteral("sourceModel")));
    for (const char *function : {"expand/1", "collapse/1", "toggleExpanded/1", "isExpanded/1",
                                 "expandAll/0", "collapseAll/0", "expandToDepth/1"})
        QVERIFY2(functions.contains(QStringLiteral("Method ") + QLatin1String(function)), function);
}

void TestQmlFlatProxyModel::sourceTrackingSlotsAreNotForQml()
{
    // Taken from the meta-object, so that a slot added without its revision fails here.
    const QMetaObject &meta = FlatProxyModel::staticMetaObject;
    QStringList slotNames;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            slotNames += QLatin1String(method.name());
    }
    QCOMPARE(slotNames.size(), 9);

    // In the type's own scope QML does not see them, as it sees the functions meant for it.
    // (Member access, `flat.rowsInsertedSlot`, still finds them: Qt 5.15 and 6.4 look revisions
    // up for the scope only.)
    QByteArray document = "import QtQml 2.15\n"
                          "import ornCommon.ItemModels 1.0\n"
                          "FlatProxyModel {\n"
                          "    function visible() {\n"
                          "        var found = []\n";
    for (const QString &name : qAsConst(slotNames))
        document += "        if (typeof " + name.toLatin1() + " !== 'undefined') found.push('"
                    + name.toLatin1() + "')\n";
    document += "        return found\n"
                "    }\n"
                "    property string invokable: typeof expandAll\n"
                "}\n";
    QQmlComponent component(m_engine.get());
    component.setData(document, QUrl(QStringLiteral("qrc:/slots.qml")));
    m_root.reset(component.create());
    QVERIFY2(m_root, qPrintable(component.errorString()));
    QCOMPARE(m_root->property("invokable").toString(), QStringLiteral("function"));
    QVariant visible;
    QVERIFY(QMetaObject::invokeMethod(m_root.get(), "visible", Q_RETURN_ARG(QVariant, visible)));
    QCOMPARE(visible.toStringList(), QStringList());

#if ORNCOMMON_QML_TYPEINFO
    // Tooling reads the revision in the type information and does not offer them for any
    // version the module exports.
    const QString text
        = readFile(moduleImportDir() + QStringLiteral("/ornCommon/ItemModels/plugins.qmltypes"));
    TypeInfoReader reader(text);
    const TypeInfoObject module = reader.read();
    QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
    const TypeInfoObject *type
        = module.child(QStringLiteral("Component"), QLatin1String(meta.className()));
    QVERIFY(type);
    int exported = 0;
    for (const QString &revision :
         type->bindings.value(QStringLiteral("exportMetaObjectRevisions")))
        exported = qMax(exported, revision.toInt());
    for (const QString &name : qAsConst(slotNames)) {
        const TypeInfoObject *method = type->child(QStringLiteral("Method"), name);
        QVERIFY2(method, qPrintable(name));
        QVERIFY2(method->value(QStringLiteral("revision")).toInt() > exported, qPrintable(name));
    }
    const TypeInfoObject *expand = type->child(QStringLiteral("Method"), QStringLiteral("expand"));
    QVERIFY(expand);
    QVERIFY(expand->value(QStringLiteral("revision")).toInt() <= exported);
#endif
}

QTEST_GUILESS_MAIN(TestQmlFlatProxyModel)
#include "tst_qmlflatproxymodel.moc"
