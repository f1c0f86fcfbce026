/*
 * Checks what JsonFormatter writes for values, keys, whole documents, very deep nesting and very
 * long fields. Output goes to a byte array in memory, which is then compared byte for byte or read
 * back with Qt's JSON parser and compared as values. The functions ending in _data supply the
 * rows, and Qt Test runs the slot of the same name once per row. The calls follow a fixed order:
 * begin(), at most one writeHeader(), the records, then end(), and the bytes are complete after
 * end(). Cases that could bring down the process run through runInChild, whose result is empty on
 * success.
 */
#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPoint>
#include <QtCore/QTimeZone>
#include <QtTest/QtTest>

#include "fulldevice.h"
#include "inchild.h"

#include <cmath>
#include <limits>

using namespace ORN::Common::IO;

namespace {

// A null header means writeHeader() is not called, which differs from passing an empty list. The
// record {7} comes out as [7] in the first case and as {"1":7} in the second.
QByteArray format(const QStringList *header, const QList<QVariantList> &records)
{
    // Declared before the buffer, which writes into it through a pointer, so that it is destroyed
    // last.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonFormatter formatter(buffer);
    formatter.begin();
    if (header)
        formatter.writeHeader(*header);
    for (const QVariantList &record : records)
        formatter.writeRecord(record);
    // Needed before the bytes are returned: it closes the outer array and passes on what the
    // formatter still holds.
    formatter.end();
    return bytes;
}

// Bad JSON gives a warning and a null document, not a test failure, so callers must check the
// result. A null document has no array, and its array() is empty.
QJsonDocument parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not valid JSON (%s at %d): %s", qPrintable(error.errorString()), error.offset,
                 json.left(200).constData());
    return document;
}

// Every UTF-16 unit below U+0080, plus the characters JSON or JavaScript treat specially.
QString trickyText()
{
    // The loop adds 128 units and the return line five more, since the emoji is a surrogate pair.
    // U+FEFF is kept because it does not come first in the string given to fromUtf16.
    QString text;
    for (char16_t unit = 0; unit < 0x80; ++unit)
        text += QChar(unit);
    return text + QString::fromUtf16(u"\u2028\u2029\uFEFF\U0001F600");
}

} // namespace

// A type whose text form is empty although the value is not.
struct Blank
{
    // Gives the value some content, which the registered text conversion leaves out.
    int id = 1;
};

// Lets a QVariant hold a Blank, and must come before the first QVariant::fromValue(Blank()). The
// type sits outside the unnamed namespace, so its registered name is plain "Blank", as the
// expected error text requires.
Q_DECLARE_METATYPE(Blank)

class tst_JsonFormatter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test recognises this name and calls the slot once before the tests, so the converter
    // exists by the time valueWithoutAForm() runs.
    void initTestCase();
    void value_data();
    void value();
    void keys();
    void valueWithoutAForm_data();
    void valueWithoutAForm();
    void deepNesting_data();
    void deepNesting();
    void documents_data();
    void documents();
    void deviceFailure();
    void manyRecords();
    void streamsBlockByBlock();
    void fieldsLargerThanABlock();
};

void tst_JsonFormatter::initTestCase()
{
    // With this converter, turning a Blank into text works but yields nothing. The formatter must
    // then report an error and not write an empty string that hides the value.
    QMetaType::registerConverter<Blank, QString>([](const Blank &) { return QString(); });
}

