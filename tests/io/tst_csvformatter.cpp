/*
 * Checks CSV output byte by byte: values go through a CsvFormatter into an in-memory buffer, and
 * what lands there is compared with literals. A formatter is driven in a fixed order, begin(), an
 * optional header, the records, end(), and the bytes are compared after end(), because until then
 * part of them may still wait in the formatter. Data slots supply the rows for quoting, value
 * forms, line ends and formula escaping. The remaining slots cover the separator rule, text mode,
 * a device that fills up and output spanning many blocks; the device failure runs through a
 * template shared with the JSON tests.
 */
#include <ornCommon/io/csvformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QPoint>
#include <QtCore/QTimeZone>
#include <QtTest/QtTest>

#include "fulldevice.h"

#include <cmath>
#include <limits>

using namespace ORN::Common::IO;

namespace {

QByteArray format(const QStringList &header, const QList<QVariantList> &records,
                  QChar separator = QLatin1Char(','),
                  CsvFormatter::LineEnd lineEnd = CsvFormatter::LineEnd::CrLf)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CsvFormatter formatter(buffer, separator, lineEnd);
    formatter.begin();
    // An empty list means that writeHeader() isn't called at all, so a header without names can't
    // be produced through this helper.
    if (!header.isEmpty())
        formatter.writeHeader(header);
    for (const QVariantList &record : records)
        formatter.writeRecord(record);
    // Must come before the return: the last block reaches the buffer, and so bytes, only here.
    formatter.end();
    return bytes;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row,
// so the two must agree on column names and types.
class tst_CsvFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void field_data();
    void field();
    void records_data();
    void records();
    void valueWithoutAForm_data();
    void valueWithoutAForm();
    void formulaEscaping_data();
    void formulaEscaping();
    void invalidSeparatorIsComma();
    void textModeOffWhileWriting();
    void deviceFailure();
    void manyRecords();
    void streamsBlockByBlock();
};

