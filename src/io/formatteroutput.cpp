#include "formatteroutput_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLocale>
#include <QtCore/QUrl>

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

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
    // Zero is tested apart because it lies below 1e-6 and would otherwise get an exponent. 0.25
    // comes out plain, while 1e21 itself is already past the upper bound.
    return magnitude == 0 || (magnitude >= Real(1e-6) && magnitude < Real(1e21));
}

// The shortest text of a double with few decimals (prices, measurements), found without the
// general search for the shortest digits. When n / 10^k == magnitude as doubles, for n < 10^15
// and the smallest such k, the digits of n with the point k places from the right are that text:
// dividing two exact doubles rounds correctly, as reading the text does; a text with fewer
// decimals would have been found at a smaller k (magnitude * 10^k is then within 0.25 of its n);
// and no other text with k decimals reads back as the same double, since 10^-k is larger than
// the gap between doubles here. Returns the size written, or 0 when the number is not such a
// decimal.
int formatShortDecimal(char *first, double number)
{
    const double magnitude = std::fabs(number);
    if (!(magnitude >= 1e-6 && magnitude < 1e15))
        return 0;
    static const double powers[]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    for (int decimals = 0; decimals < 16; ++decimals) {
        const double scaled = magnitude * powers[decimals];
        if (scaled >= 1e15)
            return 0;
        const double rounded = double(quint64(scaled + 0.5)); // scaled < 1e15: exact
        if (rounded / powers[decimals] != magnitude)
            continue;
        char digits[24];
        const int size
            = int(std::to_chars(digits, digits + sizeof digits, quint64(rounded)).ptr - digits);
        char *p = first;
        if (number < 0)
            *p++ = '-';
        if (size <= decimals) {
            // 0.000123: zeros between the point and the digits.
            *p++ = '0';
            *p++ = '.';
            for (int i = size; i < decimals; ++i)
                *p++ = '0';
            std::memcpy(p, digits, size_t(size));
            p += size;
        } else {
            std::memcpy(p, digits, size_t(size - decimals));
            p += size - decimals;
            if (decimals > 0) {
                *p++ = '.';
                std::memcpy(p, digits + size - decimals, size_t(decimals));
                p += decimals;
            }
        }
        return int(p - first);
    }
    return 0;
}

template<typename Real>
int formatReal(char *first, char *last, Real number)
{
    if constexpr (std::is_same<Real, double>::value) {
        if (number == 0) {
            const int size = std::signbit(number) ? 2 : 1;
            std::memcpy(first, "-0", 2);
            if (size == 1)
                *first = '0';
            return size;
        }
        if (const int size = formatShortDecimal(first, number))
            return size;
    }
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

// The 4096 bytes beyond BlockSize let appends run past the block mark without makeRoom(), until
// the next flushIfFull().
FormatterOutput::FormatterOutput(QIODevice &device) : m_device(device), m_buffer(BlockSize + 4096)
{ }

unsigned char *FormatterOutput::appendSurrogate(unsigned char *out, const QChar *&p,
                                                const QChar *end)
{
    const char16_t unit = p->unicode();
    if (QChar::isHighSurrogate(unit) && p + 1 != end && p[1].isLowSurrogate()) {
        const char32_t codePoint = QChar::surrogateToUcs4(unit, p[1].unicode());
        ++p;
        *out++ = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    } else {
        // U+FFFD REPLACEMENT CHARACTER
        *out++ = 0xEF;
        *out++ = 0xBF;
        *out++ = 0xBD;
    }
    return out;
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
        // Zero counts as a failure too, as retrying it could loop forever. If the device takes
        // 40000 of 65536 bytes, the next pass offers the remaining 25536.
        if (written <= 0) {
            fail(m_device.errorString());
        } else {
            data += written;
            left -= written;
        }
    }
    // This also happens after a failure: the unwritten bytes are dropped and later appends reuse
    // their space.
    m_used = 0;
}

void FormatterOutput::makeRoom(std::size_t size)
{
    flush();
    if (size > m_buffer.size()) {
        m_buffer.resize(size);
    } else if (m_buffer.size() > 16 * BlockSize) {
        // Give back what one very long field needed, keeping room for this one.
        std::vector<char>(qMax(BlockSize + 4096, size)).swap(m_buffer);
    }
}

// Writes date in ISO 8601's calendar form: the proleptic Gregorian calendar that QDate uses, with
// years counted astronomically (QDate's year -1, 1 BC, is 0000), four digits from 0000 to 9999
// and the expanded form with a sign outside (+10000-01-01, -0001-01-01). Returns the size.
static const char twoDigits[]
    = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

static char *appendTwoDigits(char *p, unsigned value)
{
    std::memcpy(p, twoDigits + 2 * value, 2);
    return p + 2;
}

