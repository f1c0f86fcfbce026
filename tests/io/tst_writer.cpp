/*
 * Checks that a write either replaces its target whole or leaves the target and its directory as
 * they were, with errorString() telling why. Small IWriter subclasses feed records to whichever
 * formatter the factory registered for a FormatterType makes. For the order of steps, a factory,
 * formatter and writer share one Recorder, which logs their calls and can make one of them throw.
 * The registry outlives a single test, so init() renews directory and recorder, and cleanup() puts
 * the CSV factory back. Full disks and missing rights are produced in a forked child that reports
 * through a pipe, so the test process keeps its own limits and user.
 */
#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>
#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPoint>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#ifdef Q_OS_LINUX
#    include <csignal>
#    include <grp.h>
#    include <sys/resource.h>
#    include <sys/socket.h>
#    include <sys/stat.h>
#    include <sys/sysmacros.h>
#    include <sys/un.h>
#    include <sys/wait.h>
#    include <unistd.h>
#endif

using namespace ORN::Common::IO;

namespace {

// The numbers above User are shared by the whole program: 1 is used here, 2 by registry(), which
// also needs 3 to stay free, 10 by Careless and 99 by Unregistered. A new test type needs another
// one.
const FormatterType Recording = FormatterType(int(FormatterType::User) + 1);
// Must never get a factory: several tests count on a write with it failing.
const FormatterType Unregistered = FormatterType(int(FormatterType::User) + 99);

// The places where a StepFailure can be thrown, in the order a write reaches them. None lets the
// write run through.
enum class Step { None, Create, Begin, WriteContent, End };

// A type of its own, so that failureKeepsTarget() catches the planned failure and no other
// exception. Its text is what exceptionGivesErrorString() expects to read back.
struct StepFailure : std::runtime_error
{
    StepFailure() : std::runtime_error("step failed") { }
};

// The marker keeps a missing file from passing for an empty one, which laterWriteReplacesContent()
// expects as a valid result.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opened without the Text flag, so the \r\n, \n and NUL of the prepared contents reach the disk
// unchanged on any platform.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// What happened during one write, as seen by the recording formatter and the writer.
struct Recorder
{
    QStringList events;
    Step failAt = Step::None;
    // The file targetState() looks at. Tests set it themselves, and it need not be the file the
    // writer is aimed at.
    QString target;
    QIODevice *device = nullptr; // valid only during the write
    QIODevice::OpenMode openMode;
    bool deviceIsFile = false;

    // split() gives at least one part even for an empty file, so constFirst() is valid. trimmed()
    // drops the \r that is left of a \r\n: "prepared\r\nsecond line" gives "target: prepared".
    QString targetState() const
    {
        // The first line tells the old content from the new one.
        const QByteArray firstLine = readFile(target).split('\n').constFirst().trimmed();
        return QStringLiteral("target: ") + QString::fromUtf8(firstLine);
    }
};

// Writes each record's first value as a line straight to the device and logs every call.
class RecordingFormatter : public IFormatter
{
public:
    RecordingFormatter(QIODevice &device, Recorder &recorder)
        : m_device(device), m_recorder(recorder)
    { }

    // Logs whether the device is closed and what the target holds by now, which shows if the
    // deletion came before or after the commit. The device must therefore still exist when the
    // formatter is deleted.
    ~RecordingFormatter() override
    {
        m_recorder.events << QStringLiteral("delete, device %1, %2")
                                 .arg(m_device.isOpen() ? QStringLiteral("open")
                                                        : QStringLiteral("closed"),
                                      m_recorder.targetState());
    }

    void begin() override
    {
        // Logged before the throw, so the event list also names the step that failed.
        m_recorder.events << QStringLiteral("begin");
        if (m_recorder.failAt == Step::Begin)
            throw StepFailure();
    }

    void end() override
    {
        // The target is read here to show that nothing has been replaced while the formatter is
        // still at work.
        m_recorder.events << QStringLiteral("end, ") + m_recorder.targetState();
        if (m_recorder.failAt == Step::End)
            throw StepFailure();
    }

    void writeHeader(const QStringList &) override
    {
        m_recorder.events << QStringLiteral("header");
    }

    void writeRecord(const QVariantList &values) override
    {
        // value(0) gives an invalid QVariant for an empty record, which then becomes an empty
        // line.
        const QByteArray line = values.value(0).toByteArray() + '\n';
        m_device.write(line);
    }

    // Public so that TestWriter can compare its address with the device the factory was given.
    QIODevice &m_device;
    Recorder &m_recorder;
};

class TestWriter : public IWriter
{
public:
    TestWriter(const QString &fileName, Recorder &recorder, const QList<QByteArray> &lines)
        : IWriter(fileName), m_recorder(&recorder), m_lines(lines)
    { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        // The cast gives null for a formatter of another class. That, or another device, adds a
        // suffix to the event, and the comparison with the expected list fails.
        const auto *recording = dynamic_cast<RecordingFormatter *>(&formatter);
        m_recorder->events << QStringLiteral("writeContent")
                                  + (recording && &recording->m_device == m_recorder->device
                                         ? QString()
                                         : QStringLiteral(" with another device"));
        for (const QByteArray &line : m_lines)
            formatter.writeRecord({line});
        // Thrown after the lines are written, so there is new content that the failed write has to
        // discard.
        if (m_recorder->failAt == Step::WriteContent)
            throw StepFailure();
    }

private:
    // A pointer and not a reference, because laterWriteReplacesContent() assigns one TestWriter to
    // another.
    Recorder *m_recorder;
    QList<QByteArray> m_lines;
};

// A writer of a small table through whichever formatter it gets.
class TableWriter : public IWriter
{
public:
    using IWriter::IWriter;

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeHeader({QStringLiteral("id"), QStringLiteral("name")});
        formatter.writeRecord({1, QStringLiteral("Ada")});
        // The comma and the quotation marks force CSV to quote this field and JSON to escape it;
        // builtInFormatters() compares the exact bytes.
        formatter.writeRecord({2, QStringLiteral("Grace, \"Amazing\"")});
    }
};

