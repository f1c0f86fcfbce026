/*
 * Checks DirectoryInfo's path arithmetic against tables of expected strings, and its file
 * operations against real trees built in temporary directories. A slot ending in _data fills the
 * table from which the slot of the same base name runs once per row. File operations are mostly
 * judged by comparing entriesBelow() listings taken before and after, so a lost, emptied or added
 * entry shows. Tests of removal run their body in a forked child through ORN_RUN_CONFINED: changes
 * to files outlive the child, while its variables, current directory, user and limits end with it.
 * Preparation that needs the caller's rights therefore comes before that call, and restoring
 * permissions after it.
 */
#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>

#include "confinedchild.h"
#include "filesystemfixture.h"

#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>

#ifdef Q_OS_UNIX
#    include <fcntl.h>
#    include <sys/resource.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

using namespace ORN::Common::Core;
using namespace FileSystemFixture;

static_assert(std::is_abstract<IDirectoryInfo>::value, "an interface");
static_assert(std::has_virtual_destructor<IDirectoryInfo>::value,
              "implementations are owned through interface pointers");
static_assert(!std::is_default_constructible<DirectoryInfo>::value, "a directory needs a path");
// std::vector, for one, moves a copyable element when it grows only if the move cannot throw; a
// member with a throwing move would turn those moves into copies.
static_assert(std::is_nothrow_move_constructible<DirectoryInfo>::value
                  && std::is_nothrow_move_assignable<DirectoryInfo>::value,
              "a value type");

namespace {

QString native(const QString &path)
{
    // Expected paths are written with '/' throughout and converted here, because the class returns
    // native separators: "/srv/data" stays as it is on Unix and gets backslashes on Windows.
    return QDir::toNativeSeparators(path);
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

#ifdef Q_OS_UNIX
// Whether an entry of any kind, a link included, is at path; lstat needs no read permission.
bool present(const QString &path)
{
    struct stat status;
    // Any failure counts as absent, a parent without search permission included, so a check
    // through this helper says something only while the directories above the entry can be
    // searched.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Hands path and everything below it to the user that an unprivileged child runs as.
bool giveToUnprivileged(const QString &path)
{
    // As root this is the id the child will drop to; for another user it is that user's own id, so
    // the lchown() calls leave the owner as it was.
    const uid_t user = ConfinedChild::unprivilegedUser();
    const gid_t group = ConfinedChild::unprivilegedGroup();
    // The iterator below yields only what lies under path, so path itself is handed over first.
    // lchown() changes a link rather than its target.
    if (::lchown(QFile::encodeName(path).constData(), user, group) != 0)
        return false;
    // Without the FollowSymlinks flag the iterator does not descend into linked directories, so
    // nothing outside path changes owner.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), user, group) != 0)
            return false;
    }
    return true;
}

// Makes a chain of `depth` directories named name below root, with a file in every 500th, by
// descriptors: the chain's paths are longer than PATH_MAX.
bool makeChain(const QString &root, int depth, const char *name)
{
    // From here each level is reached relative to its parent's descriptor, so no call ever gets a
    // path long enough to exceed the system's limit.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        // Level 0 is root itself. A depth of 3000 puts files at levels 0, 500, 1000, 1500, 2000
        // and 2500. O_EXCL makes the call fail where the file exists already, so the chain needs a
        // fresh root.
        if (level % 500 == 0) {
            const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file < 0)
                break;
            ::close(file);
        }
        // The parent is closed only once the child is open, which keeps the number of descriptors
        // constant at any depth. A failure to create or open the child gives -1, which ends the
        // loop and makes the function return false.
        const int child = ::mkdirat(fd, name, 0755) == 0
                              ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : -1;
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
#endif

} // namespace

// Qt Test finds the slots by name through the meta object, so a table must be declared here as its
// test's name plus _data, or the test runs without rows.
class tst_DirectoryInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathQueries_data();
    void pathQueries();
    void append_data();
    void append();
    void parent_data();
    void parent();
    void filePaths_data();
    void filePaths();
    void comparison_data();
    void comparison();
    void existsAndCurrentPath();
    void getFiles_data();
    void getFiles();
    void removeRecursively();
    void emptyPathTouchesNothing_data();
    void emptyPathTouchesNothing();
    void removeLinkKeepsTarget_data();
    void removeLinkKeepsTarget();
    void linksInsideAreRemovedAsLinks();
    void removalStaysInsideThePath_data();
    void removalStaysInsideThePath();
    void removalNeverFollowsASwappedInLink();
    void removalUnderWriteOnlyParent_data();
    void removalUnderWriteOnlyParent();
    void removalOfDirectoriesWithoutSearchPermission_data();
    void removalOfDirectoriesWithoutSearchPermission();
    void removalDeeperThanTheDescriptorLimit();
    void removalStopsWhereTheTreeIsMovedAway();
    void getFilesLeavesOutUndecodableNames();
    void rename_data();
    void rename();
    void mkPath_data();
    void mkPath();
    void valueSemantics();
};

