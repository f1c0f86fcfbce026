/*
 * Pins down the exact bytes CsvFormatter writes for fields, records, separators and line ends, and
 * the error text it leaves when it refuses something. Most tests push values through a formatter
 * into an in-memory buffer, in the order begin, optional header, records, end, and compare the
 * whole output with bytes spelled out by hand or built independently. The error string is read
 * after the calls, because the formatter reports failure there and not through a return value.
 * Checks that could exhaust the stack or overrun memory run in a forked child, and the full-disk
 * check is a shared template. The one piece of shared state is a type converter, registered before
 * any test runs.
 */
#include <ornCommon/io/csvformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPoint>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include "fulldevice.h"
#include "inchild.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace ORN::Common::IO;

namespace {

// Runs one complete document through a formatter and returns its bytes. The error string is not
// looked at, so a value the formatter refuses shows up only as bytes that differ from the expected
// ones.
QByteArray format(const QStringList &header, const QList<QVariantList> &records,
                  QChar separator = QLatin1Char(','),
                  CsvFormatter::LineEnd lineEnd = CsvFormatter::LineEnd::CrLf)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Opened without the Text flag, so the line ends arrive in bytes just as the formatter wrote
    // them.
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer, separator, lineEnd);
    formatter.begin();
    // An empty list means no header line at all. A header with a single empty name is not an empty
    // list and is still written, as a line holding two quotes.
    if (!header.isEmpty())
        formatter.writeHeader(header);
    for (const QVariantList &record : records)
        formatter.writeRecord(record);
    // The formatter may still hold its last block at this point; reading bytes before end() could
    // miss the tail.
    formatter.end();
    return bytes;
}

// Wraps innermost in depth lists of one item each: depth 0 returns it unchanged, depth 2 gives
// [[innermost]]. It builds from the inside out in a loop, so building uses no more stack for 50000
// levels than for one.
QVariant nestedList(int depth, const QVariant &innermost)
{
    QVariant value = innermost;
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

} // namespace

// A type whose text form is empty although the value is not.
struct Blank
{
    int id = 1;
};

// Lets a QVariant hold a Blank. The type's name matters too, since the formatter's error message
// is expected to contain it.
Q_DECLARE_METATYPE(Blank)

class tst_CsvFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase() once before the others. A slot whose name ends in _data fills
    // the table for the slot without that ending, which then runs once per row.
    void initTestCase();
    void field_data();
    void field();
    void records_data();
    void records();
    void valueWithoutAForm_data();
    void valueWithoutAForm();
    void formulaEscaping_data();
    void formulaEscaping();
    void datesOfEveryYear();
    void deepLists();
    void doublesAsShortestText();
    void separators_data();
    void separators();
    void textModeOffWhileWriting();
    void deviceFailure();
    void manyRecords();
    void streamsBlockByBlock();
    void fieldsLargerThanABlock();
    void noByteOrderMarkAtTheStart_data();
    void noByteOrderMarkAtTheStart();
};

// With this converter a Blank can be turned into a QString, but the result is empty. The formatter
// must then report the value and not write an empty field that looks like a null;
// valueWithoutAForm() checks this.
void tst_CsvFormatter::initTestCase()
{
    QMetaType::registerConverter<Blank, QString>([](const Blank &) { return QString(); });
}

