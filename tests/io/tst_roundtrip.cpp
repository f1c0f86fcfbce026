// Random records of every value type the formatters support, written through IWriter as CSV and
// as JSON and read back by Python's csv and json modules, which compare them value by value
// with a description written beside them (see roundtrip_check.py). The seed is printed; set
// ORNCOMMON_ROUNDTRIP_SEED to run one again.

#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cstring>
#include <limits>
#include <random>

using namespace ORN::Common::IO;

namespace {

// Makes random values and describes each in the checker's tokens.
class Generator
{
public:
    // With maps false, value() draws below 24 and never reaches its map branch, because
    // CsvFormatter has no form for a QVariantMap.
    Generator(quint64 seed, bool maps) : m_random(seed), m_maps(maps) { }

    // Filled by value() in the order the values are made. A list or map puts its count before its
    // elements, so nesting needs no closing mark.
    QStringList tokens;

    // Gives 0 to bound - 1. The bound must be positive: zero would be a division by zero.
    int below(int bound) { return int(m_random() % quint64(bound)); }
    quint64 bits() { return m_random(); }

    // Texts with every kind of code point: what CSV and JSON must quote or escape, control
    // characters and NUL, every UTF-8 length, surrogate pairs, lone surrogates (unless
    // wholeOnly), byte order marks, line separators, non-characters.
    QString text(bool wholeOnly = false)
    {
        QString result;
        // At most 13 rounds follow, but a surrogate pair adds two units in one round, so a text
        // can reach 26 units.
        const int length = below(4) == 0 ? 0 : below(14);
        for (int i = 0; i < length; ++i) {
            switch (below(9)) {
            case 0:
                // The literal holds ten characters; index 10 is its terminating NUL, which
                // below(11) can pick as well.
                result += QChar(char16_t(u",\";\r\n\t\\'= "[below(11)]));
                break;
            case 1:
                result += QChar(char16_t(below(0x20)));
                break;
            case 2:
                result += QChar(char16_t(0x20 + below(0x5F)));
                break;
            case 3:
                result += QChar(char16_t(0x80 + below(0x780)));
                break;
            case 4:
                result += QChar(char16_t(u"\u2028\u2029\uFEFF\uFFFD\uFFFE\uFFFF\u0085\u200B"
                                         u"\u202E"[below(9)]));
                break;
            case 5: {
                // 0x10000 to 0x10FFFF, the code points that take two UTF-16 units and four UTF-8
                // bytes.
                const char32_t codePoint = char32_t(0x10000 + below(0x100000));
                result += QChar(QChar::highSurrogate(codePoint));
                result += QChar(QChar::lowSurrogate(codePoint));
                break;
            }
            case 6:
                if (!wholeOnly) {
                    // One unit from 0xD800 to 0xDFFF. Two such rounds in a row can still meet as a
                    // valid pair.
                    result += QChar(char16_t(0xD800 + below(0x800)));
                    break;
                }
                Q_FALLTHROUGH();
            default: {
                // 0x800 to 0xFFFF, the three-byte range of UTF-8. It spans the surrogates, which
                // become x so that this branch never adds half a pair.
                char16_t unit = char16_t(0x800 + below(0xF800));
                if (QChar::isSurrogate(unit))
                    unit = u'x';
                result += QChar(unit);
                break;
            }
            }
        }
        return result;
    }

    // Four hex digits for each UTF-16 unit: "A," gives S0041002c, an empty text a bare S. Spaces,
    // line breaks and lone surrogates thus become plain ASCII that can be split at spaces.
    static QString textToken(const QString &text)
    {
        QString token = QStringLiteral("S");
        for (const QChar c : text)
            token += QStringLiteral("%1").arg(unsigned(c.unicode()), 4, 16, QLatin1Char('0'));
        return token;
    }