void tst_DirectoryInfo::pathQueries_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("absolute") << s("/srv/data") << s("/srv/data") << s("data");
    QTest::newRow("trailing separator") << s("/srv/data/") << s("/srv/data") << s("data");
    QTest::newRow("relative, not cleaned") << s("x/./data") << s("x/./data") << s("data");
    // Here the trailing separator is the whole path, so it has to stay, unlike in the row with
    // "/srv/data/".
    QTest::newRow("root") << s("/") << s("/") << s("");
    // Only the last separator goes. No segment is resolved, so the name is the final "." and not
    // "c".
    QTest::newRow("dots kept") << s("a/b/../c/./") << s("a/b/../c/.") << s(".");
}

void tst_DirectoryInfo::pathQueries()
{
    QFETCH(QString, stored);
    QFETCH(QString, path);
    QFETCH(QString, name);

    const DirectoryInfo directory(stored);
    QCOMPARE(directory.path(), native(path));
    // name() is the one result that is never converted to native separators.
    QCOMPARE(directory.name(), name);
    // The expectation comes from QDir because a relative row such as "x/./data" depends on the
    // directory the test is started in.
    QCOMPARE(directory.absolutePath(), native(QDir(stored).absolutePath()));
}

void tst_DirectoryInfo::append_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << s("/data/in") << s("x.txt") << s("/data/in/x.txt");
    // append() joins and then cleans: "/data/in/../out" becomes "/data/out". The path queries, in
    // contrast, leave such segments alone.
    QTest::newRow("parent segment") << s("/data/in") << s("../out") << s("/data/out");
    QTest::newRow("doubled separator") << s("/a/") << s("b") << s("/a/b");
    // An absolute name does not replace the directory: "/a" and "/b/c" join to "/a//b/c", cleaned
    // to "/a/b/c". filePath() treats an absolute name the other way.
    QTest::newRow("absolute name still below") << s("/a") << s("/b/c") << s("/a/b/c");
    QTest::newRow("empty path gives a rooted path") << s("") << s("x") << s("/x");
    QTest::newRow("relative") << s("a/./b") << s("../c") << s("a/c");
}

void tst_DirectoryInfo::append()
{
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(DirectoryInfo(stored).append(name), native(joined));
}

void tst_DirectoryInfo::parent_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("parent");

    QTest::newRow("absolute") << s("/home/data/logs") << s("/home/data");
    QTest::newRow("trailing separator") << s("/home/data/logs/") << s("/home/data");
    // All trailing separators go before the last segment is cut off; otherwise the parent of
    // "/home/data/logs//" would be the same directory again.
    QTest::newRow("trailing separators") << s("/home/data/logs//") << s("/home/data");
    QTest::newRow("below the root") << s("/home") << s("/");
    QTest::newRow("relative") << s("a/b") << s("a");
    // A path of one relative segment has the current directory as its parent, spelled "." so that
    // the result still names a directory.
    QTest::newRow("bare name") << s("data") << s(".");
}

void tst_DirectoryInfo::parent()
{
    QFETCH(QString, stored);
    QFETCH(QString, parent);
    QCOMPARE(DirectoryInfo(stored).parent(), native(parent));
}

void tst_DirectoryInfo::filePaths_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QString>("absoluteFilePath");
    QTest::addColumn<QString>("relativeFilePath");

    QTest::newRow("name in the directory")
        << s("/data/in") << s("x.txt") << s("/data/in/x.txt") << s("/data/in/x.txt") << s("x.txt");
    // An absolute file name wins over the directory in both joined forms. The relative form climbs
    // from "/data/in" to "/data" and down again, hence "../out/y".
    QTest::newRow("absolute name") << s("/data/in") << s("/data/out/y") << s("/data/out/y")
                                   << s("/data/out/y") << s("../out/y");
    // The current directory is read while the table is built, so it must be the same when the row
    // runs; tests that change it in this process restore it through CurrentDirectoryGuard.
    QTest::newRow("relative directory")
        << s("in") << s("x") << s("in/x") << QDir::currentPath() + s("/in/x") << s("x");
}

void tst_DirectoryInfo::filePaths()
{
    QFETCH(QString, stored);
    QFETCH(QString, fileName);
    QFETCH(QString, filePath);
    QFETCH(QString, absoluteFilePath);
    QFETCH(QString, relativeFilePath);

    const DirectoryInfo directory(stored);
    QCOMPARE(directory.filePath(fileName), native(filePath));
    QCOMPARE(directory.absoluteFilePath(fileName), native(absoluteFilePath));
    QCOMPARE(directory.relativeFilePath(fileName), native(relativeFilePath));
}

void tst_DirectoryInfo::comparison_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");

    // Relative to the fixture; "sub" and "other" exist.
    QTest::newRow("identical") << s("sub") << s("sub") << true;
    QTest::newRow("trailing separator") << s("sub") << s("sub/") << true;
    // Resolves to the same existing directory, so comparing the spellings alone would give the
    // wrong answer.
    QTest::newRow("parent segment") << s("sub") << s("other/../sub") << true;
    QTest::newRow("different") << s("sub") << s("other") << false;
    // A missing directory has no canonical path to compare, yet two spellings that clean to the
    // same path must still be equal.
    QTest::newRow("missing, same spelling") << s("gone") << s("./gone") << true;
    QTest::newRow("missing, different") << s("gone") << s("sub") << false;
}

