#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>
#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <stdexcept>

#ifdef Q_OS_LINUX
#    include <csignal>
#    include <sys/resource.h>
#endif

using namespace ORN::Common::IO;

namespace {

const FormatterType Recording = FormatterType(int(FormatterType::User) + 1);
const FormatterType Unregistered = FormatterType(int(FormatterType::User) + 99);

enum class Step { None, Create, Begin, WriteContent, End };

struct StepFailure : std::runtime_error
{
    StepFailure() : std::runtime_error("step failed") { }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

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
    QString target;
    QIODevice *device = nullptr; // valid only during the write
    QIODevice::OpenMode openMode;
    bool deviceIsSaveFile = false;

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

    ~RecordingFormatter() override
    {
        m_recorder.events << QStringLiteral("delete, device %1, %2")
                                 .arg(m_device.isOpen() ? QStringLiteral("open")
                                                        : QStringLiteral("closed"),
                                      m_recorder.targetState());
    }

    void begin() override
    {
        m_recorder.events << QStringLiteral("begin");
        if (m_recorder.failAt == Step::Begin)
            throw StepFailure();
    }

    void end() override
    {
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
        const QByteArray line = values.value(0).toByteArray() + '\n';
        m_device.write(line);
    }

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
        const auto *recording = dynamic_cast<RecordingFormatter *>(&formatter);
        m_recorder->events << QStringLiteral("writeContent")
                                  + (recording && &recording->m_device == m_recorder->device
                                         ? QString()
                                         : QStringLiteral(" with another device"));
        for (const QByteArray &line : m_lines)
            formatter.writeRecord({line});
        if (m_recorder->failAt == Step::WriteContent)
            throw StepFailure();
    }

private:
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
        formatter.writeRecord({2, QStringLiteral("Grace, \"Amazing\"")});
    }
};

// Tells formatters of a test factory apart.
class TaggedFormatter : public IFormatter
{
public:
    TaggedFormatter(QIODevice &device, int tag) : m_device(&device), m_tag(tag) { }
    void begin() override { }
    void end() override { }
    void writeHeader(const QStringList &) override { }
    void writeRecord(const QVariantList &) override { }

    QIODevice *m_device;
    int m_tag;
};

int tagOf(FormatterType type, QIODevice &device)
{
    const std::unique_ptr<IFormatter> formatter(IFormatter::createFormatter(type, device));
    if (!formatter)
        return 0;
    const auto *tagged = dynamic_cast<TaggedFormatter *>(formatter.get());
    return tagged && tagged->m_device == &device ? tagged->m_tag : -1;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_Writer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void callOrder();
    void laterWriteReplacesContent();
    void failureKeepsTarget_data();
    void failureKeepsTarget();
    void deviceWriteFailureKeepsTarget();
    void copiesKeepFileName();
    void registry();
    void builtInFormatters();
    void replacedBuiltInFormatter();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    Recorder m_recorder;
};

void tst_Writer::initTestCase()
{
    IFormatter::registerFormatter(Recording, [this](QIODevice &device) -> IFormatter * {
        m_recorder.events << QStringLiteral("create");
        if (m_recorder.failAt == Step::Create)
            throw StepFailure();
        m_recorder.device = &device;
        m_recorder.openMode = device.openMode();
        m_recorder.deviceIsSaveFile = qobject_cast<QSaveFile *>(&device) != nullptr;
        return new RecordingFormatter(device, m_recorder);
    });
}

void tst_Writer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_recorder = Recorder();
}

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
    QVERIFY(m_recorder.deviceIsSaveFile);
    QCOMPARE(m_recorder.openMode, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    QCOMPARE(readFile(m_recorder.target), QByteArray("new 1\nnew 2\n"));
    QCOMPARE(entries(), QStringList{QStringLiteral("out.txt")});
}

void tst_Writer::laterWriteReplacesContent()
{
    m_recorder.target = path(QStringLiteral("out.txt"));
    TestWriter writer(m_recorder.target, m_recorder, {"a much longer first content", "and more"});
    QVERIFY(writer.write(Recording));
    writer = TestWriter(m_recorder.target, m_recorder, {"short"});
    QVERIFY(writer.write(Recording));
    QCOMPARE(readFile(m_recorder.target), QByteArray("short\n"));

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
    const QString deleted = QStringLiteral("delete, device open, target: prepared");

    QTest::newRow("path below a regular file")
        << QStringLiteral("file.txt/out.txt") << true << Step::None << QStringList();
    QTest::newRow("directory in the target's place")
        << QStringLiteral("dir") << true << Step::None << QStringList();
    QTest::newRow("no formatter for the type")
        << QStringLiteral("file.txt") << false << Step::None << QStringList();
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

    QByteArray prepared("prepared\r\nsecond line\n");
    prepared.append('\0').append("binary");
    QVERIFY(writeFile(path(QStringLiteral("file.txt")), prepared));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dir")));
    QVERIFY(writeFile(path(QStringLiteral("dir/inside.txt")), prepared));
    const QStringList entriesBefore = entries();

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
    QCOMPARE(thrown, failAt != Step::None);
    QCOMPARE(m_recorder.events, events);
    QCOMPARE(readFile(path(QStringLiteral("file.txt"))), prepared);
    QCOMPARE(readFile(path(QStringLiteral("dir/inside.txt"))), prepared);
    QVERIFY(QFileInfo(path(QStringLiteral("dir"))).isDir());
    // No temporary file is left behind.
    QCOMPARE(entries(), entriesBefore);
}

