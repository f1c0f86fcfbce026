/*
 * Checks FileInfo and the IFileInfo interface against real files, directories, links, FIFOs and
 * devices. Compile-time assertions fix the shape of the types first; then Qt Test calls the slots
 * of one test class, many of them once per row of a table filled by a matching _data slot. Tests
 * that touch the disk build a fresh temporary directory, list it, run one operation and list it
 * again, so damage beside the expected result shows too. Removals, moves to a second file system
 * and tests under resource limits run in a body handed to ORN_RUN_CONFINED, and racing threads are
 * joined before anything is compared.
 */
#include <ornCommon/core/fileinfo.h>

#include "confinedchild.h"
#include "filesystemfixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>

#ifdef Q_OS_UNIX
#    include <csignal>

#    include <fcntl.h>
#    include <sys/resource.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#    include <sys/mount.h>
#endif

using namespace ORN::Common::Core;
using namespace FileSystemFixture;

static_assert(std::is_abstract<IFileInfo>::value, "an interface");
static_assert(std::has_virtual_destructor<IFileInfo>::value,
              "implementations are owned through interface pointers");
// With no default constructor, an entry without a path has to be asked for with an empty string,
// which emptyPathRemovesNothing() covers.
static_assert(!std::is_default_constructible<FileInfo>::value, "an entry needs a path");
// Standard containers move elements when they grow only if the move cannot throw, and copy them
// otherwise. A new member whose move may throw would stop the build here.
static_assert(std::is_nothrow_move_constructible<FileInfo>::value
                  && std::is_nothrow_move_assignable<FileInfo>::value,
              "a value type");
// The return type must be exactly qint64. A 32-bit int ends at 2147483647, so the 3 GiB row of
// size_data() could not be returned correctly.
static_assert(std::is_same<decltype(std::declval<const IFileInfo &>().size()), qint64>::value,
              "sizes beyond 2 GiB");

namespace {

// Turns '/' into '\' on Windows and leaves the path alone elsewhere, so expected values can be
// written with '/' in the tables.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Decodes as UTF-8, which the non-ASCII names in isLegalName_data() need. It stops at the first
// NUL byte, so that table adds a NUL character as a QChar instead.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

#ifdef Q_OS_UNIX
// Points QDir::tempPath() somewhere else for the lifetime of the object.
class TemporaryPathGuard
{
public:
    // Both members read TMPDIR before the body overwrites it. The environment belongs to the whole
    // process, so two of these objects must end in the reverse order of their creation, as nested
    // scopes do.
    explicit TemporaryPathGuard(const QString &path)
        : m_wasSet(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryPathGuard()
    {
        // An unset variable is removed again rather than set to an empty value, because the two
        // are different states for whoever reads the environment.
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    // A copy would restore the variable a second time, possibly after someone else has changed it.
    TemporaryPathGuard(const TemporaryPathGuard &) = delete;
    TemporaryPathGuard &operator=(const TemporaryPathGuard &) = delete;

private:
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so this flag
    // keeps the two apart.
    bool m_wasSet;
    QByteArray m_saved;
};

// What lies at root and below it, one line per entry, sorted: kind, permissions, size, content
// and modification time of files, and the target of links (never followed). Two trees compare
// equal when a move kept them whole.
// Gives every regular file below root one fixed modification time, so that twin trees made a
// second apart describe the same.
bool setFixedTimes(const QString &root)
{
    // utimensat() takes the access time first and the modification time second. Both get the same
    // value, but describeTree() reports just the modification time, in whole seconds.
    const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
    // Without FollowSymlinks the iterator does not descend into linked directories, so nothing
    // reached through a link is touched.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // QDir::Files also lists links to files; with AT_SYMLINK_NOFOLLOW such a link gets the
        // time itself, and its target keeps its own.
        if (::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), times,
                        AT_SYMLINK_NOFOLLOW)
            != 0)
            return false;
    }
    return true;
}

// Builds the list with one lambda, called for root and then for each entry below it. Inode
// numbers, owners and the times of directories are left out, so equal lists do not show that hard
// links survived; tests that care compare inodes themselves.
QStringList describeTree(const QString &root)
{
    QStringList lines;
    // Takes the full path for the system calls and the relative one for the text, so that trees at
    // different places give the same lines.
    const auto describe = [&](const QString &path, const QString &relative) {
        struct stat status;
        // lstat() looks at a link itself. A path that does not exist still gives a line, so a
        // missing root yields the single entry ". missing" instead of an empty list.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            lines.append(relative + s(" missing"));
            return;
        }
        // The mask drops the file type and keeps the permission, set-id and sticky bits, printed
        // in octal: a regular file of mode 0100640 gives 640.
        QString line = relative + s(" %1").arg(status.st_mode & 07777, 0, 8);
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            // readlink() adds no terminating NUL and returns -1 on failure, so the text is built
            // from the returned length, raised to 0 when negative.
            const ssize_t length
                = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            // Replaces the line begun above, so the mode of a link is not part of the comparison.
            line = relative + s(" link -> ")
                   + QString::fromUtf8(target, int(qMax<ssize_t>(0, length)));
        } else if (S_ISDIR(status.st_mode)) {
            // Size and time are left out for directories: both depend on the file system and on
            // when entries were added, and would differ after a faithful move.
            line += s(" directory");
        } else if (S_ISFIFO(status.st_mode)) {
            // A FIFO is named by its kind and not opened, since reading it would block until a
            // writer came.
            line += s(" fifo");
        } else if (S_ISREG(status.st_mode)) {
            // The hash stands in for the content, which keeps a line short whatever the file's
            // size, while a change of content at equal size still shows.
            line += s(" file %1 %2 %3")
                        .arg(status.st_size)
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5)
                                .toHex()))
                        .arg(qint64(status.st_mtime));
        } else {
            line += s(" other");
        }
        lines.append(line);
    };
    // Root is called "." so that its own name, which a move changes, does not enter the
    // comparison.
    describe(root, s("."));
    // QDir::System is what makes the iterator list dangling links and FIFOs, and QDir::Hidden the
    // dot files. Without them such entries could get lost in a move unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        describe(path, base.relativeFilePath(path));
    }
    // Directory order depends on the file system, so unsorted lists of equal trees could differ.
    lines.sort();
    return lines;
}
#endif

} // namespace

// Qt Test finds the tests as private slots through the meta-object and runs them in the order
// declared. A slot named like another plus _data is no test: it fills the table, and the other
// slot runs once per row, fetching columns by name with QFETCH. A new test must therefore be
// declared here, and column names must match in both slots. Tests share no members, so each can be
// run alone.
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
    void copyReadsToTheEnd_data();
    void copyReadsToTheEnd();
    void copyFailsWhenNotAllIsWritten();
    void copyTurnsDownWhatIsNoRegularFile_data();
    void copyTurnsDownWhatIsNoRegularFile();
    void copiesKeepHoles_data();
    void copiesKeepHoles();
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
    void renameAcrossFileSystems_data();
    void renameAcrossFileSystems();
    void renameAcrossFileSystemsFailsWhole_data();
    void renameAcrossFileSystemsFailsWhole();
    void renameAcrossFileSystemsAsMvDoes_data();
    void renameAcrossFileSystemsAsMvDoes();
    void renameAcrossFileSystemsKeepsHardLinks();
    void renameAcrossFileSystemsNeverWaitsOnAFifoSwappedIn();
    void renameAcrossFileSystemsDeeperThanTheDescriptorLimit();
    void renameAcrossFileSystemsStaysInsideChangingTrees_data();
    void renameAcrossFileSystemsStaysInsideChangingTrees();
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