// Each row pairs a value with what a parser should read back, so these rows do not fix the exact
// spelling. In the 1900 row, 12:00:00 in Amsterdam less 19 minutes and 32 seconds is 11:40:28 in
// UTC.
void tst_JsonFormatter::value_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << QJsonValue(QStringLiteral("abc"));
    QTest::newRow("all ASCII, line separators, emoji")
        << QVariant(trickyText()) << QJsonValue(trickyText());
    // The text is a backslash, a quote, and then a backslash followed by u0041 as plain
    // characters. If the backslash were not escaped, the reader would turn the last six into the
    // letter A.
    QTest::newRow("quote and backslash")
        << QVariant(QStringLiteral("\\\"\\u0041")) << QJsonValue(QStringLiteral("\\\"\\u0041"));
    QTest::newRow("empty text") << QVariant(QLatin1String("")) << QJsonValue(QString());
    // A null QString still counts as text and gives "", while the QVariant without a value two
    // rows down gives null.
    QTest::newRow("null text is empty") << QVariant(QString()) << QJsonValue(QString());
    // Half of a surrogate pair has no UTF-8 form, so U+FFFD takes its place.
    QTest::newRow("lone surrogate")
        << QVariant(QString(QChar(0xDC00))) << QJsonValue(QString(QChar(0xFFFD)));
    QTest::newRow("invalid") << QVariant() << QJsonValue(QJsonValue::Null);
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << QJsonValue(QJsonValue::Null);
    QTest::newRow("true") << QVariant(true) << QJsonValue(true);
    QTest::newRow("false") << QVariant(false) << QJsonValue(false);
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min())
                             << QJsonValue(std::numeric_limits<int>::min());
    QTest::newRow("uint max") << QVariant(std::numeric_limits<uint>::max())
                              << QJsonValue(double(std::numeric_limits<uint>::max()));
    // Larger integers are checked as bytes in documents_data(), because a double cannot hold 2^53
    // + 1.
    QTest::newRow("2^53") << QVariant(qlonglong(1) << 53) << QJsonValue(double(qlonglong(1) << 53));
    QTest::newRow("double 0.1") << QVariant(0.1) << QJsonValue(0.1);
    // The sum is 0.30000000000000004, which takes 17 significant digits. Written with 15 it would
    // read back as 0.3 and the comparison would fail.
    QTest::newRow("double 0.1 + 0.2") << QVariant(0.1 + 0.2) << QJsonValue(0.1 + 0.2);
    QTest::newRow("double large") << QVariant(1.7976931348623157e308)
                                  << QJsonValue(1.7976931348623157e308);
    QTest::newRow("double small") << QVariant(2.2250738585072014e-308)
                                  << QJsonValue(2.2250738585072014e-308);
    // 0.25 is exact in binary, so the float and the double are equal. A value such as 0.1f would
    // change when widened.
    QTest::newRow("float") << QVariant(0.25f) << QJsonValue(0.25);
    // JSON has no notation for NaN or infinity.
    QTest::newRow("nan is null") << QVariant(std::nan("")) << QJsonValue(QJsonValue::Null);
    QTest::newRow("inf is null") << QVariant(std::numeric_limits<double>::infinity())
                                 << QJsonValue(QJsonValue::Null);
    QTest::newRow("date") << QVariant(QDate(2024, 5, 31))
                          << QJsonValue(QStringLiteral("2024-05-31"));
    QTest::newRow("invalid date-time is null")
        << QVariant(QDateTime()) << QJsonValue(QJsonValue::Null);
    QTest::newRow("UTC date-time")
        << QVariant(QDateTime(QDate(2024, 5, 31), QTime(13, 45, 1, 500), Qt::UTC))
        << QJsonValue(QStringLiteral("2024-05-31T13:45:01.500Z"));
    // Amsterdam's mean time until 1937 was 19 minutes and 32 seconds ahead of UTC.
    QTest::newRow("date-time with an offset of seconds")
        << QVariant(QDateTime(QDate(1900, 1, 1), QTime(12, 0),
                              QTimeZone(QByteArrayLiteral("Europe/Amsterdam"))))
        << QJsonValue(QStringLiteral("1900-01-01T11:40:28.000Z"));
    // A QChar must come out as a one-character string, not as the number 7.
    QTest::newRow("char as text") << QVariant(QChar(0x0007)) << QJsonValue(QStringLiteral("\a"));
    // The 8-bit integers are character types in C++, yet they must come out as numbers.
    QTest::newRow("qint8") << QVariant::fromValue(qint8(-5)) << QJsonValue(-5);
    QTest::newRow("quint8") << QVariant::fromValue(quint8(200)) << QJsonValue(200);
    // The length of 3 is given because the literal would otherwise end at the NUL and lose the b.
    QTest::newRow("byte array past a NUL")
        << QVariant(QByteArray("a\0b", 3)) << QJsonValue(QString::fromUtf8("a\0b", 3));
    QTest::newRow("string list")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b,c")})
        << QJsonValue(QJsonArray{QStringLiteral("a"), QStringLiteral("b,c")});
    QTest::newRow("empty list") << QVariant(QVariantList()) << QJsonValue(QJsonArray());
    QTest::newRow("variant list, nested")
        << QVariant(QVariantList{1, QVariantList{QStringLiteral("x")}, true, QVariant()})
        << QJsonValue(QJsonArray{1, QJsonArray{QStringLiteral("x")}, true, QJsonValue()});
    QTest::newRow("map") << QVariant(
        QVariantMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x")}})
                         << QJsonValue(QJsonObject{{QStringLiteral("a"), QStringLiteral("x")},
                                                   {QStringLiteral("b"), 2}});
    QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("k"), QVariantList{1}}})
                          << QJsonValue(QJsonObject{{QStringLiteral("k"), QJsonArray{1}}});

    const QJsonObject object{
        {QStringLiteral("b"), QJsonArray{1, QStringLiteral("x"), QJsonValue()}},
        {QStringLiteral("a"), QJsonObject{{QStringLiteral("t"), true}}}};
    QTest::newRow("JSON number") << QVariant(QJsonValue(42)) << QJsonValue(42);
    QTest::newRow("JSON fraction") << QVariant(QJsonValue(-2.5)) << QJsonValue(-2.5);
    QTest::newRow("JSON bool") << QVariant(QJsonValue(false)) << QJsonValue(false);
    QTest::newRow("JSON string") << QVariant(QJsonValue(trickyText())) << QJsonValue(trickyText());
    QTest::newRow("JSON null") << QVariant(QJsonValue()) << QJsonValue();
    QTest::newRow("JSON object value") << QVariant(QJsonValue(object)) << QJsonValue(object);
    QTest::newRow("JSON object") << QVariant(object) << QJsonValue(object);
    QTest::newRow("JSON array") << QVariant(QJsonArray{object, 3})
                                << QJsonValue(QJsonArray{object, 3});
    QTest::newRow("JSON document") << QVariant(QJsonDocument(object)) << QJsonValue(object);
    QTest::newRow("empty JSON document") << QVariant(QJsonDocument()) << QJsonValue();
    QTest::newRow("JSON values in a list") << QVariant(QVariantList{QJsonValue(1), QJsonArray{2}})
                                           << QJsonValue(QJsonArray{1, QJsonArray{2}});
    // ISO 8601 wants a sign before a year of more than four digits.
    QTest::newRow("year 10000") << QVariant(QDate(10000, 1, 1))
                                << QJsonValue(QStringLiteral("+10000-01-01"));
    // QDate has no year 0, so its year -2 is 2 BC. ISO 8601 counts 1 BC as year 0, which makes 2
    // BC the year -0001.
    QTest::newRow("year 2 BC is -0001")
        << QVariant(QDate(-2, 1, 1)) << QJsonValue(QStringLiteral("-0001-01-01"));
    QTest::newRow("UTC date-time of year 10000")
        << QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC))
        << QJsonValue(QStringLiteral("+10000-01-01T00:00:00.000Z"));
}

