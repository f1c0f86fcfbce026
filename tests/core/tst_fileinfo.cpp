#include <ornCommon/core/fileinfo.h>

#include "confinedchild.h"
#include "filesystemfixture.h"

#include <QtCore/QDateTime>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>

#ifdef Q_OS_UNIX
#    include <sys/stat.h>
#    include <unistd.h>
#endif

using namespace ORN::Common::Core;
using namespace FileSystemFixture;

static_assert(std::is_abstract<IFileInfo>::value, "an interface");
static_assert(std::has_virtual_destructor<IFileInfo>::value,
              "implementations are owned through interface pointers");
static_assert(!std::is_default_constructible<FileInfo>::value, "an entry needs a path");
static_assert(std::is_nothrow_move_constructible<FileInfo>::value
                  && std::is_nothrow_move_assignable<FileInfo>::value,
              "a value type");
static_assert(std::is_same<decltype(std::declval<const IFileInfo &>().size()), qint64>::value,
              "sizes beyond 2 GiB");

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

#ifdef Q_OS_UNIX
// Points QDir::tempPath() somewhere else for the lifetime of the object.
class TemporaryPathGuard
{
public:
    explicit TemporaryPathGuard(const QString &path)
        : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryPathGuard()
    {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryPathGuard(const TemporaryPathGuard &) = delete;
    TemporaryPathGuard &operator=(const TemporaryPathGuard &) = delete;

private:
    bool m_wasSet;
    QByteArray m_saved;
};
#endif

} // namespace

class tst_FileInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameQueries_data();
    void nameQueries();
    void compareExtension_data();
    void compareExtension();
    void comparison_data();
    void comparison();
    void typeQueries();
    void size_data();
    void size();
    void createFile_data();
    void createFile();
    void copy_data();
    void copy();
    void remove_data();
    void remove();
    void emptyPathRemovesNothing_data();
    void emptyPathRemovesNothing();
    void removeLinkKeepsTarget_data();
    void removeLinkKeepsTarget();
    void removalStaysInsideThePath_data();
    void removalStaysInsideThePath();
    void rename_data();
    void rename();
    void neverWritesThroughALinkThatAppears_data();
    void neverWritesThroughALinkThatAppears();
    void isWritable_data();
    void isWritable();
    void pathWithSuffix_data();
    void pathWithSuffix();
    void makeAbsolutePath_data();
    void makeAbsolutePath();
    void isLegalName_data();
    void isLegalName();
    void temporaryFileNames();
    void temporaryFileNameFailure_data();
    void temporaryFileNameFailure();
    void valueSemantics();
};

void tst_FileInfo::nameQueries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("completeBaseName");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("two suffixes") << s("archive.tar.gz") << s("archive.tar.gz") << s("archive.tar")
                                  << s("gz");
    QTest::newRow("no dot") << s("README") << s("README") << s("README") << s("");
    QTest::newRow("in a directory")
        << s("/srv/a.b/report.txt") << s("report.txt") << s("report") << s("txt");
    QTest::newRow("hidden file") << s(".profile") << s(".profile") << s("") << s("profile");
    QTest::newRow("trailing separator") << s("dir/") << s("") << s("") << s("");
}

void tst_FileInfo::nameQueries()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, completeBaseName);
    QFETCH(QString, suffix);

    const FileInfo entry(path);
    QCOMPARE(entry.fileName(), fileName);
    QCOMPARE(entry.completeBaseName(), completeBaseName);
    QCOMPARE(entry.suffix(), suffix);
    QCOMPARE(entry.extension(), suffix);
    QCOMPARE(entry.filePath(), path);
}

void tst_FileInfo::compareExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("matches");

    QTest::newRow("case ignored") << s("notes.TXT") << s("txt") << false << true;
    QTest::newRow("case differs") << s("notes.TXT") << s("txt") << true << false;
    QTest::newRow("same case") << s("notes.txt") << s("txt") << true << true;
    QTest::newRow("leading dot, case ignored") << s("notes.txt") << s(".txt") << false << false;
    QTest::newRow("leading dot, same case") << s("notes.txt") << s(".txt") << true << false;
    QTest::newRow("last suffix only") << s("archive.tar.gz") << s("tar.gz") << false << false;
    QTest::newRow("no extension, empty text") << s("README") << s("") << true << true;
}

