// The tree-list example's window on the offscreen platform, driven as a person drives it: a
// click on an expander opens a folder, Right and Left open and close folders and step between
// rows, a search opens the folders above what it finds, and the window draws something.

#include "treelist.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

namespace {

QQuickItem *findItem(QQuickWindow *window, const char *objectName)
{
    const QString name = QLatin1String(objectName);
    QQuickItem *item = window->findChild<QQuickItem *>(name);
    return item ? item : window->contentItem()->findChild<QQuickItem *>(name);
}

// The centre of item, in the window's coordinates.
QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The cell of column 0 the view shows for row, or null when it has none (not in view).
QQuickItem *rowItem(QQuickItem *view, int row)
{
    auto *table = view->property("tableView").value<QQuickItem *>();
    auto *content = table ? table->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return nullptr;
    for (QQuickItem *item : content->childItems()) {
        if (item->isVisible() && item->property("row").isValid()
            && item->property("row").toInt() == row && item->property("column").toInt() == 0)
            return item;
    }
    return nullptr;
}

void typeText(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

class TestTreeList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openFindAndDraw();
};

void TestTreeList::openFindAndDraw()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.filePath(QStringLiteral("tree")));
    for (const char *folder : {"alpha/inner", "beta"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    for (const char *file :
         {"alpha/inner/deep.txt", "alpha/one.txt", "alpha/two.md", "beta/b.txt", "readme.md"}) {
        QFile f(root.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    TreeList treeList(root.path());
    QVERIFY2(treeList.load({QStringLiteral(ORNCOMMON_QML_BUILD_DIR)}),
             qPrintable(treeList.errors().join(QLatin1Char('\n'))));
    QAbstractItemModelTester tester(treeList.flatModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QQuickWindow *window = treeList.window();
    window->show();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QQuickItem *list = findItem(window, "treeList");
    QVERIFY(list);

    // Folders start closed, and show an expander before they are listed.
    QTRY_VERIFY(treeList.isLoaded(QString()));
    QTRY_COMPARE(treeList.rows(), QStringList({"+ alpha", "+ beta", "readme.md"}));

    // A click on alpha's expander lists alpha and shows its entries below it.
    const int alpha = treeList.rowOf(QStringLiteral("alpha"));
    QCOMPARE(alpha, 0);
    QTRY_VERIFY(rowItem(list, alpha));
    QQuickItem *expander
        = rowItem(list, alpha)->findChild<QQuickItem *>(QStringLiteral("expander"));
    QVERIFY(expander && expander->isVisible());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(expander));
    QTRY_COMPARE(treeList.rows(), QStringList({"- alpha", "  + inner", "  one.txt", "  two.md",
                                               "+ beta", "readme.md"}));

    // Right on inner opens it; Left closes it, then steps to alpha, then closes alpha.
    const int inner = treeList.rowOf(QStringLiteral("alpha/inner"));
    QCOMPARE(inner, 1);
    QTRY_VERIFY(rowItem(list, inner));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(rowItem(list, inner)));
    QCOMPARE(list->property("currentRow").toInt(), inner);
    QTest::keyClick(window, Qt::Key_Right);
    QTRY_COMPARE(treeList.rows(), QStringList({"- alpha", "  - inner", "    deep.txt", "  one.txt",
                                               "  two.md", "+ beta", "readme.md"}));
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(treeList.rows(),
             QStringList({"- alpha", "  + inner", "  one.txt", "  two.md", "+ beta", "readme.md"}));
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(list->property("currentRow").toInt(), alpha);
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(treeList.rows(), QStringList({"+ alpha", "+ beta", "readme.md"}));

    // A search through the field finds the file inside the closed folders and opens them.
    QQuickItem *search = findItem(window, "searchField");
    QVERIFY(search);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(search));
    QTRY_VERIFY(search->hasActiveFocus());
    typeText(window, QStringLiteral("deep"));
    QCOMPARE(search->property("text").toString(), QStringLiteral("deep"));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(treeList.rows(), QStringList({"- alpha", "  - inner", "    deep.txt", "  one.txt",
                                           "  two.md", "+ beta", "readme.md"}));
    QCOMPARE(list->property("currentRow").toInt(), 2);
    QCOMPARE(window->property("foundPath").toString(), QStringLiteral("alpha/inner/deep.txt"));
    QCOMPARE(treeList.find(QStringLiteral("nothing like it")), QString());

    // beta was never listed: the search does not reach into it, and opening it lists it.
    QCOMPARE(treeList.find(QStringLiteral("b.t")), QString());
    treeList.flatModel()->expand(treeList.rowOf(QStringLiteral("beta")));
    QTRY_COMPARE(treeList.rows().mid(5), QStringList({"- beta", "  b.txt", "readme.md"}));
    QCOMPARE(treeList.find(QStringLiteral("b.t")), QStringLiteral("beta/b.txt"));

    // The window drew rows, text and lines: a blank window has one or two colours.
    const QImage image = treeList.grab();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), window->size() * window->devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 16, qPrintable(QString::number(colours.size())));
    // Kept for the README's picture.
    QVERIFY(QDir().mkpath(QStringLiteral(TREE_LIST_PICTURES)));
    QVERIFY(image.save(QStringLiteral(TREE_LIST_PICTURES "/tree-list.png")));
    QVERIFY2(treeList.errors().isEmpty(), qPrintable(treeList.errors().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestTreeList)
#include "tst_treelist.moc"
