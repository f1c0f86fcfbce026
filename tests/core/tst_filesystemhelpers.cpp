// The path check that DirectoryInfo::removeRecursively and FileInfo::remove run before they touch
// anything. The refusals of roots and of paths that leave the named directory are tested here,
// on the check itself, so that no removal ever runs on such a path.

#include "filesystemhelpers_p.h"

#include <QtTest/QtTest>

using ORN::Common::Core::Internal::isRemovablePath;

class tst_FileSystemHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isRemovablePath_data();
    void isRemovablePath();
};

void tst_FileSystemHelpers::isRemovablePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removable");

#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    const auto row = [](const char *name, const char *path, bool removable) {
        QTest::newRow(name) << QString::fromUtf8(path) << removable;
    };

    row("empty", "", false);
    QTest::newRow("null") << QString() << false;
    row("current directory", ".", false);
    row("current directory, separator", "./", false);
    row("parent", "..", false);
    row("parent, separators", "..//", false);
    row("ends in a dot", "a/b/.", false);
    row("ends in a dot, separator", "a/b/./", false);
    row("ends in a parent", "a/b/..", false);
    row("through a link to its parent", "lnk/..", false);
    row("absolute, ends in a parent", "/srv/data/..", false);
    row("root", "/", false);
    row("root, doubled", "//", false);
    row("root, tripled", "///", false);
    row("root's dot", "/.", false);
    row("root's parent", "/..", false);

    row("name", "a", true);
    row("nested", "a/b", true);
    row("trailing separator", "a/b/", true);
    row("dot inside", "a/./b", true);
    row("parent inside", "a/../b", true);
    row("absolute", "/srv/data", true);
    row("three dots", "...", true);
    row("hidden name", ".cache", true);
    row("hidden name below", "a/.b", true);
    row("name ending in a dot", "a.", true);
    row("name ending in two dots", "b..", true);

    // Drive and share roots are roots on Windows only; elsewhere these are plain names.
    row("drive root", "C:/", !windows);
    row("drive root, backslash", "C:\\", !windows);
    row("drive", "C:", !windows);
    row("drive's current directory", "c:.", !windows);
    row("drive's parent", "C:..", !windows);
    row("share root", "//server/share", !windows);
    row("share root, backslashes", "\\\\server\\share\\", !windows);
    row("server", "//server", !windows);
    row("file namespace drive root", "\\\\?\\C:\\", !windows);
    row("file namespace share root", "\\\\?\\UNC\\server\\share", !windows);
    row("directory on a drive", "C:/data", true);
    row("directory on a share", "//server/share/data", true);
    // On POSIX a backslash is part of a name, so this last component is not "..".
    row("backslash before dots", "a\\..", !windows);
}

void tst_FileSystemHelpers::isRemovablePath()
{
    QFETCH(QString, path);
    QFETCH(bool, removable);
    QCOMPARE(ORN::Common::Core::Internal::isRemovablePath(path), removable);
}

QTEST_GUILESS_MAIN(tst_FileSystemHelpers)
#include "tst_filesystemhelpers.moc"