void tst_JsonFormatter::value()
{
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, expected);

    const QStringList header
        = {QStringLiteral("before"), QStringLiteral("v"), QStringLiteral("after")};
    // The value stands between two plain numbers, so a wrong comma or an unclosed string around it
    // breaks the parse or the neighbouring fields.
    const QByteArray json = format(&header, {{1, value, 2}});
    const QJsonDocument document = parse(json);
    QVERIFY(document.isArray());
    QCOMPARE(document.array().size(), 1);
    const QJsonObject object = document.array().at(0).toObject();
    QCOMPARE(object.size(), 3);
    // A missing key would read as undefined, which is not equal to null, so the rows expecting
    // null cannot pass by accident.
    QCOMPARE(object.value(QStringLiteral("v")), expected);
    QCOMPARE(object.value(QStringLiteral("after")), QJsonValue(2));
}

void tst_JsonFormatter::valueWithoutAForm_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("typeName");

    // The error must name the type of the inner value that cannot be written, not that of the list
    // around it.
    QTest::newRow("point in a list")
        << QVariant(QVariantList{QPoint(1, 2)}) << QStringLiteral("QPoint");
    QTest::newRow("text form empty") << QVariant::fromValue(Blank()) << QStringLiteral("Blank");
    QTest::newRow("text form empty, in a map")
        << QVariant(QVariantMap{{QStringLiteral("k"), QVariant::fromValue(Blank())}})
        << QStringLiteral("Blank");
}

void tst_JsonFormatter::valueWithoutAForm()
{
    QFETCH(QVariant, value);
    QFETCH(QString, typeName);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonFormatter formatter(buffer);
    formatter.begin();
    formatter.writeRecord({1});
    // Shows that the error comes from the second record and was not there before it.
    QCOMPARE(formatter.errorString(), QString());
    formatter.writeRecord({value});
    // The error must still be readable after end().
    formatter.end();
    QCOMPARE(formatter.errorString(),
             QStringLiteral("JsonFormatter has no form for a value of type ") + typeName);
}

void tst_JsonFormatter::deepNesting_data()
{
    QTest::addColumn<bool>("maps");
    QTest::newRow("lists") << false;
    QTest::newRow("maps") << true;
}