void tst_FileInfo::compareExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, matches);
    QCOMPARE(IFileInfo::compareExtension(FileInfo(path), text, caseSensitive), matches);
}

void tst_FileInfo::comparison_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameEntry");
    QTest::addColumn<bool>("samePathString");

    // Relative to the fixture, where "a.txt" and "sub/" exist.
    QTest::newRow("identical") << s("a.txt") << s("a.txt") << true << true;
    QTest::newRow("parent segment") << s("sub/../a.txt") << s("a.txt") << true << true;
    QTest::newRow("different") << s("a.txt") << s("b.txt") << false << false;
    QTest::newRow("letter case") << s("a.txt") << s("A.txt") << false << false;
}

void tst_FileInfo::comparison()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, sameEntry);
    QFETCH(bool, samePathString);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt"))));
    QVERIFY(QDir(fixture.path()).mkpath(s("sub")));

    const FileInfo entry(fixture.filePath(first));
    const QString other = fixture.filePath(second);
    QCOMPARE(entry == other, sameEntry);
    QCOMPARE(entry != other, !sameEntry);
    QCOMPARE(entry.equals(FileInfo(other)), samePathString);
}

void tst_FileInfo::typeQueries()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("sub/a.txt"))));

    const FileInfo file(fixture.filePath(s("sub/a.txt")));
    QVERIFY(file.exists() && file.isFile() && !file.isDir() && !file.isRelative());
    QCOMPARE(file.directory(), fixture.filePath(s("sub")));
    QCOMPARE(file.absoluteFilePath(), fixture.filePath(s("sub/a.txt")));

    const FileInfo directory(fixture.filePath(s("sub")));
    QVERIFY(directory.exists() && directory.isDir() && !directory.isFile());

    const FileInfo missing(s("relative/missing.txt"));
    QVERIFY(!missing.exists() && !missing.isFile() && !missing.isDir() && missing.isRelative());
}

void tst_FileInfo::size_data()
{
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(5);
    QTest::newRow("2^32 + 5") << (qint64(1) << 32) + 5;
    QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024;
}

void tst_FileInfo::size()
{
    QFETCH(qint64, bytes);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString path = fixture.filePath(s("sparse.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sparse where the file system allows it, so no disk space is used.
    QVERIFY2(file.resize(bytes), qPrintable(file.errorString()));
    file.close();

    QCOMPARE(FileInfo(path).size(), bytes);
}

void tst_FileInfo::createFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("creates");

    QTest::newRow("missing directories") << s("new/deeper/file.txt") << true;
    QTest::newRow("in an existing directory") << s("dir/file.txt") << true;
    QTest::newRow("existing file") << s("existing.txt") << false;
    QTest::newRow("existing directory") << s("dir") << false;
    QTest::newRow("below a regular file") << s("existing.txt/file.txt") << false;
    QTest::newRow("dangling link") << s("dangling") << false;
}

void tst_FileInfo::createFile()
{
    QFETCH(QString, path);
    QFETCH(bool, creates);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString existing = fixture.filePath(s("existing.txt"));
    QVERIFY(writeFile(existing, "content"));
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30),
                                 QFileDevice::FileModificationTime));
    }
    const QDateTime modified = QFileInfo(existing).lastModified();
    QVERIFY(QDir(fixture.path()).mkpath(s("dir")));
    if (!QFile::link(fixture.filePath(s("nowhere.txt")), fixture.filePath(s("dangling"))))
        QSKIP("symbolic links cannot be made here");
    const QStringList before = entriesBelow(fixture.path());

    const QString target = fixture.filePath(path);
    FileInfo(target).createFile();

    QCOMPARE(readFile(existing), QByteArray("content"));
    QCOMPARE(QFileInfo(existing).lastModified(), modified);
    if (creates) {
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), qint64(0));
    } else {
        // Nothing created, truncated or written through a link.
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

void tst_FileInfo::copy_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("copied");

    QTest::newRow("file") << s("a.txt") << s("copy.txt") << true;
    QTest::newRow("directory") << s("dir") << s("copy") << false;
    QTest::newRow("onto an existing file") << s("a.txt") << s("b.txt") << false;
    QTest::newRow("onto an existing directory") << s("a.txt") << s("dir") << false;
    QTest::newRow("missing source") << s("missing.txt") << s("copy.txt") << false;
    QTest::newRow("below a regular file") << s("a.txt") << s("b.txt/copy.txt") << false;
    QTest::newRow("onto a dangling link") << s("a.txt") << s("dangling") << false;
    QTest::newRow("onto a link to a file") << s("a.txt") << s("to-b") << false;
}