void tst_DirectoryInfo::comparison()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(QDir(fixture.path()).mkpath(s("sub")) && QDir(fixture.path()).mkpath(s("other")));
    // QTemporaryDir::filePath() joins without cleaning, so "./", "../" and a trailing separator
    // reach the comparison as the table spells them.
    const QString a = fixture.filePath(first);
    const QString b = fixture.filePath(second);

    const DirectoryInfo directory(a);
    // The two operators and the static equals() are separate entry points and must give the same
    // verdict for a pair.
    QCOMPARE(directory == b, same);
    QCOMPARE(directory != b, !same);
    QCOMPARE(DirectoryInfo::equals(a, b), same);
}

void tst_DirectoryInfo::existsAndCurrentPath()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(QDir(fixture.path()).mkpath(s("sub")));
    QVERIFY(writeFile(fixture.filePath(s("file.txt"))));
    // The system reports the current directory with links resolved, and the temporary directory
    // may itself lie behind a link, so the canonical path is what currentPath() is compared with.
    const QString canonical = QDir(fixture.path()).canonicalPath();

    // Declared after the fixture and so destroyed before it: the process has left the temporary
    // directory by the time that is deleted.
    CurrentDirectoryGuard guard;
    QVERIFY(!DirectoryInfo::setCurrentPath(fixture.filePath(s("file.txt"))));
    QVERIFY(!DirectoryInfo::setCurrentPath(fixture.filePath(s("missing"))));
    QVERIFY(DirectoryInfo::setCurrentPath(fixture.path()));
    QCOMPARE(DirectoryInfo::currentPath(), native(canonical));

    // The current directory exists, yet an empty path names no directory.
    QVERIFY(!DirectoryInfo(QString()).exists());
    QVERIFY(!DirectoryInfo(s("")).exists());
    // Relative paths are resolved against the directory set above, at the time of the call.
    QVERIFY(DirectoryInfo(s("sub")).exists());
    QCOMPARE(DirectoryInfo(s("sub")).absolutePath(), native(canonical + s("/sub")));
    QVERIFY(DirectoryInfo(s(".")).exists());
    QVERIFY(!DirectoryInfo(s("file.txt")).exists());
    QVERIFY(!DirectoryInfo(s("missing")).exists());
}

void tst_DirectoryInfo::getFiles_data()
{
    QTest::addColumn<QStringList>("nameFilters");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");

    // The expected lists are in sorted order, relative to the tree, because the test sorts what it
    // gets. None of them holds .hidden.txt or sub/.hidden/low.txt: hidden files are left out and
    // hidden directories are not entered.
    QTest::newRow("direct files") << QStringList() << false
                                  << QStringList{s("top.log"), s("top.txt")};
    QTest::newRow("direct, filtered")
        << QStringList{s("*.txt")} << false << QStringList{s("top.txt")};
    QTest::newRow("recursive") << QStringList() << true
                               << QStringList{s("sub/deep/low.log"), s("sub/deep/low.txt"),
                                              s("sub/mid.txt"), s("top.log"), s("top.txt")};
    QTest::newRow("recursive, filtered")
        << QStringList{s("*.log")} << true << QStringList{s("sub/deep/low.log"), s("top.log")};
    // A file is listed when it matches either filter. "low.*" would also match
    // sub/.hidden/low.txt, so this row shows that a filter does not bring hidden directories back
    // in.
    QTest::newRow("several filters")
        << QStringList{s("mid.*"), s("low.*")} << true
        << QStringList{s("sub/deep/low.log"), s("sub/deep/low.txt"), s("sub/mid.txt")};
    QTest::newRow("no match") << QStringList{s("*.none")} << true << QStringList();
}

void tst_DirectoryInfo::getFiles()
{
    QFETCH(QStringList, nameFilters);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString tree = fixture.filePath(s("tree"));
    for (const char *file : {"top.txt", "top.log", ".hidden.txt", "sub/mid.txt", "sub/deep/low.txt",
                             "sub/deep/low.log", "sub/.hidden/low.txt"})
        QVERIFY(writeFile(tree + QLatin1Char('/') + s(file), "x"));
    QVERIFY(QDir(tree).mkpath(s("empty")));
    // These names match the "*.txt" and "*.log" filters on purpose: if the link made below were
    // followed, they would turn up under tree/linked in the recursive rows.
    QVERIFY(writeFile(fixture.filePath(s("outside/out.txt")), "x"));
    QVERIFY(writeFile(fixture.filePath(s("outside/out.log")), "x"));
    // A link to a directory is not followed, and is no file itself.
    if (!QFile::link(fixture.filePath(s("outside")), tree + s("/linked")))
        QSKIP("symbolic links cannot be made here");

    QStringList files = DirectoryInfo(tree).getFiles(nameFilters, recursive);
    // Directory order depends on the file system, so the result is sorted before it is compared.
    files.sort();
    QStringList expectedPaths;
    for (const QString &file : expected)
        expectedPaths.append(native(tree + QLatin1Char('/') + file));
    QCOMPARE(files, expectedPaths);

    // A missing directory gives an empty list and no other sign of failure.
    QVERIFY(DirectoryInfo(fixture.filePath(s("missing"))).getFiles(nameFilters, true).isEmpty());
}