void tst_JsonFormatter::deepNesting()
{
    QFETCH(bool, maps);

    // Any depth is written, without recursion: a stack overflow would kill the child.
    const int depth = 50000;
    // The value is built from the inside out, starting at 7. With a depth of 2, lists would give
    // [[7]], and the record adds one more pair of brackets. The result is compared as bytes
    // because Qt's parser refuses nesting this deep.
    const QString failure = runInChild([&] {
        QVariant value = 7;
        for (int i = 0; i < depth; ++i)
            value = maps ? QVariant(QVariantMap{{QStringLiteral("k"), value}})
                         : QVariant(QVariantList{value});
        const QByteArray json = format(nullptr, {{value}});
        const QByteArray open = maps ? QByteArray("{\"k\":") : QByteArray("[");
        const QByteArray close = maps ? "}" : "]";
        return json == "[\n[" + open.repeated(depth) + '7' + close.repeated(depth) + "]\n]\n";
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_JsonFormatter::keys()
{
    // Covers control characters, an empty name, quotes and a lone surrogate, which must be read
    // back under U+FFFD.
    const QStringList header
        = {trickyText(), QString(), QStringLiteral("\"quoted\""), QString(QChar(0xD800))};
    const QJsonDocument document = parse(format(&header, {{1, 2, 3, 4}}));
    const QJsonObject object = document.array().at(0).toObject();
    QCOMPARE(object.value(trickyText()), QJsonValue(1));
    QCOMPARE(object.value(QString()), QJsonValue(2));
    QCOMPARE(object.value(QStringLiteral("\"quoted\"")), QJsonValue(3));
    QCOMPARE(object.value(QString(QChar(0xFFFD))), QJsonValue(4));
}

void tst_JsonFormatter::documents_data()
{
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QVariantList>>("records");
    QTest::addColumn<QByteArray>("expected");

    const QStringList header = {QStringLiteral("id"), QStringLiteral("name")};
    QTest::newRow("nothing") << false << QStringList() << QList<QVariantList>()
                             << QByteArray("[]\n");
    // Names alone produce no output; they appear as keys once a record is written.
    QTest::newRow("header only") << true << header << QList<QVariantList>() << QByteArray("[]\n");
    QTest::newRow("two records")
        << true << header
        << QList<QVariantList>{{1, QStringLiteral("Ada")}, {2, QStringLiteral("Grace")}}
        << QByteArray("[\n{\"id\":1,\"name\":\"Ada\"},\n{\"id\":2,\"name\":\"Grace\"}\n]\n");
    // A missing field is written as null under its name. A field past the header takes its
    // position, counted from 1, as its key, so the third becomes "3".
    QTest::newRow("short and long records")
        << true << header << QList<QVariantList>{{1}, {1, 2, 3, 4}}
        << QByteArray("[\n{\"id\":1,\"name\":null},\n{\"id\":1,\"name\":2,\"3\":3,\"4\":4}\n]\n");
    QTest::newRow("no header: arrays")
        << false << QStringList() << QList<QVariantList>{{1, true}, {}}
        << QByteArray("[\n[1,true],\n[]\n]\n");
    // The third field would be "3", but the header already uses that name, so it becomes "3_1".
    // The fourth finds "4" free.
    QTest::newRow("numbered keys unlike the header's")
        << true << QStringList{QStringLiteral("a"), QStringLiteral("3")}
        << QList<QVariantList>{{1, 2, 3, 4}}
        << QByteArray("[\n{\"a\":1,\"3\":2,\"3_1\":3,\"4\":4}\n]\n");
    QTest::newRow("numbered keys unlike the header's, suffixes taken")
        << true << QStringList{QStringLiteral("2"), QStringLiteral("2_1")}
        << QList<QVariantList>{{1, 2, 3}} << QByteArray("[\n{\"2\":1,\"2_1\":2,\"3\":3}\n]\n");
    QTest::newRow("numbered key taken by the header")
        << true << QStringList{QStringLiteral("2")} << QList<QVariantList>{{1, 2}}
        << QByteArray("[\n{\"2\":1,\"2_1\":2}\n]\n");
    // Compared as bytes: Qt's JSON parser and QString::fromUtf16 drop a leading U+FEFF.
    QTest::newRow("byte array starting with a byte order mark")
        << false << QStringList()
        << QList<QVariantList>{{QByteArray("\xEF\xBB\xBF"
                                           "a")}}
        << QByteArray("[\n[\"\xEF\xBB\xBF"
                      "a\"]\n]\n");
    // An empty header still makes each record an object, and a record without fields becomes {}.
    QTest::newRow("empty header: numbered keys")
        << true << QStringList() << QList<QVariantList>{{7}, {}}
        << QByteArray("[\n{\"1\":7},\n{}\n]\n");
    QTest::newRow("integers past 2^53 exactly")
        << false << QStringList()
        << QList<QVariantList>{{(qlonglong(1) << 53) + 1, std::numeric_limits<qlonglong>::min(),
                                std::numeric_limits<qulonglong>::max()}}
        << QByteArray("[\n[9007199254740993,-9223372036854775808,18446744073709551615]\n]\n");
    // Whole numbers such as 1e6 are written without a fraction, very large and very small ones
    // with an exponent, and negative zero keeps its sign.
    QTest::newRow("number notation")
        << false << QStringList() << QList<QVariantList>{{1e6, 1e21, 1e-6, 1e-7, -0.0}}
        << QByteArray("[\n[1000000,1e+21,0.000001,1e-07,-0]\n]\n");
    // The slash and U+007F go out as they are, while U+2028 is escaped although JSON would allow
    // it raw.
    QTest::newRow("escapes")
        << false << QStringList()
        << QList<QVariantList>{{QString::fromUtf16(u"\"\\/\b\f\n\r\t\u0001\u001f\u007f\u2028")}}
        << QByteArray("[\n[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u2028\"]\n]\n");
}

void tst_JsonFormatter::documents()
{
    QFETCH(bool, hasHeader);
    QFETCH(QStringList, header);
    QFETCH(QList<QVariantList>, records);
    QFETCH(QByteArray, expected);

    const QByteArray json = format(hasHeader ? &header : nullptr, records);
    QCOMPARE(json, expected);
    // Guards against an expected text that is itself not JSON. The test is for null and not for
    // empty, since [] is a valid document.
    QVERIFY(!parse(json).isNull());
}

void tst_JsonFormatter::deviceFailure()
{
    writeUntilDeviceFails<JsonFormatter>();
}

void tst_JsonFormatter::manyRecords()
{
    // Crosses many block boundaries, with escapes and multi-byte characters at every offset.
    const QStringList header = {QStringLiteral("n"), QStringLiteral("text")};
    QList<QVariantList> records;
    for (int i = 0; i < 20000; ++i)
        records.append({i, QStringLiteral("\"\u00E9\n\U0001F600%1").arg(i)});
    const QJsonArray array = parse(format(&header, records)).array();
    // Also catches a failed parse, which would give an array of size 0.
    QCOMPARE(array.size(), records.size());
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        // The default of -1 matches no index, so a missing number fails even for record 0, where a
        // default of 0 would pass.
        QCOMPARE(object.value(QStringLiteral("n")).toInt(-1), i);
        QCOMPARE(object.value(QStringLiteral("text")).toString(), records.at(i).at(1).toString());
    }
}

void tst_JsonFormatter::streamsBlockByBlock()
{
    // The formatter holds at most one block: the rest reaches the device before end().
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonFormatter formatter(buffer);
    formatter.begin();
    const QVariantList record = {QString(100, QLatin1Char('x')), 42};
    for (int i = 0; i < 10000; ++i)
        formatter.writeRecord(record);
    // What end() adds is the part the formatter was still holding. Each record takes 107 bytes
    // plus a comma and a newline, about 1.09 million bytes in all, so a formatter that kept
    // everything would far exceed the limit of 65536.
    const auto beforeEnd = bytes.size();
    formatter.end();
    QVERIFY(bytes.size() - beforeEnd <= 64 * 1024);
    QCOMPARE(parse(bytes).array().size(), 10000);
}

void tst_JsonFormatter::fieldsLargerThanABlock()
{
    // A second long string in the record that made the buffer grow must still find room.
    const QString error = runInChild([] {
        // Both strings are many times longer than a block of 64 KiB. The work runs in a child
        // because writing past the end of a buffer could end the process.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        JsonFormatter formatter(buffer);
        formatter.begin();
        formatter.writeRecord(
            {QString(1000000, QLatin1Char('a')), QString(700000, QLatin1Char('b'))});
        formatter.end();
        // Both conditions matter: no error may be reported, and the bytes must be exact, so lost
        // or repeated pieces at the joins show up.
        return formatter.errorString().isEmpty()
               && bytes
                      == "[\n[\"" + QByteArray(1000000, 'a') + "\",\"" + QByteArray(700000, 'b')
                             + "\"]\n]\n";
    });
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included after
// it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_JsonFormatter)
#include "tst_jsonformatter.moc"
