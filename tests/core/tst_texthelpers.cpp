/*
 * Checks stripTrailing(), stripLeading() and hasVisibleCharacters() against tables of short texts.
 * Qt Test runs each test slot once per row of the matching _data() slot, and QFETCH takes a column
 * by its exact name and type, so the two must be changed together. The stripping rows expect a set
 * to be read as Latin-1 bytes and compared with whole UTF-16 units. The rows are independent, and
 * the class holds no state.
 */
#include <ornCommon/core/texthelpers.h>

#include <QtTest/QtTest>

using namespace ORN::Common::Core;

namespace {
// A character set holding one byte above 0x7F (é in Latin-1).
const char latin1EAcute[] = {char(0xE9), 0};
} // namespace

class tst_TextHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strip_data();
    void strip();
    void stripNeverReturnsNull_data();
    void stripNeverReturnsNull();
    void hasVisibleCharacters_data();
    void hasVisibleCharacters();
};

void tst_TextHelpers::strip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("set");
    // A null set needs a flag of its own: constData() of a null QByteArray points to an empty
    // string, so the pointer passed would not be null.
    QTest::addColumn<bool>("nullSet");
    QTest::addColumn<QString>("trailingStripped");
    QTest::addColumn<QString>("leadingStripped");

    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };
    QTest::newRow("spaces on both ends")
        << s(u"  abc  ") << QByteArray(" ") << false << s(u"  abc") << s(u"abc  ");
    QTest::newRow("tab is not a member")
        << s(u"\tabc\t") << QByteArray(" ") << false << s(u"\tabc\t") << s(u"\tabc\t");
    QTest::newRow("inner members stay")
        << s(u"a b") << QByteArray(" ") << false << s(u"a b") << s(u"a b");
    QTest::newRow("several members")
        << s(u"-+-x+-+") << QByteArray("+-") << false << s(u"-+-x") << s(u"x+-+");
    // The low byte of U+0120 is 0x20, the space. A comparison that cut units down to a byte would
    // strip it.
    QTest::newRow("U+0120 is not a space") << s(u"\u0120a\u0120") << QByteArray(" ") << false
                                           << s(u"\u0120a\u0120") << s(u"\u0120a\u0120");
    // The set holds the three UTF-8 bytes of U+4E00. Read as Latin-1 they are E4, B8 and 80, and
    // none equals the unit 0x4E00.
    QTest::newRow("CJK unit never a member") << s(u"\u4E00a\u4E00") << QByteArray("\xE4\xB8\x80")
                                             << false << s(u"\u4E00a\u4E00") << s(u"\u4E00a\u4E00");
    // The zero that ends the set must not count as a member, or U+0000 would be stripped here.
    QTest::newRow("U+0000 never a member")
        << QString(QChar(0)) + s(u"a") + QChar(0) << QByteArray(" ") << false
        << QString(QChar(0)) + s(u"a") + QChar(0) << QString(QChar(0)) + s(u"a") + QChar(0);
    QTest::newRow("byte above 0x7F is Latin-1") << s(u"\u00E9a\u00E9") << QByteArray(latin1EAcute)
                                                << false << s(u"\u00E9a") << s(u"a\u00E9");
    QTest::newRow("empty set") << s(u" a ") << QByteArray() << false << s(u" a ") << s(u" a ");
    QTest::newRow("null set is empty")
        << s(u" a ") << QByteArray() << true << s(u" a ") << s(u" a ");
}

void tst_TextHelpers::strip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, set);
    QFETCH(bool, nullSet);
    QFETCH(QString, trailingStripped);
    QFETCH(QString, leadingStripped);

    const char *members = nullSet ? nullptr : set.constData();
    // Kept to show at the end that neither call changed its argument.
    const QString original = text;
    QCOMPARE(stripTrailing(text, members), trailingStripped);
    QCOMPARE(stripLeading(text, members), leadingStripped);
    QCOMPARE(text, original);
}

void tst_TextHelpers::stripNeverReturnsNull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("set");

    QTest::newRow("null text") << QString() << QByteArray(" ");
    // Empty but not null, unlike the row above; both must give a result that is not null.
    QTest::newRow("empty text") << QString(QLatin1String("")) << QByteArray(" ");
    QTest::newRow("members only") << QStringLiteral(" \t \t") << QByteArray(" \t");
    QTest::newRow("null text, empty set") << QString() << QByteArray();
}

void tst_TextHelpers::stripNeverReturnsNull()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, set);

    const QString trailing = stripTrailing(text, set.constData());
    const QString leading = stripLeading(text, set.constData());
    QVERIFY(trailing.isEmpty());
    QVERIFY(!trailing.isNull());
    QVERIFY(leading.isEmpty());
    QVERIFY(!leading.isNull());
}

void tst_TextHelpers::hasVisibleCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");

    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };
    QTest::newRow("null") << QString() << false;
    QTest::newRow("empty") << QString(QLatin1String("")) << false;
    QTest::newRow("ASCII white space") << s(u" \t\r\n\v\f") << false;
    QTest::newRow("no-break and ideographic space") << s(u"\u00A0\u3000\u2007\u202F") << false;
    QTest::newRow("line and paragraph separators") << s(u"\u2028\u2029\u0085") << false;
    QTest::newRow("zero-width and BOM") << s(u"\u200B\u200C\u200D\u2060\uFEFF") << false;
    QTest::newRow("control characters") << s(u"\u0001\u001B\u007F\u009F") << false;
    QTest::newRow("lone surrogate") << s(u" ") + QChar(0xD800) << false;
    QTest::newRow("letter among spaces") << s(u"  x  ") << true;
    QTest::newRow("punctuation") << s(u".") << true;
    QTest::newRow("CJK") << s(u"\u3000\u4E00") << true;
    // U+1F600 is the surrogate pair D83D DE00. It has to be judged as one character, because a
    // surrogate alone counts as invisible in the row above.
    QTest::newRow("emoji outside the BMP") << s(u"\u200B\U0001F600") << true;
    QTest::newRow("combining mark") << s(u"\u0301") << true;
}

void tst_TextHelpers::hasVisibleCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, visible);
    // Qualified, because the plain name would find this slot instead of the function under test.
    QCOMPARE(ORN::Common::Core::hasVisibleCharacters(text), visible);
}

QTEST_GUILESS_MAIN(tst_TextHelpers)
#include "tst_texthelpers.moc"