// Each expected text is that of a field in the middle of a record. The special treatment of a lone
// empty field, or of a byte order mark at the very start, therefore does not apply here and has
// its own tests.
void tst_CsvFormatter::field_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("expected");

    const QChar comma = QLatin1Char(',');
    const auto s = [](const char16_t *text) {
        return QVariant(QString::fromUtf16(text));
    };

    QTest::newRow("plain text") << s(u"abc") << comma << QByteArray("abc");
    QTest::newRow("empty text") << s(u"") << comma << QByteArray();
    QTest::newRow("null text") << QVariant(QString()) << comma << QByteArray();
    QTest::newRow("spaces kept, unquoted") << s(u"  a b ") << comma << QByteArray("  a b ");
    QTest::newRow("separator") << s(u"a,b") << comma << QByteArray("\"a,b\"");
    // The field is wrapped in quotes and each inner quote is doubled: say "hi" becomes "say
    // ""hi""".
    QTest::newRow("quote doubled") << s(u"say \"hi\"") << comma << QByteArray("\"say \"\"hi\"\"\"");
    // Four quotes for one: the opening quote, the doubled one and the closing quote.
    QTest::newRow("only a quote") << s(u"\"") << comma << QByteArray("\"\"\"\"");
    QTest::newRow("LF kept inside quotes") << s(u"a\nb") << comma << QByteArray("\"a\nb\"");
    QTest::newRow("CR") << s(u"a\rb") << comma << QByteArray("\"a\rb\"");
    QTest::newRow("CRLF") << s(u"a\r\nb") << comma << QByteArray("\"a\r\nb\"");
    QTest::newRow("everything at once")
        << s(u"\",\r\n\"") << comma << QByteArray("\"\"\",\r\n\"\"\"");
    // A semicolon is ordinary text while the comma separates; the next row shows the same text
    // quoted once the semicolon is the separator.
    QTest::newRow("semicolon with comma separator") << s(u"a;b") << comma << QByteArray("a;b");
    QTest::newRow("semicolon separator")
        << s(u"a;b") << QChar(QLatin1Char(';')) << QByteArray("\"a;b\"");
    QTest::newRow("tab separator")
        << s(u"a\tb") << QChar(QLatin1Char('\t')) << QByteArray("\"a\tb\"");
    // The separator takes two bytes in UTF-8, so looking for it as a single byte would not do.
    QTest::newRow("non-ASCII separator")
        << s(u"x\u00A7y") << QChar(0x00A7) << QByteArray("\"x\xC2\xA7y\"");
    QTest::newRow("UTF-8") << s(u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600") << comma
                           << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    // A surrogate without its partner has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    // The literal is split so that the letter a is not read as part of the hex escape.
    QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xD800)) + QLatin1Char('a')) << comma
                                    << QByteArray("\xEF\xBF\xBD"
                                                  "a");
    // The 70000 quotes double to 140000 bytes and the 70000 two-byte letters make another 140000,
    // so with the outer quotes the field is 280002 bytes, well beyond 64 KiB. Quotes and two-byte
    // characters both get the chance to fall on a block boundary.
    QTest::newRow("long field over several blocks")
        << QVariant(QString(70000, QLatin1Char('"')) + QString(70000, QChar(0x00E9))) << comma
        << QByteArray('"' + QByteArray(140000, '"')
                      + QByteArray(70000, 'x').replace("x", "\xC3\xA9") + '"');

    QTest::newRow("invalid") << QVariant() << comma << QByteArray();
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << comma << QByteArray();
    QTest::newRow("true") << QVariant(true) << comma << QByteArray("true");
    QTest::newRow("false") << QVariant(false) << comma << QByteArray("false");
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min()) << comma
                             << QByteArray("-2147483648");
    QTest::newRow("qlonglong max") << QVariant(std::numeric_limits<qlonglong>::max()) << comma
                                   << QByteArray("9223372036854775807");
    QTest::newRow("qulonglong max") << QVariant(std::numeric_limits<qulonglong>::max()) << comma
                                    << QByteArray("18446744073709551615");
    QTest::newRow("double 0.1") << QVariant(0.1) << comma << QByteArray("0.1");
    QTest::newRow("double integral") << QVariant(1e6) << comma << QByteArray("1000000");
    QTest::newRow("double -0") << QVariant(-0.0) << comma << QByteArray("-0");
    // Plain digits stop below 1e21 and begin at 1e-6; outside that range the exponent form is
    // used, with at least two exponent digits, as in 1e-07 below.
    QTest::newRow("double 1e21") << QVariant(1e21) << comma << QByteArray("1e+21");
    QTest::newRow("double 1e-7") << QVariant(1e-7) << comma << QByteArray("1e-07");
    QTest::newRow("double smallest") << QVariant(5e-324) << comma << QByteArray("5e-324");
    QTest::newRow("double needs 17 digits")
        << QVariant(0.1 + 0.2) << comma << QByteArray("0.30000000000000004");
    // The shortest digits are those that identify the float. Widened to double first, the same
    // value would come out as 0.10000000149011612.
    QTest::newRow("float 0.1") << QVariant(0.1f) << comma << QByteArray("0.1");
    QTest::newRow("nan") << QVariant(std::nan("")) << comma << QByteArray("nan");
    QTest::newRow("-inf") << QVariant(-std::numeric_limits<double>::infinity()) << comma
                          << QByteArray("-inf");
    // Numbers go through the quoting check as well: with a dot as the separator, an unquoted 1.5
    // would read back as two fields.
    QTest::newRow("number holding the separator")
        << QVariant(1.5) << QChar(QLatin1Char('.')) << QByteArray("\"1.5\"");
    QTest::newRow("date") << QVariant(QDate(2024, 5, 31)) << comma << QByteArray("2024-05-31");
    QTest::newRow("date of year 5")
        << QVariant(QDate(5, 1, 2)) << comma << QByteArray("0005-01-02");
    QTest::newRow("date holding the separator")
        << QVariant(QDate(2024, 12, 1)) << QChar(QLatin1Char('-')) << QByteArray("\"2024-12-01\"");
    QTest::newRow("invalid date") << QVariant(QDate()) << comma << QByteArray();
    QTest::newRow("time") << QVariant(QTime(13, 45, 0, 7)) << comma << QByteArray("13:45:00.007");
    QTest::newRow("UTC date-time")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45), Qt::UTC)) << comma
        << QByteArray("2024-05-31T13:45:00.000Z");
    QTest::newRow("date-time with offset")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45), QTimeZone(7200))) << comma
        << QByteArray("2024-05-31T13:45:00.000+02:00");
    // ISO 8601 offsets have no seconds: the same instant in UTC, not an offset cut to minutes.
    QTest::newRow("date-time with an offset of seconds")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45), QTimeZone(3600 + 17))) << comma
        << QByteArray("2024-05-31T12:44:43.000Z");
    // The offset is 1 h 0 min 17 s behind UTC, so 13:45:00 local is 14:45:17 UTC. A year above
    // 9999 keeps its plus sign when the time is converted.
    QTest::newRow("date-time of year 12000 with an offset of seconds")
        << QVariant(QDateTime(QDate(12000, 5, 31), QTime(13, 45), QTimeZone(-(3600 + 17)))) << comma
        << QByteArray("+12000-05-31T14:45:17.000Z");
    QTest::newRow("byte array as UTF-8")
        << QVariant(QByteArray("caf\xC3\xA9")) << comma << QByteArray("caf\xC3\xA9");
    // The length is passed because the constructor would otherwise stop at the NUL and hold only
    // the a.
    QTest::newRow("byte array past a NUL")
        << QVariant(QByteArray("a\0b", 3)) << comma << QByteArray("a\0b", 3);
    // The marks are copied unchanged and unquoted, since this field does not start the output.
    QTest::newRow("byte array starting with byte order marks")
        << QVariant(QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                               "a"))
        << comma
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "a");
    // qint8 and quint8 are character types in C++; they must come out as numbers, not as the
    // character with that code.
    QTest::newRow("qint8") << QVariant::fromValue(qint8(-5)) << comma << QByteArray("-5");
    QTest::newRow("quint8") << QVariant::fromValue(quint8(200)) << comma << QByteArray("200");
    // A list is written as a record of its own with the same separator, and that text then becomes
    // the field. The items a and b,c give a,"b,c" first, and quoting the whole gives "a,""b,c""".
    QTest::newRow("string list") << QVariant(
        QStringList{QStringLiteral("a"), QStringLiteral("b,c")})
                                 << comma << QByteArray("\"a,\"\"b,c\"\"\"");
    // With the semicolon the item b,c needs no quotes of its own, so only the outer pair remains.
    QTest::newRow("string list, semicolon separator")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b,c")})
        << QChar(QLatin1Char(';')) << QByteArray("\"a;b,c\"");
    QTest::newRow("list of one item")
        << QVariant(QStringList{QStringLiteral("x")}) << comma << QByteArray("x");
    QTest::newRow("empty list") << QVariant(QStringList()) << comma << QByteArray();
    // An inner record of one empty field is written as two quotes, and quoting that as a field
    // gives six. This keeps the list apart from the empty list above, which gives nothing.
    QTest::newRow("list of one empty item")
        << QVariant(QStringList{QString()}) << comma << QByteArray("\"\"\"\"\"\"");
    QTest::newRow("JSON number") << QVariant(QJsonValue(42)) << comma << QByteArray("42");
    QTest::newRow("JSON fraction") << QVariant(QJsonValue(2.5)) << comma << QByteArray("2.5");
    QTest::newRow("JSON bool") << QVariant(QJsonValue(true)) << comma << QByteArray("true");
    QTest::newRow("JSON string") << QVariant(QJsonValue(QStringLiteral("a,b"))) << comma
                                 << QByteArray("\"a,b\"");
    QTest::newRow("JSON null") << QVariant(QJsonValue()) << comma << QByteArray();
    // JSON containers are written as compact JSON text, [1,"a"] here, and then quoted like any
    // other text because of the comma and the quotes.
    QTest::newRow("JSON array value") << QVariant(QJsonValue(QJsonArray{1, QStringLiteral("a")}))
                                      << comma << QByteArray("\"[1,\"\"a\"\"]\"");
    QTest::newRow("JSON array") << QVariant(QJsonArray{1, true}) << QChar(QLatin1Char(';'))
                                << QByteArray("[1,true]");
    QTest::newRow("JSON object") << QVariant(
        QJsonObject{{QStringLiteral("k"), QJsonArray{QJsonObject()}}})
                                 << comma << QByteArray("\"{\"\"k\"\":[{}]}\"");
    QTest::newRow("JSON document") << QVariant(QJsonDocument(QJsonArray{1, 2}))
                                   << QChar(QLatin1Char(';')) << QByteArray("[1,2]");
    QTest::newRow("empty JSON document") << QVariant(QJsonDocument()) << comma << QByteArray();
    // The inner JSON array keeps its JSON form and is not flattened into the list around it; the
    // semicolon between the two items is what makes the quotes necessary.
    QTest::newRow("JSON array in a list") << QVariant(QVariantList{QJsonArray{1}, 2})
                                          << QChar(QLatin1Char(';')) << QByteArray("\"[1];2\"");
    QTest::newRow("year 10000") << QVariant(QDate(10000, 1, 1)) << comma
                                << QByteArray("+10000-01-01");
    // QDate has no year 0 and calls 1 BC year -1, while ISO 8601 calls it 0000. Negative years
    // therefore move up by one: -2 becomes -0001 and -1000001 becomes -1000000.
    QTest::newRow("year 1 BC is 0000")
        << QVariant(QDate(-1, 12, 31)) << comma << QByteArray("0000-12-31");
    QTest::newRow("year 2 BC is -0001")
        << QVariant(QDate(-2, 1, 1)) << comma << QByteArray("-0001-01-01");
    QTest::newRow("year -1000000")
        << QVariant(QDate(-1000001, 2, 28)) << comma << QByteArray("-1000000-02-28");
    QTest::newRow("year 9999") << QVariant(QDate(9999, 12, 31)) << comma
                               << QByteArray("9999-12-31");
    QTest::newRow("UTC date-time of year 10000")
        << QVariant(QDateTime(QDate(10000, 2, 29), QTime(23, 59, 59, 999), Qt::UTC)) << comma
        << QByteArray("+10000-02-29T23:59:59.999Z");
    // Year -6 in QDate is -0005 in the output, and the offset of -19800 seconds is written as
    // -05:30.
    QTest::newRow("date-time of year -5 with offset")
        << QVariant(QDateTime(QDate(-6, 3, 1), QTime(1, 2, 3), QTimeZone(-5 * 3600 - 30 * 60)))
        << comma << QByteArray("-0005-03-01T01:02:03.000-05:30");
    // A local time carries neither Z nor an offset, so the expected text does not depend on the
    // time zone of the machine.
    QTest::newRow("local date-time of year 12345")
        << QVariant(QDateTime(QDate(12345, 6, 7), QTime(8, 9))) << comma
        << QByteArray("+12345-06-07T08:09:00.000");
    QTest::newRow("empty URL") << QVariant(QUrl()) << comma << QByteArray();
    QTest::newRow("URL") << QVariant(QUrl(QStringLiteral("https://example.org/a?b"))) << comma
                         << QByteArray("https://example.org/a?b");
    // The inner list becomes "a,b" and its quotes are doubled when the outer list is quoted. The
    // invalid last item is an empty field, which leaves the trailing comma.
    QTest::newRow("variant list, nested") << QVariant(QVariantList{
        1, 2.5, QVariantList{QStringLiteral("a"), QStringLiteral("b")}, true, QVariant()})
                                          << comma << QByteArray("\"1,2.5,\"\"a,b\"\",true,\"");
}

