#include "formatteroutput_p.h"
#include "jsonoutput_p.h"

#include <ornCommon/io/csvformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QIODevice>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace ORN {
namespace Common {
namespace IO {

class CsvFormatterPrivate
{
public:
    CsvFormatterPrivate(QIODevice &device, QChar separator, CsvFormatter::LineEnd lineEnd)
        : m_output(device)
        , m_separator(separator)
        , m_lineEnd(lineEnd)
        , m_quoteAbove(qMax<char16_t>(separator.unicode(), u'"'))
        , m_plainAscii(!mayBeInAsciiValue(separator))
    {
        for (const char16_t unit :
             {char16_t(u'"'), char16_t(u'\n'), char16_t(u'\r'), char16_t(separator.unicode())}) {
            if (unit < 0x80)
                m_quotedBelow128[unit >> 6] |= quint64(1) << (unit & 63);
        }
    }

    // Whether c can occur in a number, a boolean or a date and time as written.
    static bool mayBeInAsciiValue(QChar c)
    {
        const char16_t unit = c.unicode();
        return unit < 0x80 && (std::isalnum(unit) || std::strchr(".+-:", char(unit)) != nullptr);
    }

    bool quotes(char16_t unit) const
    {
        return unit <= m_quoteAbove
               && (unit == m_separator.unicode() || unit == u'"' || unit == u'\n' || unit == u'\r');
    }

    // Whether a spreadsheet would take text starting with c for a formula (or strip it).
    static bool startsFormula(QChar c)
    {
        switch (c.unicode()) {
        case u'=':
        case u'+':
        case u'-':
        case u'@':
        case u'\t':
        case u'\r':
            return true;
        default:
            return false;
        }
    }

    void appendText(const QString &text)
    {
        const QChar *units = text.constData();
        const qsizetype count = text.size();
        const bool guard = m_escapeFormulas && count > 0 && startsFormula(units[0]);
        // At the start of the output U+FEFF would read as a byte order mark and be dropped.
        const bool mark = m_atStart && count > 0 && units[0].unicode() == 0xFEFF;
        const auto asciiQuoted = [this](char16_t unit) {
            return (m_quotedBelow128[unit >> 6] >> (unit & 63)) & 1;
        };
        const auto otherQuoted = [this](char16_t unit) {
            return unit == m_separator.unicode();
        };
        if (!guard && !mark && m_output.appendUtf8Unless(units, count, asciiQuoted, otherQuoted))
            return;
        m_output.append('"');
        if (guard)
            m_output.append('\'');
        const QChar *segment = units;
        for (const QChar *p = units, *end = units + count; p != end; ++p) {
            if (p->unicode() == u'"') {
                // The quote ends this segment and starts the next one: written twice.
                m_output.appendUtf8(segment, p + 1 - segment);
                segment = p;
            }
        }
        m_output.appendUtf8(segment, units + count - segment);
        m_output.append('"');
    }

    void appendAscii(const char *text, int size)
    {
        // Only a separator can occur in a number or a boolean ('.' or '-' chosen as one).
        const char16_t separator = m_separator.unicode();
        bool quote = false;
        if (!m_plainAscii) {
            for (int i = 0; i < size && !quote; ++i)
                quote = text[i] == char(separator);
        }
        if (quote)
            m_output.append('"');
        m_output.append(text, std::size_t(size));
        if (quote)
            m_output.append('"');
    }