void tst_DirectoryInfo::removeRecursively()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    // The tree is built inside the child as well, so both the writing and the removing are
    // confined. A failed QVERIFY returns from the lambda, and the child's exit status turns it
    // into a failure here.
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const QString tree = fixture.filePath(s("tree"));
        QVERIFY(writeFile(tree + s("/a.txt"), "a"));
        QVERIFY(writeFile(tree + s("/sub/.hidden"), "b"));
        QVERIFY(writeFile(fixture.filePath(s("sibling.txt")), "c"));

        DirectoryInfo directory(tree);
        QVERIFY(directory.removeRecursively());
        QVERIFY(!directory.exists());
        QVERIFY(!QFileInfo::exists(tree));
        // Removal leaves the stored path alone, which lets the same object remove the tree again
        // once it is rebuilt below.
        QCOMPARE(directory.path(), native(tree));
        // The sibling keeps its one byte, so the removal neither climbed into the parent nor
        // truncated anything there.
        QCOMPARE(entriesBelow(fixture.path()), QStringList{s("sibling.txt 1")});

        // Deep and wide: every level and every file goes.
        QString deep = tree;
        for (int level = 0; level < 300; ++level) {
            deep += s("/d");
            // True at levels 0, 50, 100, 150, 200 and 250, so 6 directories get 200 files each,
            // 1200 in all.
            if (level % 50 == 0) {
                for (int i = 0; i < 200; ++i)
                    QVERIFY(writeFile(deep + s("/f%1").arg(i), "x"));
            }
        }
        // writeFile() made the chain down to level 250 only; this adds the remaining 49 empty
        // levels.
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(directory.removeRecursively());
        QCOMPARE(entriesBelow(fixture.path()), QStringList{s("sibling.txt 1")});
    });
}

void tst_DirectoryInfo::emptyPathTouchesNothing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << s("");
}

void tst_DirectoryInfo::emptyPathTouchesNothing()
{
    QFETCH(QString, stored);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("sub/b.txt")), "bb"));
    const QStringList before = entriesBelow(fixture.path());
    // Makes sure the listing really has the two files and the directory; comparing two empty
    // listings later would prove nothing.
    QCOMPARE(before.size(), 3);

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        CurrentDirectoryGuard guard;
        // If an empty path were taken for the current directory, the damage would hit the fixture,
        // where the listing shows it.
        QVERIFY(QDir::setCurrent(fixture.path()));
        // To Qt an empty path is the current directory; this object names no directory at all.
        DirectoryInfo directory(stored);
        // The results are kept and checked after the listing, so a failure first reports which
        // entries were lost. Other removal tests here use the same order.
        const bool removed = directory.removeRecursively();
        const bool renamed = directory.rename(s("a.txt"), s("renamed.txt"));
        QCOMPARE(entriesBelow(fixture.path()), before);
        QVERIFY(!removed);
        QVERIFY(!renamed);
    });
}

void tst_DirectoryInfo::removeLinkKeepsTarget_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("link to a directory") << s("target") << s("");
    // To the system "link/" means the directory behind the link. The separator must be dropped
    // before the entry is examined, or the walk would empty the target.
    QTest::newRow("trailing separator") << s("target") << s("/");
    QTest::newRow("link to a file") << s("target/a.txt") << s("");
    // An existence check follows the link and finds nothing, although the link itself is there and
    // has to go. The test below therefore asks isSymLink() rather than exists().
    QTest::newRow("dangling link") << s("missing") << s("");
}

void tst_DirectoryInfo::removeLinkKeepsTarget()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, suffix);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("target/a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("target/sub/b.txt")), "bb"));
    const QString link = fixture.filePath(s("link"));
    if (!QFile::link(fixture.filePath(linkTarget), link))
        QSKIP("symbolic links cannot be made here");
    // Listed before the removal, with sizes, so a target file that was emptied shows as well as
    // one that was deleted.
    const QStringList before = entriesBelow(fixture.filePath(s("target")));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        DirectoryInfo directory(link + suffix);
        const bool removed = directory.removeRecursively();
        QCOMPARE(entriesBelow(fixture.filePath(s("target"))), before);
        QVERIFY(removed);
        QVERIFY(!QFileInfo(link).isSymLink());
    });
}

void tst_DirectoryInfo::linksInsideAreRemovedAsLinks()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("target/a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("target/sub/b.txt")), "bb"));
    const QString tree = fixture.filePath(s("tree"));
    QVERIFY(writeFile(tree + s("/own.txt"), "own"));
    QVERIFY(QDir(tree).mkpath(s("deeper")));
    // One link leads to a directory and sits at the top, the other leads to a file from one level
    // down, so both kinds are met during the walk itself instead of being the path handed in.
    if (!QFile::link(fixture.filePath(s("target")), tree + s("/to-directory"))
        || !QFile::link(fixture.filePath(s("target/a.txt")), tree + s("/deeper/to-file")))
        QSKIP("symbolic links cannot be made here");
    const QStringList before = entriesBelow(fixture.filePath(s("target")));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const bool removed = DirectoryInfo(tree).removeRecursively();
        QCOMPARE(entriesBelow(fixture.filePath(s("target"))), before);
        QVERIFY(removed);
        QVERIFY(!QFileInfo::exists(tree));
    });
}