void tst_CsvFormatter::field()
{
    QFETCH(QVariant, value);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, expected);

    const QByteArray sep = QString(separator).toUtf8();
    // The neighbours a and z show that a field ends where it should: a stray or missing separator
    // or quote would shift them.
    const QByteArray output = format({}, {{QStringLiteral("a"), value, QStringLiteral("z")}},
                                     separator, CsvFormatter::LineEnd::Lf);
    QCOMPARE(output, "a" + sep + expected + sep + "z\n");
}

void tst_CsvFormatter::records_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QVariantList>>("records");
    // The line end travels through the table as an int and is cast back to the enum in records().
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("expected");

    const auto crlf = int(CsvFormatter::LineEnd::CrLf);
    const auto lf = int(CsvFormatter::LineEnd::Lf);
    const QStringList header = {QStringLiteral("id"), QStringLiteral("name, full")};
    const QList<QVariantList> two = {{1, QStringLiteral("Ada")}, {2, QVariant()}};

    QTest::newRow("nothing") << QStringList() << QList<QVariantList>() << crlf << QByteArray();
    QTest::newRow("header and records, CRLF")
        << header << two << crlf << QByteArray("id,\"name, full\"\r\n1,Ada\r\n2,\r\n");
    QTest::newRow("header and records, LF")
        << header << two << lf << QByteArray("id,\"name, full\"\n1,Ada\n2,\n");
    // A record without fields is still a record and gives an empty line, hence the two line ends
    // in a row at the end.
    QTest::newRow("records of different lengths")
        << QStringList() << QList<QVariantList>{{1}, {1, 2, 3}, {}} << lf
        << QByteArray("1\n1,2,3\n\n");
    // One empty field is written as a pair of quotes, whether it comes from a header name, an
    // empty string or an invalid variant. Left bare it would look the same as the last record,
    // which has no fields.
    QTest::newRow("one empty field is not an empty line")
        << QStringList{QString()} << QList<QVariantList>{{QString()}, {QVariant()}, {}} << lf
        << QByteArray("\"\"\n\"\"\n\"\"\n\n");
    // Here the separator already shows that there are two fields, so no quotes are needed.
    QTest::newRow("two empty fields")
        << QStringList() << QList<QVariantList>{{QString(), QString()}} << lf << QByteArray(",\n");
}