    void appendValue(const QVariant &value)
    {
        // The common types straight into the output.
        const void *data = value.constData();
        switch (value.userType()) {
        case QMetaType::QString:
            appendText(*static_cast<const QString *>(data));
            return;
        case QMetaType::Int:
            if (m_plainAscii) {
                char *out = m_output.reserve(16);
                m_output.commit(std::to_chars(out, out + 16, *static_cast<const int *>(data)).ptr);
                return;
            }
            break;
        case QMetaType::Double:
            if (m_plainAscii) {
                m_output.commit(
                    formatNumber(m_output.reserve(32), *static_cast<const double *>(data)));
                return;
            }
            break;
        case QMetaType::Bool:
            if (m_plainAscii) {
                if (*static_cast<const bool *>(data))
                    m_output.append("true", 4);
                else
                    m_output.append("false", 5);
                return;
            }
            break;
        case QMetaType::QDate: {
            const QDate &date = *static_cast<const QDate *>(data);
            if (m_plainAscii && date.isValid()) {
                m_output.commit(formatIsoDate(m_output.reserve(32), date));
                return;
            }
            break;
        }
        default:
            break;
        }

        const ValueText valueText(value);
        switch (valueText.kind) {
        case ValueText::Null:
            break;
        case ValueText::Boolean:
        case ValueText::Number:
        case ValueText::NonFinite:
        case ValueText::AsciiText:
            appendAscii(valueText.ascii, valueText.asciiSize);
            break;
        case ValueText::Text:
            appendText(*valueText.text);
            break;
        case ValueText::List:
            appendText(listText(valueText.items(), 1));
            break;
        case ValueText::JsonArray:
        case ValueText::JsonObject:
            appendText(jsonText(value));
            break;
        case ValueText::Map:
        case ValueText::Unsupported:
            failOn(value);
            break;
        }
    }

    // A JSON array or object as compact JSON.
    static QString jsonText(const QVariant &value)
    {
        QByteArray json;
        QBuffer buffer(&json);
        buffer.open(QIODevice::WriteOnly);
        FormatterOutput output(buffer);
        JsonValueWriter("CsvFormatter").write(output, value);
        output.flush();
        return QString::fromUtf8(json);
    }

    // Reports the type but does not stop the record: the callers leave the field empty and go on
    // with the next one.
    void failOn(const QVariant &value)
    {
        m_output.fail(QStringLiteral("CsvFormatter has no form for a value of type %1")
                          .arg(ValueText::typeName(value)));
    }

    // The items of a list as one record of their own, each item a field quoted as needed, with
    // the formatter's separator between them; a list inside a list the same way, down to
    // MaxListDepth: each level may double the quotes of the one inside.
    QString listText(const QVariantList &items, int depth)
    {
        if (depth > CsvFormatter::MaxListDepth) {
            m_output.fail(QStringLiteral("CsvFormatter writes lists inside lists at most %1 deep")
                              .arg(CsvFormatter::MaxListDepth));
            return QString();
        }
        QString record;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                record += m_separator;
            const ValueText item(items.at(i));
            QString field;
            switch (item.kind) {
            case ValueText::Null:
                break;
            case ValueText::Boolean:
            case ValueText::Number:
            case ValueText::NonFinite:
            case ValueText::AsciiText:
                field = QString::fromLatin1(item.ascii, item.asciiSize);
                break;
            case ValueText::Text:
                field = *item.text;
                break;
            case ValueText::List:
                field = listText(item.items(), depth + 1);
                break;
            case ValueText::JsonArray:
            case ValueText::JsonObject:
                field = jsonText(items.at(i));
                break;
            case ValueText::Map:
            case ValueText::Unsupported:
                failOn(items.at(i));
                break;
            }
            if (std::any_of(field.cbegin(), field.cend(),
                            [this](QChar c) { return quotes(c.unicode()); })) {
                field.replace(QLatin1Char('"'), QLatin1String("\"\""));
                field = QLatin1Char('"') + field + QLatin1Char('"');
            }
            record += field;
        }
        // One empty item must not read as no item at all.
        if (items.size() == 1 && record.isEmpty())
            record = QStringLiteral("\"\"");
        return record;
    }

    void appendSeparator()
    {
        const char16_t separator = m_separator.unicode();
        if (separator < 0x80)
            m_output.append(char(separator));
        else
            m_output.appendUtf8(&m_separator, 1);
    }

    // After the first field of the output: a U+FEFF separator must not follow an empty field
    // there, where it would read as a byte order mark.
    void firstFieldWritten(bool emptyBeforeSeparator)
    {
        m_atStart = false;
        if (emptyBeforeSeparator && m_separator.unicode() == 0xFEFF)
            m_output.append("\"\"", 2);
    }