// records records of an id and a text of fieldSize characters, through whichever formatter.
class GeneratedWriter : public IWriter
{
public:
    // The text is built once and shared by all records, so a large count needs little memory.
    GeneratedWriter(const QString &fileName, int records, int fieldSize)
        : IWriter(fileName), m_records(records), m_field(fieldSize, QLatin1Char('x'))
    { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeHeader({QStringLiteral("id"), QStringLiteral("text")});
        for (int i = 0; i < m_records; ++i)
            formatter.writeRecord({i, m_field});
    }

private:
    int m_records;
    QString m_field;
};

// An application's formatter that writes each record straight to the device and, as many do,
// never looks at what write() returns.
class CarelessFormatter : public IFormatter
{
public:
    explicit CarelessFormatter(QIODevice &device) : m_device(device) { }
    void begin() override { m_device.write("begin\n"); }
    void end() override { m_device.write("end\n"); }
    void writeHeader(const QStringList &names) override
    {
        m_device.write(names.join(QLatin1Char(' ')).toUtf8() + '\n');
    }
    // Several small writes for one record: id 7 with the text xxxxx gives "7 xxxxx " and a line
    // feed. As the results are dropped, a failure can be learned only from the device.
    void writeRecord(const QVariantList &values) override
    {
        for (const QVariant &value : values)
            m_device.write(value.toString().toUtf8() + ' ');
        m_device.write("\n");
    }

private:
    QIODevice &m_device;
};

const FormatterType Careless = FormatterType(int(FormatterType::User) + 10);

// What a write did in a child process.
struct ChildWrite
{
    // Must be checked before the other two fields. Without it, a child that could not be set up
    // would look like a write that failed as expected.
    bool ran = false; // the child ran and reported
    bool written = false;
    QString errorString;
};

#ifdef Q_OS_LINUX
// Runs writer.write(type) in a forked child, whose file size limit is fileSizeLimit bytes (with
// SIGXFSZ ignored, so that a write past it fails with EFBIG as on a full disk) or that runs as
// nobody when unprivileged, and reports the result.
ChildWrite writeInChild(IWriter &writer, FormatterType type, rlim_t fileSizeLimit,
                        bool unprivileged = false)
{
    ChildWrite result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return result;
    // The child works on its own copy of the writer. What errorString() becomes there does not
    // reach the parent's writer, so the parent can go on using it as if nothing had been written.
    const pid_t pid = ::fork();
    if (pid < 0)
        return result;
    // The child has to leave through _exit() below. If it returned, it would run the remaining
    // tests a second time, and its QTemporaryDir would delete the directory the parent is still
    // using.
    if (pid == 0) {
        ::close(pipeFds[0]);
        // By default this signal ends the process; the parent would then see no normal exit and
        // leave ran false.
        std::signal(SIGXFSZ, SIG_IGN);
        // Read first so that the hard limit stays as it is and only the soft one changes. Where
        // the hard limit is finite, asking for RLIM_INFINITY fails and the child reports "not
        // ready".
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit;
        bool ready = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        // The user comes last: once root is given up, the process may no longer change its groups.
        // A process that is not root to begin with stays who it is.
        if (unprivileged && ::geteuid() == 0)
            ready = ready && ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0
                    && ::setresuid(65534, 65534, 65534) == 0;
        QByteArray report = "not ready";
        if (ready) {
            const bool written = writer.write(type);
            // The first byte is the result, the rest the error text: "0File too large" stands for
            // a failed write, a bare "1" for a good one.
            report = QByteArray(written ? "1" : "0") + writer.errorString().toUtf8();
        }
        const char *data = report.constData();
        // A pipe may take only part of the data at a time, hence the loop. The file size limit
        // does not apply to pipes, so the report gets through even when the limit is 0.
        qsizetype left = report.size();
        while (left > 0) {
            const ssize_t n = ::write(pipeFds[1], data, size_t(left));
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent's own write end is closed just above; while it was open, read() would never see
    // the end of the data. Reading comes before waitpid(), because a child with a long report
    // blocks until someone empties the pipe.
    QByteArray report;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, int(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed, sent nothing or could not set its limit or user counts as not
    // having run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.isEmpty() || report == "not ready")
        return result;
    result.ran = true;
    result.written = report.at(0) == '1';
    result.errorString = QString::fromUtf8(report.mid(1));
    return result;
}
#endif

// Tells formatters of a test factory apart.
class TaggedFormatter : public IFormatter
{
public:
    // Tags should be positive, since tagOf() uses 0 and -1 for its own answers.
    TaggedFormatter(QIODevice &device, int tag) : m_device(&device), m_tag(tag) { }
    void begin() override { }
    void end() override { }
    void writeHeader(const QStringList &) override { }
    void writeRecord(const QVariantList &) override { }

    QIODevice *m_device;
    int m_tag;
};

// Gives the tag of the formatter the registry makes for type, 0 if it makes none, and -1 if the
// formatter is of another class or was given another device.
int tagOf(FormatterType type, QIODevice &device)
{
    // createFormatter() hands over ownership, so the formatter is deleted here on each way out.
    const std::unique_ptr<IFormatter> formatter(IFormatter::createFormatter(type, device));
    if (!formatter)
        return 0;
    const auto *tagged = dynamic_cast<TaggedFormatter *>(formatter.get());
    return tagged && tagged->m_device == &device ? tagged->m_tag : -1;
}

} // namespace

// addColumn() and QFETCH need these types known to the meta-type system. The macro specializes a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(FormatterType)

class tst_Writer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every row of a data-driven test, not just once for
    // each test.
    void init();
    void cleanup();

    void callOrder();
    void laterWriteReplacesContent();
    void failureKeepsTarget_data();
    void failureKeepsTarget();
    void deviceWriteFailureKeepsTarget_data();
    void deviceWriteFailureKeepsTarget();
    void errorString_data();
    void errorString();
    void exceptionGivesErrorString();
    void valueWithoutAFormKeepsTarget_data();
    void valueWithoutAFormKeepsTarget();
    void copiesKeepFileName();
    void registry();
    void builtInFormatters();
    void replacedBuiltInFormatter();
    void linkAtTargetIsNotFollowed_data();
    void linkAtTargetIsNotFollowed();
    void specialFileAtTargetIsKept_data();
    void specialFileAtTargetIsKept();
    void longNames_data();
    void longNames();
    void permissionsKept();
    void nulInFileName_data();
    void nulInFileName();
    void directoryChangedWhileWriting_data();
    void directoryChangedWhileWriting();
    void nestedWriteDoesNotLeaveItsError();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Hidden files are listed too, or a temporary file with a leading dot would go unnoticed.
    // System adds dangling links, FIFOs, sockets and device nodes.
    QStringList entries() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Giving this a new directory removes the previous one together with what a test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One object for the whole run. init() assigns new contents to it, so the reference the
    // Recording factory takes through this stays valid.
    Recorder m_recorder;
};

void tst_Writer::initTestCase()
{
    // Stays registered until the program ends, so the captured test object has to outlive every
    // write with this type.
    IFormatter::registerFormatter(Recording, [this](QIODevice &device) -> IFormatter * {
        m_recorder.events << QStringLiteral("create");
        if (m_recorder.failAt == Step::Create)
            throw StepFailure();
        // Noted only once Create has passed: after a throw there is no formatter, and device keeps
        // its null.
        m_recorder.device = &device;
        m_recorder.openMode = device.openMode();
        m_recorder.deviceIsFile = qobject_cast<QFileDevice *>(&device) != nullptr;
        return new RecordingFormatter(device, m_recorder);
    });
    IFormatter::registerFormatter(Careless,
                                  [](QIODevice &device) { return new CarelessFormatter(device); });
}

void tst_Writer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Otherwise events, and above all failAt, would carry over from one row to the next.
    m_recorder = Recorder();
}