void tst_CsvFormatter::records()
{
    QFETCH(QStringList, header);
    QFETCH(QList<QVariantList>, records);
    QFETCH(int, lineEnd);
    QFETCH(QByteArray, expected);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer, QLatin1Char(','), CsvFormatter::LineEnd(lineEnd));
    formatter.begin();
    if (!header.isEmpty())
        formatter.writeHeader(header);
    for (const QVariantList &record : records)
        formatter.writeRecord(record);
    formatter.end();
    QCOMPARE(bytes, expected);
}

void tst_CsvFormatter::valueWithoutAForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("typeName");

    QTest::newRow("point") << QVariant(QPoint(1, 2)) << QStringLiteral("QPoint");
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), 1}})
                         << QStringLiteral("QVariantMap");
    // The message names the type of the item that could not be written, not that of the list
    // holding it.
    QTest::newRow("point in a list")
        << QVariant(QVariantList{1, QPoint(1, 2)}) << QStringLiteral("QPoint");
    QTest::newRow("text form empty") << QVariant::fromValue(Blank()) << QStringLiteral("Blank");
    QTest::newRow("text form empty, in a list")
        << QVariant(QVariantList{QVariant::fromValue(Blank())}) << QStringLiteral("Blank");
}

// Writes a good record, the refused value and another good record. The first check shows that the
// error comes from the value; the last one shows that neither a later record nor end() clears or
// replaces it.
void tst_CsvFormatter::valueWithoutAForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, typeName);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer);
    formatter.begin();
    formatter.writeRecord({1, QStringLiteral("fine")});
    QCOMPARE(formatter.errorString(), QString());
    formatter.writeRecord({2, value});
    formatter.writeRecord({3, QStringLiteral("after")});
    formatter.end();
    QCOMPARE(formatter.errorString(),
             QStringLiteral("CsvFormatter has no form for a value of type ") + typeName);
}

