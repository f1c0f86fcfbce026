#include "formatteroutput_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

namespace ORN {
namespace Common {
namespace IO {

namespace {

// Numbers are written as JavaScript writes them: the shortest text that reads back as the same
// value, in plain notation from 1e-6 up to 1e21 and in exponent notation outside that range.
template<typename Real>
bool usesPlainNotation(Real number)
{
    const Real magnitude = std::fabs(number);
    return magnitude == 0 || (magnitude >= Real(1e-6) && magnitude < Real(1e21));
}

template<typename Real>
int formatReal(char *first, char *last, Real number)
{
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    const auto format
        = usesPlainNotation(number) ? std::chars_format::fixed : std::chars_format::scientific;
    const auto result = std::to_chars(first, last, number, format);
    if (result.ec == std::errc())
        return int(result.ptr - first);
#endif
    const QByteArray text = QByteArray::number(
        double(number), usesPlainNotation(number) ? 'f' : 'e', QLocale::FloatingPointShortest);
    const int size = int(qMin<qsizetype>(text.size(), last - first));
    std::memcpy(first, text.constData(), size_t(size));
    return size;
}

} // namespace

FormatterOutput::FormatterOutput(QIODevice &device) : m_device(device), m_buffer(BlockSize + 4096)
{ }

void FormatterOutput::append(const char *data, std::size_t size)
{
    std::memcpy(reserve(size), data, size);
    m_used += size;
}

void FormatterOutput::appendUtf8(const QChar *units, qsizetype count)
{
    // At most three bytes per unit: a surrogate pair (two units) takes four.
    unsigned char *out = reinterpret_cast<unsigned char *>(reserve(std::size_t(count) * 3));
    const QChar *const end = units + count;
    for (const QChar *p = units; p != end; ++p) {
        const char16_t unit = p->unicode();
        if (unit < 0x80) {
            *out++ = static_cast<unsigned char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else if (QChar::isSurrogate(unit)) {
            if (QChar::isHighSurrogate(unit) && p + 1 != end && p[1].isLowSurrogate()) {
                const char32_t codePoint = QChar::surrogateToUcs4(unit, p[1].unicode());
                ++p;
                *out++ = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
            } else {
                // U+FFFD REPLACEMENT CHARACTER: a lone surrogate has no UTF-8 form.
                *out++ = 0xEF;
                *out++ = 0xBF;
                *out++ = 0xBD;
            }
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    commit(reinterpret_cast<char *>(out));
}

void FormatterOutput::fail(const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason.isEmpty() ? QStringLiteral(
                            "Writing stopped: the device took no more bytes and gave no reason")
                                         : reason;
}

void FormatterOutput::flush()
{
    if (m_used == 0)
        return;
    // A device may take part of a block; the write of the rest then goes on or fails with the
    // device's reason.
    const char *data = m_buffer.data();
    qint64 left = qint64(m_used);
    while (!failed() && left > 0) {
        const qint64 written = m_device.write(data, left);
        if (written <= 0) {
            fail(m_device.errorString());
        } else {
            data += written;
            left -= written;
        }
    }
    m_used = 0;
}

void FormatterOutput::makeRoom(std::size_t size)
{
    flush();
    if (size > m_buffer.size()) {
        m_buffer.resize(size);
    } else if (m_buffer.size() > 16 * BlockSize) {
        // Give back what one very long field needed.
        std::vector<char>(BlockSize + 4096).swap(m_buffer);
    }
}

ValueText::ValueText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        kind = Null;
        return;
    case QMetaType::Bool:
        kind = Boolean;
        if (value.toBool()) {
            std::memcpy(ascii, "true", 4);
            asciiSize = 4;
        } else {
            std::memcpy(ascii, "false", 5);
            asciiSize = 5;
        }
        return;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        kind = Number;
        asciiSize = int(std::to_chars(ascii, ascii + sizeof ascii, value.toLongLong()).ptr - ascii);
        return;
    case QMetaType::SChar: // qint8; QVariant::toString() would make it a character
        kind = Number;
        asciiSize = int(std::to_chars(ascii, ascii + sizeof ascii,
                                      int(*static_cast<const signed char *>(value.constData())))
                            .ptr
                        - ascii);
        return;
    case QMetaType::UChar: // quint8
        kind = Number;
        asciiSize
            = int(std::to_chars(ascii, ascii + sizeof ascii,
                                unsigned(*static_cast<const unsigned char *>(value.constData())))
                      .ptr
                  - ascii);
        return;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        kind = Number;
        asciiSize
            = int(std::to_chars(ascii, ascii + sizeof ascii, value.toULongLong()).ptr - ascii);
        return;
    case QMetaType::Double:
        setNumber(value.toDouble());
        return;
    case QMetaType::Float:
        setNumber(value.toFloat());
        return;
    case QMetaType::QString:
        kind = Text;
        text = static_cast<const QString *>(value.constData());
        return;
    case QMetaType::QDate: {
        const QDate &date = *static_cast<const QDate *>(value.constData());
        int year = 0, month = 0, day = 0;
        date.getDate(&year, &month, &day);
        if (date.isValid() && year >= 0 && year <= 9999) {
            // What QDate::toString(Qt::ISODate) gives, without making a QString per value.
            kind = AsciiText;
            const int digits[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10,
                                  -1,          month / 10,      month % 10,     -1,
                                  day / 10,    day % 10};
            for (int digit : digits)
                ascii[asciiSize++] = digit < 0 ? '-' : char('0' + digit);
            return;
        }
        if (date.isValid())
            m_ownText = date.toString(Qt::ISODate);
        break;
    }
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        if (time.isValid())
            m_ownText = time.toString(Qt::ISODateWithMs);
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        if (dateTime.isValid())
            m_ownText = dateTime.toString(Qt::ISODateWithMs);
        break;
    }
    case QMetaType::QByteArray: {
        // All of it: toString() would stop at the first NUL.
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        kind = Text;
        // The size is never -1 (which would make Qt 5 look for a NUL); GCC cannot see that.
        const auto size = qMax<decltype(bytes.size())>(0, bytes.size());
        m_ownText = QString::fromUtf8(bytes.constData(), size);
        text = &m_ownText;
        return;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        kind = List;
        list = value.toList();
        return;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        kind = Map;
        map = value.toMap();
        return;
    default:
        if (!value.canConvert<QString>()) {
            kind = Unsupported;
            return;
        }
        kind = Text;
        m_ownText = value.toString();
        text = &m_ownText;
        return;
    }
    // Dates and times: text when valid, null otherwise.
    kind = m_ownText.isNull() ? Null : Text;
    text = &m_ownText;
}

QString ValueText::typeName(const QVariant &value)
{
    const char *name = value.typeName();
    return name ? QString::fromLatin1(name) : QStringLiteral("type %1").arg(value.userType());
}

template<typename Real>
static void setReal(ValueText &target, Real number)
{
    if (std::isfinite(number)) {
        target.kind = ValueText::Number;
        target.asciiSize = formatReal(target.ascii, target.ascii + sizeof target.ascii, number);
        return;
    }
    target.kind = ValueText::NonFinite;
    const char *name = std::isnan(number) ? "nan" : number > 0 ? "inf" : "-inf";
    target.asciiSize = int(std::strlen(name));
    std::memcpy(target.ascii, name, size_t(target.asciiSize));
}

void ValueText::setNumber(double number)
{
    setReal(*this, number);
}

void ValueText::setNumber(float number)
{
    setReal(*this, number);
}

} // namespace IO
} // namespace Common
} // namespace ORN