    // A branch must add the tokens of exactly the value it returns. The map has to stay the last
    // number, 24, since that is the one the smaller bound leaves out.
    QVariant value(int depth = 0)
    {
        switch (below(m_maps ? 25 : 24)) {
        case 0:
            tokens << QStringLiteral("N");
            return QVariant();
        case 1:
            tokens << QStringLiteral("N");
            // A null pointer is described like an invalid QVariant: both count as null.
            return QVariant::fromValue(nullptr);
        case 2: {
            const bool b = below(2) == 1;
            tokens << (b ? QStringLiteral("B1") : QStringLiteral("B0"));
            return b;
        }
        case 3:
            // The cast keeps the low bits and also sets the type the QVariant holds, which
            // integer() deduces from its argument.
            return integer(int(bits()));
        case 4:
            return integer(qint8(bits()));
        case 5:
            return integer(quint8(bits()));
        case 6:
            return integer(qint16(bits()));
        case 7:
            return integer(uint(bits()));
        case 8: {
            // 2^53 + 1 is 9007199254740993, the first whole number a double cannot hold; a detour
            // through double would give ...992 and be noticed.
            const qlonglong limits[]
                = {std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max(), 0,
                   (qlonglong(1) << 53) + 1, qlonglong(bits())};
            return integer(limits[below(5)]);
        }
        case 9: {
            const qulonglong limits[] = {std::numeric_limits<qulonglong>::max(), bits()};
            return integer(limits[below(2)]);
        }
        case 10:
        case 11:
            return real(randomDouble());
        case 12: {
            quint32 floatBits = quint32(bits());
            if (below(4) == 0)
                floatBits = below(2) ? 0x7F800000u : 0x80000001u; // infinity, smallest negative
            float number;
            std::memcpy(&number, &floatBits, sizeof number);
            // The float's own 32 bits, not those of the double it would widen to.
            tokens << QStringLiteral("F%1").arg(floatBits, 8, 16, QLatin1Char('0'));
            return number;
        }
        case 13:
        case 14: {
            const QString t = text();
            tokens << textToken(t);
            return t;
        }
        case 15: {
            // Whole texts only: toUtf8() cannot carry a lone surrogate, and the token would no
            // longer match the bytes.
            const QString t = text(true);
            tokens << textToken(t);
            return t.toUtf8();
        }
        case 16: {
            // 1 to 0xD7FF, which leaves out NUL and stops just before the surrogates.
            const QChar c(char16_t(1 + below(0xD7FF)));
            tokens << textToken(QString(c));
            return c;
        }
        case 17: {
            const QDate date = randomDate();
            tokens << QStringLiteral("Y%1").arg(date.toJulianDay());
            return date;
        }
        case 18: {
            const int ms = below(86400000);
            tokens << QStringLiteral("T%1").arg(ms);
            return QTime::fromMSecsSinceStartOfDay(ms);
        }
        case 19: {
            const QDate date = randomDate();
            const int ms = below(86400000);
            tokens << QStringLiteral("Z%1,%2").arg(date.toJulianDay()).arg(ms);
            // UTC has no daylight saving gaps, so any day can be combined with any time of day.
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC);
        }
        case 20: {
            QStringList list;
            const int count = below(4);
            // The same token as for a QVariantList below; the checker is not told which kind of
            // list it was.
            tokens << QStringLiteral("L%1").arg(count);
            for (int i = 0; i < count; ++i) {
                list << text();
                tokens << textToken(list.back());
            }
            return list;
        }
        case 21: {
            // Ends the recursion: at depth 3 the number 3 takes the place of a further list.
            if (depth >= 3)
                return integer(depth);
            QVariantList list;
            const int count = below(4);
            tokens << QStringLiteral("L%1").arg(count);
            for (int i = 0; i < count; ++i)
                list << value(depth + 1);
            return list;
        }
        case 22: {
            // Numbers in a QJsonValue are doubles (Qt 5) or integers kept exactly (Qt 6).
            double number = randomDouble();
            // JSON has no number for NaN or infinity, so these draws become a whole number from 0
            // to 999.
            if (!std::isfinite(number))
                number = double(below(1000));
            // What the QJsonValue holds: Qt keeps -0.0 as the integer 0.
            const QJsonValue json(number);
            // Called for its token alone; the returned double is dropped.
            real(json.toDouble());
            return QVariant(json);
        }
        case 23: {
            QJsonArray array;
            const int count = below(4);
            tokens << QStringLiteral("A%1").arg(count);
            for (int i = 0; i < count; ++i) {
                if (below(2)) {
                    const QString t = text();
                    tokens << textToken(t);
                    array.append(t);
                } else {
                    // Eighths from -125 to 124.875, which a double holds exactly. Zero comes out
                    // as 0.0, never as -0.0.
                    array.append(real(double(below(2000) - 1000) / 8));
                }
            }
            return array;
        }
        default: {
            if (depth >= 3)
                return integer(depth);
            // Keys go in first, until there are count different ones; a repeated key leaves the
            // size as it was and is drawn again.
            QVariantMap map;
            const int count = below(4);
            while (map.size() < count)
                map.insert(text(true), QVariant());
            tokens << QStringLiteral("M%1").arg(count);
            // Values are made in the map's sorted key order, so that their tokens follow the key
            // they belong to.
            for (auto it = map.begin(); it != map.end(); ++it) {
                tokens << textToken(it.key());
                it.value() = value(depth + 1);
            }
            return map;
        }
        }
    }

private:
    template<typename Integer>
    QVariant integer(Integer number)
    {
        tokens << QStringLiteral("I%1").arg(number);
        return QVariant::fromValue(number);
    }

