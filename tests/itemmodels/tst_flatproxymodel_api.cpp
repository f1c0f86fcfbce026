// FlatProxyModel's functions that take an item, given every kind of index a caller may hold: the
// proxy's own (as views hand them out), the source's, another model's and the invalid index.
// Also what a listener of the proxy's own about-to signals may do while a toggle is announced.

#include "modeltesthelpers.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

const QString exampleTree = QStringLiteral("A(A1(A1a) A2) B(B1) C");

QModelIndex item(const QAbstractItemModel *model, const char *name)
{
    return findItem(model, QLatin1String(name));
}

// Collects the warnings printed while it lives.
class WarningCollector
{
public:
    WarningCollector() { s_current = this, m_previous = qInstallMessageHandler(handler); }
    ~WarningCollector()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList take() { return std::exchange(m_warnings, QStringList()); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_current->m_warnings.append(text);
        else
            s_current->m_previous(type, context, text);
    }

    static inline WarningCollector *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

enum class IndexKind { Proxy, Source, Other, Invalid };

} // namespace

Q_DECLARE_METATYPE(IndexKind)

class tst_FlatProxyModelApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indexKinds_data();
    void indexKinds();
    void listenerDuringToggle_data();
    void listenerDuringToggle();
};

void tst_FlatProxyModelApi::indexKinds_data()
{
    // Collapsed by default, with A expanded: "A A1 A2 B C". Each function is given the item
    // `name`; `rows` is what the list shows after a call that names it.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<IndexKind>("kind");
    const struct
    {
        const char *function;
        const char *name;
        const char *rows;
    } calls[] = {
        {"expand", "A1", "A A1 A1a A2 B C"}, {"collapse", "A", "A B C"},
        {"isExpanded", "A", "A A1 A2 B C"},  {"expandRecursively", "B", "A A1 A2 B B1 C"},
        {"setRootIndex", "A", "A1 A2"},
    };
    const struct
    {
        IndexKind kind;
        const char *name;
    } kinds[] = {{IndexKind::Proxy, "proxy index"},
                 {IndexKind::Source, "source index"},
                 {IndexKind::Other, "another model's index"},
                 {IndexKind::Invalid, "invalid index"}};
    for (const auto &call : calls) {
        for (const auto &kind : kinds) {
            QTest::addRow("%s, %s", call.function, kind.name)
                << QString::fromLatin1(call.function) << QString::fromLatin1(call.name)
                << QString::fromLatin1(call.rows) << kind.kind;
        }
    }
}

// The proxy's own index names the item its row shows, in any column; another model's index
// names nothing, with one warning (setRootIndex() waits for that model to become the source,
// as QML binds properties in any order). The proxy is destroyed before its models, as a view's
// proxy often is, with whatever the call left connected.
void tst_FlatProxyModelApi::indexKinds()
{
    QFETCH(QString, function);
    QFETCH(QString, name);
    QFETCH(QString, rows);
    QFETCH(IndexKind, kind);

    TreeModel source(2);
    source.setTree(exampleTree);
    TreeModel other(2);
    other.setTree(exampleTree);
    auto proxy = std::make_unique<FlatProxyModel>();
    new QAbstractItemModelTester(
        proxy.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, proxy.get());
    proxy->setExpandsByDefault(false);
    proxy->setSourceModel(&source);
    proxy->expand(item(&source, "A"));
    const QString before = flatNames(proxy.get());
    QCOMPARE(before, QStringLiteral("A A1 A2 B C"));

    const QByteArray itemName = name.toLatin1();
    QModelIndex index;
    switch (kind) {
    case IndexKind::Proxy:
        index = proxy->mapFromSource(item(&source, itemName.constData()).siblingAtColumn(1));
        QCOMPARE(index.model(), proxy.get());
        QCOMPARE(index.column(), 1);
        break;
    case IndexKind::Source:
        index = item(&source, itemName.constData());
        break;
    case IndexKind::Other:
        index = item(&other, itemName.constData());
        break;
    case IndexKind::Invalid:
        break;
    }
    const bool names = kind == IndexKind::Proxy || kind == IndexKind::Source;

    WarningCollector warnings;
    bool answer = false;
    if (function == QLatin1String("expand"))
        proxy->expand(index);
    else if (function == QLatin1String("collapse"))
        proxy->collapse(index);
    else if (function == QLatin1String("isExpanded"))
        answer = proxy->isExpanded(index);
    else if (function == QLatin1String("expandRecursively"))
        proxy->expandRecursively(index);
    else if (function == QLatin1String("setRootIndex"))
        proxy->setRootIndex(index);
    else
        QFAIL("unknown function");

    QCOMPARE(flatNames(proxy.get()), names ? rows : before);
    ORN_VERIFY_EMPTY(compareWithWalk(*proxy));
    if (function == QLatin1String("isExpanded"))
        QCOMPARE(answer, names);
    if (function == QLatin1String("setRootIndex")) {
        const QModelIndex expected = names                      ? item(&source, "A")
                                     : kind == IndexKind::Other ? item(&other, "A")
                                                                : QModelIndex();
        QCOMPARE(proxy->rootIndex(), expected);
    }
    QStringList expectedWarnings;
    if (kind == IndexKind::Other && function != QLatin1String("setRootIndex"))
        expectedWarnings << QStringLiteral("FlatProxyModel::%1: the index is neither the proxy's "
                                           "nor its source model's; ignored")
                                .arg(function);
    QCOMPARE(warnings.take(), expectedWarnings);

    // What the call connected goes with the proxy; then the models go.
    proxy.reset();
    other.setTree(QStringLiteral("X"));
    source.setTree(QStringLiteral("Y"));
    QCOMPARE(warnings.take(), QStringList());
}

