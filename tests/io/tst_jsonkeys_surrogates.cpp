// Keys of names with lone surrogates. Each lone surrogate is written as U+FFFD, so distinct
// names can come out as the same text; a reader keeps one value per key, and would lose the
// others while write() reports success. Such names get a suffix instead.
#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using namespace ORN::Common::IO;

class tst_JsonKeysSurrogates : public QObject
{
    Q_OBJECT

private slots:
    void distinctNamesStayDistinct_data();
    void distinctNamesStayDistinct();
};

void tst_JsonKeysSurrogates::distinctNamesStayDistinct_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QVariantList>("record");
    QTest::addColumn<QByteArray>("expected"); // the record's line

    const QString high = QStringLiteral("a") + QChar(0xD800);
    const QString low = QStringLiteral("a") + QChar(0xDC00);
    const QString replaced = QStringLiteral("a") + QChar(QChar::ReplacementCharacter);
    const QByteArray a = "\"a\xEF\xBF\xBD"; // a and U+FFFD in UTF-8, after the opening quote
    QTest::newRow("header names") << QStringList{high, low} << QVariantList{1, 2}
                                  << QByteArray("{" + a + "\":1," + a + "_1\":2}");
    // A name written as it is keeps its key, wherever it stands.
    QTest::newRow("header name and U+FFFD") << QStringList{high, replaced} << QVariantList{1, 2}
                                            << QByteArray("{" + a + "_1\":1," + a + "\":2}");
    QTest::newRow("suffix taken by a later name")
        << QStringList{high, low, replaced + QStringLiteral("_1")} << QVariantList{1, 2, 3}
        << QByteArray("{" + a + "\":1," + a + "_2\":2," + a + "_1\":3}");
    // The caller's own duplicates stay duplicates, as for any name.
    QTest::newRow("repeated name") << QStringList{high, replaced, high} << QVariantList{1, 2, 3}
                                   << QByteArray("{" + a + "_1\":1," + a + "\":2," + a + "_1\":3}");
    QTest::newRow("a pair is no lone surrogate")
        << QStringList{QString::fromUtf16(u"a\U0001F600"), high} << QVariantList{1, 2}
        << QByteArray("{\"a\xF0\x9F\x98\x80\":1," + a + "\":2}");
    QTest::newRow("numbered keys past the header")
        << QStringList{high, QStringLiteral("2")} << QVariantList{1, 2, 3}
        << QByteArray("{" + a + "\":1,\"2\":2,\"3\":3}");
    QTest::newRow("map keys") << QStringList{QStringLiteral("m")}
                              << QVariantList{QVariantMap{{high, 1}, {low, 2}, {replaced, 3}}}
                              << QByteArray("{\"m\":{" + a + "_1\":1," + a + "_2\":2," + a
                                            + "\":3}}");
    QTest::newRow("hash keys") << QStringList{QStringLiteral("m")}
                               << QVariantList{QVariantHash{{high, 1}, {low, 2}}}
                               << QByteArray("{\"m\":{" + a + "\":1," + a + "_1\":2}}");
    QJsonObject object;
    object.insert(high, 1);
    object.insert(low, 2);
    object.insert(QStringLiteral("b"), QJsonObject{{low, 3}});
    QTest::newRow("JSON object keys, nested")
        << QStringList{QStringLiteral("o")} << QVariantList{object}
        << QByteArray("{\"o\":{" + a + "\":1," + a + "_1\":2,\"b\":{" + a + "\":3}}}");
}

void tst_JsonKeysSurrogates::distinctNamesStayDistinct()
{
    QFETCH(QStringList, header);
    QFETCH(QVariantList, record);
    QFETCH(QByteArray, expected);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonFormatter formatter(buffer);
    formatter.begin();
    formatter.writeHeader(header);
    formatter.writeRecord(record);
    formatter.end();
    QCOMPARE(formatter.errorString(), QString());
    QCOMPARE(bytes, "[\n" + expected + "\n]\n");
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

QTEST_GUILESS_MAIN(tst_JsonKeysSurrogates)
#include "tst_jsonkeys_surrogates.moc"