void tst_DirectoryInfo::removalStaysInsideThePath_data()
{
    QTest::addColumn<QString>("currentDirectory");
    QTest::addColumn<QString>("stored");

    // Relative to the fixture; "%1" stands for its absolute path.
    QTest::newRow("current directory") << s("work/x") << s(".");
    QTest::newRow("current directory, separator") << s("work/x") << s("./");
    QTest::newRow("parent") << s("work/x") << s("..");
    QTest::newRow("parent, separators") << s("work/x") << s("..//");
    QTest::newRow("ends in a dot") << s("") << s("work/x/.");
    QTest::newRow("ends in a parent") << s("") << s("work/x/..");
    // The final dot makes the system step through the link, so what would be emptied is
    // vp/outside, although the path reads as something in work/x.
    QTest::newRow("link's target through a dot") << s("") << s("work/x/lnk/.");
    // Cleaned as text this is work/x, but the system resolves the link first and arrives at vp,
    // the parent of vp/outside. Neither directory may lose anything.
    QTest::newRow("link's parent") << s("") << s("work/x/lnk/..");
    QTest::newRow("link's parent, absolute") << s("") << s("%1/work/x/lnk/..");
}

void tst_DirectoryInfo::removalStaysInsideThePath()
{
    QFETCH(QString, currentDirectory);
    QFETCH(QString, stored);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    if (!makeEscapeTree(fixture.path()))
        QSKIP("symbolic links cannot be made here");
    const QStringList before = entriesBelow(fixture.path());

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        CurrentDirectoryGuard guard;
        QVERIFY(QDir::setCurrent(fixture.filePath(currentDirectory)));
        // The fixture's path is not known when the table is built, so its placeholder is filled in
        // here; rows without one pass through unchanged.
        DirectoryInfo directory(QString(stored).replace(s("%1"), fixture.path()));
        const bool removed = directory.removeRecursively();
        QCOMPARE(entriesBelow(fixture.path()), before);
        QVERIFY(!removed);
    });
}

void tst_DirectoryInfo::removalNeverFollowsASwappedInLink()
{
#ifndef Q_OS_UNIX
    QSKIP("the walk by directory descriptors is the POSIX one");
#else
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const QString outside = fixture.filePath(s("outside"));
        // These files are the bait: a walk that finds a directory at tree/victim and then opens it
        // by name could enter the link that replaced it in between, and would delete them.
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(outside + s("/keep%1.txt").arg(i), "keep"));
        QVERIFY(writeFile(outside + s("/inner/keep.txt"), "keep"));
        const QStringList outsideBefore = entriesBelow(outside);
        // The names are encoded once, before any thread starts, so the swapper shares only
        // constant bytes and the stop flag with the main thread.
        const QByteArray victim = QFile::encodeName(fixture.filePath(s("tree/victim")));
        const QByteArray parked = QFile::encodeName(fixture.filePath(s("parked")));
        const QByteArray target = QFile::encodeName(outside);

        // Each round a thread swaps tree/victim for a link to the outside directory and back, over
        // and over, while the removal walks the tree.
        const int rounds = 300;
        int removedRounds = 0;
        for (int round = 0; round < rounds; ++round) {
            const QString tree = fixture.filePath(s("tree"));
            // Files on both levels give the walk enough work for some swaps to fall in the middle
            // of it.
            for (int i = 0; i < 30; ++i) {
                QVERIFY(writeFile(tree + s("/file%1.txt").arg(i), "x"));
                QVERIFY(writeFile(tree + s("/victim/own%1.txt").arg(i), "x"));
            }
            std::atomic<bool> stop{false};
            // No check that can return may stand between here and join(): destroying a joinable
            // std::thread ends the process, and the thread still uses the stop flag of this round.
            std::thread swapper([&] {
                while (!stop.load()) {
                    // Once the removal has deleted victim, this rename keeps failing and the
                    // thread just spins until it is told to stop.
                    if (::rename(victim.constData(), parked.constData()) != 0)
                        continue; // gone, or a link right now
                    const bool linked = ::symlink(target.constData(), victim.constData()) == 0;
                    // Lets the other thread run while the link is in place, which makes it
                    // likelier that the walk meets it.
                    std::this_thread::yield();
                    // Only a link made in this pass is taken away, and it must be gone before the
                    // parked directory can have its name back.
                    if (linked)
                        ::unlink(victim.constData());
                    ::rename(parked.constData(), victim.constData());
                }
            });
            DirectoryInfo directory(tree);
            const bool removed = directory.removeRecursively();
            stop.store(true);
            // The listings below are meaningful only once nothing moves entries any more, so the
            // thread is joined before the first check.
            swapper.join();

            // This must hold whether or not the removal succeeded; a round is allowed to fail, but
            // not to touch the outside.
            QCOMPARE(entriesBelow(outside), outsideBefore);
            if (removed) {
                ++removedRounds;
                QVERIFY(!QFileInfo::exists(tree));
            }
            // Whatever the race left, with the swapper stopped (nothing below is a link).
            QFileInfo victimEntry(QString::fromLocal8Bit(victim));
            // A link left at victim would make the next round write its own files through it into
            // the outside directory, so it goes before the tree is cleared.
            if (victimEntry.isSymLink())
                QVERIFY(QFile::remove(victimEntry.filePath()));
            QDir(tree).removeRecursively();
            // The directory may have been stranded here when the tree vanished under the swapper.
            // Left in place, it would block the rename in the next round.
            QDir(QFile::decodeName(parked)).removeRecursively();
            // Each round must start from the outside directory alone. The entries listed relative
            // to it get their "outside/" prefix back to match a listing of the whole fixture.
            QCOMPARE(
                entriesBelow(fixture.path()), QStringList{s("outside/")} + [&] {
                    QStringList list;
                    for (const QString &entry : outsideBefore)
                        list.append(s("outside/") + entry);
                    return list;
                }());
        }
        // The race does not stop every removal.
        QVERIFY(removedRounds > 0);
    });