// A text starting with an equals sign, plus, minus, at sign, tab or CR gets an apostrophe in front
// and is put in quotes, even where plain CSV would need none. The rows from "equals later" on must
// stay as they are without escaping.
void tst_CsvFormatter::formulaEscaping_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("escaped");

    const auto s = [](const char16_t *text) {
        return QVariant(QString::fromUtf16(text));
    };
    QTest::newRow("equals") << s(u"=cmd|' /C calc'!A0") << QByteArray("\"'=cmd|' /C calc'!A0\"");
    QTest::newRow("plus") << s(u"+1+1") << QByteArray("\"'+1+1\"");
    QTest::newRow("minus") << s(u"-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("at") << s(u"@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << s(u"\t=1") << QByteArray("\"'\t=1\"");
    QTest::newRow("CR") << s(u"\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("quote inside") << s(u"=\"x\"") << QByteArray("\"'=\"\"x\"\"\"");
    QTest::newRow("file name") << s(u"=cmd|calc.txt") << QByteArray("\"'=cmd|calc.txt\"");
    // The list counts as one text: a single apostrophe goes in front of the joined items, not one
    // before each item.
    QTest::newRow("list starting with a formula")
        << QVariant(QStringList{QStringLiteral("=1"), QStringLiteral("b")})
        << QByteArray("\"'=1,b\"");
    QTest::newRow("equals later") << s(u"a=b") << QByteArray("a=b");
    QTest::newRow("leading space") << s(u" =1") << QByteArray(" =1");
    QTest::newRow("empty") << s(u"") << QByteArray();
    // Numbers are left alone although they start with a minus; only values written as text are
    // escaped.
    QTest::newRow("negative int") << QVariant(-5) << QByteArray("-5");
    QTest::newRow("negative double") << QVariant(-0.5) << QByteArray("-0.5");
    QTest::newRow("-inf") << QVariant(-std::numeric_limits<double>::infinity())
                          << QByteArray("-inf");
}

void tst_CsvFormatter::formulaEscaping()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, escaped);

    QBuffer buffer;
    // Only the default of the flag is read here, so the buffer need not be open yet.
    QVERIFY(!CsvFormatter(buffer).formulaEscaping());
    // Off by default: the field is written as RFC 4180 has it.
    const QByteArray plain = format({}, {{value}});
    QVERIFY(!plain.startsWith("\"'"));

    QByteArray bytes;
    // setBuffer() has no effect on an open QBuffer, so it has to come before open().
    buffer.setBuffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer);
    formatter.setFormulaEscaping(true);
    QVERIFY(formatter.formulaEscaping());
    formatter.begin();
    // Header names are text fields too.
    formatter.writeHeader({QStringLiteral("=name"), QStringLiteral("b")});
    formatter.writeRecord({value, QStringLiteral("b")});
    formatter.end();
    QCOMPARE(bytes, "\"'=name\",b\r\n" + escaped + ",b\r\n");
}

