// Runs the tree-export example as a user does and checks what it prints, the files it writes and
// how it fails.

#include "../core/confinedchild.h"

#include <ornCommon/core/directoryinfo.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>
#include <thread>

#ifdef Q_OS_UNIX
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace {

// What one run of the program left behind. An exitCode of -1 with empty output means that it did
// not start, did not finish in time or crashed. The raw bytes are kept beside the lines for checks
// on exact bytes, which decoding and splitting could blur.
struct Run
{
    int exitCode = -1;
    QStringList out;
    QStringList err;
    QByteArray rawOut;
    QByteArray rawErr;
};

// Drops the one empty item that a final line end leaves: "a\nb\n" gives a and b, and no bytes give
// an empty list, which is what the comparisons with QStringList() rely on. A blank line before the
// end stays: "a\n\n" gives a and an empty string.
QStringList splitLines(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The program the tests run: the build's, or a copy that an unprivileged child can reach (see
// initTestCase()).
QString &programPath()
{
    // One path for the whole process, returned by reference so that initTestCase() can replace it.
    // Runs started after that use the copy.
    static QString path = QStringLiteral(TREE_EXPORT_EXECUTABLE);
    return path;
}

// Runs tree-export with arguments, through wrapper (a command and its arguments) when given, with
// the variables of environment set on top of the test's own.
Run runTreeExport(const QStringList &arguments, const QStringList &wrapper = QStringList(),
                  const QProcessEnvironment &environment = QProcessEnvironment())
{
    QProcess process;
    QProcessEnvironment combined = QProcessEnvironment::systemEnvironment();
    // Variables given here replace those of the same name. The default argument is empty and
    // leaves the inherited environment as it is.
    combined.insert(environment);
    process.setProcessEnvironment(combined);
    QStringList commandLine = wrapper;
    commandLine << programPath() << arguments;
    // The first item is the command to start, either the wrapper's or the program itself. start()
    // takes the list by reference, so it sees the list after takeFirst() has shortened it,
    // whichever argument is evaluated first.
    process.start(commandLine.takeFirst(), commandLine);
    Run run;
    // Returns before any output is read, so a failed run carries only the exit code -1. A program
    // still running after two minutes is killed when process is destroyed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.rawOut = process.readAllStandardOutput();
    run.rawErr = process.readAllStandardError();
    run.out = splitLines(run.rawOut);
    run.err = splitLines(run.rawErr);
    return run;
}

#ifdef Q_OS_UNIX
// The setpriv prefix that runs a child with options (ending in "--"), or an empty list when
// setpriv is missing or cannot do that here.
QStringList setprivPrefix(const QStringList &options)
{
    // Finding the command is not enough, since the kernel or a container may refuse the change of
    // privileges. A trial run of "true" with the same options settles it: execute() gives a
    // negative value when the start fails and setpriv's own exit code when it refuses.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()
        || QProcess::execute(setpriv, options + QStringList{QStringLiteral("true")}) != 0)
        return {};
    return QStringList{setpriv} + options;
}
#endif

// When the test runs as root, the setpriv prefix with options that takes some of root's powers
// from the child; none otherwise. False, with the reason, when that cannot be done here.
bool withoutRootPowers(const QStringList &options, const QString &unixReason,
                       const QString &otherReason, QStringList *wrapper, QString *reason)
{
    // Three outcomes for the caller: true with an empty wrapper (not root, run directly), true
    // with a prefix to run through, or false with *reason set for QSKIP. Clearing first keeps an
    // old prefix from passing for the second.
    wrapper->clear();
#ifndef Q_OS_UNIX
    Q_UNUSED(options)
    Q_UNUSED(unixReason)
    *reason = otherReason;
    return false;
#else
    Q_UNUSED(otherReason)
    if (geteuid() != 0)
        return true;
    *wrapper = setprivPrefix(options + QStringList{QStringLiteral("--")});
    // An empty prefix means failure here, unlike in the return above, where the test is not root
    // and needs none.
    if (wrapper->isEmpty())
        *reason = unixReason;
    return !wrapper->isEmpty();
#endif
}

// A child without root's powers: as nobody when the test runs as root (through setpriv), as
// the test's own user otherwise.
bool unprivileged(QStringList *wrapper, QString *reason)
{
    // The supplementary groups have to go as well: a child that kept root's groups could still get
    // at files through their group permissions.
    return withoutRootPowers({QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups")},
                             QStringLiteral("running as root, and setpriv cannot run a child as "
                                            "nobody"),
                             QStringLiteral("needs setpriv (POSIX)"), wrapper, reason);
}

// Permission bits stop nobody as root: there the program runs through setpriv, without the
// capabilities that override them.
bool permissionsApply(QStringList *wrapper, QString *reason)
{
    // The child keeps user id 0 and so still owns the test's files. Without these two capabilities
    // the owner's permission bits decide what it may read, as they do for an ordinary user.
    return withoutRootPowers(
        {QStringLiteral("--bounding-set=-dac_override,-dac_read_search")},
        QStringLiteral("running as root, and setpriv cannot drop the capabilities that override "
                       "permission bits"),
        QStringLiteral("permission bits that stop reading are a POSIX matter"), wrapper, reason);
}

// Makes or overwrites a file of exactly size bytes, each an 'x'. The folder must exist already;
// open() fails otherwise and the result is false.
bool writeFile(const QString &path, int size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A small tree with what a listing has to get right: nesting, an empty folder, hidden entries,
// names that differ in case only by their first letter, a name without suffix and one with two
// dots, and names that CSV must quote or that are not ASCII.
bool makeFixture(const QString &root)
{
    const QDir dir(root);
    // mkpath() makes the parents too, so "docs/api" also gives "docs". "docs/empty" gets no file
    // below and stays empty.
    const char *const folders[] = {"docs/api", "docs/empty", "src", ".cache"};
    for (const char *folder : folders) {
        if (!dir.mkpath(QLatin1String(folder)))
            return false;
    }
    // The sizes all differ, so an order by size has no ties among the files. Folders add up from
    // them: docs/api holds 2048 + 300 + 90 = 2438 bytes, docs 2438 + 120 = 2558 and src 800 + 64 =
    // 864, which puts docs before archive.tar.gz (1000) and src after it.
    const struct
    {
        const char *path;
        int size;
    } files[] = {{"docs/guide.md", 120},
                 {"docs/api/index.html", 2048},
                 {"docs/api/Search.js", 300},
                 {"docs/api/search.css", 90},
                 {"src/main.cpp", 800},
                 {"src/util.h", 64},
                 {"README", 50},
                 {"archive.tar.gz", 1000},
                 {"notes, \"draft\".txt", 33},
                 {"caf\xc3\xa9.txt", 7},
                 {".hidden", 10},
                 {".cache/state", 5}};
    for (const auto &file : files) {
        if (!writeFile(dir.filePath(QString::fromUtf8(file.path)), file.size))
            return false;
    }
    return true;
}

// Reads comma-separated values with CRLF line ends and RFC 4180 quoting.
QVector<QStringList> readCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QVector<QStringList> records;
    QStringList record;
    QString field;
    // True between an opening quote and its closing one. Commas and line ends met in that state
    // belong to the field.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes only a quote is special. Two in a row stand for one, and the second is
            // skipped; a single one closes the quoted part. So "notes, ""draft"".txt" reads as
            // notes, "draft".txt in one field.
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += text.at(++i);
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size()
                   && text.at(i + 1) == QLatin1Char('\n')) {
            // Steps over the line feed of the pair. A carriage return or line feed on its own
            // outside quotes falls through to the last branch and becomes part of the field, so a
            // wrong line end shows up as a wrong record.
            ++i;
            record.append(field);
            records.append(record);
            record.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    // Text that ends in CRLF leaves both empty and adds nothing. A last record that ends in a
    // comma leaves field empty but record filled, hence the test of both.
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(field);
        records.append(record); // the last record lacked its line end: the readers compare it
    }
    return records;
}

// The JSON array of objects as records of strings, in the order of the header's keys.
QVector<QStringList> readJson(const QByteArray &bytes, const QStringList &header, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Covers bytes that do not parse as well as a valid document whose top level is not an array.
    if (!document.isArray()) {
        *error = parseError.errorString();
        return {};
    }
    QVector<QStringList> records;
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        // An element that is not an object turns into an empty object here, and the count of keys
        // below then rejects it.
        const QJsonObject object = value.toObject();
        if (object.keys().size() != header.size()) {
            *error = QStringLiteral("record %1 has keys %2")
                         .arg(records.size())
                         .arg(object.keys().join(QLatin1Char(',')));
            return {};
        }
        QStringList record;
        // QJsonObject sorts its keys by name, so the column order has to come from the header.
        // With the same order on both sides, the result can be compared directly with what
        // readCsv() returns.
        for (const QString &key : header) {
            const QJsonValue field = object.value(key);
            // Numbers become their decimal text, so the size 2048 compares equal to the CSV field
            // "2048".
            record.append(field.isString() ? field.toString() : field.toVariant().toString());
        }
        records.append(record);
    }
    return records;
}