#endif
}

void tst_DirectoryInfo::removalUnderWriteOnlyParent_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("throughFileInfo");

    // The flag picks the call under test: FileInfo::remove() when true,
    // DirectoryInfo::removeRecursively() when false.
    QTest::newRow("DirectoryInfo, directory") << s("tree") << false;
    QTest::newRow("FileInfo, directory") << s("tree") << true;
    QTest::newRow("FileInfo, file") << s("file.txt") << true;
    QTest::newRow("FileInfo, link") << s("link") << true;
}

// A parent that can be written and searched but not read (mode 0300): rm -r removes an entry in
// it, and so does the library, run by a user whom permission bits stop.
void tst_DirectoryInfo::removalUnderWriteOnlyParent()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permission bits");
#else
    QFETCH(QString, entry);
    QFETCH(bool, throughFileInfo);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString parent = fixture.filePath(s("parent"));
    QVERIFY(writeFile(parent + s("/tree/a.txt"), "a"));
    QVERIFY(writeFile(parent + s("/tree/sub/b.txt"), "b"));
    QVERIFY(writeFile(parent + s("/file.txt"), "f"));
    QVERIFY(writeFile(parent + s("/stays.txt"), "s"));
    QVERIFY(QFile::link(parent + s("/stays.txt"), parent + s("/link")));
    // Ownership is handed over before the mode is narrowed, since listing the parent afterwards
    // would fail for an ordinary user.
    QVERIFY(giveToUnprivileged(fixture.path()));
    // Write and search for the owner, without read: entries can be opened and unlinked by name,
    // but the parent cannot be listed or opened for reading.
    QVERIFY(QFile::setPermissions(parent, QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const QString path = parent + QLatin1Char('/') + entry;
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Unprivileged, [&] {
        // Confirms that permission bits bind the child. A process that overrides them, as root
        // does, would pass the rest without testing anything.
        QVERIFY(!QDir(parent).isReadable());
        const bool removed
            = throughFileInfo ? FileInfo(path).remove() : DirectoryInfo(path).removeRecursively();
        QVERIFY(removed);
        QVERIFY(!present(path));
        // stays.txt is also the target of the link, so in the link row this shows that the link
        // alone was removed.
        QVERIFY(present(parent + s("/stays.txt")));
    });
    // Read permission comes back so that QTemporaryDir can list the directory when it cleans up.
    QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner));
#endif
}

void tst_DirectoryInfo::removalOfDirectoriesWithoutSearchPermission_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("empty");

    QTest::newRow("empty, 0444") << s("0444") << true;
    QTest::newRow("empty, 0400") << s("0400") << true;
    QTest::newRow("empty, 0600") << s("0600") << true;
    // Deleting middle/c.txt needs search permission on middle, so the file, middle and the tree
    // around them stay, and the removal must report failure.
    QTest::newRow("not empty, 0444") << s("0444") << false;
}

// A directory that can be read but not searched (0444, 0400: a tree after chmod -R 644) can be
// listed, but nothing below it can be reached, not even its "..". rm -r removes such a directory
// when it is empty and the rest of the tree around it in any case; the library, run by a user
// whom permission bits stop, does the same, with the same result as rm on a twin of the tree.
void tst_DirectoryInfo::removalOfDirectoriesWithoutSearchPermission()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permission bits");
#else
    QFETCH(QString, mode);
    QFETCH(bool, empty);
    if (QStandardPaths::findExecutable(s("rm")).isEmpty())
        QSKIP("compares with rm");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    // Two equal trees: index 0 goes to the library, index 1 to rm.
    const QStringList twins{fixture.filePath(s("library")), fixture.filePath(s("rm"))};
    for (const QString &tree : twins) {
        // Entries beside middle, both files and directories, show whether the walk carries on
        // after the directory it cannot search.
        QVERIFY(writeFile(tree + s("/a.txt"), "a"));
        QVERIFY(writeFile(tree + s("/first/b.txt"), "b"));
        QVERIFY(QDir().mkpath(tree + s("/middle")));
        if (!empty)
            QVERIFY(writeFile(tree + s("/middle/c.txt"), "c"));
        QVERIFY(writeFile(tree + s("/zlast/d.txt"), "d"));
    }
    // The owner changes first, while everything can still be reached; with the mode already set,
    // an ordinary user could not reach middle/c.txt.
    QVERIFY(giveToUnprivileged(fixture.path()));
    for (const QString &tree : twins)
        QVERIFY(::chmod(QFile::encodeName(tree + s("/middle")).constData(),
                        mode_t(mode.toInt(nullptr, 8)))
                == 0);

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Unprivileged, [&] {
        const int rm = QProcess::execute(s("rm"), {s("-rf"), twins.at(1)});
        // rm exits with 0 when all is gone and 1 when something stayed. Other values, such as the
        // negative ones QProcess gives when the program did not start or crashed, would make the
        // comparison void.
        QVERIFY(rm == 0 || rm == 1);
        QCOMPARE(DirectoryInfo(twins.at(0)).removeRecursively(), rm == 0);
        QCOMPARE(present(twins.at(0)), present(twins.at(1)));
        QCOMPARE(present(twins.at(0) + s("/middle")), present(twins.at(1) + s("/middle")));
        QCOMPARE(present(twins.at(0) + s("/first")), present(twins.at(1) + s("/first")));
        QCOMPARE(present(twins.at(0) + s("/zlast")), present(twins.at(1) + s("/zlast")));
        // Pins what rm itself does, so that the library and rm cannot agree on an outcome the
        // table did not intend.
        QCOMPARE(rm == 0, empty);
    });
    for (const QString &tree : twins) {
        // In the rows with an empty middle it is gone by now. Where it stayed, full owner rights
        // are restored so that the temporary directory can be deleted.
        if (present(tree + s("/middle")))
            QVERIFY(QFile::setPermissions(tree + s("/middle"), QFileDevice::ReadOwner
                                                                   | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner));
    }
