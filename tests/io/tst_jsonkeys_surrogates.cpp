// Not registered with CTest: it fails today and shows a loss that needs a decision first.
//
// Distinct header names (or map keys) that differ only in lone surrogates are written as one key,
// since each lone surrogate becomes U+FFFD; readers keep one value per key, so the others are
// lost while write() reports success. Build by hand, from the top of the tree after a ci-qt5 build:
//   moc tests/io/tst_jsonkeys_surrogates.cpp -o /tmp/tst_jsonkeys_surrogates.moc
//   g++ -std=c++17 -fPIC -I/tmp tests/io/tst_jsonkeys_surrogates.cpp -Ibuild/ci-qt5/include \
//       $(pkg-config --cflags --libs Qt5Core Qt5Test) -Lbuild/ci-qt5/src -lornCommon-qt5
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
    QTest::addColumn<int>("keys");

    const QString high = QStringLiteral("a") + QChar(0xD800);
    const QString low = QStringLiteral("a") + QChar(0xDC00);
    QTest::newRow("header names") << QStringList{high, low} << QVariantList{1, 2} << 2;
    QTest::newRow("header name and U+FFFD")
        << QStringList{high, QStringLiteral("a") + QChar(0xFFFD)} << QVariantList{1, 2} << 2;
    QTest::newRow("map keys") << QStringList{QStringLiteral("m")}
                              << QVariantList{QVariantMap{{high, 1}, {low, 2}}} << 2;
}

void tst_JsonKeysSurrogates::distinctNamesStayDistinct()
{
    QFETCH(QStringList, header);
    QFETCH(QVariantList, record);
    QFETCH(int, keys);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonFormatter formatter(buffer);
    formatter.begin();
    formatter.writeHeader(header);
    formatter.writeRecord(record);
    formatter.end();
    // Either every value can be read back, or the write fails.
    if (!formatter.errorString().isEmpty())
        return;
    QJsonObject object = QJsonDocument::fromJson(bytes).array().at(0).toObject();
    if (header.size() == 1)
        object = object.value(header.constFirst()).toObject();
    QCOMPARE(object.size(), keys);
}

QTEST_GUILESS_MAIN(tst_JsonKeysSurrogates)
#include "tst_jsonkeys_surrogates.moc"