// The text between the first two quote characters of line: for "a 'bc' d" the quotes are at 2 and
// 5, so it takes 5 - 2 - 1 = 2 characters from position 3, "bc". A line without the quote comes
// back whole, as first is -1 and the call becomes mid(0, -1).
QString between(const QString &line, QChar quote)
{
    const qsizetype first = line.indexOf(quote);
    return line.mid(first + 1, line.indexOf(quote, first + 1) - first - 1);
}

} // namespace

class TestTreeExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void listing();
    void listingsAreShortByDefault();
    void exportedRecords();
    void sampleTree();
    void commandLine_data();
    void commandLine();
    void badInput_data();
    void badInput();
    void unreadableFolders();
    void unwritableOutput();
    void readOnlyOutputStopsBeforeListing();
    void missingTemporaryDirectory_data();
    void missingTemporaryDirectory();
    void controlCharactersInNames();
    void linksToFolders();
    void foldersSwappedForLinksAreNotFollowed();
    void removalKeepsTheAddedFolder_data();
    void removalKeepsTheAddedFolder();
    void hugeSizesDoNotOverflow();
    void fullDiskNamesTheReason_data();
    void fullDiskNamesTheReason();
    void undecodableNamesAreReported();
    void foldersPastPathMaxAreListed();
    void leadingByteOrderMarkIsNoDecodingError();

private:
    // Only builds the name; nothing is created. It needs the m_dir that init() sets.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // Replaced by each init(), which also removes the directory of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set only when nobody cannot start the built program. It must live as long as the tests run,
    // because programPath() then points into it.
    std::unique_ptr<QTemporaryDir> m_programCopy;
};

// The children that run as nobody cannot start a program in a build tree nobody may enter (a
// checkout in a home directory of mode 0700): then they run a copy of the program and of the
// library it loads, in a directory nobody may read.
void TestTreeExport::initTestCase()
{
#ifdef Q_OS_UNIX
    QStringList nobody;
    QString reason;
    // An empty prefix with a true result means that the test is not root; children then run as the
    // test's own user, who can start the build's program.
    if (!unprivileged(&nobody, &reason) || nobody.isEmpty())
        return; // no child runs as nobody
    // The process started is setpriv, which nobody's rights do not hinder. That it could not start
    // the program in turn shows only in its exit code, so a normal exit alone proves nothing.
    const auto startsAsNobody = [&nobody](const QString &program) {
        QProcess process;
        process.start(nobody.first(),
                      nobody.mid(1) + QStringList{program, QStringLiteral("--version")});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    };
    if (startsAsNobody(programPath()))
        return;
    m_programCopy = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programCopy->isValid());
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::ExeOther;
    // QTemporaryDir makes its directory for the owner alone (0700). Without this step nobody could
    // not reach the copies either.
    QVERIFY(QFile::setPermissions(m_programCopy->path(), readable));
    const QString program = m_programCopy->filePath(QStringLiteral("tree-export"));
    const QString library = m_programCopy->filePath(QStringLiteral(TREE_EXPORT_LIBRARY_NAME));
    QVERIFY(QFile::copy(programPath(), program));
    QVERIFY(QFile::copy(QStringLiteral(TREE_EXPORT_LIBRARY), library));
    QVERIFY(QFile::setPermissions(program, readable));
    QVERIFY(QFile::setPermissions(library, readable));
    // Makes the loader look for the library beside the copy. Set in the test's own environment, it
    // reaches the trial start below by inheritance and later runs through systemEnvironment() in
    // runTreeExport(), so it has to come before both.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(m_programCopy->path()));
    programPath() = program;
    // The copy has to pass the same trial. A failure here stops the whole test instead of letting
    // the tests that run as nobody fail later with a less clear message.
    QVERIFY2(startsAsNobody(program), "nobody cannot start the copy of the program either");
#endif
}

void TestTreeExport::init()
{
    // The old directory is removed by this assignment, so a test that took away permissions or
    // mounted something in it must have undone that by now.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(makeFixture(path(QStringLiteral("tree"))));
}

