/*
 * Checks that the version macros, the linked library and the project version agree, and that
 * packed version numbers sort in release order.
 */
#include <ornCommon/version.h>

#include <QtTest/QTest>

class tst_Version : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerMatchesProject();
    void libraryMatchesHeader();
    void versionCheckOrders_data();
    void versionCheckOrders();
};

void tst_Version::headerMatchesProject()
{
    QCOMPARE(QLatin1String(ORNCOMMON_VERSION_STRING), QLatin1String(ORN_PROJECT_VERSION));
    const QString expected = QStringLiteral("%1.%2.%3")
                                 .arg(ORNCOMMON_VERSION_MAJOR)
                                 .arg(ORNCOMMON_VERSION_MINOR)
                                 .arg(ORNCOMMON_VERSION_PATCH);
    QCOMPARE(QLatin1String(ORNCOMMON_VERSION_STRING), expected);
    // Minor and patch get 8 bits each, so either one above 255 would spill into the field to its
    // left.
    QCOMPARE(ORNCOMMON_VERSION, (ORNCOMMON_VERSION_MAJOR << 16) | (ORNCOMMON_VERSION_MINOR << 8)
                                    | ORNCOMMON_VERSION_PATCH);
}

void tst_Version::libraryMatchesHeader()
{
    // Calls into the library, so a binary built from a different header version fails here.
    QCOMPARE(ORN::Common::version(), static_cast<unsigned int>(ORNCOMMON_VERSION));
    QCOMPARE(QLatin1String(ORN::Common::versionString()), QLatin1String(ORNCOMMON_VERSION_STRING));
}

// Qt Test pairs this with versionCheckOrders by the _data suffix and runs that test once per row.
void tst_Version::versionCheckOrders_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("higher");
    QTest::newRow("patch") << ORNCOMMON_VERSION_CHECK(0, 1, 0) << ORNCOMMON_VERSION_CHECK(0, 1, 1);
    // Tightest boundary: with 8-bit fields these pack to 511 and 512.
    QTest::newRow("minor over patch")
        << ORNCOMMON_VERSION_CHECK(0, 1, 255) << ORNCOMMON_VERSION_CHECK(0, 2, 0);
    QTest::newRow("major over minor")
        << ORNCOMMON_VERSION_CHECK(0, 255, 255) << ORNCOMMON_VERSION_CHECK(1, 0, 0);
    // Mixes both macros, so it depends on their layouts being comparable.
    QTest::newRow("as Qt's") << QT_VERSION_CHECK(5, 15, 2) << ORNCOMMON_VERSION_CHECK(5, 15, 3);
}

void tst_Version::versionCheckOrders()
{
    QFETCH(int, lower);
    QFETCH(int, higher);
    QVERIFY(lower < higher);
}

QTEST_GUILESS_MAIN(tst_Version)
#include "tst_version.moc"