#endif
}

// rm -r removes a tree deeper than the process may open descriptors; so does the walk, which
// holds a few whatever the depth. A link at the bottom is removed, not followed.
void tst_DirectoryInfo::removalDeeperThanTheDescriptorLimit()
{
#ifndef Q_OS_UNIX
    QSKIP("the walk by directory descriptors is the POSIX one");
#else
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString tree = fixture.filePath(s("tree"));
    QVERIFY(QDir().mkpath(tree));
    QVERIFY(writeFile(fixture.filePath(s("outside/keep.txt")), "keep"));
    // 3000 levels of "/d" make a path of 6000 bytes, beyond Linux's PATH_MAX of 4096, and are
    // nearly three times the 1024 descriptors allowed below.
    const int depth = 3000;
    QVERIFY(makeChain(tree, depth, "d"));
    {
        // The bottom of the chain, reached by descriptors; a link there points outside.
        int fd = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; fd >= 0 && level < depth; ++level) {
            // The same one-level step as in makeChain(), with O_NOFOLLOW so that only real
            // directories are entered; a failed step leaves -1 for the check after the loop.
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            ::close(fd);
            fd = child;
        }
        QVERIFY(fd >= 0);
        // The result is stored so that the descriptor is closed before QVERIFY, which returns on
        // failure.
        const bool linked
            = ::symlinkat(QFile::encodeName(fixture.filePath(s("outside"))).constData(), fd,
                          "to-outside")
              == 0;
        ::close(fd);
        QVERIFY(linked);
    }

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        // Set inside the child, because lowering the hard limit cannot be undone by an ordinary
        // user and would last for the rest of the test run.
        const rlimit limit{1024, 1024};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        QVERIFY(DirectoryInfo(tree).removeRecursively());
        QVERIFY(!present(tree));
        // keep.txt still has its 4 bytes, so the link at the bottom went without its target being
        // entered.
        QCOMPARE(entriesBelow(fixture.path()),
                 QStringList({s("outside/"), s("outside/keep.txt 4")}));
    });
#endif
}

// A thread moves a directory of the tree out of it and back, over and over, while the removal
// walks below it. Climbing back through ".." would then lead outside the tree, next to an empty
// directory that has the name of the tree's own; the walk notices and stops instead.
void tst_DirectoryInfo::removalStopsWhereTheTreeIsMovedAway()
{
#ifndef Q_OS_UNIX
    QSKIP("the walk by directory descriptors is the POSIX one");
#else
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString tree = fixture.filePath(s("tree"));
    const QString outside = fixture.filePath(s("outside"));
    QVERIFY(writeFile(outside + s("/keep.txt"), "keep"));
    // This is the empty namesake. Suppose the walk is in tree/a/b/c when b moves to outside/p/b:
    // climbing by ".." leads from c to b, then to outside/p and to outside, where removing "a" by
    // name would succeed and hit this directory.
    QVERIFY(QDir().mkpath(outside + s("/a")));
    QVERIFY(QDir().mkpath(outside + s("/p")));
    const QByteArray inTree = QFile::encodeName(tree + s("/a/b"));
    const QByteArray movedOut = QFile::encodeName(outside + s("/p/b"));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const QStringList outsideBefore = entriesBelow(outside);
        int stopped = 0;
        for (int round = 0; round < 200; ++round) {
            // A hundred files in c keep the walk below b long enough for the move to happen
            // meanwhile.
            for (int i = 0; i < 100; ++i)
                QVERIFY(writeFile(tree + s("/a/b/c/f%1").arg(i), "x"));
            std::atomic<bool> stop{false};
            std::thread mover([&] {
                while (!stop.load()) {
                    // Fails once the removal has deleted b, and then repeats until the thread is
                    // stopped.
                    if (::rename(inTree.constData(), movedOut.constData()) != 0)
                        continue;
                    std::this_thread::yield();
                    ::rename(movedOut.constData(), inTree.constData());
                }
            });
            // As in the test with the swapped link, nothing that can return stands between
            // starting the thread and joining it.
            const bool removed = DirectoryInfo(tree).removeRecursively();
            stop.store(true);
            mover.join();
            // A false result is allowed here and is what the walk gives when it notices the move;
            // the count shows that the situation really came up.
            if (!removed)
                ++stopped;
            // Put back what the race left, then compare what lies outside the tree.
            QDir(QFile::decodeName(movedOut)).removeRecursively();
            // A partly removed tree may remain after a stopped walk, so it is cleared to start
            // each round alike.
            QDir(tree).removeRecursively();
            QCOMPARE(entriesBelow(outside), outsideBefore);
        }
        // The walk was below the moved directory in some rounds.
        QVERIFY(stopped > 0);
    });