// Qt Test runs this after a failed test as well, so a CSV factory that was replaced or removed
// cannot disturb later tests. A test that replaces another built-in factory must have it restored
// here too.
void tst_Writer::cleanup()
{
    IFormatter::registerFormatter(FormatterType::Csv,
                                  [](QIODevice &device) { return new CsvFormatter(device); });
}

void tst_Writer::callOrder()
{
    m_recorder.target = path(QStringLiteral("out.txt"));
    QVERIFY(writeFile(m_recorder.target, "old\n"));
    TestWriter writer(m_recorder.target, m_recorder, {"new 1", "new 2"});

    QVERIFY(writer.write(Recording));

    // end() still sees the old file, the formatter's deletion the committed one with its device
    // closed: the device the formatter wrote to is the one that replaced the target.
    const QStringList expected = {
        QStringLiteral("create"),
        QStringLiteral("begin"),
        QStringLiteral("writeContent"),
        QStringLiteral("end, target: old"),
        QStringLiteral("delete, device closed, target: new 1"),
    };
    QCOMPARE(m_recorder.events, expected);
    QVERIFY(m_recorder.deviceIsFile);
    // The mode was read inside the factory, so this also shows that the device is already open
    // when the formatter is made.
    QCOMPARE(m_recorder.openMode, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    QCOMPARE(readFile(m_recorder.target), QByteArray("new 1\nnew 2\n"));
    // The temporary file has taken the target's name, so nothing else is in the directory.
    QCOMPARE(entries(), QStringList{QStringLiteral("out.txt")});
}

void tst_Writer::laterWriteReplacesContent()
{
    m_recorder.target = path(QStringLiteral("out.txt"));
    TestWriter writer(m_recorder.target, m_recorder, {"a much longer first content", "and more"});
    QVERIFY(writer.write(Recording));
    // The second content is shorter than the first: were the old file overwritten in place without
    // being cut, the rest of the long text would show after "short".
    writer = TestWriter(m_recorder.target, m_recorder, {"short"});
    QVERIFY(writer.write(Recording));
    QCOMPARE(readFile(m_recorder.target), QByteArray("short\n"));

    // Writing no lines is still a write: the target becomes empty and does not keep "short".
    writer = TestWriter(m_recorder.target, m_recorder, {});
    QVERIFY(writer.write(Recording));
    QCOMPARE(readFile(m_recorder.target), QByteArray());
}

void tst_Writer::failureKeepsTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("typeRegistered");
    QTest::addColumn<Step>("failAt");
    QTest::addColumn<QStringList>("events");

    const QString created = QStringLiteral("create");
    const QString begun = QStringLiteral("begin");
    const QString content = QStringLiteral("writeContent");
    const QString ended = QStringLiteral("end, target: prepared");
    // The device is still open here, unlike in callOrder(): a failed write deletes the formatter
    // without having committed the file.
    const QString deleted = QStringLiteral("delete, device open, target: prepared");

    // The first three rows expect no events, so write() has to fail before it calls the factory.
    QTest::newRow("path below a regular file")
        << QStringLiteral("file.txt/out.txt") << true << Step::None << QStringList();
    QTest::newRow("directory in the target's place")
        << QStringLiteral("dir") << true << Step::None << QStringList();
    QTest::newRow("no formatter for the type")
        << QStringLiteral("file.txt") << false << Step::None << QStringList();
    // No deletion is logged, since the factory threw before there was a formatter to delete.
    QTest::newRow("createFormatter throws")
        << QStringLiteral("file.txt") << true << Step::Create << QStringList{created};
    QTest::newRow("begin throws") << QStringLiteral("file.txt") << true << Step::Begin
                                  << QStringList{created, begun, deleted};
    QTest::newRow("writeContent throws") << QStringLiteral("file.txt") << true << Step::WriteContent
                                         << QStringList{created, begun, content, deleted};
    QTest::newRow("end throws") << QStringLiteral("file.txt") << true << Step::End
                                << QStringList{created, begun, content, ended, deleted};
}