void TestTreeExport::listing()
{
    const Run run = runTreeExport({path(QStringLiteral("tree")), QStringLiteral("--output"),
                                   path(QStringLiteral("out")), QStringLiteral("--all")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());

    QFile expectedFile(QStringLiteral(TREE_EXPORT_EXPECTED));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QStringList expected = splitLines(expectedFile.readAll());
    // The places of the tree and of the written files differ from run to run.
    QStringList actual;
    const QRegularExpression machineDependent(QStringLiteral("^  (path|file): "));
    for (const QString &line : run.out) {
        if (!machineDependent.match(line).hasMatch())
            actual.append(line);
    }
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i) {
        if (actual.at(i) != expected.at(i)) {
            QFAIL(qPrintable(QStringLiteral("line %1 differs:\n   actual: %2\n expected: %3")
                                 .arg(i + 1)
                                 .arg(actual.at(i), expected.at(i))));
        }
    }
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(run.out.contains(QStringLiteral("  file: ") + path(QStringLiteral("out/tree.csv"))));
    QVERIFY(run.out.contains(QStringLiteral("  file: ") + path(QStringLiteral("out/tree.json"))));
}

void TestTreeExport::listingsAreShortByDefault()
{
    const Run run = runTreeExport(
        {path(QStringLiteral("tree")), QStringLiteral("--output"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);
    const qsizetype listing = run.out.indexOf(
        QStringLiteral("Flat list through FlatProxyModel: 14 rows, each indented by its depth in "
                       "the tree"));
    QVERIFY(listing >= 0);
    // The column header, the first ten rows, then the count of the rest.
    QVERIFY(run.out.value(listing + 1).startsWith(QLatin1String("row  name")));
    QVERIFY(run.out.value(listing + 2).startsWith(QLatin1String("  0  docs/")));
    QVERIFY(run.out.value(listing + 11).startsWith(QLatin1String("  9    util.h")));
    QCOMPARE(run.out.value(listing + 12), QStringLiteral("     ... 4 more rows"));
    QCOMPARE(run.out.value(listing + 13), QString());
}

void TestTreeExport::exportedRecords()
{
    const QString root = path(QStringLiteral("tree"));
    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);

    QFile csvFile(path(QStringLiteral("out/tree.csv")));
    QFile jsonFile(path(QStringLiteral("out/tree.json")));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    QVector<QStringList> csv = readCsv(csvFile.readAll());
    QVERIFY(!csv.isEmpty());
    // Taken off the list, so that csv.size() is the number of records and an index into csv equals
    // the row column. The checks below use the columns by position: 0 row, 1 depth, 2 kind, 3
    // path, 4 name, 5 size, 6 suffix.
    const QStringList header = csv.takeFirst();
    QCOMPARE(header,
             QString::fromLatin1("row,depth,kind,path,name,size,suffix").split(QLatin1Char(',')));
    QString error;
    const QVector<QStringList> json = readJson(jsonFile.readAll(), header, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // From here on checking the CSV records covers the JSON as well.
    QCOMPARE(json, csv);
    const QString exported = QStringLiteral("Exported %1 records as ").arg(csv.size());
    QVERIFY(run.out.contains(exported + QStringLiteral("CSV to")));
    QVERIFY(run.out.contains(exported + QStringLiteral("JSON to")));

    // The records are the tree after the demo's changes: every visible entry on disk, less the
    // removed folder, plus the added one.
    QString added;
    // Both paths are read from the program's own report of its changes, so this test does not fix
    // which entries it picks.
    QString removed;
    for (const QString &line : run.out) {
        if (line.startsWith(QLatin1String("Change 1: add folder ")))
            added = between(line, QLatin1Char('\''));
        else if (line.startsWith(QLatin1String("Change 2: remove ")))
            removed = between(line, QLatin1Char('\''));
    }
    QVERIFY(!added.isEmpty());
    QVERIFY(!removed.isEmpty());
    QStringList onDisk;
    // Without QDir::Hidden the iterator leaves out .hidden and .cache, as the export is expected
    // to.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        // The slash matters: with "docs/api" removed, "docs/api/index.html" goes too, but a
        // sibling named "docs/api2" would stay.
        if (relative != removed && !relative.startsWith(removed + QLatin1Char('/')))
            onDisk.append(relative);
    }

    // Filled as the rows are read, so that finding a path in it also means that its row came
    // earlier.
    QHash<QString, qint64> sizes;
    QStringList listedFromDisk;
    for (int row = 0; row < csv.size(); ++row) {
        const QStringList &record = csv.at(row);
        QCOMPARE(record.size(), header.size());
        const QString &recordPath = record.at(3);
        QCOMPARE(record.at(0).toInt(), row);
        // Depth is the number of slashes in the relative path: 0 for README, 2 for
        // docs/api/index.html.
        QCOMPARE(record.at(1).toInt(), int(recordPath.count(QLatin1Char('/'))));
        QCOMPARE(record.at(4), recordPath.section(QLatin1Char('/'), -1));
        sizes.insert(recordPath, record.at(5).toLongLong());
        if (!recordPath.startsWith(added))
            listedFromDisk.append(recordPath);

        // Depth-first: a parent before its children, which come right below it in the list.
        const QString parentPath = recordPath.section(QLatin1Char('/'), 0, -2);
        // Top-level entries have an empty parent path and no row for it, so they are left out of
        // this check.
        if (!parentPath.isEmpty())
            QVERIFY2(sizes.contains(parentPath), qPrintable(recordPath));
        const QFileInfo info(QDir(root).filePath(recordPath));
        // The added folder's files are left out because they exist in the records only, not on
        // disk, where info would find nothing.
        if (record.at(2) == QLatin1String("file") && !recordPath.startsWith(added)) {
            QCOMPARE(record.at(5).toLongLong(), info.size());
            QCOMPARE(record.at(6), info.suffix());
        }
    }
    onDisk.sort();
    listedFromDisk.sort();
    QCOMPARE(listedFromDisk, onDisk);

    // A folder's size is the sum of the files below it; siblings come largest first (the last
    // change sorted the tree by size).
    QHash<QString, qint64> sums;
    // Siblings are not next to each other in the rows, since a folder's contents come between it
    // and the next one. The last size seen is therefore kept for each parent, with the top level
    // under the empty path.
    QHash<QString, qint64> lastSiblingSize;
    for (const QStringList &record : qAsConst(csv)) {
        const QString parentPath = record.at(3).section(QLatin1Char('/'), 0, -2);
        const qint64 size = record.at(5).toLongLong();
        if (lastSiblingSize.contains(parentPath))
            QVERIFY2(lastSiblingSize.value(parentPath) >= size, qPrintable(record.at(3)));
        lastSiblingSize.insert(parentPath, size);
        if (record.at(2) != QLatin1String("file"))
            continue;
        // Adds the file to each folder above it: index.html counts for docs/api and then for docs.
        // The loop ends when the path is used up, so no total for the root is kept.
        for (QString folder = parentPath; !folder.isEmpty();
             folder = folder.section(QLatin1Char('/'), 0, -2))
            sums[folder] += size;
    }
    // A second pass, because a folder's row comes before those of its files and the sums are
    // complete only now. A folder without files has no entry, and value() gives 0 for it.
    for (const QStringList &record : qAsConst(csv)) {
        if (record.at(2) == QLatin1String("folder"))
            QCOMPARE(record.at(5).toLongLong(), sums.value(record.at(3)));
    }
}

void TestTreeExport::sampleTree()
{
    const Run run = runTreeExport({QStringLiteral("--output"), path(QStringLiteral("out")),
                                   QStringLiteral("--max-rows"), QStringLiteral("5")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.out.value(0),
             QStringLiteral("Sample tree, made for this run in a temporary directory:"));
    QVERIFY(run.out.value(1).startsWith(QLatin1String("  path: ")));
    // Eight is the length of "  path: ".
    const QString samplePath = run.out.value(1).mid(8);
    QVERIFY2(!QFileInfo::exists(samplePath), "the sample tree is removed at the end");

    // A few hundred entries, several levels deep; only five rows of the listing are printed.
    const QRegularExpression listed(QStringLiteral("^Listed (\\d+) folders and (\\d+) files"));
    const QRegularExpressionMatch counts = listed.match(run.out.value(2));
    QVERIFY(counts.hasMatch());
    QVERIFY(counts.captured(1).toInt() + counts.captured(2).toInt() >= 200);
    // indexOf() with a regular expression needs the whole line to match, hence the ".*" at the
    // end. Not found gives -1, which the next check rejects.
    const qsizetype listing = run.out.indexOf(QRegularExpression(QStringLiteral("Flat list .*")));
    QVERIFY(listing > 0);
    // Counted from the "Flat list" line: one more line, then the five rows that --max-rows allows,
    // then the line about the rest. value() gives an empty string past the end, so short output
    // fails the check instead of crashing.
    QVERIFY(run.out.value(listing + 7)
                .contains(QRegularExpression(QStringLiteral("\\.\\.\\. \\d+ more rows"))));
    // A missing file has size 0 too, so this also proves that it was written.
    QVERIFY(QFileInfo(path(QStringLiteral("out/tree.csv"))).size() > 0);
    QVERIFY(QFileInfo(path(QStringLiteral("out/tree.json"))).size() > 0);
}

void TestTreeExport::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedOutput");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")}
                          << QStringLiteral("-o, --output <dir>");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")}
                             << QStringLiteral("tree-export " TREE_EXPORT_VERSION_TEXT);
}