// The base name ends, and the suffix begins, at the last dot of the last path component.
void tst_FileInfo::nameQueries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("completeBaseName");
    QTest::addColumn<QString>("suffix");

    // The split is at the last of the two dots: "archive.tar" and "gz", not "archive" and
    // "tar.gz".
    QTest::newRow("two suffixes") << s("archive.tar.gz") << s("archive.tar.gz") << s("archive.tar")
                                  << s("gz");
    QTest::newRow("no dot") << s("README") << s("README") << s("README") << s("");
    // The dot in the directory "a.b" must not count; the search for a suffix starts after the last
    // separator.
    QTest::newRow("in a directory")
        << s("/srv/a.b/report.txt") << s("report.txt") << s("report") << s("txt");
    // The leading dot is also the last one, so nothing is left for the base name and the whole
    // rest becomes the suffix.
    QTest::newRow("hidden file") << s(".profile") << s(".profile") << s("") << s("profile");
    // Nothing follows the last separator, so all three parts are empty; "dir" is not taken for the
    // name.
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
    // extension() and suffix() have to agree in every row, hence one column for both.
    QCOMPARE(entry.extension(), suffix);
    // The path comes back as it was given, trailing separator included: it is not cleaned when
    // stored.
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
    // The stored suffix has no dot, so "txt" is compared with ".txt" and differs whatever the case
    // rule.
    QTest::newRow("leading dot, case ignored") << s("notes.txt") << s(".txt") << false << false;
    QTest::newRow("leading dot, same case") << s("notes.txt") << s(".txt") << true << false;
    // The text is held against "gz" alone, so a double suffix does not match.
    QTest::newRow("last suffix only") << s("archive.tar.gz") << s("tar.gz") << false << false;
    // A name without a dot has an empty suffix, which equals an empty text.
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

// The two result columns belong to different calls: sameEntry to == and != with a path string,
// samePathString to equals() with another FileInfo. Each row expects the same answer from both.
void tst_FileInfo::comparison_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("sameEntry");
    QTest::addColumn<bool>("samePathString");

    // Relative to the fixture, where "a.txt" and "sub/" exist.
    QTest::newRow("identical") << s("a.txt") << s("a.txt") << true << true;
    // The strings differ but lead to one file, so neither comparison may stop at the text. The
    // test creates "sub" so that the ".." can be resolved on disk.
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

    // Both sides are made absolute below the fixture, so the current directory has no part in the
    // result.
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
    // Nothing else creates "sub" here; the checks below rely on writeFile() making the missing
    // parent directory.
    QVERIFY(writeFile(fixture.filePath(s("sub/a.txt"))));

    const FileInfo file(fixture.filePath(s("sub/a.txt")));
    QVERIFY(file.exists() && file.isFile() && !file.isDir() && !file.isRelative());
    QCOMPARE(file.directory(), fixture.filePath(s("sub")));
    QCOMPARE(file.absoluteFilePath(), fixture.filePath(s("sub/a.txt")));

    const FileInfo directory(fixture.filePath(s("sub")));
    QVERIFY(directory.exists() && directory.isDir() && !directory.isFile());

    // A relative path is looked up from the current directory, so this one must not exist there.
    // The three false answers and isRelative() show that asking about a missing entry is no error.
    const FileInfo missing(s("relative/missing.txt"));
    QVERIFY(!missing.exists() && !missing.isFile() && !missing.isDir() && missing.isRelative());
}

void tst_FileInfo::size_data()
{
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(5);
    // The value is 4294967301. Cut to 32 bits it becomes 5, a believable size, so this row catches
    // a truncation that a plausibility check would miss.
    QTest::newRow("2^32 + 5") << (qint64(1) << 32) + 5;
    // The value is 3221225472, above 2147483647: it fits an unsigned 32-bit number but would turn
    // negative in a signed one.
    QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024;
}

// Sets the size through QFile::resize(), without writing data, and reads it back through a
// separate FileInfo once the file is closed.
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

// A row with creates set expects an empty file at path, with missing parents made on the way; the
// other rows expect the fixture to stay exactly as it was.
void tst_FileInfo::createFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("creates");

    QTest::newRow("missing directories") << s("new/deeper/file.txt") << true;
    QTest::newRow("in an existing directory") << s("dir/file.txt") << true;
    QTest::newRow("existing file") << s("existing.txt") << false;
    QTest::newRow("existing directory") << s("dir") << false;
    // A parent that is a regular file cannot become a directory, so creation has to fail and leave
    // that file alone.
    QTest::newRow("below a regular file") << s("existing.txt/file.txt") << false;
    // An existence check that follows the link says "missing", and an ordinary creating open would
    // then make nowhere.txt, the link's target. The listing afterwards would show it.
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
        // With the time 30 days back, even an immediate rewrite of the same content shows as a
        // changed time. A fresh time could equal the new one at the clock's resolution.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30),
                                 QFileDevice::FileModificationTime));
    }
    // Read back from disk instead of reusing the value set above, because the file system may
    // store it with less precision.
    const QDateTime modified = QFileInfo(existing).lastModified();
    QVERIFY(QDir(fixture.path()).mkpath(s("dir")));
    if (!QFile::link(fixture.filePath(s("nowhere.txt")), fixture.filePath(s("dangling"))))
        QSKIP("symbolic links cannot be made here");
    // Taken last, after the fixture is complete, so that any difference comes from createFile().
    const QStringList before = entriesBelow(fixture.path());

    const QString target = fixture.filePath(path);
    // The call's outcome is judged from the file system alone, by the checks that follow.
    FileInfo(target).createFile();

    // Checked in every row: creating some other file must not disturb this one either.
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

// Copying covers single files and refuses any destination where an entry already exists, a link
// counting as one whether or not its target exists.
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
    // The link points to dir/missing.txt, whose directory exists, so a copy that followed it would
    // succeed and leave a new file in "dir".
    QTest::newRow("onto a dangling link") << s("a.txt") << s("dangling") << false;
    // A write through the link would replace the 4 bytes of b.txt with the 5 of a.txt, which the
    // listing shows as a changed size.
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
        // Exactly one entry more: a temporary file left beside the copy would fail here.
        QCOMPARE(entriesBelow(fixture.path()).size(), before.size() + 1);
    } else {
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

// The column "left" is the whole fixture after the call, in the form entriesBelow() gives: a
// directory ends in a slash and a file is followed by its size, so b.txt holding "bb" is
// "tree/b.txt 2".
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

    // The checks are inside the body together with the removal. QCOMPARE returns from the function
    // it stands in, here the lambda, when it fails.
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
        // An empty path taken for the current directory would now mean the fixture, whose files
        // would go. The relative names below would also land here, so each mistake shows in the
        // listing.
        QVERIFY(QDir::setCurrent(fixture.path()));
        FileInfo entry(stored);
        QVERIFY(!entry.remove());
        QVERIFY(!entry.copy(s("copy.txt")));
        QVERIFY(!entry.rename(s("renamed.txt")));
        // Creating must do nothing for an empty path as well, which the listing below confirms
        // along with the three refusals.
        entry.createFile();
        QCOMPARE(entriesBelow(fixture.path()), before);
    });
}

// The suffix is appended to the link's path before removal, so one fixture covers the link with
// and without a trailing slash.
void tst_FileInfo::removeLinkKeepsTarget_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("link to a directory") << s("target") << s("");
    // With a trailing slash POSIX calls resolve the link and act on the directory behind it. The
    // removal still has to take the link and spare the target.
    QTest::newRow("link to a directory, trailing separator") << s("target") << s("/");
    QTest::newRow("link to a file") << s("target/a.txt") << s("");
    // Here a check that follows the link finds nothing, yet the link is there and must be removed.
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
        // The target is compared before the return value, so a removal that went through the link
        // is reported as the lost files and not as a mere false.
        QCOMPARE(entriesBelow(fixture.filePath(s("target"))), before);
        QVERIFY(removed);
        // isSymLink() looks at the link itself. exists() would follow it and say false for the
        // dangling one even if it were still in place.
        QVERIFY(!QFileInfo(link).isSymLink());
    });
}