// The expected column holds the bytes of the value's field alone; field() adds the neighbours,
// separators and line end around it.
void tst_CsvFormatter::field_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("expected");

    const QChar comma = QLatin1Char(',');
    // fromUtf16() reads up to the terminating zero, so text with an embedded NUL can't be written
    // with this helper.
    const auto s = [](const char16_t *text) {
        return QVariant(QString::fromUtf16(text));
    };

    QTest::newRow("plain text") << s(u"abc") << comma << QByteArray("abc");
    QTest::newRow("empty text") << s(u"") << comma << QByteArray();
    QTest::newRow("null text") << QVariant(QString()) << comma << QByteArray();
    QTest::newRow("spaces kept, unquoted") << s(u"  a b ") << comma << QByteArray("  a b ");
    QTest::newRow("separator") << s(u"a,b") << comma << QByteArray("\"a,b\"");
    // The three quotes at the end are the doubled quote after hi and then the closing one.
    QTest::newRow("quote doubled") << s(u"say \"hi\"") << comma << QByteArray("\"say \"\"hi\"\"\"");
    // Four quotes: the opening one, the doubled content and the closing one.
    QTest::newRow("only a quote") << s(u"\"") << comma << QByteArray("\"\"\"\"");
    QTest::newRow("LF kept inside quotes") << s(u"a\nb") << comma << QByteArray("\"a\nb\"");
    QTest::newRow("CR") << s(u"a\rb") << comma << QByteArray("\"a\rb\"");
    QTest::newRow("CRLF") << s(u"a\r\nb") << comma << QByteArray("\"a\r\nb\"");
    // Text of a quote, comma, CR, LF and quote: the two quotes are doubled, the rest stays as it
    // is, and one pair encloses the whole.
    QTest::newRow("everything at once")
        << s(u"\",\r\n\"") << comma << QByteArray("\"\"\",\r\n\"\"\"");
    // Quoting depends on the separator in use, so a semicolon is plain text here and forces quotes
    // in the next row.
    QTest::newRow("semicolon with comma separator") << s(u"a;b") << comma << QByteArray("a;b");
    QTest::newRow("semicolon separator")
        << s(u"a;b") << QChar(QLatin1Char(';')) << QByteArray("\"a;b\"");
    QTest::newRow("tab separator")
        << s(u"a\tb") << QChar(QLatin1Char('\t')) << QByteArray("\"a\tb\"");
    // The separator is one character but two bytes in UTF-8, C2 A7. It must be recognised in the
    // text and written whole.
    QTest::newRow("non-ASCII separator")
        << s(u"x\u00A7y") << QChar(0x00A7) << QByteArray("\"x\xC2\xA7y\"");
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the next letter is an e. The same holds for the a after \xBD in the next row.
    QTest::newRow("UTF-8") << s(u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600") << comma
                           << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    // Half a surrogate pair has no UTF-8 form; U+FFFD, the bytes EF BF BD, takes its place and the
    // text after it is kept.
    QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xD800)) + QLatin1Char('a')) << comma
                                    << QByteArray("\xEF\xBF\xBD"
                                                  "a");
    // 70000 quotes double to 140000 bytes and 70000 two-byte characters give another 140000, so
    // with the enclosing quotes the field has 280002 bytes.
    QTest::newRow("long field over several blocks")
        << QVariant(QString(70000, QLatin1Char('"')) + QString(70000, QChar(0x00E9))) << comma
        << QByteArray('"' + QByteArray(140000, '"')
                      + QByteArray(70000, 'x').replace("x", "\xC3\xA9") + '"');

    // Null values and empty text give the same empty field, so CSV output doesn't tell them apart.
    QTest::newRow("invalid") << QVariant() << comma << QByteArray();
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << comma << QByteArray();
    QTest::newRow("true") << QVariant(true) << comma << QByteArray("true");
    QTest::newRow("false") << QVariant(false) << comma << QByteArray("false");
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min()) << comma
                             << QByteArray("-2147483648");
    // Going through double would round this to 9223372036854775808, so the last digit shows that
    // integers are written as integers.
    QTest::newRow("qlonglong max") << QVariant(std::numeric_limits<qlonglong>::max()) << comma
                                   << QByteArray("9223372036854775807");
    QTest::newRow("qulonglong max") << QVariant(std::numeric_limits<qulonglong>::max()) << comma
                                    << QByteArray("18446744073709551615");
    // Doubles get the shortest digits that read back as the same value: 0.1 needs one, while 0.1 +
    // 0.2 below needs seventeen.
    QTest::newRow("double 0.1") << QVariant(0.1) << comma << QByteArray("0.1");
    QTest::newRow("double integral") << QVariant(1e6) << comma << QByteArray("1000000");
    QTest::newRow("double -0") << QVariant(-0.0) << comma << QByteArray("-0");
    QTest::newRow("double 1e21") << QVariant(1e21) << comma << QByteArray("1e+21");
    // The exponent has at least two digits, hence -07.
    QTest::newRow("double 1e-7") << QVariant(1e-7) << comma << QByteArray("1e-07");
    QTest::newRow("double smallest") << QVariant(5e-324) << comma << QByteArray("5e-324");
    QTest::newRow("double needs 17 digits")
        << QVariant(0.1 + 0.2) << comma << QByteArray("0.30000000000000004");
    // Widened to double, 0.1f would print as 0.10000000149011612; the float has to be shortened at
    // its own precision.
    QTest::newRow("float 0.1") << QVariant(0.1f) << comma << QByteArray("0.1");
    QTest::newRow("nan") << QVariant(std::nan("")) << comma << QByteArray("nan");
    QTest::newRow("-inf") << QVariant(-std::numeric_limits<double>::infinity()) << comma
                          << QByteArray("-inf");
    // Quoting looks at the finished text of a value, whatever its type, so a number or a date can
    // need quotes too.
    QTest::newRow("number holding the separator")
        << QVariant(1.5) << QChar(QLatin1Char('.')) << QByteArray("\"1.5\"");
    QTest::newRow("date") << QVariant(QDate(2024, 5, 31)) << comma << QByteArray("2024-05-31");
    // The year is padded to four digits.
    QTest::newRow("date of year 5")
        << QVariant(QDate(5, 1, 2)) << comma << QByteArray("0005-01-02");
    QTest::newRow("date holding the separator")
        << QVariant(QDate(2024, 12, 1)) << QChar(QLatin1Char('-')) << QByteArray("\"2024-12-01\"");
    QTest::newRow("invalid date") << QVariant(QDate()) << comma << QByteArray();
    QTest::newRow("time") << QVariant(QTime(13, 45, 0, 7)) << comma << QByteArray("13:45:00.007");
    QTest::newRow("UTC date-time")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45), Qt::UTC)) << comma
        << QByteArray("2024-05-31T13:45:00.000Z");
    // The zone is given in seconds: 7200 is two hours, written as +02:00.
    QTest::newRow("date-time with offset")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45), QTimeZone(7200))) << comma
        << QByteArray("2024-05-31T13:45:00.000+02:00");
    QTest::newRow("byte array as UTF-8")
        << QVariant(QByteArray("caf\xC3\xA9")) << comma << QByteArray("caf\xC3\xA9");
    // The explicit length of 3 is needed on both sides, since a constructor taking only the
    // pointer would stop at the NUL.
    QTest::newRow("byte array past a NUL")
        << QVariant(QByteArray("a\0b", 3)) << comma << QByteArray("a\0b", 3);
    // Eight-bit integers are character types in C++ and must still come out as numbers.
    QTest::newRow("qint8") << QVariant::fromValue(qint8(-5)) << comma << QByteArray("-5");
    QTest::newRow("quint8") << QVariant::fromValue(quint8(200)) << comma << QByteArray("200");
    // A list becomes a record of its own inside one field. The items give a,"b,c" and that text is
    // then quoted as a field, which doubles its quotes: "a,""b,c""".
    QTest::newRow("string list") << QVariant(
        QStringList{QStringLiteral("a"), QStringLiteral("b,c")})
                                 << comma << QByteArray("\"a,\"\"b,c\"\"\"");
    // The inner record uses the same separator, so b,c needs no quotes of its own and only the
    // joined a;b,c is quoted.
    QTest::newRow("string list, semicolon separator")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b,c")})
        << QChar(QLatin1Char(';')) << QByteArray("\"a;b,c\"");
    QTest::newRow("list of one item")
        << QVariant(QStringList{QStringLiteral("x")}) << comma << QByteArray("x");
    QTest::newRow("empty list") << QVariant(QStringList()) << comma << QByteArray();
    // A lone empty item is written as "" in the inner record; doubling makes that four quotes and
    // enclosing six. This keeps it distinct from the empty list above.
    QTest::newRow("list of one empty item")
        << QVariant(QStringList{QString()}) << comma << QByteArray("\"\"\"\"\"\"");
    // The inner list becomes a,b, is quoted as one item of the outer list, and those quotes are
    // doubled when the outer list is quoted. The invalid last item leaves only the comma before
    // it.
    QTest::newRow("variant list, nested") << QVariant(QVariantList{
        1, 2.5, QVariantList{QStringLiteral("a"), QStringLiteral("b")}, true, QVariant()})
                                          << comma << QByteArray("\"1,2.5,\"\"a,b\"\",true,\"");
}