void TestTreeExport::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedOutput);
    const Run run = runTreeExport(arguments);
    QCOMPARE(run.exitCode, 0);
    // filter() keeps lines that contain the text, so the rest of the line may change, but exactly
    // one line may hold it.
    QVERIFY2(run.out.filter(expectedOutput).size() == 1,
             qPrintable(run.out.join(QLatin1Char('\n'))));
}

void TestTreeExport::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // %1 stands for the test's temporary directory.
    QTest::addColumn<QString>("message");

    const QString out = QStringLiteral("--output");
    QTest::newRow("missing path") << QStringList{QStringLiteral("%1/missing")} << 1
                                  << QStringLiteral("tree-export: '%1/missing' does not exist");
    QTest::newRow("file for a directory")
        << QStringList{QStringLiteral("%1/tree/README")} << 1
        << QStringLiteral("tree-export: '%1/tree/README' is not a directory");
    QTest::newRow("output below a regular file")
        << QStringList{QStringLiteral("%1/tree"), out, QStringLiteral("%1/tree/README/out")} << 1
        << QStringLiteral("tree-export: cannot make output directory '%1/tree/README/out': Not a "
                          "directory");
    // mkdir -p gives the same reasons.
    QTest::newRow("output is a dangling link")
        << QStringList{QStringLiteral("%1/tree"), out, QStringLiteral("%1/dangling")} << 1
        << QStringLiteral("tree-export: cannot make output directory '%1/dangling': File exists");
    QTest::newRow("output below a dangling link")
        << QStringList{QStringLiteral("%1/tree"), out, QStringLiteral("%1/dangling/out")} << 1
        << QStringLiteral("tree-export: cannot make output directory '%1/dangling/out': File "
                          "exists");
    QTest::newRow("output is a regular file")
        << QStringList{QStringLiteral("%1/tree"), out, QStringLiteral("%1/tree/README")} << 1
        << QStringLiteral("tree-export: '%1/tree/README' is not a directory");
    QTest::newRow("two paths") << QStringList{QStringLiteral("%1"), QStringLiteral("%1")} << 2
                               << QStringLiteral("tree-export: expected one directory, got 2 "
                                                 "arguments (see tree-export --help)");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--colour")} << 2
        << QStringLiteral("tree-export: Unknown option 'colour'. (see tree-export --help)");
    QTest::newRow("negative row count")
        << QStringList{QStringLiteral("--max-rows"), QStringLiteral("-3")} << 2
        << QStringLiteral("tree-export: --max-rows takes a number of 0 or more, not '-3' (see "
                          "tree-export --help)");
    QTest::newRow("all and a row count")
        << QStringList{QStringLiteral("--all"), QStringLiteral("--max-rows"), QStringLiteral("3")}
        << 2
        << QStringLiteral("tree-export: --all and --max-rows exclude each other (see tree-export "
                          "--help)");
}

void TestTreeExport::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), m_dir->path());
    if (!QFile::link(path(QStringLiteral("nothing")), path(QStringLiteral("dangling"))))
        QSKIP("symbolic links cannot be made here");
    const Run run = runTreeExport(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.err, QStringList{message.replace(QLatin1String("%1"), m_dir->path())});
    // Nothing was listed or written.
    QVERIFY(!run.out.join(QLatin1Char('\n')).contains(QLatin1String("Listed")));
}

void TestTreeExport::unreadableFolders()
{
    QStringList wrapper;
    QString reason;
    // As root the run needs a prefix that drops capabilities; without one the folder would stay
    // readable and the test would prove nothing.
    if (!permissionsApply(&wrapper, &reason))
        QSKIP(qPrintable(reason));
    const QString root = path(QStringLiteral("tree"));
    const QString docs = path(QStringLiteral("tree/docs"));
    // Write permission alone: the owner can neither list the folder nor enter it.
    QVERIFY(QFile::setPermissions(docs, QFileDevice::WriteOwner));
    const Run below
        = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))}, wrapper);
    const Run itself = runTreeExport({docs}, wrapper);
    // Restored after both runs but before the first check. A failing check returns at once, and
    // the temporary directory could not be emptied with docs still locked.
    QVERIFY(QFile::setPermissions(docs, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner));

    // A folder below the root that cannot be read is listed as empty, and said so.
    QCOMPARE(below.exitCode, 0);
    QCOMPARE(below.err,
             QStringList{QStringLiteral(
                 "tree-export: cannot read 'docs': Permission denied; listed as empty")});
    QVERIFY(
        below.out.contains(QStringLiteral("1 of the folders could not be read, listed as empty")));
    // The root itself stops the run.
    QCOMPARE(itself.exitCode, 1);
    QCOMPARE(
        itself.err,
        QStringList{QStringLiteral("tree-export: cannot read directory '%1': Permission denied")
                        .arg(docs)});
}