void tst_FileInfo::copy()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, copied);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "alpha"));
    QVERIFY(writeFile(fixture.filePath(s("b.txt")), "beta"));
    QVERIFY(writeFile(fixture.filePath(s("dir/inside.txt")), "in"));
    if (!QFile::link(fixture.filePath(s("dir/missing.txt")), fixture.filePath(s("dangling")))
        || !QFile::link(fixture.filePath(s("b.txt")), fixture.filePath(s("to-b"))))
        QSKIP("symbolic links cannot be made here");
    const QStringList before = entriesBelow(fixture.path());

    const FileInfo entry(fixture.filePath(source));
    QCOMPARE(entry.copy(fixture.filePath(destination)), copied);
    if (copied) {
        QCOMPARE(readFile(fixture.filePath(destination)), readFile(fixture.filePath(source)));
        QCOMPARE(entriesBelow(fixture.path()).size(), before.size() + 1);
    } else {
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

void tst_FileInfo::remove_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("file") << s("a.txt") << true << QStringList{s("tree/"), s("tree/b.txt 2")};
    QTest::newRow("directory tree") << s("tree") << true << QStringList{s("a.txt 1")};
    QTest::newRow("missing") << s("missing") << false
                             << QStringList{s("a.txt 1"), s("tree/"), s("tree/b.txt 2")};
    QTest::newRow("below a regular file")
        << s("a.txt/b.txt") << false << QStringList{s("a.txt 1"), s("tree/"), s("tree/b.txt 2")};
}

void tst_FileInfo::remove()
{
    QFETCH(QString, path);
    QFETCH(bool, removed);
    QFETCH(QStringList, left);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("tree/b.txt")), "bb"));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const FileInfo entry(fixture.filePath(path));
        QCOMPARE(entry.remove(), removed);
        QCOMPARE(entriesBelow(fixture.path()), left);
    });
}

void tst_FileInfo::emptyPathRemovesNothing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << s("");
}

void tst_FileInfo::emptyPathRemovesNothing()
{
    QFETCH(QString, stored);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("sub/b.txt")), "bb"));
    const QStringList before = entriesBelow(fixture.path());

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        CurrentDirectoryGuard guard;
        QVERIFY(QDir::setCurrent(fixture.path()));
        FileInfo entry(stored);
        QVERIFY(!entry.remove());
        QVERIFY(!entry.copy(s("copy.txt")));
        QVERIFY(!entry.rename(s("renamed.txt")));
        entry.createFile();
        QCOMPARE(entriesBelow(fixture.path()), before);
    });
}

void tst_FileInfo::removeLinkKeepsTarget_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("link to a directory") << s("target") << s("");
    QTest::newRow("link to a directory, trailing separator") << s("target") << s("/");
    QTest::newRow("link to a file") << s("target/a.txt") << s("");
    QTest::newRow("dangling link") << s("missing") << s("");
}

void tst_FileInfo::removeLinkKeepsTarget()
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
    const QStringList before = entriesBelow(fixture.filePath(s("target")));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        const bool removed = FileInfo(link + suffix).remove();
        QCOMPARE(entriesBelow(fixture.filePath(s("target"))), before);
        QVERIFY(removed);
        QVERIFY(!QFileInfo(link).isSymLink());
    });
}

void tst_FileInfo::removalStaysInsideThePath_data()
{
    QTest::addColumn<QString>("currentDirectory");
    QTest::addColumn<QString>("stored");

    QTest::newRow("current directory") << s("work/x") << s(".");
    QTest::newRow("parent") << s("work/x") << s("..");
    QTest::newRow("parent, separator") << s("work/x") << s("../");
    QTest::newRow("ends in a dot") << s("") << s("work/x/.");
    QTest::newRow("ends in a parent") << s("") << s("work/x/..");
    QTest::newRow("link's target through a dot") << s("") << s("work/x/lnk/.");
    QTest::newRow("link's parent") << s("") << s("work/x/lnk/..");
    QTest::newRow("file's dot") << s("") << s("work/y.txt/.");
}