// Puts the value between two plain fields, so that a missing or extra separator shows, and so that
// an empty value isn't the only field of its record, which has a form of its own.
void tst_CsvFormatter::field()
{
    QFETCH(QVariant, value);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, expected);

    // Converted to UTF-8 as the separator may take more than one byte.
    const QByteArray sep = QString(separator).toUtf8();
    const QByteArray output = format({}, {{QStringLiteral("a"), value, QStringLiteral("z")}},
                                     separator, CsvFormatter::LineEnd::Lf);
    QCOMPARE(output, "a" + sep + expected + sep + "z\n");
}

void tst_CsvFormatter::records_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QVariantList>>("records");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QByteArray>("expected");

    // The line end travels as an int, so that the enum needs no metatype declaration; records()
    // casts it back.
    const auto crlf = int(CsvFormatter::LineEnd::CrLf);
    const auto lf = int(CsvFormatter::LineEnd::Lf);
    const QStringList header = {QStringLiteral("id"), QStringLiteral("name, full")};
    const QList<QVariantList> two = {{1, QStringLiteral("Ada")}, {2, QVariant()}};

    // Without a header and records not even a line end is written.
    QTest::newRow("nothing") << QStringList() << QList<QVariantList>() << crlf << QByteArray();
    QTest::newRow("header and records, CRLF")
        << header << two << crlf << QByteArray("id,\"name, full\"\r\n1,Ada\r\n2,\r\n");
    QTest::newRow("header and records, LF")
        << header << two << lf << QByteArray("id,\"name, full\"\n1,Ada\n2,\n");
    // Records are neither padded nor cut to a common length, and one without fields is a bare line
    // end.
    QTest::newRow("records of different lengths")
        << QStringList() << QList<QVariantList>{{1}, {1, 2, 3}, {}} << lf
        << QByteArray("1\n1,2,3\n\n");
    // A single empty field is written as "" so that it differs from a record without fields, the
    // bare line end at the bottom. The header follows the same rule.
    QTest::newRow("one empty field is not an empty line")
        << QStringList{QString()} << QList<QVariantList>{{QString()}, {QVariant()}, {}} << lf
        << QByteArray("\"\"\n\"\"\n\"\"\n\n");
    // Two empty fields need no quotes, because the separator already shows that they are there.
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
    // The cast undoes the int column of records_data().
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
    // The reported type is that of the item without a form, not that of the list around it.
    QTest::newRow("point in a list")
        << QVariant(QVariantList{1, QPoint(1, 2)}) << QStringLiteral("QPoint");
}