// Each stored path ends in "." or "..", which names a directory by position rather than by an
// entry in its parent. Removing such a path is refused outright. An empty currentDirectory stands
// for the fixture itself.
void tst_FileInfo::removalStaysInsideThePath_data()
{
    QTest::addColumn<QString>("currentDirectory");
    QTest::addColumn<QString>("stored");

    QTest::newRow("current directory") << s("work/x") << s(".");
    QTest::newRow("parent") << s("work/x") << s("..");
    QTest::newRow("parent, separator") << s("work/x") << s("../");
    QTest::newRow("ends in a dot") << s("") << s("work/x/.");
    // Cleaned as text this path becomes "work", so a removal that tidied the path first would
    // delete the parent of the directory named.
    QTest::newRow("ends in a parent") << s("") << s("work/x/..");
    QTest::newRow("link's target through a dot") << s("") << s("work/x/lnk/.");
    // The system resolves the link first and then goes up from its target, while cleaning the text
    // gives "work/x". The two readings differ, and neither directory may go.
    QTest::newRow("link's parent") << s("") << s("work/x/lnk/..");
    // The system rejects this path, because y.txt is no directory; cleaned as text it would be
    // "work/y.txt", and an ordinary file would be deleted.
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
        // The listing comes before the return value, so that lost entries are reported by name.
        QCOMPARE(entriesBelow(fixture.path()), before);
        QVERIFY(!removed);
    });
}

// These moves stay within one directory tree; the renameAcrossFileSystems tests cover the case
// where a plain rename is not possible.
void tst_FileInfo::rename_data()
{
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<bool>("renamed");

    QTest::newRow("file") << s("a.txt") << s("b.txt") << true;
    QTest::newRow("into a directory") << s("a.txt") << s("dir/a.txt") << true;
    QTest::newRow("onto an existing file") << s("a.txt") << s("c.txt") << false;
    // The file is not put inside the directory, as the mv command would do; the new path has to be
    // free.
    QTest::newRow("onto an existing directory") << s("a.txt") << s("dir") << false;
    QTest::newRow("below a regular file") << s("a.txt") << s("c.txt/a.txt") << false;
    QTest::newRow("missing") << s("missing.txt") << s("b.txt") << false;
    // The link has no target, but its name is taken, so the move must neither replace it nor fill
    // dir/missing.txt.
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
        // Since the object still holds the old path, exists() now asks about the place the file
        // has left.
        QVERIFY(!entry.exists());
        QCOMPARE(readFile(fixture.filePath(newPath)), QByteArray("a"));
    } else {
        QCOMPARE(entriesBelow(fixture.path()), before);
    }
}

#ifdef Q_OS_LINUX
namespace {

// Builds, below root, the entries that the moves across file systems take: a file, links (to a
// file, dangling, relative and absolute, to a directory), a FIFO, and a directory tree holding one
// of each and an empty directory.
bool makeMoveSources(const QString &root)
{
    const QDir dir(root);
    const auto link = [&](const char *target, const char *name) {
        // The target is stored byte for byte and not checked, so relative and dangling links are
        // easily made. A relative target counts from the link's own directory, not from root.
        return ::symlink(target, QFile::encodeName(dir.filePath(s(name))).constData()) == 0;
    };
    const auto fifo = [&](const char *name, mode_t mode) {
        // The umask may clear bits of the requested mode. That does no harm, because the tests
        // compare the mode found before a move with the mode after it.
        return ::mkfifo(QFile::encodeName(dir.filePath(s(name))).constData(), mode) == 0;
    };
    // Kept in a variable, since the pointer from constData() is used further down and must stay
    // valid until then.
    const QByteArray outside = QFile::encodeName(dir.filePath(s("outside")));
    // The chain stops at the first failure and its order matters: the files come before the links
    // and the FIFO in the same directories, since writing them makes those directories. The file
    // gets mode 0740 and tree/sub 0700, so a move that falls back to default modes shows up.
    // "../../outside" leads from tree/sub to root's "outside"; after a move the text must be the
    // same even though it then leads elsewhere.
    return writeFile(dir.filePath(s("outside/keep.txt")), "keep")
           && writeFile(dir.filePath(s("file.txt")), "file content")
           && QFile::setPermissions(dir.filePath(s("file.txt")),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner | QFileDevice::ReadGroup)
           && link("outside/keep.txt", "link") && link("missing", "dangling") && fifo("fifo", 0640)
           && writeFile(dir.filePath(s("tree/a.txt")), "a")
           && writeFile(dir.filePath(s("tree/sub/b.txt")), QByteArray(100000, 'b'))
           && QDir().mkpath(dir.filePath(s("tree/sub/empty")))
           && link("../../outside", "tree/sub/to-outside")
           && link(outside.constData(), "tree/absolute") && fifo("tree/sub/fifo", 0600)
           && QFile::setPermissions(dir.filePath(s("tree/sub")), QFileDevice::ReadOwner
                                                                     | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner);
}

} // namespace
#endif

// Each name is a top-level entry made by makeMoveSources(), so every kind is moved on its own
// once, and the tree then holds most kinds again as members.
void tst_FileInfo::renameAcrossFileSystems_data()
{
    QTest::addColumn<QString>("entry");

    QTest::newRow("file") << s("file.txt");
    QTest::newRow("link to a file") << s("link");
    QTest::newRow("dangling link") << s("dangling");
    QTest::newRow("FIFO") << s("fifo");
    QTest::newRow("directory tree") << s("tree");
}

// A move to another file system (a tmpfs mounted inside the fixture) does what mv does: the
// entry arrives as what it was, links as links, and leaves its old place.
void tst_FileInfo::renameAcrossFileSystems()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    QFETCH(QString, entry);
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(makeMoveSources(fixture.path()));
    const QString other = fixture.filePath(s("other"));
    QVERIFY(QDir().mkpath(other));
    const QString source = fixture.filePath(entry);
    const QString destination = other + s("/moved");

    // The second file system is mounted inside the body, so whatever looks at the destination has
    // to be inside it too.
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=4m") == 0);
        const QStringList outsideBefore = describeTree(fixture.filePath(s("outside")));
        // The listing names its root ".", so the one taken at the source can be compared directly
        // with the one taken at the destination.
        const QStringList before = describeTree(source);
        FileInfo moved(source);
        QVERIFY(moved.rename(destination));
        QCOMPARE(describeTree(destination), before);
        struct stat status;
        // lstat() is used so that a dangling link still standing at the old place would be found.
        QVERIFY(::lstat(QFile::encodeName(source).constData(), &status) != 0);
        // Links in the tree lead to "outside"; it stays unchanged only if the move treated them as
        // links and did not remove or alter what lies behind them.
        QCOMPARE(describeTree(fixture.filePath(s("outside"))), outsideBefore);
    });
#endif
}

// The mount point is relative to the fixture, the options go to the tmpfs unchanged, and
// "unprivileged" adds an unreadable file and runs the move as another user.
void tst_FileInfo::renameAcrossFileSystemsFailsWhole_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("mountOptions");
    QTest::addColumn<bool>("unprivileged");

    // The tree holds 100 kB; the file system takes less.
    QTest::newRow("target file system fills up")
        << s("tree") << s("other") << s("size=64k") << false;
    QTest::newRow("file fills it up")
        << s("tree/sub/b.txt") << s("other") << s("size=64k") << false;
    // A file nobody may read stops the copy part way.
    QTest::newRow("unreadable file in the tree")
        << s("tree") << s("other") << s("size=4m,mode=0777") << true;
    // Into a file system mounted inside the tree itself: the copy would copy itself.
    QTest::newRow("into itself") << s("tree") << s("tree/sub/empty") << s("size=4m") << false;
}

