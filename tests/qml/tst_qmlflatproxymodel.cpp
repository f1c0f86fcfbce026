// The QML module ornCommon.ItemModels, loaded by a QML engine as an application loads it: QML
// creates a FlatProxyModel, binds a source model to it, reads rows through delegates and calls
// the proxy's invokable functions.

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QPointer>
#include <QtGui/QStandardItemModel>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlError>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <memory>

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
    property FlatProxyModel flat: FlatProxyModel {
        sourceModel: root.source
        @PROXY@
    }
    property Instantiator rows: Instantiator {
        model: root.flat
        delegate: QtObject {
            readonly property string name: model.display
        }
    }

    // The rows as the delegates see them, joined by spaces.
    function rowTexts() {
        var texts = [];
        for (var i = 0; i < rows.count; ++i)
            texts.push(rows.objectAt(i).name);
        return texts.join(" ");
    }

    // The flat row of the first item whose text is `text`, or -1.
    function find(text) {
        var found = flat.match(flat.index(0, 0), Qt.DisplayRole, text, 1, Qt.MatchExactly);
        return found.length ? found[0].row : -1;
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

QString callString(QObject *object, const char *function)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result)))
        return QStringLiteral("<no function %1>").arg(QLatin1String(function));
    return result.toString();
}

int callInt(QObject *object, const char *function, const QVariant &argument)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                   Q_ARG(QVariant, argument)))
        return -2;
    return result.toInt();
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

private:
    // Creates `document`; the QML warnings it causes are checked in cleanup().
    QObject *create(const QByteArray &document);
    FlatProxyModel *proxyOf(QObject *root) const;

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_root;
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
    m_root.reset();
    m_engine.reset();
    QStringList texts;
    for (const QQmlError &warning : qAsConst(m_warnings))
        texts += warning.toString();
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
}

QObject *TestQmlFlatProxyModel::create(const QByteArray &document)
{
    QQmlComponent component(m_engine.get());
    component.setData(document, QUrl(QStringLiteral("qrc:/test.qml")));
    m_root.reset(component.create());
    if (!m_root) {
        for (const QQmlError &error : component.errors())
            qWarning("%s", qPrintable(error.toString()));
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

// The element FlatProxyModel is the library's class itself, not a copy or a wrapper.
void TestQmlFlatProxyModel::importsTheModule()
{
    QFETCH(QByteArray, moduleImport);
    QObject *root = create(treeListDocument(moduleImport, QByteArray()));
    QVERIFY(root);
    FlatProxyModel *proxy = proxyOf(root);
    QVERIFY(proxy);
    QCOMPARE(proxy->metaObject()->className(), "ORN::Common::ItemModels::FlatProxyModel");
    QCOMPARE(proxy->sourceModel(), nullptr);
    QCOMPARE(proxy->rowCount(), 0);
}

// Binding a source from QML, changing it and unbinding it, watched by the model tester; the
// delegates read the source's roles through the proxy's role names.
void TestQmlFlatProxyModel::bindsASourceAndFollowsIt()
{
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", QByteArray()));
    QVERIFY(root);
    FlatProxyModel *proxy = proxyOf(root);
    QVERIFY(proxy);
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const auto tree = makeTree();
    root->setProperty("source", QVariant::fromValue<QObject *>(tree.get()));
    QCOMPARE(proxy->sourceModel(), tree.get());
    QCOMPARE(callString(root, "rowTexts"), QStringLiteral("A A1 A1a A2 B B1 C"));

    tree->item(1)->appendRow(new QStandardItem(QStringLiteral("B2")));
    tree->item(0)->child(0)->setText(QStringLiteral("A1*"));
    tree->removeRow(2);
    QCOMPARE(callString(root, "rowTexts"), QStringLiteral("A A1* A1a A2 B B1 B2"));

    root->setProperty("source", QVariant::fromValue<QObject *>(nullptr));
    QCOMPARE(proxy->sourceModel(), nullptr);
    QCOMPARE(callString(root, "rowTexts"), QString());
}

// match() called from QML searches every flat row, nested ones included.
void TestQmlFlatProxyModel::matchFindsNestedRows()
{
    QObject *root = create(treeListDocument("ornCommon.ItemModels 1.0", QByteArray()));
    QVERIFY(root);
    const auto tree = makeTree();
    root->setProperty("source", QVariant::fromValue<QObject *>(tree.get()));
    QCOMPARE(callInt(root, "find", QStringLiteral("A1a")), 2);
    QCOMPARE(callInt(root, "find", QStringLiteral("B1")), 5);
    QCOMPARE(callInt(root, "find", QStringLiteral("nothing")), -1);
}

QTEST_GUILESS_MAIN(TestQmlFlatProxyModel)
#include "tst_qmlflatproxymodel.moc"