void tst_Writer::failureKeepsTarget()
{
    QFETCH(QString, target);
    QFETCH(bool, typeRegistered);
    QFETCH(Step, failAt);
    QFETCH(QStringList, events);

    // Mixed line ends and a NUL show any change a text-mode copy would make. append('\0') adds the
    // NUL as a single char; inside a string literal it would end the text.
    QByteArray prepared("prepared\r\nsecond line\n");
    prepared.append('\0').append("binary");
    QVERIFY(writeFile(path(QStringLiteral("file.txt")), prepared));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dir")));
    QVERIFY(writeFile(path(QStringLiteral("dir/inside.txt")), prepared));
    // Taken after the fixture is complete, so that any difference at the end comes from the write.
    const QStringList entriesBefore = entries();

    // Always file.txt, even in rows where the writer is aimed at dir or at a path below the file:
    // that is the content to be kept.
    m_recorder.target = path(QStringLiteral("file.txt"));
    m_recorder.failAt = failAt;
    TestWriter writer(path(target), m_recorder, {"new"});
    bool written = false;
    bool thrown = false;
    try {
        written = writer.write(typeRegistered ? Recording : Unregistered);
    } catch (const StepFailure &) {
        thrown = true;
    }

    QVERIFY(!written);
    // A step that throws must reach the caller as an exception; the other failures are told by the
    // false result alone.
    QCOMPARE(thrown, failAt != Step::None);
    QCOMPARE(m_recorder.events, events);
    QCOMPARE(readFile(path(QStringLiteral("file.txt"))), prepared);
    QCOMPARE(readFile(path(QStringLiteral("dir/inside.txt"))), prepared);
    QVERIFY(QFileInfo(path(QStringLiteral("dir"))).isDir());
    // No temporary file is left behind.
    QCOMPARE(entries(), entriesBefore);
}

void tst_Writer::deviceWriteFailureKeepsTarget_data()
{
    QTest::addColumn<FormatterType>("type");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("fieldSize");
    // Has to be below the size of the complete file in every format, or the child's write would
    // succeed. In the first CSV row, 500 records with ids 0 to 499 and ten x each make 7899 bytes
    // with the header, against a limit of 1000.
    QTest::addColumn<int>("fileSizeLimit");

    const struct
    {
        const char *name;
        FormatterType type;
    } formats[] = {{"CSV", FormatterType::Csv},
                   {"JSON", FormatterType::Json},
                   {"careless formatter", Careless}};
    for (const auto &format : formats) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(
                QStringLiteral("%1, %2").arg(QLatin1String(format.name), QLatin1String(what))));
        };
        // Everything fits in the first block: only the flush before the commit can fail.
        row("first block") << format.type << 500 << 10 << 1000;
        // With limit 0 the first byte is already refused. The CSV file would have 18 bytes:
        // "id,text" and "0,xxxxx", each with a two-byte line end.
        row("one short record, no room at all") << format.type << 1 << 5 << 0;
        // Many blocks, the limit in the middle of one.
        row("inside the buffers") << format.type << 20000 << 20 << 200 * 1024 + 123;
        // One field larger than any buffer, the limit inside it.
        row("inside a long field") << format.type << 1 << 1024 * 1024 << 512 * 1024;
    }
}

void tst_Writer::deviceWriteFailureKeepsTarget()
{
#ifdef Q_OS_LINUX
    QFETCH(FormatterType, type);
    QFETCH(int, records);
    QFETCH(int, fieldSize);
    QFETCH(int, fileSizeLimit);

    const QString target = path(QStringLiteral("out.txt"));
    QByteArray prepared("prepared\r\nsecond line\n");
    // Longer than some of the limits, which does no harm: the parent writes it, and only the child
    // is limited.
    prepared.append('\0').append(QByteArray(3000, 'p'));
    QVERIFY(writeFile(target, prepared));

    GeneratedWriter writer(target, records, fieldSize);
    // The limit cannot be set in this process, as it would also hold for the write that follows
    // and for later tests.
    const ChildWrite child = writeInChild(writer, type, rlim_t(fileSizeLimit));
    QVERIFY(child.ran);
    QVERIFY(!child.written);
    QCOMPARE(child.errorString, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readFile(target), prepared);
    QCOMPARE(entries(), QStringList{QStringLiteral("out.txt")});

    // Without the limit the same write goes through.
    QVERIFY(writer.write(type));
    // The writer object here never saw the failure, which happened to the child's copy.
    QCOMPARE(writer.errorString(), QString());
    // Proves that the limit was too small for this content, so the child failed for the reason the
    // row is about.
    QVERIFY(QFileInfo(target).size() > fileSizeLimit);
#else
    QSKIP("needs a file size limit (Linux)");
#endif
}

void tst_Writer::errorString_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("typeRegistered");
    // True for a row whose write must run as nobody, because root is not stopped by permission
    // bits.
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing directory") << QStringLiteral("missing/out.csv") << true << false
                                       << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("directory in the target's place")
        << QStringLiteral("dir") << true << false
        << QStringLiteral("Filename refers to a directory");
    QTest::newRow("no formatter for the type")
        << QStringLiteral("out.csv") << false << false
        << QStringLiteral("No formatter is registered for formatter type %1")
               .arg(int(Unregistered));
    // The new file cannot be made in a directory without write permission, so the write fails
    // although no target exists yet.
    QTest::newRow("read-only directory") << QStringLiteral("read-only/new.csv") << true << true
                                         << QString::fromLocal8Bit(std::strerror(EACCES));
}