// A move between file systems that fails part way leaves the source whole and takes away what
// it had copied.
void tst_FileInfo::renameAcrossFileSystemsFailsWhole()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    QFETCH(QString, entry);
    QFETCH(QString, mountPoint);
    QFETCH(QString, mountOptions);
    QFETCH(bool, unprivileged);
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(makeMoveSources(fixture.path()));
    if (unprivileged) {
        QVERIFY(writeFile(fixture.filePath(s("tree/sub/secret.txt")), "secret"));
        // No permission bits at all. Root could read the file in spite of that, which is why this
        // row gives up its privileges.
        QVERIFY(QFile::setPermissions(fixture.filePath(s("tree/sub/secret.txt")), {}));
        // The user who does the move has to own the tree to be able to remove it. With -h chown
        // changes the links themselves and not what they point to.
        QVERIFY(QProcess::execute(s("chown"), {s("-hR"), s("65534:65534"), fixture.path()}) == 0);
    }
    const QString other = fixture.filePath(mountPoint);
    QVERIFY(QDir().mkpath(other));
    const QString source = fixture.filePath(entry);

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0,
                        mountOptions.toUtf8().constData())
                == 0);
        // Has to follow mount(), which needs root, and to precede the listing, so that both
        // listings are made with the same rights and an unreadable file looks the same in both.
        if (unprivileged)
            QVERIFY(ConfinedChild::dropPrivileges().isEmpty());
        const QStringList before = describeTree(fixture.path());
        QVERIFY(!FileInfo(source).rename(other + s("/moved")));
        // Compares the whole fixture, mounted file system included: one check covers a damaged
        // source as well as a partial copy left at the destination.
        QCOMPARE(describeTree(fixture.path()), before);
    });
#endif
}

void tst_FileInfo::renameAcrossFileSystemsAsMvDoes_data()
{
    QTest::addColumn<QString>("mode");

    // Can be read but not searched: listed, and removed once copied, as rm -r removes it.
    QTest::newRow("empty directory, 0444") << s("0444");
    QTest::newRow("empty directory, 0400") << s("0400");
    // Can be listed and searched but not written. Removing an empty directory needs write
    // permission on its parent, not on itself.
    QTest::newRow("empty directory, 0555") << s("0555");
}

// A tree moved to another file system by a user whom permission bits stop arrives as mv makes
// it: the same tree, moved by mv as the same user, is the reference.
void tst_FileInfo::renameAcrossFileSystemsAsMvDoes()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    QFETCH(QString, mode);
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");
    if (QStandardPaths::findExecutable(s("mv")).isEmpty())
        QSKIP("compares with mv");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    // Two equal trees: FileInfo moves the first and mv the second, each into its own tmpfs beside
    // it.
    const QStringList twins{s("library"), s("mv")};
    for (const QString &twin : twins) {
        const QString tree = fixture.filePath(twin + s("/tree"));
        QVERIFY(writeFile(tree + s("/a.txt"), "a"));
        QVERIFY(writeFile(tree + s("/sub/b.txt"), "b"));
        QVERIFY(QDir().mkpath(tree + s("/odd")));
        QVERIFY(QDir().mkpath(fixture.filePath(twin + s("/other"))));
        // Modification times are part of the comparison, and twins created one after the other
        // could otherwise differ by a second.
        QVERIFY(setFixedTimes(tree));
    }
    QVERIFY(QProcess::execute(s("chown"), {s("-hR"), s("65534:65534"), fixture.path()}) == 0);
    // The mode column is text read as octal, so "0444" gives read permission for all. It is set
    // here, after the tree is complete, because files written into the directory are not affected
    // but its own mode must be the last word.
    for (const QString &twin : twins)
        QVERIFY(::chmod(QFile::encodeName(fixture.filePath(twin + s("/tree/odd"))).constData(),
                        mode_t(mode.toInt(nullptr, 8)))
                == 0);

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        for (const QString &twin : twins)
            QVERIFY(::mount("tmpfs", QFile::encodeName(fixture.filePath(twin + s("/other"))),
                            "tmpfs", 0, "size=4m,mode=0777")
                    == 0);
        // Root ignores permission bits, so both moves have to run after this step for the mode of
        // "odd" to matter.
        QVERIFY(ConfinedChild::dropPrivileges().isEmpty());
        const int mv = QProcess::execute(
            s("mv"), {fixture.filePath(s("mv/tree")), fixture.filePath(s("mv/other/moved"))});
        // The reference move has to succeed first; otherwise the comparison below would say
        // nothing about FileInfo.
        QCOMPARE(mv, 0);
        FileInfo moved(fixture.filePath(s("library/tree")));
        QVERIFY(moved.rename(fixture.filePath(s("library/other/moved"))));
        // Each listing starts above both "tree" and "other", so it covers the copy that arrived
        // and anything left at the old place.
        QCOMPARE(describeTree(fixture.filePath(s("library"))),
                 describeTree(fixture.filePath(s("mv"))));
    });
#endif
}

// Hard links inside a tree moved to another file system stay links of one file, as mv keeps
// them: a tree of snapshots (cp -al) of 2 MB each, which share their files, fits a file system of
// 4 MB after the move as before it.
void tst_FileInfo::renameAcrossFileSystemsKeepsHardLinks()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString tree = fixture.filePath(s("tree"));
    // 2 << 20 is 2097152 bytes. Three names share them, and copied once per name they would need 6
    // MiB, which the 4 MiB tmpfs cannot take.
    QVERIFY(writeFile(tree + s("/1/data.bin"), QByteArray(2 << 20, 'd')));
    QVERIFY(writeFile(tree + s("/1/own.txt"), "own"));
    // One further name lies a level deeper than the others, so the shared file has to be
    // recognised across directories of different depth.
    for (const char *snapshot : {"2", "3/deeper"}) {
        const QString copy = tree + QLatin1Char('/') + s(snapshot);
        QVERIFY(QDir().mkpath(copy));
        QVERIFY(::link(QFile::encodeName(tree + s("/1/data.bin")).constData(),
                       QFile::encodeName(copy + s("/data.bin")).constData())
                == 0);
    }
    QVERIFY(::symlink("target", QFile::encodeName(tree + s("/1/link")).constData()) == 0);
    // On Linux link() does not follow a symbolic link, so this makes a second name for the link
    // itself. A link can have several names just as a file can.
    QVERIFY(::link(QFile::encodeName(tree + s("/1/link")).constData(),
                   QFile::encodeName(tree + s("/2/link")).constData())
            == 0);
    const QString other = fixture.filePath(s("other"));
    QVERIFY(QDir().mkpath(other));

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=4m") == 0);
        const QStringList before = describeTree(tree);
        FileInfo moved(tree);
        QVERIFY(moved.rename(other + s("/moved")));
        // This proves content and modes only. Separate copies of a file would give the same lines,
        // hence the inode checks below.
        QCOMPARE(describeTree(other + s("/moved")), before);
        // Returns -1 for a path that cannot be examined; tmpfs inode numbers are compared as
        // qint64 so that this value stays distinct.
        const auto inode = [&](const char *path) {
            struct stat status;
            const QByteArray name = QFile::encodeName(other + s("/moved/") + s(path));
            return ::lstat(name.constData(), &status) == 0 ? qint64(status.st_ino) : -1;
        };
        // Rules out -1 on both sides, where two failed lookups would pass for one shared file.
        QVERIFY(inode("1/data.bin") > 0);
        QCOMPARE(inode("2/data.bin"), inode("1/data.bin"));
        QCOMPARE(inode("3/deeper/data.bin"), inode("1/data.bin"));
        // The symbolic link has to keep its two names as well, not only the regular file.
        QCOMPARE(inode("2/link"), inode("1/link"));
    });
#endif
}