void TestTreeExport::unwritableOutput()
{
    // A folder in the place of tree.json: the CSV is written, the JSON is not, and what was there
    // stays; the message tells why.
    const QString out = path(QStringLiteral("out"));
    // tree.json is a folder here, so a file of that name cannot be put in place. The file inside
    // it shows afterwards whether the folder was left alone.
    QVERIFY(QDir().mkpath(out + QStringLiteral("/tree.json")));
    QVERIFY(writeFile(out + QStringLiteral("/tree.json/kept"), 3));
    Run run = runTreeExport({path(QStringLiteral("tree")), QStringLiteral("-o"), out});
    // One failed export is enough for exit code 1, though the other file was written and is listed
    // below.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringList{QStringLiteral("tree-export: cannot write '%1/tree.json': "
                                                 "Filename refers to a directory; a file "
                                                 "already there is left as it was")
                                      .arg(out)});
    QVERIFY(run.out.contains(QStringLiteral("  file: %1/tree.csv").arg(out)));
    QVERIFY(QFileInfo(out + QStringLiteral("/tree.json/kept")).isFile());
}

void TestTreeExport::readOnlyOutputStopsBeforeListing()
{
    QStringList wrapper;
    QString reason;
    if (!unprivileged(&wrapper, &reason))
        QSKIP(qPrintable(reason));
    // nobody may read the tree and the output directory, but not write there.
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QFile oldCsv(out + QStringLiteral("/tree.csv"));
    QVERIFY(oldCsv.open(QIODevice::WriteOnly));
    QVERIFY(oldCsv.write("old content\n") > 0);
    oldCsv.close();
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                          | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    // The temporary directory starts as 0700, and nobody must be able to pass through it to reach
    // the tree. The owner keeps write permission, which the cleanup needs.
    QVERIFY(QFile::setPermissions(m_dir->path(), readable | QFileDevice::WriteOwner));
    // No write permission for the owner either, so the test also holds when it does not run as
    // root and the child has the same user.
    QVERIFY(QFile::setPermissions(out, readable));
    const Run run
        = runTreeExport({path(QStringLiteral("tree")), QStringLiteral("-o"), out}, wrapper);
    // Given back before the checks, so that the directory can be removed whatever they find.
    QVERIFY(QFile::setPermissions(out, readable | QFileDevice::WriteOwner));

    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringList{QStringLiteral("tree-export: cannot write to output directory "
                                                 "'%1': Permission denied")
                                      .arg(out)});
    // The refusal has to come before the tree is read, so the summary line must be absent, not
    // just the files.
    QVERIFY2(!run.rawOut.contains("Listed"), run.rawOut.constData());
    QVERIFY(oldCsv.open(QIODevice::ReadOnly));
    QCOMPARE(oldCsv.readAll(), QByteArray("old content\n"));
    // Includes hidden entries, so that a temporary or trial file left behind under a dot name
    // would be noticed.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("tree.csv")});
}

void TestTreeExport::missingTemporaryDirectory_data()
{
    // Both rows need the temporary directory for different reasons: the first to build the sample
    // tree, the second because a tree is given without --output.
    QTest::addColumn<bool>("sample");
    QTest::newRow("sample tree") << true;
    QTest::newRow("given tree, default output") << false;
}

void TestTreeExport::missingTemporaryDirectory()
{
    QFETCH(bool, sample);
    // As nobody, so that a program that did fall back to the file-system root could not write
    // there either.
    QStringList wrapper;
    QString reason;
    if (!unprivileged(&wrapper, &reason))
        QSKIP(qPrintable(reason));
    // Added to the permissions already there, so the owner keeps the write access that the cleanup
    // needs, while nobody can reach the tree.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path())
                                                     | QFileDevice::ReadOther
                                                     | QFileDevice::ExeOther));
    QProcessEnvironment environment;
    const QString missing = path(QStringLiteral("missing"));
    // Set for the child only. The test's own temporary directory exists already and is not
    // affected.
    environment.insert(QStringLiteral("TMPDIR"), missing);
    const Run run = runTreeExport(
        sample ? QStringList() : QStringList{path(QStringLiteral("tree"))}, wrapper, environment);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringList{QStringLiteral("tree-export: the system's temporary directory "
                                                 "is missing (TMPDIR is '%1'); set TMPDIR to a "
                                                 "directory that exists, or give PATH and "
                                                 "--output")
                                      .arg(missing)});
    // The program must stop before it prints anything, and it must not make the directory that
    // TMPDIR names.
    QCOMPARE(run.out, QStringList());
    QVERIFY(!QFileInfo::exists(missing));
}