    void endRecord(bool singleEmptyField)
    {
        m_atStart = false;
        if (singleEmptyField)
            m_output.append("\"\"", 2);
        if (m_lineEnd == CsvFormatter::LineEnd::CrLf)
            m_output.append("\r\n", 2);
        else
            m_output.append('\n');
        m_output.flushIfFull();
    }

    bool isEmptyField(const QVariant &value) const
    {
        const ValueText valueText(value);
        return valueText.kind == ValueText::Null
               || (valueText.kind == ValueText::Text && valueText.text->isEmpty())
               || (valueText.kind == ValueText::List && valueText.items().isEmpty());
    }

    FormatterOutput m_output;
    QChar m_separator;
    CsvFormatter::LineEnd m_lineEnd;
    char16_t m_quoteAbove; // no unit above it needs quotes
    bool m_plainAscii; // the separator cannot occur in a number, a boolean or a date
    quint64 m_quotedBelow128[2] = {}; // a bit for each unit below U+0080 that needs quotes
    bool m_escapeFormulas = false;
    bool m_atStart = true; // nothing written yet
    // Saved by begin() for end(), so the two calls must come in that order.
    bool m_textModeWasOn = false;
};

CsvFormatter::CsvFormatter(QIODevice &device, QChar separator, LineEnd lineEnd)
    : d(std::make_unique<CsvFormatterPrivate>(device, separator, lineEnd))
{
    // Quoting compares the separator itself, so it must be written as itself and must not be
    // what quoting uses.
    const char16_t unit = separator.unicode();
    if (unit == u'"' || unit == u'\r' || unit == u'\n' || separator.isSurrogate()
        || unit == 0xFFFD) {
        d->m_output.fail(
            QStringLiteral("CsvFormatter cannot use U+%1 as the separator")
                .arg(QString::number(unit, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    }
}

CsvFormatter::~CsvFormatter() = default;

QChar CsvFormatter::separator() const
{
    return d->m_separator;
}

CsvFormatter::LineEnd CsvFormatter::lineEnd() const
{
    return d->m_lineEnd;
}

// Takes effect from the next field written, column names included.
void CsvFormatter::setFormulaEscaping(bool enabled)
{
    d->m_escapeFormulas = enabled;
}

bool CsvFormatter::formulaEscaping() const
{
    return d->m_escapeFormulas;
}

QString CsvFormatter::errorString() const
{
    return d->m_output.errorString();
}

// With text mode on, Windows would expand each LF, turning CR LF into CR CR LF. The device must
// already be open, as Qt ignores the change on a closed one.
void CsvFormatter::begin()
{
    QIODevice &device = d->m_output.device();
    d->m_textModeWasOn = device.isTextModeEnabled();
    device.setTextModeEnabled(false);
}

void CsvFormatter::end()
{
    // Flushed first, so that pending bytes are not written under the restored text mode.
    d->m_output.flush();
    d->m_output.device().setTextModeEnabled(d->m_textModeWasOn);
}

void CsvFormatter::writeHeader(const QStringList &columnNames)
{
    for (qsizetype i = 0; i < columnNames.size(); ++i) {
        if (i > 0)
            d->appendSeparator();
        d->appendText(columnNames.at(i));
        if (i == 0 && d->m_atStart)
            d->firstFieldWritten(columnNames.size() > 1 && columnNames.constFirst().isEmpty());
    }
    d->endRecord(columnNames.size() == 1 && columnNames.constFirst().isEmpty());
}

void CsvFormatter::writeRecord(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            d->appendSeparator();
        d->appendValue(values.at(i));
        if (i == 0 && d->m_atStart)
            d->firstFieldWritten(values.size() > 1 && d->isEmptyField(values.constFirst()));
    }
    d->endRecord(values.size() == 1 && d->isEmptyField(values.constFirst()));
}

} // namespace IO
} // namespace Common
} // namespace ORN
