/*
 * Builds one JSON array from a header and records, collecting the text in a FormatterOutput over
 * the device. begin() must come first and end() last, with a header before the records it names.
 * writeHeader() writes nothing itself: it escapes the names once into ready byte strings, which
 * writeRecord() copies for each record. Values go through appendValue(), which calls itself for
 * the items of lists and maps.
 */
#include "formatteroutput_p.h"

#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QVector>

namespace ORN {
namespace Common {
namespace IO {

namespace {

bool needsEscape(char16_t unit)
{
    // U+2028 and U+2029 are legal in JSON strings, but older JavaScript takes them for line ends.
    // Surrogates are not listed, so both halves of a pair stay in one segment of appendString().
    return unit < 0x20 || unit == u'"' || unit == u'\\' || unit == 0x2028 || unit == 0x2029;
}

void appendEscaped(FormatterOutput &output, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    char *out = output.reserve(6);
    *out++ = '\\';
    switch (unit) {
    case u'"':
        *out++ = '"';
        break;
    case u'\\':
        *out++ = '\\';
        break;
    case u'\b':
        *out++ = 'b';
        break;
    case u'\f':
        *out++ = 'f';
        break;
    case u'\n':
        *out++ = 'n';
        break;
    case u'\r':
        *out++ = 'r';
        break;
    case u'\t':
        *out++ = 't';
        break;
    default:
        *out++ = 'u';
        *out++ = hex[(unit >> 12) & 0xF];
        *out++ = hex[(unit >> 8) & 0xF];
        *out++ = hex[(unit >> 4) & 0xF];
        *out++ = hex[unit & 0xF];
        break;
    }
    output.commit(out);
}

// Copies runs of plain characters whole, breaking only at a unit that needs an escape: for a"b the
// run a goes out, then \", and the run b after the loop. Empty text gives just the two quotes.
void appendString(FormatterOutput &output, const QString &text)
{
    output.append('"');
    const QChar *segment = text.constData();
    const QChar *const end = segment + text.size();
    for (const QChar *p = segment; p != end; ++p) {
        if (needsEscape(p->unicode())) {
            output.appendUtf8(segment, p - segment);
            appendEscaped(output, p->unicode());
            segment = p + 1;
        }
    }
    output.appendUtf8(segment, end - segment);
    output.append('"');
}

// The key as written before a value: the escaped name and a colon.
QByteArray encodeKey(const QString &name)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    FormatterOutput output(buffer);
    appendString(output, name);
    output.append(':');
    // Must come before the return, as bytes still held in output are not in encoded yet.
    output.flush();
    return encoded;
}

} // namespace

class JsonFormatterPrivate
{
public:
    explicit JsonFormatterPrivate(QIODevice &device) : m_output(device) { }

    void appendValue(const QVariant &value)
    {
        const ValueText valueText(value);
        switch (valueText.kind) {
        case ValueText::Null:
        case ValueText::NonFinite:
            m_output.append("null", 4);
            break;
        case ValueText::Boolean:
        case ValueText::Number:
            m_output.append(valueText.ascii, std::size_t(valueText.asciiSize));
            break;
        case ValueText::AsciiText:
            // Nothing is escaped here, so this kind must hold only characters that can stand in a
            // JSON string as they are.
            m_output.append('"');
            m_output.append(valueText.ascii, std::size_t(valueText.asciiSize));
            m_output.append('"');
            break;
        case ValueText::Text:
            appendString(m_output, *valueText.text);
            break;
        case ValueText::List:
            m_output.append('[');
            for (qsizetype i = 0; i < valueText.list.size(); ++i) {
                if (i > 0)
                    m_output.append(',');
                appendValue(valueText.list.at(i));
            }
            m_output.append(']');
            break;
        case ValueText::Map: {
            m_output.append('{');
            bool first = true;
            for (auto it = valueText.map.cbegin(); it != valueText.map.cend(); ++it) {
                if (!first)
                    m_output.append(',');
                first = false;
                appendString(m_output, it.key());
                m_output.append(':');
                appendValue(it.value());
            }
            m_output.append('}');
            break;
        }
        case ValueText::Unsupported:
            m_output.fail(QStringLiteral("JsonFormatter has no form for a value of type %1")
                              .arg(ValueText::typeName(value)));
            // Fills the value's place, as the callers go on to write the rest of the record.
            m_output.append("null", 4);
            break;
        }
    }

    // The key of column (counted from 0); past the header, the column number from 1.
    const QByteArray &key(qsizetype column)
    {
        // Fills every gap up to column: with two keys held, column 3 adds "3": and "4":. The
        // returned reference holds only until m_keys changes again.
        while (m_keys.size() <= column)
            m_keys.append(encodeKey(QString::number(m_keys.size() + 1)));
        return m_keys.at(column);
    }

    FormatterOutput m_output;
    QVector<QByteArray> m_keys;
    // Differs from m_keys.size() once a record runs past the header. With two names, a record of
    // three values and then one of a single value, the last is padded to two columns, not three.
    qsizetype m_headerSize = 0;
    // Kept apart from m_headerSize, since a header without names still makes each record an
    // object.
    bool m_hasHeader = false;
    bool m_hasRecords = false;
};

JsonFormatter::JsonFormatter(QIODevice &device) : d(std::make_unique<JsonFormatterPrivate>(device))
{ }

JsonFormatter::~JsonFormatter() = default;

QString JsonFormatter::errorString() const
{
    return d->m_output.errorString();
}

void JsonFormatter::begin()
{
    d->m_output.append('[');
}

void JsonFormatter::end()
{
    d->m_output.append(d->m_hasRecords ? "\n]\n" : "]\n", d->m_hasRecords ? 3 : 2);
    d->m_output.flush();
}

void JsonFormatter::writeHeader(const QStringList &columnNames)
{
    // Also drops the numbered keys that key() added, which would otherwise stand in front of the
    // new names.
    d->m_keys.clear();
    for (const QString &name : columnNames)
        d->m_keys.append(encodeKey(name));
    d->m_headerSize = columnNames.size();
    d->m_hasHeader = true;
}

void JsonFormatter::writeRecord(const QVariantList &values)
{
    FormatterOutput &output = d->m_output;
    // The separator goes before the record, so the last one is never followed by a comma, which
    // JSON forbids.
    output.append(d->m_hasRecords ? ",\n" : "\n", d->m_hasRecords ? 2 : 1);
    d->m_hasRecords = true;

    if (!d->m_hasHeader) {
        output.append('[');
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                output.append(',');
            d->appendValue(values.at(i));
        }
        output.append(']');
        output.flushIfFull();
        return;
    }

    output.append('{');
    const qsizetype columns = qMax<qsizetype>(values.size(), d->m_headerSize);
    for (qsizetype i = 0; i < columns; ++i) {
        if (i > 0)
            output.append(',');
        const QByteArray &key = d->key(i);
        output.append(key.constData(), std::size_t(key.size()));
        if (i < values.size())
            d->appendValue(values.at(i));
        else
            output.append("null", 4);
    }
    output.append('}');
    output.flushIfFull();
}

} // namespace IO
} // namespace Common
} // namespace ORN