void TestTreeExport::controlCharactersInNames()
{
    const QString root = path(QStringLiteral("hostile"));
    // Characters that could drive a terminal, break a line or reverse the reading direction, then
    // names that begin like a formula or an option. The formula holds a slash, so on disk it is a
    // folder "=cmd|' " with a file "C calc'!A0.txt" in it; the relative path is the whole text
    // again.
    const QStringList names = {QString::fromUtf8("esc\x1b[2Jclear.txt"),
                               QString::fromUtf8("cr\rreturn.txt"),
                               QString::fromUtf8("lf\nfeed.txt"),
                               QString::fromUtf8("tab\tname.txt"),
                               QString::fromUtf8("bidi\u202etxt.exe"),
                               QString::fromUtf8("=cmd|' /C calc'!A0.txt"),
                               QString::fromUtf8("-rf.txt"),
                               QString::fromUtf8("sub/inner.txt")};
    // The parent is made for each name, since two of them contain a slash. For the others it is
    // the root itself.
    for (const QString &name : names)
        QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).absolutePath())
                && writeFile(root + QLatin1Char('/') + name, 10));
    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);

    // Nothing reaches the terminal that could drive it or break a line of the table.
    for (const QByteArray &bytes : {run.rawOut, run.rawErr}) {
        // Checked on the raw bytes of both streams, before any decoding. Line feeds cannot be
        // ruled out this way, as they end the lines; the escaped form of that name is looked for
        // below instead.
        QVERIFY(!bytes.contains('\x1b'));
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(!bytes.contains('\t'));
        // The UTF-8 form of U+202E, the right-to-left override.
        QVERIFY(!bytes.contains("\xe2\x80\xae"));
    }
    const QString out = run.out.join(QLatin1Char('\n'));
    for (const char *shown : {"esc\\x1b[2Jclear.txt", "cr\\rreturn.txt", "lf\\nfeed.txt",
                              "tab\\tname.txt", "bidi\\u202etxt.exe"})
        QVERIFY2(out.contains(QLatin1String(shown)), shown);

    // The exports keep the names as they are; the CSV guards the ones a spreadsheet would run.
    QFile csvFile(path(QStringLiteral("out/tree.csv")));
    QFile jsonFile(path(QStringLiteral("out/tree.json")));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QVERIFY(jsonFile.open(QIODevice::ReadOnly));
    const QByteArray csvBytes = csvFile.readAll();
    QVector<QStringList> csv = readCsv(csvBytes);
    const QStringList header = csv.takeFirst();
    QString error;
    const QVector<QStringList> json = readJson(jsonFile.readAll(), header, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList jsonPaths;
    QStringList csvPaths;
    for (const QStringList &record : json)
        jsonPaths.append(record.at(3));
    for (const QStringList &record : qAsConst(csv)) {
        QString recordPath = record.at(3);
        // Takes off the apostrophe that the CSV puts before a risky field, so that the paths
        // compare with those of the JSON, which carry no guard. None of the names made above
        // begins with an apostrophe of its own.
        if (recordPath.startsWith(QLatin1Char('\'')))
            recordPath.remove(0, 1);
        csvPaths.append(recordPath);
    }
    QCOMPARE(csvPaths, jsonPaths);
    for (const QString &name : names) {
        if (name != QLatin1String("sub/inner.txt"))
            QVERIFY2(jsonPaths.contains(name) || jsonPaths.contains(QStringLiteral("sub")),
                     qPrintable(name));
    }
    // Looked for in the raw bytes, because readCsv() removes the double quotes. The guard has to
    // stand inside them, as the first character of the field's value.
    QVERIFY(csvBytes.contains("\"'=cmd|' /C calc'!A0.txt\""));
    QVERIFY(csvBytes.contains("\"'-rf.txt\""));
}

void TestTreeExport::linksToFolders()
{
    const QString root = path(QStringLiteral("linked"));
    QVERIFY(writeFile(path(QStringLiteral("outside-target.txt")), 5));
    QVERIFY(QDir().mkpath(path(QStringLiteral("outside/deep"))));
    // Lies outside the root and can be reached only through the link, so a record with this name
    // would mean that the link was followed.
    QVERIFY(writeFile(path(QStringLiteral("outside/deep/secret.txt")), 7));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/docs")));
    QVERIFY(writeFile(root + QStringLiteral("/docs/a.txt"), 3));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/src")));
    QVERIFY(writeFile(root + QStringLiteral("/src/b.txt"), 4));
    // The second link points to ".", which is docs itself. A walk that followed it would meet
    // docs/loop/loop and so on without end.
    if (!QFile::link(path(QStringLiteral("outside")), root + QStringLiteral("/docs/to-outside"))
        || !QFile::link(QStringLiteral("."), root + QStringLiteral("/docs/loop")))
        QSKIP("symbolic links cannot be made here");

    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());
    QVERIFY(run.out.contains(QStringLiteral("Links to folders, listed (marked @) and not "
                                            "followed: 2")));
    QVERIFY(!run.out.filter(QStringLiteral("to-outside@")).isEmpty());

    QFile csvFile(path(QStringLiteral("out/tree.csv")));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QVector<QStringList> csv = readCsv(csvFile.readAll());
    csv.removeFirst();
    QStringList links;
    for (const QStringList &record : qAsConst(csv)) {
        QVERIFY2(!record.at(3).contains(QLatin1String("secret")), qPrintable(record.at(3)));
        QVERIFY2(!record.at(3).startsWith(QLatin1String("docs/loop/")), qPrintable(record.at(3)));
        if (record.at(2) == QLatin1String("link")) {
            links.append(record.at(3));
            // A link adds nothing to the sizes, whatever its target holds.
            QCOMPARE(record.at(5), QStringLiteral("0"));
        }
    }
    // Both links have size 0, so this comparison also fixes the order of entries of equal size: by
    // name.
    QCOMPARE(links, (QStringList{QStringLiteral("docs/loop"), QStringLiteral("docs/to-outside")}));
}

// A thread swaps a folder of the tree with a link to a folder outside it (renameat2
// RENAME_EXCHANGE), over and over, while tree-export lists the tree: a folder seen as a folder
// and entered as the link would list what lies outside. Nothing outside is ever listed.
void TestTreeExport::foldersSwappedForLinksAreNotFollowed()
{
#ifndef Q_OS_LINUX
    QSKIP("swaps entries with renameat2");
#else
    const QString root = path(QStringLiteral("swapped"));
    for (int i = 0; i < 20; ++i) {
        QVERIFY(QDir().mkpath(root + QStringLiteral("/folder%1/inner").arg(i)));
        QVERIFY(writeFile(root + QStringLiteral("/folder%1/inner/own.txt").arg(i), 3));
    }
    QVERIFY(QDir().mkpath(path(QStringLiteral("outside/secret-folder"))));
    QVERIFY(writeFile(path(QStringLiteral("outside/secret-folder/secret.txt")), 6));
    const QByteArray parked = QFile::encodeName(path(QStringLiteral("parked")));
    if (::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                  parked.constData())
        != 0)
        QSKIP("symbolic links cannot be made here");
    const QByteArray swapped = QFile::encodeName(root + QStringLiteral("/folder7"));

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, swapped.constData(), AT_FDCWD, parked.constData(),
                        RENAME_EXCHANGE);
            ::renameat2(AT_FDCWD, swapped.constData(), AT_FDCWD, parked.constData(),
                        RENAME_EXCHANGE);
        }
    });
    int listedOutside = 0;
    for (int run = 0; run < 40; ++run) {
        const Run result = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out")),
                                          QStringLiteral("--max-rows"), QStringLiteral("0")});
        if (result.rawOut.contains("secret"))
            ++listedOutside;
    }
    stop.store(true);
    swapper.join();
    QCOMPARE(listedOutside, 0);
#endif
}

void TestTreeExport::removalKeepsTheAddedFolder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("removed");

    // With "only" as the single top-level folder, the line expected names something inside it and
    // not the folder itself. The second row is the same without a subfolder, where a file is taken
    // instead.
    QTest::newRow("one top-level folder with a subfolder")
        << QStringList{QStringLiteral("only/a.txt"), QStringLiteral("only/sub/b.txt")}
        << QStringLiteral("Change 2: remove folder 'only/sub' with everything below it; these "
                          "rows go:");
    QTest::newRow("one top-level folder with files")
        << QStringList{QStringLiteral("only/a.txt"), QStringLiteral("only/b.txt")}
        << QStringLiteral("Change 2: remove file 'only/b.txt' with everything below it; these "
                          "rows go:");
    QTest::newRow("an empty tree") << QStringList()
                                   << QStringLiteral("Change 2: nothing to remove but the folder "
                                                     "just added, which stays");
}