void tst_CsvFormatter::datesOfEveryYear()
{
    // Where Qt writes the date, the same text: days spread over years 1 to 9999, and every day
    // of a leap year and of a century that is not one.
    QVariantList dates;
    QStringList expected;
    const auto add = [&](const QDate &date) {
        dates.append(date);
        expected.append(date.toString(Qt::ISODate));
    };
    // A step of 367 days is a year and a day or two, so the day and month drift along with the
    // year. The range gives 9952 dates without testing all of the 3.6 million days.
    for (qint64 day = QDate(1, 1, 1).toJulianDay(); day <= QDate(9999, 12, 31).toJulianDay();
         day += 367)
        add(QDate::fromJulianDay(day));
    // 1900 is the century year without a 29 February, 2000 is one that has it, and 2024 is an
    // ordinary leap year.
    for (int year : {1900, 2000, 2024}) {
        for (QDate date(year, 1, 1); date.year() == year; date = date.addDays(1))
            add(date);
    }
    // All the dates go into one record. None of them contains a comma, so the expected text is a
    // plain join.
    QCOMPARE(format({}, {dates}, QLatin1Char(','), CsvFormatter::LineEnd::Lf),
             expected.join(QLatin1Char(',')).toUtf8() + '\n');
}

// The fixed seed gives the same numbers on every run of the same build, so a failing value can be
// found again.
void tst_CsvFormatter::doublesAsShortestText()
{
    // Every double as std::to_chars writes its shortest text (plain from 1e-6 up to 1e21):
    // decimals with few digits, which take a quicker way, around the edges of that way, and
    // doubles of random bits.
    std::mt19937_64 random(20240531);
    QVariantList values;
    QByteArray expected;
    const auto add = [&](double number) {
        if (!std::isfinite(number))
            return;
        char text[64];
        const double magnitude = std::fabs(number);
        // Zero has to be named separately: its magnitude lies below 1e-6, and the scientific form
        // would give 0e+00 where 0 is expected.
        const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
        const auto end
            = std::to_chars(text, text + sizeof text, number,
                            plain ? std::chars_format::fixed : std::chars_format::scientific)
                  .ptr;
        if (!values.isEmpty())
            expected += ',';
        // to_chars does not end the text with a NUL, so the length is taken from the end pointer
        // it returns.
        expected.append(text, int(end - text));
        values.append(number);
    };
    for (int i = 0; i < 200000; ++i) {
        const int decimals = int(random() % 18);
        // The inner random number picks a width of 1 to 53 bits, which spreads the sizes from tiny
        // to 2^53. Every such integer is exact in a double; 1234 with 3 decimals, for example,
        // gives 1.234.
        const double n = double(random() % (quint64(1) << (1 + random() % 53)));
        add((random() % 2 ? -n : n) / std::pow(10.0, decimals));
        quint64 bits = random();
        double number;
        // Copying the bits yields doubles of all magnitudes, subnormal ones included. The patterns
        // that are NaN or infinity are dropped by add().
        std::memcpy(&number, &bits, sizeof number);
        add(number);
    }
    for (double edge : {1e-6,
                        9.999999999999999e-7,
                        1e15,
                        999999999999999.9,
                        999999999999999.0,
                        1e15 + 1,
                        0.1,
                        0.7,
                        1.0 / 3,
                        2.0 / 3,
                        0.3,
                        0.1 + 0.2,
                        123456789012345.6,
                        9007199254740993.0,
                        5e-324,
                        1e21,
                        0.0,
                        -0.0,
                        100.0,
                        1e14,
                        0.000001234}) {
        // Each edge is tried with the next double on either side. For 1e21 that puts the lower
        // neighbour in plain digits and the edge itself in exponent form.
        add(edge);
        add(std::nextafter(edge, 1e300));
        add(std::nextafter(edge, -1e300));
    }
    // The values are written with semicolons, so the commas collected in expected are swapped to
    // match; no number contains either character.
    QCOMPARE(format({}, {values}, QLatin1Char(';'), CsvFormatter::LineEnd::Lf),
             expected.replace(',', ';') + '\n');
}