void tst_FileInfo::removalStaysInsideThePath()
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
        const bool removed = FileInfo(stored).remove();
        QCOMPARE(entriesBelow(fixture.path()), before);
        QVERIFY(!removed);
    });
}

void tst_FileInfo::rename_data()
{
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<bool>("renamed");

    QTest::newRow("file") << s("a.txt") << s("b.txt") << true;
    QTest::newRow("into a directory") << s("a.txt") << s("dir/a.txt") << true;
    QTest::newRow("onto an existing file") << s("a.txt") << s("c.txt") << false;
    QTest::newRow("onto an existing directory") << s("a.txt") << s("dir") << false;
    QTest::newRow("below a regular file") << s("a.txt") << s("c.txt/a.txt") << false;
    QTest::newRow("missing") << s("missing.txt") << s("b.txt") << false;
    QTest::newRow("onto a dangling link") << s("a.txt") << s("dangling") << false;
    QTest::newRow("onto a link to a file") << s("a.txt") << s("to-c") << false;
}

void tst_FileInfo::rename()
{
    QFETCH(QString, oldPath);
    QFETCH(QString, newPath);
    QFETCH(bool, renamed);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt")), "a"));
    QVERIFY(writeFile(fixture.filePath(s("c.txt")), "cc"));
    QVERIFY(writeFile(fixture.filePath(s("dir/x.txt")), "xxx"));
    if (!QFile::link(fixture.filePath(s("dir/missing.txt")), fixture.filePath(s("dangling")))
        || !QFile::link(fixture.filePath(s("c.txt")), fixture.filePath(s("to-c"))))
        QSKIP("symbolic links cannot be made here");
    const QStringList before = entriesBelow(fixture.path());

    const QString stored = fixture.filePath(oldPath);
    FileInfo entry(stored);
    QCOMPARE(entry.rename(fixture.filePath(newPath)), renamed);
    // The object keeps naming the old path.
    QCOMPARE(entry.filePath(), stored);
    if (renamed) {
        QVERIFY(!entry.exists());
        QCOMPARE(readFile(fixture.filePath(newPath)), QByteArray("a"));
    } else {
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

void tst_FileInfo::neverWritesThroughALinkThatAppears_data()
{
    QTest::addColumn<bool>("copy");
    QTest::newRow("rename") << false;
    QTest::newRow("copy") << true;
}

void tst_FileInfo::neverWritesThroughALinkThatAppears()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links made with POSIX calls");
#else
    QFETCH(bool, copy);
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString source = fixture.filePath(s("source.txt"));
    const QString destination = fixture.filePath(s("destination.txt"));
    const QString target = fixture.filePath(s("target.txt"));
    const QByteArray encodedDestination = QFile::encodeName(destination);
    const QByteArray encodedTarget = QFile::encodeName(target);

    // A thread makes and removes a dangling link at the destination, over and over, while
    // renames or copies run; each either makes the file or refuses, and never fills the link's
    // target.
    int made = 0;
    const int rounds = copy ? 500 : 2000; // a copy takes longer
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(writeFile(source, "content"));
        std::atomic<bool> stop{false};
        std::thread linker([&] {
            while (!stop.load()) {
                if (::symlink(encodedTarget.constData(), encodedDestination.constData()) == 0) {
                    std::this_thread::yield();
                    // Only a link is removed: a file put there by the operation stays.
                    struct stat status;
                    if (::lstat(encodedDestination.constData(), &status) == 0
                        && S_ISLNK(status.st_mode))
                        ::unlink(encodedDestination.constData());
                }
            }
        });
        const FileInfo entry(source);
        const bool done = copy ? entry.copy(destination) : FileInfo(source).rename(destination);
        stop.store(true);
        linker.join();

        QVERIFY2(!QFileInfo::exists(target), qPrintable(s("round %1").arg(round)));
        if (done) {
            ++made;
            QCOMPARE(QFileInfo::exists(source), copy);
            QVERIFY(!QFileInfo(destination).isSymLink());
            QCOMPARE(readFile(destination), QByteArray("content"));
        } else {
            QCOMPARE(readFile(source), QByteArray("content"));
        }
        QFile::remove(destination);
        QFile::remove(source);
    }
    QVERIFY(made > 0);
#endif
}