void TestTreeExport::removalKeepsTheAddedFolder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, removed);

    const QString root = path(QStringLiteral("narrow"));
    // Needed for the row without files, where the loop below makes nothing and the root would be
    // missing.
    QVERIFY(QDir().mkpath(root));
    for (const QString &file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + file).absolutePath()));
        QVERIFY(writeFile(root + QLatin1Char('/') + file, 10));
    }
    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);
    // contains() on a list compares whole lines, so the kind, the path and the wording must all
    // match.
    QVERIFY2(run.out.contains(removed), qPrintable(run.out.join(QLatin1Char('\n'))));

    QString added;
    for (const QString &line : run.out) {
        if (line.startsWith(QLatin1String("Change 1: add folder ")))
            added = between(line, QLatin1Char('\''));
    }
    QVERIFY(!added.isEmpty());
    QFile csvFile(path(QStringLiteral("out/tree.csv")));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QVector<QStringList> csv = readCsv(csvFile.readAll());
    csv.removeFirst();
    QStringList paths;
    for (const QStringList &record : qAsConst(csv))
        paths.append(record.at(3));
    // The added folder, its three files and every folder that holds it are still exported.
    for (const QString &file :
         {QStringLiteral("plan.md"), QStringLiteral("budget.csv"), QStringLiteral("sketch.svg")})
        QVERIFY2(paths.contains(added + QLatin1Char('/') + file), qPrintable(paths.join(u' ')));
    // Walks from the added folder up to the top level, for example from only/new to only, and
    // stops at the empty path. A removal that had taken one of these folders would leave its path
    // out.
    for (QString folder = added; !folder.isEmpty();
         folder = folder.section(QLatin1Char('/'), 0, -2))
        QVERIFY2(paths.contains(folder), qPrintable(folder));
}