// The error must appear with the bad value and not before, and it must outlast both the record
// written after it and end().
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
    // A good record after the bad one may neither clear nor replace the reason.
    formatter.writeRecord({3, QStringLiteral("after")});
    formatter.end();
    QCOMPARE(formatter.errorString(),
             QStringLiteral("CsvFormatter has no form for a value of type ") + typeName);
}

// With escaping on, text starting with =, +, -, @, tab or CR gets an apostrophe in front and is
// quoted even if nothing else in it calls for quotes.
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
    // The apostrophe comes first inside the enclosing quotes; the quotes of the text are doubled
    // as usual.
    QTest::newRow("quote inside") << s(u"=\"x\"") << QByteArray("\"'=\"\"x\"\"\"");
    QTest::newRow("file name") << s(u"=cmd|calc.txt") << QByteArray("\"'=cmd|calc.txt\"");
    // The test applies to the joined text, so =1,b gets one apostrophe at the front of the whole
    // field.
    QTest::newRow("list starting with a formula")
        << QVariant(QStringList{QStringLiteral("=1"), QStringLiteral("b")})
        << QByteArray("\"'=1,b\"");
    // Only the first character counts; a later equals sign, or one behind a space, changes
    // nothing.
    QTest::newRow("equals later") << s(u"a=b") << QByteArray("a=b");
    QTest::newRow("leading space") << s(u" =1") << QByteArray(" =1");
    QTest::newRow("empty") << s(u"") << QByteArray();
    // Numbers aren't text: their leading minus stays as it is, or spreadsheets would read -5 as a
    // string.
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
    QVERIFY(!CsvFormatter(buffer).formulaEscaping());
    // Off by default: the field is written as RFC 4180 has it.
    const QByteArray plain = format({}, {{value}});
    // None of the rows starts with an apostrophe itself, so one found here could only come from
    // escaping.
    QVERIFY(!plain.startsWith("\"'"));

    QByteArray bytes;
    // setBuffer() has no effect on an open QBuffer, so it comes before open().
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

// A quote, CR or LF as separator would clash with quoting or record ends, so the constructor falls
// back to a comma.
void tst_CsvFormatter::invalidSeparatorIsComma()
{
    QBuffer buffer;
    for (const char c : {'"', '\r', '\n'}) {
        const CsvFormatter formatter(buffer, QLatin1Char(c));
        QCOMPARE(formatter.separator(), QChar(QLatin1Char(',')));
    }
    // Shows that the fallback isn't applied to a usable separator.
    QCOMPARE(CsvFormatter(buffer, QLatin1Char('|')).separator(), QChar(QLatin1Char('|')));
}

// On Windows a text-mode device turns each LF into CRLF, which would change the LF inside the
// field and make the line end CR CR LF. Elsewhere the bytes come out right in either mode, so
// there the two mode checks carry the test.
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
    // end() gives the device back in the mode in which begin() found it.
    QVERIFY(buffer.isTextModeEnabled());
    QCOMPARE(bytes, QByteArray("\"a\nb\",1\r\n"));
}

// A CSV record of that template takes 105 bytes, so its first 5000 records make 525000 bytes and
// overrun the device's 102400 well before the loop ends.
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
        // For i = 3 the line is 3,"récord ""3""",1.5 and CRLF. The literal is split because the c
        // of cord would extend the hex escape. number() gives six significant digits by default,
        // enough for the largest value here, 9999.5.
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
    // QBuffer writes straight into bytes, so its size can be read while the formatter is still at
    // work.
    const auto beforeEnd = bytes.size();
    formatter.end();
    QVERIFY(bytes.size() - beforeEnd <= 64 * 1024);
    // A record is 100 + 1 + 2 + 2 bytes: the text, the comma, 42 and CRLF.
    QCOMPARE(bytes.size(), 10000 * 105);
}

// Supplies main() with a core application. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_CsvFormatter)
#include "tst_csvformatter.moc"