void tst_Writer::errorString()
{
    QFETCH(QString, target);
    QFETCH(bool, typeRegistered);
    QFETCH(bool, unprivileged);
    QFETCH(QString, reason);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dir")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("read-only")));
    QVERIFY(writeFile(path(QStringLiteral("read-only/out.csv")), "kept"));
    TableWriter writer(path(target));
    // A writer that has not written yet has no error to tell.
    QCOMPARE(writer.errorString(), QString());
    const FormatterType type = typeRegistered ? FormatterType::Csv : Unregistered;
    if (!unprivileged) {
        QVERIFY(!writer.write(type));
        QCOMPARE(writer.errorString(), reason);
    } else {
#ifdef Q_OS_LINUX
        // Root writes anywhere; the child runs as nobody, who may only read here.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path())
                                                         | QFileDevice::ExeOther
                                                         | QFileDevice::ReadOther));
        // Others may list and enter this directory but not write in it. The step above opens the
        // directory around it, which QTemporaryDir makes for its owner alone; without that, EACCES
        // would come from the outer directory and prove nothing about this one.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("read-only")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
        // No size limit here, just the change of user.
        const ChildWrite child = writeInChild(writer, type, RLIM_INFINITY, true);
        QVERIFY(child.ran);
        QVERIFY(!child.written);
        QCOMPARE(child.errorString, reason);
        QCOMPARE(readFile(path(QStringLiteral("read-only/out.csv"))), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(path(target)));
        // Gives the owner write permission again, without which QTemporaryDir could not remove the
        // files inside when run as an ordinary user.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("read-only")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner));
#else
        QSKIP("permission bits are a POSIX matter");
#endif
    }

    // A write that succeeds clears the reason.
    TableWriter good(path(QStringLiteral("good.csv")));
    // The same writer fails first and then succeeds, so the reason has to be cleared by the write
    // itself and not by making a new writer.
    QVERIFY(!good.write(Unregistered));
    QVERIFY(!good.errorString().isEmpty());
    QVERIFY(good.write(FormatterType::Csv));
    QCOMPARE(good.errorString(), QString());
}

void tst_Writer::exceptionGivesErrorString()
{
    m_recorder.target = path(QStringLiteral("file.txt"));
    QVERIFY(writeFile(m_recorder.target, "prepared\n"));
    m_recorder.failAt = Step::WriteContent;
    TestWriter writer(m_recorder.target, m_recorder, {"new"});
    // write() lets the exception through and still keeps its what() text for errorString(), which
    // can be asked afterwards.
    QVERIFY_EXCEPTION_THROWN(writer.write(Recording), StepFailure);
    QCOMPARE(writer.errorString(), QStringLiteral("step failed"));
    QCOMPARE(readFile(m_recorder.target), QByteArray("prepared\n"));
}

// A writer of one record holding a value.
class ValueWriter : public IWriter
{
public:
    ValueWriter(const QString &fileName, const QVariant &value) : IWriter(fileName), m_value(value)
    { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeHeader({QStringLiteral("id"), QStringLiteral("value")});
        formatter.writeRecord({1, m_value});
        // A good record after the bad value: the failure has to last until write() returns and
        // must not be covered up by what follows.
        formatter.writeRecord({2, QStringLiteral("after")});
    }

private:
    QVariant m_value;
};

void tst_Writer::valueWithoutAFormKeepsTarget_data()
{
    QTest::addColumn<FormatterType>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("reason");

    QTest::newRow("CSV, point") << FormatterType::Csv << QVariant(QPoint(3, 4))
                                << QStringLiteral("CsvFormatter has no form for a value of type "
                                                  "QPoint");
    // There is no such row for JSON, which has objects and can therefore write a map.
    QTest::newRow("CSV, map") << FormatterType::Csv
                              << QVariant(QVariantMap{{QStringLiteral("k"), 1}})
                              << QStringLiteral("CsvFormatter has no form for a value of type "
                                                "QVariantMap");
    QTest::newRow("JSON, point") << FormatterType::Json << QVariant(QPoint(3, 4))
                                 << QStringLiteral("JsonFormatter has no form for a value of "
                                                   "type QPoint");
}

void tst_Writer::valueWithoutAFormKeepsTarget()
{
    QFETCH(FormatterType, type);
    QFETCH(QVariant, value);
    QFETCH(QString, reason);

    const QString target = path(QStringLiteral("out.txt"));
    QVERIFY(writeFile(target, "prepared"));
    ValueWriter writer(target, value);
    QVERIFY(!writer.write(type));
    // The text names the formatter's class and the Qt type, so a user can tell which value has to
    // be converted first.
    QCOMPARE(writer.errorString(), reason);
    QCOMPARE(readFile(target), QByteArray("prepared"));
    QCOMPARE(entries(), QStringList{QStringLiteral("out.txt")});
}

void tst_Writer::copiesKeepFileName()
{
    const QString first = path(QStringLiteral("first.csv"));
    const QString second = path(QStringLiteral("second.csv"));
    TableWriter writer(first);
    TableWriter copy(writer);
    QCOMPARE(copy.fileName(), first);
    // From here on copy has been moved from, so only moved is looked at.
    TableWriter moved(std::move(copy));
    QCOMPARE(moved.fileName(), first);
    moved = TableWriter(second);
    QCOMPARE(moved.fileName(), second);
    writer = moved;
    QCOMPARE(writer.fileName(), second);
}