void tst_FileInfo::isWritable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");

    QTest::newRow("existing file") << s("a.txt") << true;
    QTest::newRow("missing file, existing directory") << s("missing.txt") << true;
    QTest::newRow("missing file, missing directory") << s("missing/missing.txt") << false;
}

void tst_FileInfo::isWritable()
{
    QFETCH(QString, path);
    QFETCH(bool, writable);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("a.txt"))));
    QCOMPARE(FileInfo(fixture.filePath(path)).isWritable(), writable);
}

void tst_FileInfo::pathWithSuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("newSuffix");
    QTest::addColumn<QString>("directoryPart");
    QTest::addColumn<QString>("namePart");

    // The result is the directory part as Qt gives it, one native separator, and the name.
    QTest::newRow("last suffix replaced")
        << s("data/archive.tar.gz") << s(".zip") << s("data") << s("archive.tar.zip");
    QTest::newRow("absolute") << s("/srv/report.txt") << s(".bak") << s("/srv") << s("report.bak");
    QTest::newRow("bare name") << s("report.txt") << s(".bak") << s(".") << s("report.bak");
    QTest::newRow("no suffix yet") << s("/srv/README") << s(".md") << s("/srv") << s("README.md");
    QTest::newRow("no dot added") << s("a/b.txt") << s("log") << s("a") << s("blog");
    QTest::newRow("empty suffix") << s("a/b.txt") << s("") << s("a") << s("b");
}

void tst_FileInfo::pathWithSuffix()
{
    QFETCH(QString, path);
    QFETCH(QString, newSuffix);
    QFETCH(QString, directoryPart);
    QFETCH(QString, namePart);
    QCOMPARE(FileInfo(path).pathWithSuffix(newSuffix),
             directoryPart + QDir::separator() + namePart);
}

void tst_FileInfo::makeAbsolutePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << s("b.txt") << s("/a") << native(s("/a/b.txt"));
    QTest::newRow("relative, not cleaned")
        << s("x/../b.txt") << s("/a/") << native(s("/a/x/../b.txt"));
    // An absolute path comes back exactly as stored, separators included.
    QTest::newRow("absolute, verbatim") << s("/x//y/./z.txt") << s("/a") << s("/x//y/./z.txt");
}

void tst_FileInfo::makeAbsolutePath()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    const FileInfo entry(path);
    QCOMPARE(entry.makeAbsolutePath(base), expected);
    QCOMPARE(entry.filePath(), path);
}

void tst_FileInfo::isLegalName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("legal");

    QTest::newRow("plain") << s("report.txt") << true;
    QTest::newRow("in a directory") << s("/srv/data/report.txt") << true;
    QTest::newRow("only the last component counts") << s("bad:dir/good.txt") << true;
    QTest::newRow("non-ASCII") << s("Übersicht 報告.txt") << true;
    QTest::newRow("leading space and dot") << s(" .hidden") << true;
    QTest::newRow("inner dots and spaces") << s("a . b.c") << true;
    QTest::newRow("device name as a prefix") << s("console.txt") << true;
    QTest::newRow("device name with a suffix") << s("CON_1.txt") << true;
    QTest::newRow("NULL is no device") << s("NULL.txt") << true;
    QTest::newRow("COM10 is no device") << s("COM10") << true;
    QTest::newRow("COM0 is no device") << s("COM0.log") << true;
    QTest::newRow("COM alone") << s("COM") << true;

    QTest::newRow("empty") << s("") << false;
    QTest::newRow("dot") << s(".") << false;
    QTest::newRow("dot dot") << s("..") << false;
    QTest::newRow("dot dot in a directory") << s("a/..") << false;
    QTest::newRow("trailing separator") << s("dir/") << false;
    QTest::newRow("trailing space") << s("name ") << false;
    QTest::newRow("trailing dot") << s("name.") << false;
    for (const char *bad : {"<", ">", ":", "\"", "|", "?", "*"}) {
        const QByteArray tag = QByteArray("character ") + bad;
        QTest::newRow(tag.constData()) << s("a") + s(bad) + s("b.txt") << false;
    }