    double real(double number)
    {
        // The bit pattern tells values apart that compare equal: 0.0 gives D0000000000000000, -0.0
        // gives D8000000000000000.
        quint64 doubleBits;
        std::memcpy(&doubleBits, &number, sizeof number);
        tokens << QStringLiteral("D%1").arg(doubleBits, 16, 16, QLatin1Char('0'));
        return number;
    }

    double randomDouble()
    {
        const double specials[] = {0.0,
                                   -0.0,
                                   0.1,
                                   1e21,
                                   1e-7,
                                   5e-324,
                                   1.7976931348623157e308,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::infinity()};
        if (below(4) == 0)
            return specials[below(9)];
        // Any bit pattern, so tiny and huge numbers are as likely as common ones, and about one in
        // 2048 is NaN or an infinity.
        const quint64 doubleBits = bits();
        double number;
        std::memcpy(&number, &doubleBits, sizeof number);
        return number;
    }

    QDate randomDate()
    {
        const qint64 first = QDate(1, 1, 1).toJulianDay();
        const qint64 last = QDate(9999, 12, 31).toJulianDay();
        return QDate::fromJulianDay(first + qint64(bits() % quint64(last - first + 1)));
    }

    // The only source of chance. One more draw, or draws in another order, changes everything
    // after it, so a seed noted earlier then gives other records.
    std::mt19937_64 m_random;
    bool m_maps;
};

// A table and its description.
struct Table
{
    QStringList header;
    QList<QVariantList> records;
    // One line of tokens for the header, then one for each record.
    QByteArray description;
};

Table randomTable(quint64 seed, bool maps, int count)
{
    Generator generator(seed, maps);
    Table table;
    const int columns = 1 + generator.below(6);
    QStringList headerTokens;
    while (table.header.size() < columns) {
        // Sometimes a name that is the number a value past the header would get as its key.
        const QString name = generator.below(4) == 0
                                 ? QString::number(columns + 1 + generator.below(2))
                                 : generator.text(true);
        // Names must differ, as they become keys in JSON. A rejected name leaves no token. With 3
        // columns the numeric names are 4 and 5, the places of the values a longer record has past
        // the header.
        if (table.header.contains(name))
            continue;
        table.header << name;
        headerTokens << Generator::textToken(name);
    }
    table.description = headerTokens.join(QLatin1Char(' ')).toLatin1() + '\n';
    for (int r = 0; r < count; ++r) {
        generator.tokens.clear();
        QVariantList record;
        // Never shorter than the header, and up to two values longer.
        const int size = columns + generator.below(3);
        for (int c = 0; c < size; ++c)
            record << generator.value();
        table.records << record;
        table.description += generator.tokens.join(QLatin1Char(' ')).toLatin1() + '\n';
    }
    return table;
}