void TestTreeExport::hugeSizesDoNotOverflow()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a tmpfs for sparse files of 2^62 bytes");
#else
    // ext4 stops files at 16 TiB; a small tmpfs takes sparse files of any size.
    const QString mount = path(QStringLiteral("sparse-fs"));
    QVERIFY(QDir().mkpath(mount));
    // The user is tested first, so mount is tried only as root. The limit of 64k is on stored
    // data, not on the length of files, and sparse files store next to nothing.
    if (geteuid() != 0
        || QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                              QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mount})
               != 0)
        QSKIP("needs root to mount a tmpfs");
    // Unmounts on each way out of the function, a failed check included, so that the temporary
    // directory can be removed later. It is made only after the mount succeeded, so the skip above
    // unmounts nothing.
    struct Unmount
    {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{mount};

    // Two files of 2^62 bytes add up to 2^63, one more than a qint64 can hold. Either file alone
    // still fits.
    const qint64 huge = qint64(1) << 62;
    QVERIFY(QDir().mkpath(mount + QStringLiteral("/a-sparse")));
    QVERIFY(QDir().mkpath(mount + QStringLiteral("/z-other")));
    QVERIFY(writeFile(mount + QStringLiteral("/z-other/small.txt"), 10));
    for (const char *name : {"/a-sparse/big1.img", "/a-sparse/big2.img"}) {
        QFile file(mount + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing data. The file is closed at the end of each round, so
        // nothing keeps the mount busy when it is taken down.
        QVERIFY(file.resize(huge));
    }

    const Run run = runTreeExport({mount, QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QStringList());
    // The sum is expected to stop at the largest value, 9223372036854775807, and to stay there
    // when the 10 bytes of small.txt are added.
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    QVERIFY2(
        run.out.contains(QStringLiteral("Listed 2 folders and 3 files, %1 bytes in all").arg(max)),
        qPrintable(run.out.join(QLatin1Char('\n'))));

    QFile csvFile(path(QStringLiteral("out/tree.csv")));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QVector<QStringList> csv = readCsv(csvFile.readAll());
    csv.removeFirst();
    QHash<QString, QString> sizes;
    for (const QStringList &record : qAsConst(csv)) {
        // A sum that wrapped around would be negative: 2^62 + 2^62 gives -9223372036854775808.
        QVERIFY2(!record.at(5).startsWith(QLatin1Char('-')), qPrintable(record.join(u',')));
        sizes.insert(record.at(3), record.at(5));
    }
    // Compared as text, so no conversion can round the last digits. The folder shows the limit,
    // while the single file below must keep its exact size.
    QCOMPARE(sizes.value(QStringLiteral("a-sparse")), max);
    QCOMPARE(sizes.value(QStringLiteral("a-sparse/big1.img")), QString::number(huge));
#endif
}

void TestTreeExport::fullDiskNamesTheReason_data()
{
    QTest::addColumn<bool>("sample");
    QTest::newRow("export") << false;
    QTest::newRow("sample tree") << true;
}

void TestTreeExport::fullDiskNamesTheReason()
{
    QFETCH(bool, sample);
#ifndef Q_OS_LINUX
    QSKIP("needs a file size limit (prlimit, Linux)");
#else
    // A file size limit stands in for a full disk: writes past it fail with EFBIG, and with
    // SIGXFSZ ignored (which the child inherits) the program sees the failure.
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        QSKIP("needs prlimit");
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An older export of 5 bytes. The checks at the end use its size to tell whether it was left
    // as it was.
    QVERIFY(writeFile(out + QStringLiteral("/tree.csv"), 5));
    QProcessEnvironment environment;
    // Puts the sample tree below the test's directory, which gives the error message a known
    // beginning.
    environment.insert(QStringLiteral("TMPDIR"), m_dir->path());
    // By default the signal would end the program, and the run would come back as a crash with
    // exit code -1. The test's own handler is restored right after the run.
    const auto saved = std::signal(SIGXFSZ, SIG_IGN);
    const Run run = runTreeExport(
        sample ? QStringList{QStringLiteral("-o"), out}
               : QStringList{path(QStringLiteral("tree")), QStringLiteral("-o"), out},
        {prlimit, QStringLiteral("--fsize=500"), QStringLiteral("--")}, environment);
    std::signal(SIGXFSZ, saved);

    QCOMPARE(run.exitCode, 1);
    // Taken from the C library instead of spelled out, since the wording differs between
    // libraries.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    if (sample) {
        QCOMPARE(run.err.size(), 1);
        // The name of the sample directory ends in random characters, so only the start and the
        // end of the line can be compared.
        QVERIFY2(run.err.at(0).startsWith(QStringLiteral("tree-export: cannot make the sample tree "
                                                         "at '%1/tree-export-sample-")
                                              .arg(m_dir->path()))
                     && run.err.at(0).endsWith(QStringLiteral("': ") + tooLarge),
                 qPrintable(run.err.at(0)));
    } else {
        const QString message = QStringLiteral("tree-export: cannot write '%1/%2': %3; a file "
                                               "already there is left as it was");
        // Two messages are expected: the failure of the CSV does not keep the program from trying
        // the JSON. Passing all three texts in one arg() call keeps a percent sign in a path from
        // being taken for a placeholder.
        QCOMPARE(run.err, (QStringList{message.arg(out, QStringLiteral("tree.csv"), tooLarge),
                                       message.arg(out, QStringLiteral("tree.json"), tooLarge)}));
        // The old file still has its 5 bytes, and no partial tree.json was left where there was
        // none before.
        QCOMPARE(QFileInfo(out + QStringLiteral("/tree.csv")).size(), 5);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/tree.json")));
    }
#endif
}

void TestTreeExport::undecodableNamesAreReported()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a file system that takes any bytes as a name");
#else
    const QString root = path(QStringLiteral("bytes"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/docs")));
    QVERIFY(writeFile(root + QStringLiteral("/docs/fine.txt"), 4));
    const QByteArray encodedRoot = QFile::encodeName(root);
    // QTemporaryDir cannot remove what a QString cannot name.
    struct RemoveByBytes
    {
        // A copy of its own, used by the destructor, which takes the files away before the folder
        // because rmdir() needs it empty. The object is made before the files, so a failed check
        // also cleans up; removing a name that does not exist yet does no harm.
        QByteArray root;
        ~RemoveByBytes()
        {
            ::unlink((root + "/docs/bad\xff\x1b.txt").constData());
            ::unlink((root + "/caf\xe9/lost.txt").constData());
            ::rmdir((root + "/caf\xe9").constData());
        }
    } removeByBytes{encodedRoot};
    // Made through POSIX calls, because QFile takes a QString and could not pass on these bytes.
    // 0xFF never occurs in UTF-8, and 0xE9 would need two continuation bytes after it.
    const int fd = ::open((encodedRoot + "/docs/bad\xff\x1b.txt").constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(::mkdir((encodedRoot + "/caf\xe9").constData(), 0755) == 0);
    const int inner = ::open((encodedRoot + "/caf\xe9/lost.txt").constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(inner >= 0);
    ::close(inner);

    QProcessEnvironment environment;
    // Fixes the file-name encoding for the child whatever the locale of the test; LC_ALL overrides
    // the other locale variables.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out"))},
                                  QStringList(), environment);
    QCOMPARE(run.exitCode, 0);
    // Two and not three: the folder counts once, and lost.txt inside it is not reported, since its
    // folder was left out.
    QVERIFY(run.out.contains(QStringLiteral("2 entries left out: the names are not valid in the "
                                            "file-name encoding (UTF-8)")));
    // The bytes that cannot be decoded are shown as \x escapes, and so is the escape character
    // 0x1B in the same name.
    QCOMPARE(
        run.err,
        (QStringList{QStringLiteral("tree-export: cannot decode the name 'caf\\xe9'; left out"),
                     QStringLiteral("tree-export: cannot decode the name "
                                    "'docs/bad\\xff\\x1b.txt'; left out")}));
    // What is left is docs with fine.txt, 4 bytes. The files left out are not counted.
    QVERIFY(run.out.contains(QStringLiteral("Listed 1 folder and 1 file, 4 bytes in all")));
#endif
}

// A chain of folders whose paths grow past PATH_MAX (4096 bytes) is listed whole: none is
// reported unreadable, the file at the bottom is counted and exported.
void TestTreeExport::foldersPastPathMaxAreListed()
{
#ifndef Q_OS_LINUX
    QSKIP("PATH_MAX is the POSIX limit");
#else
    const QString root = path(QStringLiteral("deep"));
    QVERIFY(QDir().mkpath(root));
    const QByteArray name = "level-" + QByteArray(58, 'x');
    const int depth = 80; // 80 * 65 bytes: past 4096 about two thirds down
    {
        int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; fd >= 0 && level < depth; ++level) {
            const QByteArray folder = name + QByteArray::number(level);
            const int child
                = ::mkdirat(fd, folder.constData(), 0755) == 0
                      ? ::openat(fd, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                      : -1;
            ::close(fd);
            fd = child;
        }
        QVERIFY(fd >= 0);
        const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = file >= 0 && ::write(file, "hello", 5) == 5;
        ::close(file);
        ::close(fd);
        QVERIFY(written);
    }
    // Past PATH_MAX the fixture cannot go by path names: the library's walk removes it, in a
    // child that can change nothing else.
    struct RemoveDeepTree
    {
        QString fixture;
        QString root;
        ~RemoveDeepTree()
        {
            ConfinedChild::run(fixture, ConfinedChild::As::Caller, [this] {
                QVERIFY(ORN::Common::Core::DirectoryInfo(root).removeRecursively());
            });
        }
    } removeDeepTree{m_dir->path(), root};
    const Run run = runTreeExport({root, QStringLiteral("-o"), path(QStringLiteral("out")),
                                   QStringLiteral("--max-rows"), QStringLiteral("3")});
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("Listed 80 folders and 1 file, 5 bytes in all")));
    QVERIFY(run.out.contains(QStringLiteral(
        "Flat list through FlatProxyModel: 81 rows, each indented by its depth in the tree")));
#endif
}

// A name that starts with U+FEFF is valid UTF-8 and is listed and exported: it is not reported
// as left out.
void TestTreeExport::leadingByteOrderMarkIsNoDecodingError()
{
    const QString root = path(QStringLiteral("bom"));
    const QString bom(QChar(0xFEFF));
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + bom + QStringLiteral("folder")));
    QVERIFY(writeFile(root + QLatin1Char('/') + bom + QStringLiteral("folder/") + bom
                          + QStringLiteral("inner.txt"),
                      3));
    QVERIFY(writeFile(root + QLatin1Char('/') + bom + QStringLiteral("file.txt"), 4));
    const QString out = path(QStringLiteral("out"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Run run = runTreeExport({root, QStringLiteral("-o"), out}, QStringList(), environment);
    QCOMPARE(run.err, QStringList());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("Listed 1 folder and 2 files, 7 bytes in all")));
    QFile csv(out + QStringLiteral("/tree.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().contains((QStringLiteral("folder,") + bom + QStringLiteral("folder,")
                                    + bom + QStringLiteral("folder,"))
                                       .toUtf8()));
}

// Starts a QCoreApplication only, so the test needs no display. The generated file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTreeExport)
#include "tst_treeexport.moc"