char *formatIsoDate(char *out, const QDate &date)
{
    // Days to year, month and day, from the Julian day and without Qt's decomposition: days since
    // 0000-03-01 split into eras of 400 years, years of the era, and days of the year from March.
    const qint64 shifted = date.toJulianDay() - 2440588 + 719468;
    qint64 era;
    unsigned dayOfEra;
    if (shifted >= 0 && shifted < 146097 * 25) {
        // Years 0 to 9999 in unsigned 32-bit arithmetic, the common case.
        era = unsigned(shifted) / 146097u;
        dayOfEra = unsigned(shifted) - unsigned(era) * 146097u;
    } else {
        era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
        dayOfEra = unsigned(shifted - era * 146097);
    }
    const unsigned yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153; // from March
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);

    char *p = out;
    if (year >= 0 && year <= 9999) {
        p = appendTwoDigits(p, unsigned(year) / 100);
        p = appendTwoDigits(p, unsigned(year) % 100);
    } else {
        *p++ = year < 0 ? '-' : '+';
        const qint64 magnitude = year < 0 ? -year : year;
        char digits[24];
        const int size = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
        for (int i = size; i < 4; ++i)
            *p++ = '0';
        std::memcpy(p, digits, size_t(size));
        p += size;
    }
    *p++ = '-';
    p = appendTwoDigits(p, month);
    *p++ = '-';
    return appendTwoDigits(p, day);
}

namespace {

// Types whose text form is empty exactly when the value is empty.
bool emptyTextIsEmptyValue(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QUrl:
        return value.toUrl().isEmpty();
    default:
        return false;
    }
}

} // namespace

ValueText::ValueText(const QVariant &value) : m_value(value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        kind = Null;
        return;
    case QMetaType::Bool:
        kind = Boolean;
        if (*static_cast<const bool *>(value.constData())) {
            std::memcpy(ascii, "true", 4);
            asciiSize = 4;
        } else {
            std::memcpy(ascii, "false", 5);
            asciiSize = 5;
        }
        return;
    case QMetaType::Int:
        setInteger(*static_cast<const int *>(value.constData()));
        return;
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        setInteger(value.toLongLong());
        return;
    case QMetaType::SChar: // qint8; QVariant::toString() would make it a character
        setInteger(*static_cast<const signed char *>(value.constData()));
        return;
    case QMetaType::UChar: // quint8
        setInteger(*static_cast<const unsigned char *>(value.constData()));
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
        setNumber(*static_cast<const double *>(value.constData()));
        return;
    case QMetaType::Float:
        setNumber(*static_cast<const float *>(value.constData()));
        return;
    case QMetaType::QString:
        kind = Text;
        text = static_cast<const QString *>(value.constData());
        return;
    case QMetaType::QDate:
        setDate(*static_cast<const QDate *>(value.constData()));
        return;
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        if (!time.isValid())
            return;
        m_ownText = time.toString(Qt::ISODateWithMs);
        break;
    }
    case QMetaType::QDateTime: {
        QDateTime dateTime = value.toDateTime();
        if (!dateTime.isValid())
            return;
        // ISO 8601 offsets have hours and minutes only (Qt drops the seconds of one, a historic
        // mean time such as Amsterdam's +00:19:32): the same instant in UTC instead.
        if (dateTime.timeSpec() != Qt::LocalTime && dateTime.offsetFromUtc() % 60 != 0)
            dateTime = dateTime.toUTC();
        m_ownText = dateTime.toString(Qt::ISODateWithMs);
        if (m_ownText.isEmpty()) {
            // Qt writes years from 0 to 9999 only: the date in the expanded form, then what
            // Qt writes after it.
            char date[64];
            const int size = int(formatIsoDate(date, dateTime.date()) - date);
            QString rest = QLatin1Char('T') + dateTime.time().toString(Qt::ISODateWithMs);
            if (dateTime.timeSpec() == Qt::UTC) {
                rest += QLatin1Char('Z');
            } else if (dateTime.timeSpec() != Qt::LocalTime) {
                const int offset = dateTime.offsetFromUtc();
                const int minutes = (offset < 0 ? -offset : offset) / 60;
                rest += QStringLiteral("%1%2:%3")
                            .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
            }
            m_ownText = QString::fromLatin1(date, size) + rest;
        }
        break;
    }
    case QMetaType::QByteArray: {
        // All of it: toString() would stop at the first NUL.
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        // The size is never -1 (which would make Qt 5 look for a NUL); GCC cannot see that.
        auto size = qMax<decltype(bytes.size())>(0, bytes.size());
        // QString::fromUtf8 drops a leading byte order mark: they are bytes of the value too.
        const char *data = bytes.constData();
        while (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
            m_ownText += QChar(0xFEFF);
            data += 3;
            size -= 3;
        }
        m_ownText += QString::fromUtf8(data, size);
        break;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        kind = List;
        return;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        kind = Map;
        return;
    case QMetaType::QJsonValue:
        setJson(*static_cast<const QJsonValue *>(value.constData()));
        return;
    case QMetaType::QJsonArray:
        kind = JsonArray;
        return;
    case QMetaType::QJsonObject:
        kind = JsonObject;
        return;
    case QMetaType::QJsonDocument: {
        const QJsonDocument &document = *static_cast<const QJsonDocument *>(value.constData());
        kind = document.isArray() ? JsonArray : document.isObject() ? JsonObject : Null;
        return;
    }
    default:
        if (!value.canConvert<QString>()) {
            kind = Unsupported;
            return;
        }
        m_ownText = value.toString();
        // A conversion that gives nothing for a value that is not empty would lose it.
        if (m_ownText.isEmpty() && !emptyTextIsEmptyValue(value)) {
            kind = Unsupported;
            return;
        }
        break;
    }
    kind = Text;
    text = &m_ownText;
}

