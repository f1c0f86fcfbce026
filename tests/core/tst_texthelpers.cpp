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
    void defaultIgnorableAgreesWithUnicodeData();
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
    QTest::newRow("emoji outside the BMP") << s(u"\u200B\U0001F600") << true;
    QTest::newRow("combining mark") << s(u"\u0301") << true;
    // Default-ignorable code points, whatever their category (Mn, Lo, Cf, Cn).
    QTest::newRow("combining grapheme joiner U+034F") << s(u"\u034F") << false;
    QTest::newRow("Hangul choseong filler U+115F") << s(u"\u115F") << false;
    QTest::newRow("Hangul filler U+3164") << s(u"\u3164") << false;
    QTest::newRow("halfwidth Hangul filler U+FFA0") << s(u"\uFFA0") << false;
    QTest::newRow("variation selector U+FE0F") << s(u"\uFE0F") << false;
    QTest::newRow("zero width space U+200B") << s(u"\u200B") << false;
    QTest::newRow("word joiner U+2060") << s(u"\u2060") << false;
    QTest::newRow("Khmer inherent vowel U+17B4") << s(u"\u17B4") << false;
    QTest::newRow("variation selector outside the BMP") << s(u"\U000E0100\U000E01EF") << false;
    QTest::newRow("tags") << s(u"\U000E0001\U000E0041\U000E007F") << false;
    QTest::newRow("reserved ignorable U+FFF0") << s(u"\uFFF0") << false;
    QTest::newRow("all of them together")
        << s(u"\u034F\u115F\u3164\uFFA0\uFE0F \u200B\u2060") << false;
    // Beside the ranges, and marks that only decorate a visible base.
    QTest::newRow("after a range U+1161") << s(u"\u1161") << true;
    QTest::newRow("after a range U+3165") << s(u"\u3165") << true;
    QTest::newRow("after a range U+FFA1") << s(u"\uFFA1") << true;
    QTest::newRow("emoji with variation selector") << s(u"\u2764\uFE0F") << true;
    // Newer than the Unicode data of Qt 5.15 (Unicode 13) or of Qt 6 (Unicode 14 or 15): shown
    // by a font that has them, or as a box, never as nothing.
    QTest::newRow("melting face U+1FAE0 (Unicode 14)") << s(u"\U0001FAE0") << true;
    QTest::newRow("light blue heart U+1FA75 (Unicode 15)") << s(u"\U0001FA75") << true;
    QTest::newRow("code point not yet assigned U+1FAFF") << s(u"\U0001FAFF") << true;
    QTest::newRow("noncharacters") << s(u"\uFDD0\uFFFE\uFFFF\U0010FFFF") << false;
}

void tst_TextHelpers::hasVisibleCharacters()
{
    QFETCH(QString, text);
    QFETCH(bool, visible);
    // Qualified, because the plain name would find this slot instead of the function under test.
    QCOMPARE(ORN::Common::Core::hasVisibleCharacters(text), visible);
}

// Every code point that Unicode's data (where installed) calls Default_Ignorable_Code_Point is
// not visible: the generated table is complete and read right, surrogate pairs included.
void tst_TextHelpers::defaultIgnorableAgreesWithUnicodeData()
{
    QFile data(QStringLiteral("/usr/share/unicode/DerivedCoreProperties.txt"));
    if (!data.open(QIODevice::ReadOnly))
        QSKIP("Unicode's DerivedCoreProperties.txt is not installed (Debian: unicode-data)");
    int checked = 0;
    while (!data.atEnd()) {
        const QByteArray line = data.readLine();
        const QList<QByteArray> fields = line.left(line.indexOf('#')).split(';');
        if (fields.size() != 2 || fields.at(1).trimmed() != "Default_Ignorable_Code_Point")
            continue;
        const QList<QByteArray> bounds = fields.at(0).trimmed().split('.');
        const uint first = bounds.first().toUInt(nullptr, 16);
        const uint last = bounds.last().toUInt(nullptr, 16);
        for (uint codePoint = first; codePoint <= last; ++codePoint) {
            const char32_t unit = char32_t(codePoint);
            const QString text = QString::fromUcs4(&unit, 1);
            QVERIFY2(!ORN::Common::Core::hasVisibleCharacters(text),
                     qPrintable(QStringLiteral("U+%1").arg(codePoint, 4, 16, QLatin1Char('0'))));
            ++checked;
        }
    }
    QVERIFY(checked > 4000);
}

QTEST_GUILESS_MAIN(tst_TextHelpers)
#include "tst_texthelpers.moc"