class TableWriter : public IWriter
{
public:
    TableWriter(const QString &fileName, const Table &table) : IWriter(fileName), m_table(table) { }

protected:
    void writeContent(IFormatter &formatter) override
    {
        formatter.writeHeader(m_table.header);
        for (const QVariantList &record : m_table.records)
            formatter.writeRecord(record);
    }

private:
    // Not a copy: the table must outlive the writer, so a temporary must not be passed.
    const Table &m_table;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class tst_RoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pythonReadsWhatWasWritten();
};

void tst_RoundTrip::pythonReadsWhatWasWritten()
{
    // Looks in /usr/bin first and falls back to PATH only when nothing is there.
    QString python
        = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("needs python3 (./run installs it)");

    bool given = false;
    // An unset variable, or one that is not a decimal number, leaves given false and a random seed
    // is used.
    quint64 seed = qEnvironmentVariable("ORNCOMMON_ROUNDTRIP_SEED").toULongLong(&given);
    if (!given)
        seed = QRandomGenerator::global()->generate64();
    qInfo("seed %llu (ORNCOMMON_ROUNDTRIP_SEED=%llu repeats this run)", seed, seed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The one printed seed settles both tables; the second takes seed + 1 so that it does not
    // repeat the first one's draws.
    const Table csv = randomTable(seed, false, 3000);
    const Table json = randomTable(seed + 1, true, 3000);
    const QString csvFile = dir.filePath(QStringLiteral("records.csv"));
    const QString jsonFile = dir.filePath(QStringLiteral("records.json"));
    const QString csvDescription = dir.filePath(QStringLiteral("records.csv.txt"));
    const QString jsonDescription = dir.filePath(QStringLiteral("records.json.txt"));

    TableWriter csvWriter(csvFile, csv);
    QVERIFY2(csvWriter.write(FormatterType::Csv), qPrintable(csvWriter.errorString()));
    TableWriter jsonWriter(jsonFile, json);
    QVERIFY2(jsonWriter.write(FormatterType::Json), qPrintable(jsonWriter.errorString()));
    QVERIFY(writeFile(csvDescription, csv.description));
    QVERIFY(writeFile(jsonDescription, json.description));

    QProcess checker;
    // Python prints its tracebacks to stderr; merged, they show up in the report.
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start(python, {QStringLiteral(ROUNDTRIP_CHECK), csvDescription, csvFile,
                           jsonDescription, jsonFile});
    QVERIFY(checker.waitForFinished(120000));
    const QByteArray report = checker.readAll();
    qInfo("%s", report.trimmed().constData());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(checker.exitStatus(), QProcess::NormalExit);
    QVERIFY2(checker.exitCode() == 0, report.constData());

    // The checker sees one changed value in each file.
    for (const QString &file : {csvFile, jsonFile}) {
        QFile output(file);
        QVERIFY(output.open(QIODevice::ReadOnly));
        QByteArray bytes = output.readAll();
        output.close();
        // Needs at least one true among the records; without it indexOf() gives -1 and the next
        // check fails.
        const auto at = bytes.indexOf("true");
        QVERIFY(at > 0);
        // Turns true into tRue, so no length or position in the file changes.
        bytes[at + 1] = 'R';
        QVERIFY(writeFile(file, bytes));
        checker.start(python, {QStringLiteral(ROUNDTRIP_CHECK), csvDescription, csvFile,
                               jsonDescription, jsonFile});
        QVERIFY(checker.waitForFinished(120000));
        QVERIFY2(checker.exitCode() == 1, checker.readAll().constData());
        // Puts the file right again. Otherwise the pass for the JSON file would fail over the
        // damaged CSV file and show nothing about JSON.
        bytes[at + 1] = 'r';
        QVERIFY(writeFile(file, bytes));
    }
}

QTEST_GUILESS_MAIN(tst_RoundTrip)
#include "tst_roundtrip.moc"