void ValueText::setJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        kind = Null;
        return;
    case QJsonValue::Bool:
        kind = Boolean;
        std::memcpy(ascii, json.toBool() ? "true" : "false", json.toBool() ? 4 : 5);
        asciiSize = json.toBool() ? 4 : 5;
        return;
    case QJsonValue::Double: {
        // Qt 6 keeps integers exactly; toVariant() tells which it holds.
        const QVariant number = json.toVariant();
        if (number.userType() == QMetaType::LongLong)
            setInteger(number.toLongLong());
        else
            setNumber(json.toDouble());
        return;
    }
    case QJsonValue::String:
        kind = Text;
        m_ownText = json.toString();
        text = &m_ownText;
        return;
    case QJsonValue::Array:
        kind = JsonArray;
        return;
    case QJsonValue::Object:
        kind = JsonObject;
        return;
    }
    kind = Unsupported;
}

QVariantList ValueText::items() const
{
    Q_ASSERT(kind == List);
    return m_value.toList();
}

QVariantMap ValueText::entries() const
{
    Q_ASSERT(kind == Map);
    return m_value.toMap();
}

QJsonArray ValueText::jsonArray() const
{
    Q_ASSERT(kind == JsonArray);
    switch (m_value.userType()) {
    case QMetaType::QJsonValue:
        return static_cast<const QJsonValue *>(m_value.constData())->toArray();
    case QMetaType::QJsonDocument:
        return static_cast<const QJsonDocument *>(m_value.constData())->array();
    default:
        return *static_cast<const QJsonArray *>(m_value.constData());
    }
}

QJsonObject ValueText::jsonObject() const
{
    Q_ASSERT(kind == JsonObject);
    switch (m_value.userType()) {
    case QMetaType::QJsonValue:
        return static_cast<const QJsonValue *>(m_value.constData())->toObject();
    case QMetaType::QJsonDocument:
        return static_cast<const QJsonDocument *>(m_value.constData())->object();
    default:
        return *static_cast<const QJsonObject *>(m_value.constData());
    }
}

QString ValueText::typeName(const QVariant &value)
{
    const char *name = value.typeName();
    return name ? QString::fromLatin1(name) : QStringLiteral("type %1").arg(value.userType());
}

void ValueText::setInteger(qlonglong number)
{
    kind = Number;
    asciiSize = int(std::to_chars(ascii, ascii + sizeof ascii, number).ptr - ascii);
}

void ValueText::setDate(const QDate &date)
{
    if (!date.isValid())
        return;
    kind = AsciiText;
    asciiSize = int(formatIsoDate(ascii, date) - ascii);
}

// Writes number at out (room for 32 bytes); returns the end.
template<typename Real>
static char *writeReal(char *out, Real number, ValueText::Kind *kind)
{
    if (std::isfinite(number)) {
        *kind = ValueText::Number;
        return out + formatReal(out, out + 32, number);
    }
    *kind = ValueText::NonFinite;
    const char *name = std::isnan(number) ? "nan" : number > 0 ? "inf" : "-inf";
    const std::size_t size = std::strlen(name);
    std::memcpy(out, name, size);
    return out + size;
}

template<typename Real>
static void setReal(ValueText &target, Real number)
{
    target.asciiSize = int(writeReal(target.ascii, number, &target.kind) - target.ascii);
}

void ValueText::setNumber(double number)
{
    setReal(*this, number);
}

char *formatNumber(char *out, double number)
{
    ValueText::Kind kind;
    return writeReal(out, number, &kind);
}

// A separate overload keeps the float type up to formatReal(), so std::to_chars picks the shortest
// digits for a float: 0.1f gives 0.1.
void ValueText::setNumber(float number)
{
    setReal(*this, number);
}

} // namespace IO
} // namespace Common
} // namespace ORN
