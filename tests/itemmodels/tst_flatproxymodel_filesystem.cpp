#include "modeltesthelpers.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#    include <QtWidgets/QFileSystemModel>
#else
#    include <QtGui/QFileSystemModel>
#endif

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

bool createFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// The names of the flat rows below the row of `top`, as far as they lie inside `top`'s folder.
QStringList namesBelow(const FlatProxyModel &proxy, const QModelIndex &top)
{
    QStringList names;
    const QModelIndex first = proxy.mapFromSource(top);
    const QString prefix = top.data(QFileSystemModel::FilePathRole).toString() + QLatin1Char('/');
    for (int r = first.row() + 1; r < proxy.rowCount(); ++r) {
        const QString path = proxy.index(r, 0).data(QFileSystemModel::FilePathRole).toString();
        if (!path.startsWith(prefix))
            break;
        names.append(path.mid(prefix.size()));
    }
    return names;
}

} // namespace

// QFileSystemModel fills itself from a background thread and from file-system notifications,
// so each step waits for the model before the proxy is compared with it.
class tst_FlatProxyModelFileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheFileSystem();
    void expandsLazyFolders();
};

void tst_FlatProxyModelFileSystem::followsTheFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    const auto path = [&root](const char *relative) {
        return root + QLatin1Char('/') + QLatin1String(relative);
    };
    QVERIFY(QDir(root).mkpath(QStringLiteral("a/sub")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("c")));
    QVERIFY(createFile(path("a/a1.txt")));
    QVERIFY(createFile(path("a/sub/deep.txt")));
    QVERIFY(createFile(path("b.txt")));

    QFileSystemModel source;
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ViewMirror mirror(&proxy);
    // Cells such as sizes and dates are filled in the background, announced after they change.
    mirror.setFullChecks(false);
    proxy.setSourceModel(&source);

    // Loading the folder inserts its path and then its entries.
    QSignalSpy loaded(&source, &QFileSystemModel::directoryLoaded);
    const QModelIndex top = source.setRootPath(root);
    QTRY_VERIFY(loaded.count() > 0);
    QTRY_COMPARE(source.rowCount(top), 3);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    QCOMPARE(proxy.columnCount(), source.columnCount());
    // Folders first, once the model's delayed sorting ran.
    QTRY_COMPARE(namesBelow(proxy, top),
                 QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b.txt")}));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));

    // Fetching nested folders inserts rows in the middle of the list.
    const QPersistentModelIndex a = source.index(path("a"));
    loaded.clear();
    source.fetchMore(a);
    QTRY_COMPARE(source.rowCount(a), 2);
    const QPersistentModelIndex sub = source.index(path("a/sub"));
    source.fetchMore(sub);
    QTRY_COMPARE(source.rowCount(sub), 1);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    QTRY_COMPARE(
        namesBelow(proxy, top),
        QStringList({QStringLiteral("a"), QStringLiteral("a/sub"), QStringLiteral("a/sub/deep.txt"),
                     QStringLiteral("a/a1.txt"), QStringLiteral("c"), QStringLiteral("b.txt")}));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    const PersistentCheck persistent(proxy);

    // Files created and removed behind the model's back arrive through its watcher.
    QVERIFY(createFile(path("a/sub/deeper.txt")));
    QVERIFY(createFile(path("d.txt")));
    QTRY_COMPARE(source.rowCount(sub), 2);
    QTRY_COMPARE(source.rowCount(top), 4);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    ORN_VERIFY_EMPTY(persistent.verify());

    QVERIFY(QDir(path("a/sub")).removeRecursively());
    QTRY_COMPARE(source.rowCount(a), 1);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    ORN_VERIFY_EMPTY(persistent.verify());

    // Changes through the model's own API: a removal and a rename.
    QVERIFY(source.remove(source.index(path("b.txt"))));
    QTRY_COMPARE(source.rowCount(top), 3);
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    source.setReadOnly(false);
    QVERIFY(source.setData(source.index(path("a/a1.txt")), QStringLiteral("z.txt")));
    QTRY_VERIFY(source.index(path("a/z.txt")).isValid());
    QTRY_COMPARE(source.rowCount(a), 1);
    // The model renames its node without a signal (seen with Qt 5.15), so only the answers of
    // the proxy can be checked here; the sort below tells the views.
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));

    // Sorting is a layout change; persistent indexes follow their files.
    const PersistentCheck beforeSort(proxy);
    source.sort(0, Qt::DescendingOrder);
    QCOMPARE(namesBelow(proxy, top), QStringList({QStringLiteral("d.txt"), QStringLiteral("c"),
                                                  QStringLiteral("a"), QStringLiteral("a/z.txt")}));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
    ORN_VERIFY_EMPTY(beforeSort.verify());
}

// A folder tree collapsed by default, as a folder picker shows it: a folder shows an expander
// before it is listed, and expanding it lists it.
void tst_FlatProxyModelFileSystem::expandsLazyFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir(root).mkpath(QStringLiteral("music/albums")));
    QVERIFY(createFile(root + QStringLiteral("/music/albums/blue.txt")));
    QVERIFY(createFile(root + QStringLiteral("/music/list.txt")));
    QVERIFY(createFile(root + QStringLiteral("/notes.txt")));

    QFileSystemModel source;
    FlatProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ViewMirror mirror(&proxy);
    mirror.setFullChecks(false);
    proxy.setExpandsByDefault(false);
    proxy.setSourceModel(&source);
    const QModelIndex top = source.setRootPath(root);
    proxy.setRootIndex(top);
    QTRY_COMPARE(proxy.rowCount(), 2);
    QTRY_COMPARE(flatNames(&proxy), QStringLiteral("music notes.txt"));
    const QModelIndex music = proxy.index(0, 0);
    QVERIFY(music.data(FlatProxyModel::HasChildrenRole).toBool());
    QVERIFY(!proxy.index(1, 0).data(FlatProxyModel::HasChildrenRole).toBool());
    QCOMPARE(source.rowCount(proxy.mapToSource(music)), 0); // not listed yet

    proxy.expand(0);
    QTRY_COMPARE(flatNames(&proxy), QStringLiteral("music albums list.txt notes.txt"));
    QCOMPARE(proxy.index(1, 0).data(FlatProxyModel::DepthRole).toInt(), 1);
    QVERIFY(proxy.index(1, 0).data(FlatProxyModel::HasChildrenRole).toBool());
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    proxy.expand(1);
    QTRY_COMPARE(flatNames(&proxy), QStringLiteral("music albums blue.txt list.txt notes.txt"));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());

    // A file created in a collapsed folder is no row until the folder is expanded again.
    proxy.collapse(0);
    QCOMPARE(flatNames(&proxy), QStringLiteral("music notes.txt"));
    QVERIFY(createFile(root + QStringLiteral("/music/albums/green.txt")));
    QTRY_COMPARE(source.rowCount(source.index(root + QStringLiteral("/music/albums"))), 2);
    QCOMPARE(flatNames(&proxy), QStringLiteral("music notes.txt"));
    proxy.expand(0);
    QCOMPARE(flatNames(&proxy),
             QStringLiteral("music albums blue.txt green.txt list.txt notes.txt"));
    ORN_VERIFY_EMPTY(compareWithWalk(proxy));
    ORN_VERIFY_EMPTY(mirror.verify());
}

QTEST_MAIN(tst_FlatProxyModelFileSystem)
#include "tst_flatproxymodel_filesystem.moc"