#ifdef Q_OS_WIN
    QTest::newRow("backslash separates") << s("a\\b.txt") << true;
#else
    QTest::newRow("backslash") << s("a\\b.txt") << false;
#endif
    QTest::newRow("NUL character") << s("a") + QChar(0) + s("b") << false;
    QTest::newRow("tab") << s("a\tb") << false;
    QTest::newRow("line feed") << s("a\nb") << false;
    QTest::newRow("escape") << s("a\x1b") + s("b") << false;
    QTest::newRow("C1 control") << s("a") + QChar(0x85) + s("b") << false;
    QTest::newRow("CON") << s("CON") << false;
    QTest::newRow("con, lower case") << s("con") << false;
    QTest::newRow("Prn with a suffix") << s("Prn.txt") << false;
    QTest::newRow("aux with two suffixes") << s("aux.tar.gz") << false;
    QTest::newRow("NUL in a directory") << s("/srv/NUL") << false;
    QTest::newRow("space before the suffix") << s("nul .txt") << false;
    QTest::newRow("COM1") << s("COM1") << false;
    QTest::newRow("com9 with a suffix") << s("com9.log") << false;
    QTest::newRow("LPT1") << s("LPT1") << false;
    QTest::newRow("lpt9") << s("lpt9") << false;
    QTest::newRow("COM superscript one") << s("COM\u00B9") << false;
    QTest::newRow("LPT superscript three") << s("lpt\u00B3.txt") << false;
}

void tst_FileInfo::isLegalName()
{
    QFETCH(QString, path);
    QFETCH(bool, legal);
    QCOMPARE(FileInfo(path).isLegalName(), legal);
}

void tst_FileInfo::temporaryFileNames()
{
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
#ifdef Q_OS_UNIX
    const TemporaryPathGuard guard(fixture.path());
#endif
    const QString first = IFileInfo::getTemporaryFileName();
    const QString second = IFileInfo::getTemporaryFileName();
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(first);
        QFile::remove(second);
    });

    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    QVERIFY(first != second);
    for (const QString &name : {first, second}) {
        const QFileInfo info(name);
        QVERIFY2(info.isFile(), qPrintable(name));
        QVERIFY(info.isAbsolute());
        QCOMPARE(info.size(), qint64(0));
        QCOMPARE(QDir(info.absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    }
}

void tst_FileInfo::temporaryFileNameFailure_data()
{
    QTest::addColumn<QString>("temporaryPath");

    QTest::newRow("missing directory") << s("missing");
    QTest::newRow("below a regular file") << s("file.txt/below");
    QTest::newRow("a regular file") << s("file.txt");
}

void tst_FileInfo::temporaryFileNameFailure()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, temporaryPath);

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(writeFile(fixture.filePath(s("file.txt")), "f"));
    const TemporaryPathGuard guard(fixture.filePath(temporaryPath));
    // Not a file somewhere else, such as the root directory.
    const QString name = IFileInfo::getTemporaryFileName();
    if (!name.isEmpty())
        QFile::remove(name);
    QCOMPARE(name, QString());
    QCOMPARE(entriesBelow(fixture.path()), QStringList{s("file.txt 1")});
#else
    QSKIP("the temporary directory is redirected through TMPDIR on Unix only");
#endif
}

void tst_FileInfo::valueSemantics()
{
    FileInfo first(s("a/one.txt"));
    FileInfo second = first;
    second.setFileName(s("b/two.txt"));
    QCOMPARE(first.filePath(), s("a/one.txt"));
    QCOMPARE(second.filePath(), s("b/two.txt"));
    first = std::move(second);
    QCOMPARE(first.filePath(), s("b/two.txt"));

    // Owned and destroyed through the interface; the sanitizer build checks the destruction.
    std::unique_ptr<IFileInfo> owned = std::make_unique<FileInfo>(s("c/three.txt"));
    QCOMPARE(owned->fileName(), s("three.txt"));
    QVERIFY(IFileInfo::compareExtension(*owned, s("TXT"), false));
}

QTEST_GUILESS_MAIN(tst_FileInfo)
#include "tst_fileinfo.moc"