// A thread swaps a FIFO with the files of a tree (renameat2 RENAME_EXCHANGE), over and over,
// while the tree moves to another file system. A file seen as a file and opened as the FIFO must
// not wait for a writer that never comes; each round ends, and every name is at one of the two
// places.
void tst_FileInfo::renameAcrossFileSystemsNeverWaitsOnAFifoSwappedIn()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString tree = fixture.filePath(s("tree"));
    const QString other = fixture.filePath(s("other"));
    QVERIFY(QDir().mkpath(other));
    const QString moved = other + s("/moved");
    const int files = 40;

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=4m") == 0);
        ::alarm(60); // a wait shows as the child's death by SIGALRM
        // The expected names of every round. Swapping exchanges what two names stand for but not
        // the names, so the set stays the same whichever entry is the FIFO at the end.
        QStringList names{s("fifo")};
        for (int i = 0; i < files; ++i)
            names.append(s("f%1").arg(i));
        names.sort();
        int movedRounds = 0;
        for (int round = 0; round < 200; ++round) {
            // Clears both places, since the round before may have ended at either one.
            // removeRecursively() is true for a missing directory, so the first round passes too.
            QVERIFY(QDir(tree).removeRecursively() && QDir(moved).removeRecursively());
            for (int i = 0; i < files; ++i)
                QVERIFY(writeFile(tree + s("/f%1").arg(i), "x"));
            QVERIFY(::mkfifo(QFile::encodeName(tree + s("/fifo")).constData(), 0644) == 0);
            // Made anew in each round and read by the thread, so it has to be atomic and must
            // outlive the join below.
            std::atomic<bool> stop{false};
            std::thread swapper([&] {
                const QByteArray fifo = QFile::encodeName(tree + s("/fifo"));
                while (!stop.load()) {
                    // Looks at the flag before each file too, so the thread stops after at most
                    // one pair of swaps. Results of the swaps are ignored: the names vanish from
                    // the tree as the move goes on.
                    for (int i = 0; i < files && !stop.load(); ++i) {
                        const QByteArray file = QFile::encodeName(tree + s("/f%1").arg(i));
                        ::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, fifo.constData(),
                                    RENAME_EXCHANGE);
                        ::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, fifo.constData(),
                                    RENAME_EXCHANGE);
                    }
                }
            });
            FileInfo entry(tree);
            const bool done = entry.rename(moved);
            stop.store(true);
            // Has to come before QCOMPARE, which returns on failure: destroying a thread that is
            // still joinable ends the process. It also means nothing changes the tree while it is
            // listed.
            swapper.join();
            movedRounds += done;
            // After a successful move the names must be complete at the destination, after a
            // refused one at the source. QDir::System is needed for the FIFO to be listed.
            QCOMPARE(
                QDir(done ? moved : tree)
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                names);
        }
        ::alarm(0);
        // At least one move must have gone through, or the test would pass on refusals alone.
        QVERIFY(movedRounds > 0);
    });
#endif
}

#ifdef Q_OS_LINUX
namespace {

// A chain of depth directories "d" below root, made by descriptors: a file top.txt at the top,
// at the bottom a file, a link and a second name of top.txt; the directory halfway down has
// mode 0555.
bool makeChain(const QString &root, int depth)
{
    // Stays open to the end, because the last step links top.txt from here into the deepest
    // directory.
    const int topFd
        = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int top = ::openat(topFd, "top.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // One fixed time for the files, so that twins made a second apart compare equal.
    const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
    // If either open failed, the && chain stops before using its descriptor.
    bool made
        = topFd >= 0 && top >= 0 && ::write(top, "top", 3) == 3 && ::futimens(top, times) == 0;
    // The result of close() counts too, as a delayed write error may be reported there.
    if (top >= 0)
        made = ::close(top) == 0 && made;
    // A duplicate, because the loop closes fd at each level while topFd has to remain usable.
    // After an earlier failure it is -1, and the loop does not run.
    int fd = made ? ::fcntl(topFd, F_DUPFD_CLOEXEC, 0) : -1;
    // Each round creates "d" below fd, opens it and closes the parent, so just a few descriptors
    // are open at any depth.
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int child = ::mkdirat(fd, "d", 0755) == 0
                              ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        ::close(fd);
        fd = child;
        // For a depth of 600 this is level 300. The next round still has to create a directory
        // inside the one made read-only here, which works because the caller runs as root.
        if (fd >= 0 && level == depth / 2 && ::fchmod(fd, 0555) != 0) {
            ::close(fd);
            // Ends the loop and leads to the failing branch below, since fd is what tells success
            // from failure.
            fd = -1;
        }
    }
    if (fd >= 0) {
        const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        // linkat() gives top.txt its second name at the far end of the chain, so keeping the hard
        // link means remembering the file through the whole walk.
        made = file >= 0 && ::write(file, "leaf", 4) == 4 && ::futimens(file, times) == 0
               && ::close(file) == 0 && ::symlinkat("../../..", fd, "up") == 0
               && ::linkat(topFd, "top.txt", fd, "same.txt", 0) == 0;
        ::close(fd);
    } else {
        made = false;
    }
    if (topFd >= 0)
        ::close(topFd);
    return made;
}

} // namespace
#endif

// A chain of 600 directories moves to another file system under an RLIMIT_NOFILE of 64, as mv
// moves it: the walk holds a few descriptors whatever the depth, on both sides.
void tst_FileInfo::renameAcrossFileSystemsDeeperThanTheDescriptorLimit()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");
    if (QStandardPaths::findExecutable(s("mv")).isEmpty())
        QSKIP("compares with mv");
    // Far above the limit of 64 descriptors set below, so a walk that kept one open per level
    // would run out after about a tenth of the way.
    const int depth = 600;

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QStringList twins{s("library"), s("mv")};
    for (const QString &twin : twins) {
        const QString root = fixture.filePath(twin);
        QVERIFY(QDir().mkpath(root + s("/tree")) && QDir().mkpath(root + s("/other")));
        QVERIFY(makeChain(root + s("/tree"), depth));
    }
    // The path of the deepest directory below the tree: 600 times "/d", 1200 characters, which is
    // still short enough for Linux to take in one call.
    QString bottom;
    for (int level = 0; level < depth; ++level)
        bottom += s("/d");

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        for (const QString &twin : twins)
            QVERIFY(::mount("tmpfs", QFile::encodeName(fixture.filePath(twin + s("/other"))),
                            "tmpfs", 0, "size=16m")
                    == 0);
        // Taken before the limit is lowered, for the same reason as the later listings.
        const QStringList before = describeTree(fixture.filePath(s("library/tree")));
        // The moves run under the low limit; the checks after, which QDirIterator makes with a
        // descriptor per level, do not.
        rlimit usual;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &usual) == 0);
        // Only the soft limit is lowered. The hard limit keeps its value, so the soft one can be
        // raised again afterwards.
        const rlimit low{64, usual.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        // The child process inherits the low limit, so mv works under the same condition as the
        // library.
        const int mv = QProcess::execute(
            s("mv"), {fixture.filePath(s("mv/tree")), fixture.filePath(s("mv/other/moved"))});
        FileInfo tree(fixture.filePath(s("library/tree")));
        const bool renamed = tree.rename(fixture.filePath(s("library/other/moved")));
        // Comes before the results are checked, as those checks need the usual limit. Both results
        // are kept in variables until then.
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &usual) == 0);
        QCOMPARE(mv, 0);
        QVERIFY(renamed);
        const QString moved = fixture.filePath(s("library/other/moved"));
        QCOMPARE(describeTree(moved), before);
        QCOMPARE(describeTree(fixture.filePath(s("library"))),
                 describeTree(fixture.filePath(s("mv"))));
        struct stat first;
        struct stat second;
        QVERIFY(::lstat(QFile::encodeName(moved + s("/top.txt")).constData(), &first) == 0);
        QVERIFY(::lstat(QFile::encodeName(moved + bottom + s("/same.txt")).constData(), &second)
                == 0);
        // Equal inodes show that top.txt and same.txt, 600 levels apart, arrived as one file.
        QCOMPARE(qint64(second.st_ino), qint64(first.st_ino));
    });
#endif
}

void tst_FileInfo::renameAcrossFileSystemsStaysInsideChangingTrees_data()
{
    QTest::addColumn<QString>("linkTarget");

    // A directory of the original and a link trade places, over and over: the walk must not go
    // down the link. To a directory outside the tree, the climb back would notice; to a sibling
    // directory, it would not.
    QTest::newRow("link to outside swapped into the original") << s("outside");
    QTest::newRow("link to a sibling swapped into the original") << s("y");
    // A directory of the copy moves out of it and back: climbing from below it, ".." leads to
    // the copy's file system root, which the walk must not take for its parent.
    QTest::newRow("directory of the copy moved away") << QString();
}

