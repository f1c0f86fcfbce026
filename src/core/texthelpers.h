#ifndef ORNCOMMON_CORE_TEXTHELPERS_H
#define ORNCOMMON_CORE_TEXTHELPERS_H

#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>

namespace ORN {
namespace Common {
namespace Core {

/* Small text helpers. None of them modifies its argument; each returns a new string. */

// True when the text holds at least one character that shows when printed: anything but white
// space (Unicode's, including U+00A0 and U+3000), control and format characters (U+200B, U+200D,
// U+FEFF and the like), Unicode's default-ignorable code points (Default_Ignorable_Code_Point:
// U+034F, the Hangul fillers U+115F, U+3164 and U+FFA0, variation selectors such as U+FE0F, ...),
// lone surrogates and noncharacters (U+FFFF, U+FDD0, ...). A code point that Qt's Unicode data
// does not assign counts as visible: most are assigned by a newer Unicode (U+1FAE0, an emoji of
// Unicode 14, is unassigned in Qt 5.15) and shown as a glyph or a box; the reserved ones meant
// to be ignored are default-ignorable. False for an empty text.
ORNCOMMON_EXPORT bool hasVisibleCharacters(const QString &text);

// The text without its trailing run of members of characterSet.
//
// The character set is a NUL-terminated byte string: each byte is one member, read as an
// unsigned 8-bit value and compared with the value of a UTF-16 code unit, so a byte above 0x7F
// stands for the Latin-1 character of the same value and a unit of 256 or more is never a
// member. A null set pointer is the empty set. When nothing is left (an empty or null text, or a
// text made of members only) the result is an empty string that is not null.
ORNCOMMON_EXPORT QString stripTrailing(const QString &text, const char *characterSet);

// The text without its leading run of members of characterSet, a set as stripTrailing() takes
// it; an empty string that is not null when nothing is left.
ORNCOMMON_EXPORT QString stripLeading(const QString &text, const char *characterSet);

} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_TEXTHELPERS_H