void tst_Writer::registry()
{
    const FormatterType type = FormatterType(int(FormatterType::User) + 2);
    // Never opened: the formatters made for it write nothing, and tagOf() only compares its
    // address.
    QBuffer device;
    QVERIFY(!IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 0);

    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 1); });
    QVERIFY(IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 1);

    // Registering a type again replaces its factory, and no unregistering is needed in between.
    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 2); });
    QCOMPARE(tagOf(type, device), 2);
    // The next number, User + 3, is not affected by what is registered for User + 2.
    QCOMPARE(tagOf(FormatterType(int(type) + 1), device), 0);

    QVERIFY(IFormatter::unregisterFormatter(type));
    QVERIFY(!IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 0);
    // The result tells whether there was a factory to remove, so a second call gives false.
    QVERIFY(!IFormatter::unregisterFormatter(type));

    // An empty factory removes the type as well.
    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 3); });
    IFormatter::registerFormatter(type, IFormatter::Factory());
    QVERIFY(!IFormatter::hasFormatter(type));

    // A factory that yields nothing fails the write like a missing one.
    IFormatter::registerFormatter(type, [](QIODevice &) { return nullptr; });
    const QString target = path(QStringLiteral("out.csv"));
    QVERIFY(writeFile(target, "kept"));
    TableWriter writer(target);
    QVERIFY(!writer.write(type));
    // Another text than for a type without a factory, so the two mistakes can be told apart.
    QCOMPARE(writer.errorString(),
             QStringLiteral("The factory for formatter type %1 made no formatter").arg(int(type)));
    QCOMPARE(readFile(target), QByteArray("kept"));
    QCOMPARE(entries(), QStringList{QStringLiteral("out.csv")});
    // A factory that makes nothing is still registered, hence true. Removing it leaves the
    // registry as this test found it.
    QVERIFY(IFormatter::unregisterFormatter(type));
}

void tst_Writer::builtInFormatters()
{
    QBuffer device;
    QVERIFY(IFormatter::hasFormatter(FormatterType::Csv));
    QVERIFY(IFormatter::hasFormatter(FormatterType::Json));
    // The device is declared before both formatters, so it is destroyed after them; they keep
    // using it as long as they live.
    std::unique_ptr<IFormatter> csv(IFormatter::createFormatter(FormatterType::Csv, device));
    QVERIFY(dynamic_cast<CsvFormatter *>(csv.get()));
    std::unique_ptr<IFormatter> json(IFormatter::createFormatter(FormatterType::Json, device));
    QVERIFY(dynamic_cast<JsonFormatter *>(json.get()));

    const QString csvFile = path(QStringLiteral("table.csv"));
    QVERIFY(TableWriter(csvFile).write(FormatterType::Csv));
    // A quotation mark inside a quoted field is doubled, and each record, the last one included,
    // ends with \r\n.
    QCOMPARE(readFile(csvFile), QByteArray("id,name\r\n1,Ada\r\n2,\"Grace, \"\"Amazing\"\"\"\r\n"));

    const QString jsonFile = path(QStringLiteral("table.json"));
    QVERIFY(TableWriter(jsonFile).write(FormatterType::Json));
    // The header becomes the keys of each object and has no line of its own. Commas stand between
    // the records, and the bracket that closes the array is followed by a line feed.
    QCOMPARE(readFile(jsonFile), QByteArray("[\n{\"id\":1,\"name\":\"Ada\"},\n"
                                            "{\"id\":2,\"name\":\"Grace, \\\"Amazing\\\"\"}\n]\n"));
}

void tst_Writer::replacedBuiltInFormatter()
{
    // How an application picks another separator: it replaces the factory (undone in cleanup).
    IFormatter::registerFormatter(FormatterType::Csv, [](QIODevice &device) {
        return new CsvFormatter(device, QLatin1Char(';'), CsvFormatter::LineEnd::Lf);
    });
    const QString target = path(QStringLiteral("table.csv"));
    QVERIFY(TableWriter(target).write(FormatterType::Csv));
    // The comma no longer separates anything here; the name is quoted because of the quotation
    // marks in it.
    QCOMPARE(readFile(target), QByteArray("id;name\n1;Ada\n2;\"Grace, \"\"Amazing\"\"\"\n"));

    // Built-in types can be unregistered like others, and a write then fails as for an unknown
    // type.
    QVERIFY(IFormatter::unregisterFormatter(FormatterType::Csv));
    QVERIFY(writeFile(target, "kept"));
    QVERIFY(!TableWriter(target).write(FormatterType::Csv));
    QCOMPARE(readFile(target), QByteArray("kept"));
}

void tst_Writer::linkAtTargetIsNotFollowed_data()
{
    // Stored in the link as it is; a relative one is resolved from the directory target, where the
    // link lies, so ../outside is its sibling.
    QTest::addColumn<QString>("linkTo");
    QTest::addColumn<bool>("dangling");

    QTest::newRow("link to a file in another directory")
        << QStringLiteral("../outside/owned.txt") << false;
    QTest::newRow("link to a file beside it") << QStringLiteral("owned.txt") << false;
    QTest::newRow("dangling link") << QStringLiteral("../outside/missing.txt") << true;
    QTest::newRow("dangling link, absolute") << path(QStringLiteral("outside/missing.txt")) << true;
    // A link to a directory is refused with the same text as a link to a file.
    QTest::newRow("link to a directory") << QStringLiteral("../outside") << false;
}