void tst_Writer::deviceWriteFailureKeepsTarget()
{
#ifdef Q_OS_LINUX
    // A file size limit makes writes past 64 KiB fail with EFBIG, whoever runs the test.
    const QString target = path(QStringLiteral("out.txt"));
    const QByteArray prepared = "prepared\n";
    QVERIFY(writeFile(target, prepared));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    m_recorder.target = target;
    QList<QByteArray> lines;
    for (int i = 0; i < 1024; ++i)
        lines.append(QByteArray(255, 'x'));
    TestWriter writer(target, m_recorder, lines);
    const bool written = writer.write(Recording);

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    QVERIFY(!written);
    QCOMPARE(readFile(target), prepared);
    QCOMPARE(entries(), QStringList{QStringLiteral("out.txt")});
#else
    QSKIP("needs a file size limit (Linux)");
#endif
}

void tst_Writer::copiesKeepFileName()
{
    const QString first = path(QStringLiteral("first.csv"));
    const QString second = path(QStringLiteral("second.csv"));
    TableWriter writer(first);
    TableWriter copy(writer);
    QCOMPARE(copy.fileName(), first);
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
    QBuffer device;
    QVERIFY(!IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 0);

    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 1); });
    QVERIFY(IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 1);

    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 2); });
    QCOMPARE(tagOf(type, device), 2);
    QCOMPARE(tagOf(FormatterType(int(type) + 1), device), 0);

    QVERIFY(IFormatter::unregisterFormatter(type));
    QVERIFY(!IFormatter::hasFormatter(type));
    QCOMPARE(tagOf(type, device), 0);
    QVERIFY(!IFormatter::unregisterFormatter(type));

    // An empty factory removes the type as well.
    IFormatter::registerFormatter(type, [](QIODevice &d) { return new TaggedFormatter(d, 3); });
    IFormatter::registerFormatter(type, IFormatter::Factory());
    QVERIFY(!IFormatter::hasFormatter(type));

    // A factory that yields nothing fails the write like a missing one.
    IFormatter::registerFormatter(type, [](QIODevice &) { return nullptr; });
    const QString target = path(QStringLiteral("out.csv"));
    QVERIFY(writeFile(target, "kept"));
    QVERIFY(!TableWriter(target).write(type));
    QCOMPARE(readFile(target), QByteArray("kept"));
    QCOMPARE(entries(), QStringList{QStringLiteral("out.csv")});
    QVERIFY(IFormatter::unregisterFormatter(type));
}

void tst_Writer::builtInFormatters()
{
    QBuffer device;
    QVERIFY(IFormatter::hasFormatter(FormatterType::Csv));
    QVERIFY(IFormatter::hasFormatter(FormatterType::Json));
    std::unique_ptr<IFormatter> csv(IFormatter::createFormatter(FormatterType::Csv, device));
    QVERIFY(dynamic_cast<CsvFormatter *>(csv.get()));
    std::unique_ptr<IFormatter> json(IFormatter::createFormatter(FormatterType::Json, device));
    QVERIFY(dynamic_cast<JsonFormatter *>(json.get()));

    const QString csvFile = path(QStringLiteral("table.csv"));
    QVERIFY(TableWriter(csvFile).write(FormatterType::Csv));
    QCOMPARE(readFile(csvFile), QByteArray("id,name\r\n1,Ada\r\n2,\"Grace, \"\"Amazing\"\"\"\r\n"));

    const QString jsonFile = path(QStringLiteral("table.json"));
    QVERIFY(TableWriter(jsonFile).write(FormatterType::Json));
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
    QCOMPARE(readFile(target), QByteArray("id;name\n1;Ada\n2;\"Grace, \"\"Amazing\"\"\"\n"));

    QVERIFY(IFormatter::unregisterFormatter(FormatterType::Csv));
    QVERIFY(writeFile(target, "kept"));
    QVERIFY(!TableWriter(target).write(FormatterType::Csv));
    QCOMPARE(readFile(target), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(tst_Writer)
#include "tst_writer.moc"