void tst_CsvFormatter::deepLists()
{
    const auto write = [](const QVariant &value, QByteArray *bytes) {
        QBuffer buffer(bytes);
        buffer.open(QIODevice::WriteOnly);
        CsvFormatter formatter(buffer);
        formatter.begin();
        formatter.writeRecord({value});
        formatter.end();
        return formatter.errorString();
    };
    const QString tooDeep = QStringLiteral("CsvFormatter writes lists inside lists at most %1 deep")
                                .arg(CsvFormatter::MaxListDepth);

    // As deep as documented: written, each level one more round of quoting.
    QByteArray bytes;
    // MaxListDepth - 1 wrappers around a list make exactly MaxListDepth levels, the deepest that
    // is accepted. The content has to appear once however many quotes surround it.
    QCOMPARE(write(nestedList(CsvFormatter::MaxListDepth - 1,
                              QVariantList{QStringLiteral("a"), QStringLiteral("b")}),
                   &bytes),
             QString());
    QCOMPARE(bytes.count('a'), 1);
    // The same depth around a plain text; one wrapper more, in the next check, is refused.
    QCOMPARE(write(nestedList(CsvFormatter::MaxListDepth, QStringLiteral("a")), &bytes), QString());
    QCOMPARE(write(nestedList(CsvFormatter::MaxListDepth + 1, 1), &bytes), tooDeep);

    // Far deeper: refused, never a stack overflow.
    const QString failure = runInChild([&] {
        QByteArray deepBytes;
        return write(nestedList(50000, 1), &deepBytes) == tooDeep;
    });
    // The child reports back only through its exit status, so this text says whether it was killed
    // by a signal or its comparison was false.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_CsvFormatter::separators_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("refused");

    QTest::newRow("double quote") << QChar(QLatin1Char('"')) << true;
    QTest::newRow("CR") << QChar(QLatin1Char('\r')) << true;
    QTest::newRow("LF") << QChar(QLatin1Char('\n')) << true;
    // The first and the last surrogate, so both ends of the refused range are covered.
    QTest::newRow("high surrogate") << QChar(0xD800) << true;
    QTest::newRow("low surrogate") << QChar(0xDFFF) << true;
    QTest::newRow("U+FFFD") << QChar(0xFFFD) << true;
    QTest::newRow("pipe") << QChar(QLatin1Char('|')) << false;
    QTest::newRow("tab") << QChar(QLatin1Char('\t')) << false;
    QTest::newRow("section sign") << QChar(0x00A7) << false;
    // The character just below U+FFFD is allowed, which shows that the refusal is for that
    // character and not for the range around it.
    QTest::newRow("U+FFFC") << QChar(0xFFFC) << false;
}

void tst_CsvFormatter::separators()
{
    QFETCH(QChar, separator);
    QFETCH(bool, refused);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer, separator);
    // The getter returns the separator as given, even one that will be refused.
    QCOMPARE(formatter.separator(), separator);
    formatter.begin();
    // A field holding the character that U+FFFD or a surrogate turns into, and the character.
    formatter.writeRecord({QString(QChar(0xFFFD)), QString(separator), QStringLiteral("plain")});
    formatter.end();
    if (refused) {
        // The code point is shown in upper-case hex with at least four digits: the double quote
        // appears as U+0022 and CR as U+000D.
        QCOMPARE(formatter.errorString(),
                 QStringLiteral("CsvFormatter cannot use U+%1 as the separator")
                     .arg(QString::number(separator.unicode(), 16)
                              .toUpper()
                              .rightJustified(4, QLatin1Char('0'))));
        // A refused separator must leave the device untouched; even the fields that could have
        // been written are held back.
        QCOMPARE(bytes, QByteArray());
    } else {
        QCOMPARE(formatter.errorString(), QString());
        const QByteArray sep = QString(separator).toUtf8();
        // Only the field equal to the separator is quoted. With a pipe, the line is the three
        // bytes of U+FFFD, then |"|"|plain and the line end.
        QCOMPARE(bytes, "\xEF\xBF\xBD" + sep + '"' + sep + '"' + sep + "plain\r\n");
    }
}

// On Windows a device in text mode writes each LF as CR LF, which would turn the record's end into
// CR CR LF and alter the LF inside the field. begin() therefore switches the mode off, and end()
// puts it back for the owner of the device.
void tst_CsvFormatter::textModeOffWhileWriting()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    CsvFormatter formatter(buffer);
    formatter.begin();
    QVERIFY(!buffer.isTextModeEnabled());
    formatter.writeRecord({QStringLiteral("a\nb"), 1});
    formatter.end();
    QVERIFY(buffer.isTextModeEnabled());
    QCOMPARE(bytes, QByteArray("\"a\nb\",1\r\n"));
}

// Each record takes 105 bytes, so the first 5000 come to 525000 bytes against the 102400 the
// device accepts, and the failure is certain to come within the first loop.
void tst_CsvFormatter::deviceFailure()
{
    writeUntilDeviceFails<CsvFormatter>();
}