void tst_Writer::linkAtTargetIsNotFollowed()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, linkTo);
    QFETCH(bool, dangling);

    QDir fixture(m_dir->path());
    QVERIFY(fixture.mkdir(QStringLiteral("outside")));
    QVERIFY(fixture.mkdir(QStringLiteral("target")));
    const QByteArray owned("someone else's file\n");
    QVERIFY(writeFile(path(QStringLiteral("outside/owned.txt")), owned));
    QVERIFY(writeFile(path(QStringLiteral("target/owned.txt")), owned));
    const QString link = path(QStringLiteral("target/out.csv"));
    QVERIFY(::symlink(QFile::encodeName(linkTo).constData(), QFile::encodeName(link).constData())
            == 0);

    // The second pass finds the link only if the first one left it in place, so the loop also
    // checks that a refused write changes nothing.
    for (const FormatterType type : {FormatterType::Csv, FormatterType::Json}) {
        TableWriter writer(link);
        QVERIFY(!writer.write(type));
        QCOMPARE(writer.errorString(),
                 QStringLiteral("The target is a symbolic link; a link is never written through"));
        char linked[4096];
        const ssize_t linkedSize
            = ::readlink(QFile::encodeName(link).constData(), linked, sizeof linked);
        // readlink() does not end its text with a NUL, so the size is passed along. A failure
        // gives -1, which qMax() turns into an empty array, and the comparison then fails.
        QCOMPARE(QByteArray(linked, int(qMax<ssize_t>(0, linkedSize))), QFile::encodeName(linkTo));
        QCOMPARE(readFile(path(QStringLiteral("outside/owned.txt"))), owned);
        QCOMPARE(readFile(path(QStringLiteral("target/owned.txt"))), owned);
        QCOMPARE(QDir(path(QStringLiteral("outside")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("owned.txt")});
        // QDir::System is needed here, since a dangling link is not listed without it.
        QCOMPARE(
            QDir(path(QStringLiteral("target")))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            (QStringList{QStringLiteral("out.csv"), QStringLiteral("owned.txt")}));
        // Opening a dangling link for writing would create the file it points to.
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("outside/missing.txt"))), false);
        // exists() follows the link, so it is false for a dangling one and says something only in
        // the other rows.
        QVERIFY(dangling || QFileInfo::exists(link));
    }
#else
    QSKIP("symbolic links are made with POSIX calls here");
#endif
}

void tst_Writer::specialFileAtTargetIsKept_data()
{
    // Serves both to choose what is made at the target and as the wording expected in the error
    // text.
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("a FIFO");
    QTest::newRow("socket") << QStringLiteral("a socket");
    QTest::newRow("character device") << QStringLiteral("a character device");
    QTest::newRow("block device") << QStringLiteral("a block device");
}

void tst_Writer::specialFileAtTargetIsKept()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, kind);

    const QString target = path(QStringLiteral("out.csv"));
    const QByteArray name = QFile::encodeName(target);
    // -1 means that no socket was opened, and the close at the end is skipped.
    int socketFd = -1;
    mode_t type = 0;
    if (kind == QLatin1String("a FIFO")) {
        // Opening a FIFO for writing waits until a reader comes, so a write that opened it would
        // hang the test instead of failing.
        QVERIFY(::mkfifo(name.constData(), 0666) == 0);
        type = S_IFIFO;
    } else if (kind == QLatin1String("a socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array. The name must leave at least one byte of it free, and
        // as the structure starts out zeroed, that byte ends the name.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // bind() creates the socket file under this name. The descriptor stays open until the
        // checks are done.
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        type = S_IFSOCK;
    } else {
        // The numbers of /dev/null and of the first loop device, made inside the fixture.
        const bool character = kind == QLatin1String("a character device");
        type = character ? S_IFCHR : S_IFBLK;
        if (::mknod(name.constData(), type | 0666, character ? makedev(1, 3) : makedev(7, 0)) != 0)
            QSKIP("making a device node needs root (CAP_MKNOD)");
    }

    for (const FormatterType type_ : {FormatterType::Csv, FormatterType::Json}) {
        TableWriter writer(target);
        QVERIFY(!writer.write(type_));
        QCOMPARE(
            writer.errorString(),
            QStringLiteral("The target is %1, not a regular file; only a regular file is replaced")
                .arg(kind));
        struct stat after;
        QVERIFY(::lstat(name.constData(), &after) == 0);
        // lstat() looks at the file itself and does not follow a link. S_IFMT masks out the
        // permissions and leaves the kind of file, which must be the one made above.
        QCOMPARE(after.st_mode & S_IFMT, type);
        QCOMPARE(entries(), QStringList{QStringLiteral("out.csv")});
    }
    if (socketFd >= 0)
        ::close(socketFd);
#else
    QSKIP("FIFOs, sockets and device nodes are made with Linux calls here");
#endif
}

void tst_Writer::longNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");

    // Common Linux file systems allow 255 bytes for a name. A temporary name built from the
    // target's name plus seven characters would fit at 200 but be 256 bytes long at 249, so these
    // lengths lie on both sides of that edge.
    for (int length : {200, 249, 250, 252, 255}) {
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".csv");
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, replaced").arg(length))) << name << true;
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, created").arg(length))) << name << false;
    }
    // 254 bytes of two-byte characters; the short temporary name must not cut one in half.
    QTest::newRow("254 bytes of two-byte characters") << QString(127, QChar(0xFC)) << true;
    // U+20AC takes three bytes in UTF-8, and 85 of them make 255, exactly the longest name
    // allowed.
    QTest::newRow("255 bytes of three- and one-byte characters")
        << QString(85, QChar(0x20AC)) << true;
}

void tst_Writer::longNames()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);

    const QString target = path(name);
    if (exists)
        QVERIFY(writeFile(target, "prepared"));
    // In the rows without a file, the first pass creates the target and the second replaces it, so
    // both ways are covered.
    for (const FormatterType type : {FormatterType::Csv, FormatterType::Json}) {
        TableWriter writer(target);
        QVERIFY2(writer.write(type), qPrintable(writer.errorString()));
        QCOMPARE(writer.errorString(), QString());
        QVERIFY(readFile(target).startsWith(type == FormatterType::Csv ? "id,name" : "[\n"));
        QCOMPARE(entries(), QStringList{name});
    }

    // One byte past the limit: the system's reason, never an unknown one.
    const QString tooLong = path(name + QLatin1Char('x'));
    // One more byte is too many only for names that fill the limit: 254 + 1 is still a valid name,
    // and the shorter rows are further away.
    if (QFile::encodeName(name).size() >= 255) {
        TableWriter writer(tooLong);
        QVERIFY(!writer.write(FormatterType::Csv));
        QCOMPARE(writer.errorString(), QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
        QCOMPARE(entries(), QStringList{name});
    }
}