void tst_FlatProxyModelApi::listenerDuringToggle_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("rowSignals");
    QTest::addColumn<QString>("rows");

    // Collapsed by default with A expanded once and collapsed again, so that "expand A" opens
    // built children, "expand B" builds them first, and "collapse A" closes what "expand A"
    // opened. The list after the action: "" for unbound.
    const struct
    {
        const char *toggle;
        const char *insert;
    } toggles[] = {
        {"expand A", "rowsAboutToBeInserted(1,3) rowsInserted(1,3)"},
        {"expand B", "rowsAboutToBeInserted(2,2) rowsInserted(2,2)"},
        {"collapse A", "rowsAboutToBeRemoved(1,3) rowsRemoved(1,3)"},
    };
    const struct
    {
        const char *action;
        const char *rows;
    } actions[] = {
        {"delete the source", ""},
        {"unbind", ""},
        {"root B", "B1"},
        {"expand by default", "A A1 A1a A2 B B1 C"},
        {"unbind and delete the source", ""},
    };
    for (const auto &toggle : toggles) {
        for (const auto &action : actions) {
            QTest::addRow("%s, %s", toggle.toggle, action.action)
                << QString::fromLatin1(toggle.toggle) << QString::fromLatin1(action.action)
                << QString::fromLatin1(toggle.insert)
                       + QStringLiteral(" modelAboutToBeReset modelReset")
                << QString::fromLatin1(action.rows);
        }
    }
}

// A listener of the proxy's own about-to signal during expand() or collapse() rebinds, deletes
// the source, sets the root or the default: the toggle ends as announced, then the proxy
// follows with one reset.
void tst_FlatProxyModelApi::listenerDuringToggle()
{
    QFETCH(QString, toggle);
    QFETCH(QString, action);
    QFETCH(QString, rowSignals);
    QFETCH(QString, rows);

    auto source = std::make_unique<TreeModel>(2);
    source->setTree(QStringLiteral("A(A1(A1a) A2) B(B1) C"));
    FlatProxyModel proxy;
    // The rows of a deleted source have no data until the reset: Qt's tester would compare
    // the rows next to the insert with what they showed before.
    const bool deletes = action.contains(QLatin1String("delete"));
    std::unique_ptr<QAbstractItemModelTester> tester;
    if (!deletes)
        tester = std::make_unique<QAbstractItemModelTester>(
            &proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(source.get());
    proxy.expand(item(source.get(), "A"));
    proxy.expand(item(source.get(), "A1"));
    if (toggle != QLatin1String("collapse A"))
        proxy.collapse(item(source.get(), "A"));
    QCOMPARE(flatNames(&proxy), toggle == QLatin1String("collapse A")
                                    ? QStringLiteral("A A1 A1a A2 B C")
                                    : QStringLiteral("A B C"));
    SignalRecorder recorder(&proxy);
    ViewMirror mirror(&proxy);

    int calls = 0;
    const auto act = [&] {
        if (calls++ > 0)
            return;
        if (action.contains(QLatin1String("unbind")))
            proxy.setSourceModel(nullptr);
        if (deletes)
            source.reset();
        if (action == QLatin1String("root B"))
            proxy.setRootIndex(item(source.get(), "B"));
        if (action == QLatin1String("expand by default"))
            proxy.setExpandsByDefault(true);
        // Expansion from here does nothing: the toggle is not over.
        proxy.collapseAll();
    };
    QObject context;
    connect(&proxy, &QAbstractItemModel::rowsAboutToBeInserted, &context, act);
    connect(&proxy, &QAbstractItemModel::rowsAboutToBeRemoved, &context, act);

    const QStringList parts = toggle.split(QLatin1Char(' '));
    const QModelIndex target = item(source.get(), parts.at(1).toLatin1().constData());
    if (parts.at(0) == QLatin1String("expand"))
        proxy.expand(target);
    else
        proxy.collapse(target);

    QCOMPARE(calls, 1);
    QStringList kept;
    for (const QString &event : recorder.take().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!event.startsWith(QLatin1String("dataChanged")))
            kept.append(event);
    }
    QCOMPARE(kept.join(QLatin1Char(' ')), rowSignals);
    QCOMPARE(flatNames(&proxy), rows);
    if (rows.isEmpty()) {
        QCOMPARE(proxy.sourceModel(), nullptr);
        QCOMPARE(proxy.rowCount(), 0);
    } else {
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        ORN_VERIFY_EMPTY(mirror.verify());
        // The proxy follows the source as before.
        QVERIFY(source->insertTree(0, QStringLiteral("N"), item(source.get(), "B")));
        ORN_VERIFY_EMPTY(compareWithWalk(proxy));
        ORN_VERIFY_EMPTY(mirror.verify());
    }
}

QTEST_GUILESS_MAIN(tst_FlatProxyModelApi)
#include "tst_flatproxymodel_api.moc"