// A deep tree moves to another file system while another thread changes the original or the
// copy. Whatever the outcome, nothing outside the two trees changes: no file of the outside is
// copied, no directory outside gets the mode of one of the tree; a move that fails leaves the
// original whole and its copy gone.
void tst_FileInfo::renameAcrossFileSystemsStaysInsideChangingTrees()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    QFETCH(QString, linkTarget);
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    // Chooses the racer: true swaps a link into the original, false moves a directory of the copy
    // away and back.
    const bool linkSwappedIn = !linkTarget.isEmpty();
    // Gives "/d" repeated depth times, so chain(2) is "/d/d" and chain(0) is empty.
    const auto chain = [](int depth) {
        QString path;
        for (int level = 0; level < depth; ++level)
            path += s("/d");
        return path;
    };
    const int depth = 120;
    const QString tree = fixture.filePath(s("tree"));
    const QString outside = fixture.filePath(s("outside"));
    const QString other = fixture.filePath(s("other"));
    const QString moved = other + s("/moved");
    const QString away = other + s("/away");
    // With a depth of 120 this is the directory at level 60, and the link "x" in the next line
    // lies beside it in the directory at level 59. Swapping them replaces the lower half of the
    // chain by the link.
    const QByteArray swappedDirectory = QFile::encodeName(tree + chain(depth / 2));
    const QByteArray swappedLink = QFile::encodeName(tree + chain(depth / 2 - 1) + s("/x"));
    // Level 30 of the copy, so the racer that moves it finds nothing to do until the copy has got
    // that far.
    const QByteArray copied = QFile::encodeName(moved + chain(depth / 4));
    // "outside" becomes an absolute path. "y" stays relative and therefore means the directory of
    // that name next to the link.
    const QByteArray target
        = QFile::encodeName(linkTarget == s("outside") ? fixture.filePath(linkTarget) : linkTarget);
    QVERIFY(writeFile(outside + s("/secret.txt"), "secret"));
    QVERIFY(QDir().mkpath(outside + s("/deeper")));
    QVERIFY(QDir().mkpath(other));
    // Together with the 0751 given to the tmpfs below, this sets known modes on the directories
    // right above the two trees, where a climb that went too far would apply a mode.
    QVERIFY(::chmod(QFile::encodeName(fixture.path()).constData(), 0750) == 0);

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(
            ::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=16m,mode=0751")
            == 0);
        ::alarm(120);
        const QStringList outsideBefore = describeTree(outside);
        // Records the fixture, the root of the tmpfs and "outside", the directories that a misled
        // walk could reach. A failed lookup gives 0 and so differs from the earlier value.
        const auto modes = [&] {
            QList<uint> result;
            for (const QString &path : {fixture.path(), other, outside}) {
                struct stat status;
                result.append(::lstat(QFile::encodeName(path).constData(), &status) == 0
                                  ? uint(status.st_mode)
                                  : 0);
            }
            return result;
        };
        const QList<uint> modesBefore = modes();
        for (int round = 0; round < 100; ++round) {
            QVERIFY(writeFile(tree + chain(depth) + s("/leaf.txt"), "leaf"));
            // Lies at level 59 beside the link. It has the file name used outside but a different
            // content, and the path check below tells the two apart by the "y" in front.
            QVERIFY(writeFile(tree + chain(depth / 2 - 1) + s("/y/secret.txt"), "sibling"));
            // Made in both modes, so the tree has the same shape. Where the link is not swapped it
            // simply points to "y" and is moved like any other link.
            QVERIFY(::symlink(linkSwappedIn ? target.constData() : "y", swappedLink.constData())
                    == 0);
            const QStringList original = describeTree(tree);
            std::atomic<bool> stop{false};
            std::thread racer([&] {
                while (!stop.load()) {
                    if (linkSwappedIn) {
                        // Twice: the original is as it was whenever the racer stops.
                        if (::renameat2(AT_FDCWD, swappedDirectory.constData(), AT_FDCWD,
                                        swappedLink.constData(), RENAME_EXCHANGE)
                            == 0)
                            ::renameat2(AT_FDCWD, swappedDirectory.constData(), AT_FDCWD,
                                        swappedLink.constData(), RENAME_EXCHANGE);
                    } else if (::rename(copied.constData(), QFile::encodeName(away).constData())
                               == 0) {
                        ::rename(QFile::encodeName(away).constData(), copied.constData());
                    }
                }
            });
            const bool done = FileInfo(tree).rename(moved);
            stop.store(true);
            // Joined before the first check, because a failing check returns from the lambda and
            // because the listings need trees that no longer change.
            racer.join();
            QCOMPARE(describeTree(outside), outsideBefore);
            // Catches a mode meant for a directory of the copy that was applied to one above or
            // outside it.
            QCOMPARE(modes(), modesBefore);
            // Only y holds a secret.txt, and only outside holds deeper.
            for (const QString &line : describeTree(moved) + describeTree(away)) {
                // The first field of a line is the relative path. Taking just that keeps the
                // target text of a link, which may well name "outside", out of the check; no name
                // in these trees has a space.
                const QString path = line.section(QLatin1Char(' '), 0, 0);
                QVERIFY2(!path.endsWith(s("secret.txt")) || path.endsWith(s("/y/secret.txt")),
                         qPrintable(line));
                QVERIFY2(!path.contains(s("deeper")), qPrintable(line));
            }
            struct stat status;
            // lstat() is enough here: the question is whether anything at all stands at the
            // destination, not whether it is complete.
            const bool copyLeft = ::lstat(QFile::encodeName(moved).constData(), &status) == 0;
            if (done)
                QVERIFY(::lstat(QFile::encodeName(tree).constData(), &status) != 0);
            // A racer in the original can hide part of it from a copy that is then complete, and
            // make the removal of the original fail part way: both are left, as documented. A
            // racer in the copy can make the removal of a partial copy fail part way; the
            // original is whole.
            else if (!copyLeft || !linkSwappedIn)
                QCOMPARE(describeTree(tree), original);
            // Empties all three places for the next round, which writes the tree anew. A place
            // that does not exist is skipped, since remove() returns false for it.
            for (const QString &path : {tree, moved, away})
                QVERIFY(::lstat(QFile::encodeName(path).constData(), &status) != 0
                        || FileInfo(path).remove());
        }
        ::alarm(0);
    });
#endif
}

// Kernel files make their content when read, so a copy that trusted the reported size would come
// out empty or cut short.
void tst_FileInfo::copyReadsToTheEnd_data()
{
    QTest::addColumn<QString>("source");

    // Their size is 0, or less than they hold.
    QTest::newRow("/proc/self/status") << s("/proc/self/status");
    QTest::newRow("/proc/self/maps") << s("/proc/self/maps");
    QTest::newRow("/proc/self/cmdline") << s("/proc/self/cmdline");
    QTest::newRow("/sys/kernel/mm/transparent_hugepage/enabled")
        << s("/sys/kernel/mm/transparent_hugepage/enabled");
}

// The copy has what reading the source gives, whatever size the source reports.
void tst_FileInfo::copyReadsToTheEnd()
{
    QFETCH(QString, source);
    if (!QFileInfo::exists(source))
        QSKIP("not on this system");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString destination = fixture.filePath(s("copy"));
    // Read in the same process just before, so that what changes from one read to the next
    // (times, addresses) stays within a few lines.
    const QByteArray expected = readFile(source);
    // An empty expectation would show that reading the source failed, not what the copy did.
    QVERIFY(!expected.isEmpty());
    QVERIFY(FileInfo(source).copy(destination));
    const QByteArray copied = readFile(destination);
    // More than half is asked for, not equality: with 1400 bytes expected, 701 will do. That
    // allows for lines that changed between the two reads and still fails for an empty copy.
    QVERIFY2(copied.size() * 2 > expected.size(),
             qPrintable(s("%1 of %2 bytes").arg(copied.size()).arg(expected.size())));
    // The first bytes do not change between two reads in one process, so they show that the copy
    // begins at the start of the source.
    QCOMPARE(copied.left(8), expected.left(8));
}