void tst_CsvFormatter::manyRecords()
{
    // Crosses many block boundaries; every byte must arrive once and in order.
    QByteArray expected;
    QList<QVariantList> records;
    for (int i = 0; i < 20000; ++i) {
        const QString text = QStringLiteral("r\u00E9cord \"%1\"").arg(i);
        records.append({i, text, i * 0.5});
        // The literal is split after the escape because the c of cord is itself a hex digit and
        // would be read as part of it. QByteArray::number() keeps six significant digits, enough
        // for the largest value here, 9999.5.
        expected += QByteArray::number(i)
                    + ",\"r\xC3\xA9"
                      "cord \"\""
                    + QByteArray::number(i) + "\"\"\"," + QByteArray::number(i * 0.5) + "\r\n";
    }
    QCOMPARE(format({}, records), expected);
}

void tst_CsvFormatter::streamsBlockByBlock()
{
    // The formatter holds at most one block: the rest reaches the device before end().
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer);
    formatter.begin();
    const QVariantList record = {QString(100, QLatin1Char('x')), 42};
    for (int i = 0; i < 10000; ++i)
        formatter.writeRecord(record);
    // QBuffer passes each write straight to bytes, so the size at this moment is what the
    // formatter has already let go of.
    const auto beforeEnd = bytes.size();
    formatter.end();
    QVERIFY(bytes.size() - beforeEnd <= 64 * 1024);
    // A record is 100 letters, a comma, two digits and CR LF, 105 bytes in all.
    QCOMPARE(bytes.size(), 10000 * 105);
}

void tst_CsvFormatter::fieldsLargerThanABlock()
{
    // A second long field in the record that made the buffer grow must still find room.
    const QString error = runInChild([] {
        // One record comes to 1700005 bytes. Writing it twice also checks that the buffer is still
        // used correctly after it has grown. The child process turns a crash into a failed
        // comparison here.
        const QVariantList record
            = {QString(1000000, QLatin1Char('a')), QString(700000, QLatin1Char('b')), 1};
        return format({}, {record, record})
               == (QByteArray(1000000, 'a') + ',' + QByteArray(700000, 'b') + ",1\r\n").repeated(2);
    });
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_CsvFormatter::noByteOrderMarkAtTheStart_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QVariantList>>("records");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("expected");

    // Readers drop a byte order mark at the start of a file (Excel, Python's utf-8-sig): a text
    // that starts with U+FEFF there is quoted, so that the mark stays part of the field.
    const QString marked = QChar(0xFEFF) + QStringLiteral("id");
    const QChar comma = QLatin1Char(',');
    // Only the mark at the very start of the output is quoted. The same text in the following
    // record stays bare, since a mark there is not at the start of the file.
    QTest::newRow("header name") << QStringList{marked, QStringLiteral("b")}
                                 << QList<QVariantList>{{marked}} << comma
                                 << QByteArray("\"\xEF\xBB\xBFid\",b\r\n\xEF\xBB\xBFid\r\n");
    QTest::newRow("text") << QStringList() << QList<QVariantList>{{marked, 1}, {marked}} << comma
                          << QByteArray("\"\xEF\xBB\xBFid\",1\r\n\xEF\xBB\xBFid\r\n");
    // In field_data() a byte array with marks stays unquoted in the middle of a record; at the
    // start of the output it follows the same rule as text.
    QTest::newRow("byte array") << QStringList()
                                << QList<QVariantList>{{QByteArray("\xEF\xBB\xBFx")}} << comma
                                << QByteArray("\"\xEF\xBB\xBFx\"\r\n");
    QTest::newRow("list") << QStringList() << QList<QVariantList>{{QStringList{marked}}} << comma
                          << QByteArray("\"\xEF\xBB\xBFid\"\r\n");
    // U+FEFF as the separator, after an empty first field.
    QTest::newRow("separator after an empty field")
        << QStringList() << QList<QVariantList>{{QString(), 1}} << QChar(0xFEFF)
        << QByteArray("\"\"\xEF\xBB\xBF"
                      "1\r\n");
    // The empty header name is written as two quotes so that the separator's bytes do not open the
    // file. The record below also starts with an empty field but is not at the start, so its
    // separator comes first on the line.
    QTest::newRow("separator after an empty header name")
        << QStringList{QString(), QStringLiteral("b")} << QList<QVariantList>{{QString(), 1}}
        << QChar(0xFEFF)
        << QByteArray("\"\"\xEF\xBB\xBF"
                      "b\r\n\xEF\xBB\xBF"
                      "1\r\n");
}

void tst_CsvFormatter::noByteOrderMarkAtTheStart()
{
    QFETCH(QStringList, header);
    QFETCH(QList<QVariantList>, records);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, expected);
    QCOMPARE(format(header, records, separator), expected);
}

// The guiless main sets up only a core application, so the test runs without a display or platform
// plugin.
QTEST_GUILESS_MAIN(tst_CsvFormatter)
#include "tst_csvformatter.moc"