#endif
}

void tst_DirectoryInfo::getFilesLeavesOutUndecodableNames()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a file system that takes any bytes as a name");
#else
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("good.txt")), "g"));
    QVERIFY(writeFile(fixture.filePath(s("sub/deep.txt")), "d"));
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so decoding this name to a QString
    // loses them and the result would no longer lead back to the file.
    const QByteArray bad = QFile::encodeName(fixture.path()) + "/bad\xff\xfe.txt";
    // Created through the system call because a QFile takes its name as a QString.
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    QStringList files = DirectoryInfo(fixture.path()).getFiles(QStringList(), true);
    files.sort();
    // The file is left out of the list instead of being returned under a name that cannot be
    // opened; its neighbours, one of them in a subdirectory, are still listed.
    QCOMPARE(files, (QStringList{native(fixture.filePath(s("good.txt"))),
                                 native(fixture.filePath(s("sub/deep.txt")))}));
    // Deleted by its raw bytes, so that cleaning up the fixture does not depend on a name Qt
    // cannot spell.
    QVERIFY(::unlink(bad.constData()) == 0);
#endif
}

void tst_DirectoryInfo::rename_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("renamed");

    QTest::newRow("file") << s("a.txt") << s("b.txt") << true;
    QTest::newRow("directory") << s("sub") << s("moved") << true;
    // The new name may contain a path relative to the directory, which makes the rename a move.
    QTest::newRow("into a subdirectory") << s("a.txt") << s("sub/a.txt") << true;
    // The plain POSIX rename() would replace c.txt without a word; here an existing target makes
    // the call fail.
    QTest::newRow("onto an existing file") << s("a.txt") << s("c.txt") << false;
    QTest::newRow("onto an existing directory") << s("a.txt") << s("sub") << false;
    QTest::newRow("missing entry") << s("missing") << s("b.txt") << false;
}

void tst_DirectoryInfo::rename()
{
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    QFETCH(bool, renamed);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("c.txt")), "cc"));
    QVERIFY(writeFile(fixture.filePath(s("sub/x.txt")), "xxx"));
    const QStringList before = entriesBelow(fixture.path());

    DirectoryInfo directory(fixture.path());
    QCOMPARE(directory.rename(oldName, newName), renamed);
    // The path stored in the object names the directory, not the renamed entry, so it stays as it
    // was.
    QCOMPARE(directory.path(), native(fixture.path()));
    if (renamed) {
        QVERIFY(!QFileInfo::exists(fixture.filePath(oldName)));
        QVERIFY(QFileInfo::exists(fixture.filePath(newName)));
        // There are 4 entries before: a.txt, c.txt, sub/ and sub/x.txt. Renaming sub changes two
        // of the listed paths but not the number.
        QCOMPARE(entriesBelow(fixture.path()).size(), before.size());
    } else {
        // The listing has the sizes, so this also shows that the 2 bytes of c.txt were not
        // overwritten by the 1 byte of a.txt.
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

void tst_DirectoryInfo::mkPath_data()
{
    QTest::addColumn<QString>("dirPath");
    QTest::addColumn<bool>("created");

    QTest::newRow("nested, relative") << s("a/b/c") << true;
    // An existing directory counts as success: the result says whether the path is a directory
    // afterwards, not whether something was made.
    QTest::newRow("existing") << s("existing") << true;
    // A regular file cannot be a parent, so the call fails; the test then checks that the file
    // kept its content.
    QTest::newRow("below a regular file") << s("file.txt/sub") << false;
    QTest::newRow("where a file is") << s("file.txt") << false;
}

void tst_DirectoryInfo::mkPath()
{
    QFETCH(QString, dirPath);
    QFETCH(bool, created);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(QDir(fixture.path()).mkpath(s("existing")));
    QVERIFY(writeFile(fixture.filePath(s("file.txt")), "f"));

    const DirectoryInfo directory(fixture.path());
    QCOMPARE(directory.mkPath(dirPath), created);
    QCOMPARE(QFileInfo(fixture.filePath(dirPath)).isDir(), created);
    QCOMPARE(readFile(fixture.filePath(s("file.txt"))), QByteArray("f"));
}

void tst_DirectoryInfo::valueSemantics()
{
    DirectoryInfo first(s("/a"));
    DirectoryInfo second = first;
    // Changing one object after a copy, and again after the assignment below, must not show in the
    // other.
    second.setPath(s("/b"));
    QCOMPARE(first.path(), native(s("/a")));
    QCOMPARE(second.path(), native(s("/b")));
    first = second;
    second.setPath(s("/c"));
    QCOMPARE(first.path(), native(s("/b")));

    // Owned and destroyed through the interface; the sanitizer build checks the destruction.
    std::unique_ptr<IDirectoryInfo> owned = std::make_unique<DirectoryInfo>(s("/d/e"));
    // Goes through the virtual functions; the comparisons below likewise call the operators
    // declared for the interface, which take a path.
    QCOMPARE(owned->name(), s("e"));
    QVERIFY(*owned == s("/d/e"));
    QVERIFY(!(*owned != s("/d/e")));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_DirectoryInfo)
#include "tst_directoryinfo.moc"