// A copy that cannot be written whole (a file size limit, in a forked child) is false, and no
// part of it is left behind.
void tst_FileInfo::copyFailsWhenNotAllIsWritten()
{
#ifndef Q_OS_UNIX
    QSKIP("needs fork and RLIMIT_FSIZE");
#else
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString source = fixture.filePath(s("big.bin"));
    // Three times the limit set below, so the copy fails after some data has already been written,
    // and there is a partial file to clean up.
    QVERIFY(writeFile(source, QByteArray(300000, 'x')));
    const QString destination = fixture.filePath(s("copy.bin"));
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond this many bytes fails with an error instead of
        // ending the process. The limit is set in the body, where it cannot hamper the rest of the
        // test program.
        const rlimit limit{100000, 100000};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        QVERIFY(!FileInfo(source).copy(destination));
        // The 100000 bytes that did fit must be gone again; a shortened file could be mistaken for
        // a complete one.
        QVERIFY(!QFileInfo::exists(destination));
    });
#endif
}

void tst_FileInfo::copyTurnsDownWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("source");

    QTest::newRow("FIFO") << s("fifo");
    // The type has to be judged after following the link, since the link itself is neither a FIFO
    // nor a device.
    QTest::newRow("link to a FIFO") << s("to-fifo");
    QTest::newRow("character device") << s("/dev/zero");
}

// A FIFO would keep the copy waiting for a writer, a device would give data without end: only
// regular files are copied. In a child with an alarm, so that a copy that waits fails the test.
void tst_FileInfo::copyTurnsDownWhatIsNoRegularFile()
{
#ifndef Q_OS_UNIX
    QSKIP("FIFOs and device nodes are POSIX ones");
#else
    QFETCH(QString, source);
    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(::mkfifo(QFile::encodeName(fixture.filePath(s("fifo"))).constData(), 0644) == 0);
    QVERIFY(QFile::link(fixture.filePath(s("fifo")), fixture.filePath(s("to-fifo"))));
    const QString destination = fixture.filePath(s("copy"));
    // Rows that start with a slash name an entry of the system; the others belong to the fixture.
    const QString path = source.startsWith(QLatin1Char('/')) ? source : fixture.filePath(source);
    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        ::alarm(10);
        QVERIFY(!FileInfo(path).copy(destination));
        // The refusal has to leave no empty file at the destination.
        QVERIFY(!QFileInfo::exists(destination));
    });
#endif
}

// The flag chooses between copy() and a rename() to another file system, which has to copy the
// content too and so can lose the holes in the same way.
void tst_FileInfo::copiesKeepHoles_data()
{
    QTest::addColumn<bool>("move");

    QTest::newRow("copy") << false;
    QTest::newRow("move to another file system") << true;
}

// A sparse file (a disk image, a database) of 64 MiB holding a few kB copies to a file system
// of 4 MiB, as cp and mv copy it: the holes stay holes, and the content reads the same.
void tst_FileInfo::copiesKeepHoles()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a tmpfs");
#else
    QFETCH(bool, move);
    if (::geteuid() != 0)
        QSKIP("mounting a second file system inside the fixture needs root");

    QTemporaryDir fixture;
    QVERIFY(fixture.isValid());
    const QString source = fixture.filePath(s("image"));
    // 64 << 20 is 67108864 bytes, sixteen times what the tmpfs can hold, so a copy that wrote the
    // holes out as zeros would fail for lack of space.
    const qint64 size = 64 << 20;
    {
        QFile image(source);
        QVERIFY(image.open(QIODevice::WriteOnly));
        QVERIFY(image.write("start") == 5);
        // Seeking beyond the end and then writing leaves a hole: from the first 5 bytes to offset
        // 33554432, apart from the blocks that hold data.
        QVERIFY(image.seek(size / 2));
        QVERIFY(image.write(QByteArray(3000, 'm')) == 3000);
        QVERIFY(image.resize(size)); // a hole at the end too
    }
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(source).constData(), &status) == 0);
    // st_blocks counts units of 512 bytes. If the space in use reaches the full size, no hole was
    // kept and there is nothing to test.
    if (status.st_blocks * 512 >= size)
        QSKIP("the fixture's file system keeps no holes");
    // Read beforehand, because after a move the source is no longer there to compare with.
    const QByteArray content = readFile(source);
    const QString other = fixture.filePath(s("other"));
    QVERIFY(QDir().mkpath(other));
    const QString destination = other + s("/image");

    ORN_RUN_CONFINED(fixture.path(), ConfinedChild::As::Caller, [&] {
        QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=4m") == 0);
        FileInfo file(source);
        QVERIFY(move ? file.rename(destination) : file.copy(destination));
        // A copy leaves the source in place and a move takes it away, so existence is the opposite
        // of the flag.
        QCOMPARE(QFileInfo::exists(source), !move);
        struct stat copied;
        QVERIFY(::stat(QFile::encodeName(destination).constData(), &copied) == 0);
        QCOMPARE(qint64(copied.st_size), size);
        // The shift binds more tightly than the comparison: the space in use must be below 1048576
        // bytes. That leaves room for whole blocks around the data but none for a filled hole.
        QVERIFY(copied.st_blocks * 512 < 1 << 20);
        // Reading a hole gives zeros, so the content has to match although far less of it is
        // stored.
        QVERIFY(readFile(destination) == content);
    });