void tst_Writer::permissionsKept()
{
    const QString target = path(QStringLiteral("private.csv"));
    QVERIFY(writeFile(target, "prepared"));
    // Readable by the group but not by others, a mix that a newly created file would hardly have
    // by itself.
    const QFileDevice::Permissions privateBits
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(target, privateBits));
    QVERIFY(TableWriter(target).write(FormatterType::Csv));
    // Qt also reports what the current user may do, in bits that are not part of privateBits, so
    // these are masked out before comparing.
    QCOMPARE(QFile::permissions(target) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             privateBits);
    QVERIFY(readFile(target).startsWith("id,name"));
}

void tst_Writer::nulInFileName_data()
{
    QTest::addColumn<QString>("name");
    // The system reads a name only up to a NUL: out.csv and x would be written instead.
    QTest::newRow("in the name") << QStringLiteral("out.csv") + QChar(0) + QStringLiteral("tail");
    QTest::newRow("before a slash") << QStringLiteral("x") + QChar(0) + QStringLiteral("/y");
}

void tst_Writer::nulInFileName()
{
    QFETCH(QString, name);
    for (const FormatterType type : {FormatterType::Csv, FormatterType::Json}) {
        TableWriter writer(path(name));
        QVERIFY(!writer.write(type));
        QCOMPARE(writer.errorString(), QStringLiteral("The file name contains a NUL character"));
        // The directory is still empty: neither the shortened name nor a temporary file was
        // created.
        QCOMPARE(entries(), QStringList());
    }
}

// Runs a step of its own in the middle of its content.
class InterruptedWriter : public IWriter
{
public:
    // The step runs between two records, when the file is open and has content but is not
    // committed yet.
    InterruptedWriter(const QString &fileName, std::function<void()> step)
        : IWriter(fileName), m_step(std::move(step))
    { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeRecord({QStringLiteral("first")});
        m_step();
        formatter.writeRecord({QStringLiteral("second")});
    }

private:
    std::function<void()> m_step;
};

void tst_Writer::directoryChangedWhileWriting_data()
{
    // True for the row that names its target by a relative path and changes the current directory,
    // false for the one that moves the directory away.
    QTest::addColumn<bool>("relative");
    QTest::newRow("current directory changed") << true;
    QTest::newRow("directory moved, a link put in its place") << false;
}

void tst_Writer::directoryChangedWhileWriting()
{
#ifdef Q_OS_LINUX
    // The file is written in the directory that was checked, whatever happens to its path since,
    // and no new file is left behind anywhere.
    QFETCH(bool, relative);
    QDir fixture(m_dir->path());
    QVERIFY(fixture.mkdir(QStringLiteral("a")));
    QVERIFY(fixture.mkdir(QStringLiteral("b")));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // In the first row, a/out.csv would mean b/a/out.csv once the step has run. In the second, the
    // absolute path leads through the new link into b. Either way, looking the path up again at
    // the commit would end in the wrong place.
    InterruptedWriter writer(
        relative ? QStringLiteral("a/out.csv") : path(QStringLiteral("a/out.csv")), [&] {
            if (relative) {
                QDir::setCurrent(path(QStringLiteral("b")));
            } else {
                // QVERIFY returns only from the lambda here, so the write goes on, but the failure
                // is recorded for the test.
                QVERIFY(fixture.rename(QStringLiteral("a"), QStringLiteral("moved")));
                QVERIFY(::symlink("b", QFile::encodeName(path(QStringLiteral("a"))).constData())
                        == 0);
            }
        });
    const bool written = writer.write(FormatterType::Csv);
    // Comes before the checks, because a failed one returns at once and would leave later tests in
    // a directory that is about to be removed.
    QDir::setCurrent(previous);
    QVERIFY2(written, qPrintable(writer.errorString()));
    // The directory that was a when the write began, under the name it has now.
    const QString checked = relative ? QStringLiteral("a") : QStringLiteral("moved");
    QCOMPARE(readFile(path(checked + QStringLiteral("/out.csv"))),
             QByteArray("first\r\nsecond\r\n"));
    QCOMPARE(QDir(path(checked)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("out.csv")});
    // b must stay empty: neither the file nor a temporary one may have followed the changed path.
    QCOMPARE(QDir(path(QStringLiteral("b")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
#else
    QSKIP("the link is made with a POSIX call here");
#endif
}

void tst_Writer::nestedWriteDoesNotLeaveItsError()
{
    // A write made from writeContent fails; the outer one succeeds and says nothing failed.
    const QString target = path(QStringLiteral("out.csv"));
    // The step needs the writer that is being constructed with it. It captures this pointer by
    // reference, and the pointer is set before write() runs the step.
    InterruptedWriter *self = nullptr;
    // The inner write uses the same object and so the same error text. It does not call the step
    // again, because without a formatter write() never gets to writeContent().
    InterruptedWriter writer(target, [&] { QVERIFY(!self->write(Unregistered)); });
    self = &writer;
    QVERIFY(writer.write(FormatterType::Csv));
    QCOMPARE(writer.errorString(), QString());
    // Both records are there, so the inner write did not disturb the file the outer one had open.
    QCOMPARE(readFile(target), QByteArray("first\r\nsecond\r\n"));
}

// Makes a main() with a QCoreApplication, so the tests need no display. The moc file below is
// included because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Writer)
#include "tst_writer.moc"
