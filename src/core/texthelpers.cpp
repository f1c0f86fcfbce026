#include <ornCommon/core/texthelpers.h>

#include "defaultignorable_p.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace ORN {
namespace Common {
namespace Core {

namespace {

class CharacterSet
{
public:
    explicit CharacterSet(const char *members)
    {
        if (!members)
            return;
        // Without the cast, a byte such as 0xE9 would be negative where char is signed, and
        // bitset::set() would throw for the huge index.
        for (const char *p = members; *p; ++p)
            m_members.set(static_cast<unsigned char>(*p));
    }

    bool contains(QChar unit) const
    {
        const ushort value = unit.unicode();
        // The size check comes first because test() throws for an index of 256 or more.
        return value < m_members.size() && m_members.test(value);
    }

private:
    std::bitset<256> m_members;
};

// Empty, but not null: callers may rely on the difference.
QString emptyText()
{
    return QString(QLatin1String(""));
}

// Unicode's Default_Ignorable_Code_Point: shown as nothing at all by renderers that do not
// support them (U+034F, the Hangul fillers U+115F, U+3164, U+FFA0, variation selectors such as
// U+FE0F, U+200B, U+2060), whatever their general category says.
bool isDefaultIgnorable(uint codePoint)
{
    const auto begin = std::begin(Internal::defaultIgnorableRanges);
    const auto end = std::end(Internal::defaultIgnorableRanges);
    const auto range = std::lower_bound(begin, end, codePoint,
                                        [](const Internal::CodePointRange &candidate, uint value) {
                                            return candidate.last < value;
                                        });
    return range != end && range->first <= codePoint;
}

bool isVisible(uint codePoint)
{
    if (isDefaultIgnorable(codePoint) || QChar::isNonCharacter(codePoint))
        return false;
    // Not assigned in Qt's Unicode data (Other_NotAssigned) counts as visible: most such code
    // points are assigned by a newer Unicode (emoji, every year) and shown as a glyph or a box,
    // never as nothing; those meant to be ignored are in the default-ignorable table.
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        // Catches the white space that Unicode files under other categories (tab, line feed).
        return !QChar::isSpace(codePoint);
    }
}

} // namespace

bool hasVisibleCharacters(const QString &text)
{
    const int size = int(text.size());
    for (int i = 0; i < size; ++i) {
        uint codePoint = text.at(i).unicode();
        // D83D DE00 is judged once, as U+1F600; an unpaired half stays as it is and counts as
        // invisible.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isVisible(codePoint))
            return true;
    }
    return false;
}

QString stripTrailing(const QString &text, const char *characterSet)
{
    if (text.isEmpty())
        return emptyText();
    const CharacterSet members(characterSet);
    // The index type is signed, so the loop can end by passing below 0.
    for (auto i = text.size() - 1; i >= 0; --i) {
        if (!members.contains(text.at(i)))
            return text.left(i + 1);
    }
    return emptyText();
}

QString stripLeading(const QString &text, const char *characterSet)
{
    if (text.isEmpty())
        return emptyText();
    const CharacterSet members(characterSet);
    for (decltype(text.size()) i = 0; i < text.size(); ++i) {
        if (!members.contains(text.at(i)))
            return text.mid(i);
    }
    return emptyText();
}

} // namespace Core
} // namespace Common
} // namespace ORN