#endif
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
    // Encoded once, before the thread starts, which then only reads these arrays.
    const QByteArray encodedDestination = QFile::encodeName(destination);
    const QByteArray encodedTarget = QFile::encodeName(target);

    // A thread makes and removes a dangling link at the destination, over and over, while
    // renames or copies run; each either makes the file or refuses, and never fills the link's
    // target.
    int made = 0;
    const int rounds = copy ? 500 : 2000; // a copy takes longer
    for (int round = 0; round < rounds; ++round) {
        // Written in every round, since a successful rename takes the source away and the end of
        // the round removes what is left.
        QVERIFY(writeFile(source, "content"));
        std::atomic<bool> stop{false};
        std::thread linker([&] {
            while (!stop.load()) {
                if (::symlink(encodedTarget.constData(), encodedDestination.constData()) == 0) {
                    // Leaves the link standing for a moment, so that the operation has a chance to
                    // meet it.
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
        // copy() can be called on the constant entry, whereas rename() is not const and gets an
        // object of its own. Both name the same source.
        const bool done = copy ? entry.copy(destination) : FileInfo(source).rename(destination);
        stop.store(true);
        linker.join();

        // The target does not exist before the round, so finding it means that something was
        // written through the link.
        QVERIFY2(!QFileInfo::exists(target), qPrintable(s("round %1").arg(round)));
        if (done) {
            ++made;
            // After a copy the source is still there, after a rename it is not, so existence
            // equals the flag.
            QCOMPARE(QFileInfo::exists(source), copy);
            QVERIFY(!QFileInfo(destination).isSymLink());
            QCOMPARE(readFile(destination), QByteArray("content"));
        } else {
            // A refused operation must leave the source with its full content.
            QCOMPARE(readFile(source), QByteArray("content"));
        }
        // Clears both names for the next round. Either may already be missing, so the results are
        // ignored.
        QFile::remove(destination);
        QFile::remove(source);
    }
    // Some rounds must have succeeded. If the link blocked every one, nothing would have been
    // learned about a successful write.
    QVERIFY(made > 0);
#endif
}

void tst_FileInfo::isWritable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");

    QTest::newRow("existing file") << s("a.txt") << true;
    // For a file that does not exist, the question is whether it could be created, so the existing
    // directory decides.
    QTest::newRow("missing file, existing directory") << s("missing.txt") << true;
    // Without the directory the file could not be created directly, hence false, even though
    // createFile() would make missing parents.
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

// The new suffix is appended as given after the old one has been removed together with its dot, so
// the caller supplies the dot.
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
    // A path without a directory gets "." as its directory part, so the result has a separator
    // where the input had none.
    QTest::newRow("bare name") << s("report.txt") << s(".bak") << s(".") << s("report.bak");
    QTest::newRow("no suffix yet") << s("/srv/README") << s(".md") << s("/srv") << s("README.md");
    // "b" and "log" are simply joined to "blog".
    QTest::newRow("no dot added") << s("a/b.txt") << s("log") << s("a") << s("blog");
    // The old dot goes with the suffix, leaving "b" and not "b.".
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
    // The base ends in a separator and no second one is added, while the ".." stays in the result
    // because the path is joined and not resolved.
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
    // The result is a new string; the entry still holds the path it was given.
    QCOMPARE(entry.filePath(), path);
}

// Expects one set of rules on every platform, taken from what Windows forbids: certain characters,
// control characters, a space or dot at the end, and device names. The backslash is the one row
// whose answer depends on the platform.
void tst_FileInfo::isLegalName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("legal");

    QTest::newRow("plain") << s("report.txt") << true;
    QTest::newRow("in a directory") << s("/srv/data/report.txt") << true;
    // The colon is in the directory, which is not examined.
    QTest::newRow("only the last component counts") << s("bad:dir/good.txt") << true;
    QTest::newRow("non-ASCII") << s("Übersicht 報告.txt") << true;
    // A space or dot at the start is fine; the rows further down refuse both at the end.
    QTest::newRow("leading space and dot") << s(" .hidden") << true;
    QTest::newRow("inner dots and spaces") << s("a . b.c") << true;
    // The part before the dot has to equal a device name; merely starting with "con" is not
    // enough.
    QTest::newRow("device name as a prefix") << s("console.txt") << true;
    QTest::newRow("device name with a suffix") << s("CON_1.txt") << true;
    QTest::newRow("NULL is no device") << s("NULL.txt") << true;
    // Device numbers are a single digit from 1 to 9, so 10 is an ordinary name and so is 0 in the
    // next row.
    QTest::newRow("COM10 is no device") << s("COM10") << true;
    QTest::newRow("COM0 is no device") << s("COM0.log") << true;
    QTest::newRow("COM alone") << s("COM") << true;

    QTest::newRow("empty") << s("") << false;
    QTest::newRow("dot") << s(".") << false;
    QTest::newRow("dot dot") << s("..") << false;
    QTest::newRow("dot dot in a directory") << s("a/..") << false;
    // Nothing follows the separator, so the last component is empty and is refused like an empty
    // path.
    QTest::newRow("trailing separator") << s("dir/") << false;
    QTest::newRow("trailing space") << s("name ") << false;
    QTest::newRow("trailing dot") << s("name.") << false;
    for (const char *bad : {"<", ">", ":", "\"", "|", "?", "*"}) {
        // The row name is built in a variable because newRow() takes a plain C string, which has
        // to stay valid during the call.
        const QByteArray tag = QByteArray("character ") + bad;
        QTest::newRow(tag.constData()) << s("a") + s(bad) + s("b.txt") << false;
    }
#ifdef Q_OS_WIN
    // Here the backslash ends the directory part, so just "b.txt" is judged. Elsewhere it is a
    // character of the name and is refused like the others.
    QTest::newRow("backslash separates") << s("a\\b.txt") << true;
#else
    QTest::newRow("backslash") << s("a\\b.txt") << false;
#endif
    // Added as a QChar, since a NUL inside the literal would end the string and leave only "a".
    QTest::newRow("NUL character") << s("a") + QChar(0) + s("b") << false;
    QTest::newRow("tab") << s("a\tb") << false;
    QTest::newRow("line feed") << s("a\nb") << false;
    // Two literals on purpose: in "\x1bb" the second b would be read as another hexadecimal digit.
    QTest::newRow("escape") << s("a\x1b") + s("b") << false;
    QTest::newRow("C1 control") << s("a") + QChar(0x85) + s("b") << false;
    QTest::newRow("CON") << s("CON") << false;
    QTest::newRow("con, lower case") << s("con") << false;
    QTest::newRow("Prn with a suffix") << s("Prn.txt") << false;
    // What counts is the part before the first dot, "aux", not the base name "aux.tar".
    QTest::newRow("aux with two suffixes") << s("aux.tar.gz") << false;
    QTest::newRow("NUL in a directory") << s("/srv/NUL") << false;
    // The space between the device name and the dot is dropped before comparing, so this still
    // means NUL.
    QTest::newRow("space before the suffix") << s("nul .txt") << false;
    QTest::newRow("COM1") << s("COM1") << false;
    QTest::newRow("com9 with a suffix") << s("com9.log") << false;
    QTest::newRow("LPT1") << s("LPT1") << false;
    QTest::newRow("lpt9") << s("lpt9") << false;
    // Superscript digits count as device numbers too, as Windows treats COM and LPT followed by a
    // superscript one, two or three as reserved.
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
    // Sends the files into the fixture, away from the real temporary directory. It is created
    // before the clean-up guard and so is undone after it.
    const TemporaryPathGuard guard(fixture.path());
#endif
    const QString first = IFileInfo::getTemporaryFileName();
    const QString second = IFileInfo::getTemporaryFileName();
    // A failing check returns from the test at once; this removes the files on that path as well.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(first);
        QFile::remove(second);
    });

    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    // The first file still exists when the second name is asked for, so the names can differ only
    // if existing files are respected.
    QVERIFY(first != second);
    for (const QString &name : {first, second}) {
        const QFileInfo info(name);
        // Getting a name also creates the file, empty, which keeps the name taken.
        QVERIFY2(info.isFile(), qPrintable(name));
        QVERIFY(info.isAbsolute());
        QCOMPARE(info.size(), qint64(0));
        // Both sides are resolved, because the temporary directory may be reached through a
        // symbolic link and then have two spellings.
        QCOMPARE(QDir(info.absolutePath()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    }
}

// Three ways in which TMPDIR can name a place where no file can be created: it is missing, it lies
// below a file, or it is a file itself.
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
    // Removes an unexpected file before the comparison, which would return and leave it behind.
    if (!name.isEmpty())
        QFile::remove(name);
    QCOMPARE(name, QString());
    // The missing directory must not be created either, and file.txt must keep its single byte.
    QCOMPARE(entriesBelow(fixture.path()), QStringList{s("file.txt 1")});
#else
    QSKIP("the temporary directory is redirected through TMPDIR on Unix only");
#endif
}

void tst_FileInfo::valueSemantics()
{
    FileInfo first(s("a/one.txt"));
    FileInfo second = first;
    // Changing the copy must not reach the object it was copied from, which the next two checks
    // show from both sides.
    second.setFileName(s("b/two.txt"));
    QCOMPARE(first.filePath(), s("a/one.txt"));
    QCOMPARE(second.filePath(), s("b/two.txt"));
    // After this line "second" has been moved from, so it is not looked at again.
    first = std::move(second);
    QCOMPARE(first.filePath(), s("b/two.txt"));

    // Owned and destroyed through the interface; the sanitizer build checks the destruction.
    std::unique_ptr<IFileInfo> owned = std::make_unique<FileInfo>(s("c/three.txt"));
    // Called through the interface pointer, so these lines also show that the calls reach
    // FileInfo. Destroying the object through that pointer relies on the virtual destructor
    // asserted at the top.
    QCOMPARE(owned->fileName(), s("three.txt"));
    QVERIFY(IFileInfo::compareExtension(*owned, s("TXT"), false));
}

// Creates a QCoreApplication and no GUI one, so the tests run without a display. The include after
// it brings in the meta-object code for the class, which has to follow the class because it is
// defined in a source file.
QTEST_GUILESS_MAIN(tst_FileInfo)
#include "tst_fileinfo.moc"
