/*
 * Streams records as one JSON array through a FormatterOutput that both the formatter and its
 * value writer append to. writeHeader() encodes each key once, punctuation included, and
 * writeRecord() then interleaves those stored bytes with the values. Common value types are
 * formatted in place; the rest go to JsonValueWriter. The separator is written in front of a
 * record, so end() needs to know only whether there was one.
 */
#include "formatteroutput_p.h"
#include "jsonoutput_p.h"

#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <charconv>
#include <cmath>

namespace ORN {
namespace Common {
namespace IO {

namespace {

// The key as written before a value: the escaped name and a colon.
QByteArray encodeKey(const QString &name)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    FormatterOutput output(buffer);
    appendJsonString(output, name);
    output.append(':');
    // The output collects bytes before handing them on, so without this flush the returned array
    // could lack the key.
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
        // The common types straight into the output.
        const void *data = value.constData();
        // Each cast below relies on userType() having matched that exact type. A break, unlike a
        // return, hands the value to m_values.
        switch (value.userType()) {
        case QMetaType::QString:
            appendJsonString(m_output, *static_cast<const QString *>(data));
            return;
        case QMetaType::Int: {
            char *out = m_output.reserve(16);
            // The longest int, -2147483648, takes 11 characters; to_chars adds no terminator, and
            // its end pointer tells commit() how much was used.
            m_output.commit(std::to_chars(out, out + 16, *static_cast<const int *>(data)).ptr);
            return;
        }
        case QMetaType::Double: {
            const double number = *static_cast<const double *>(data);
            // Not-a-number and infinities fall through to m_values, which writes null.
            if (std::isfinite(number)) {
                m_output.commit(formatNumber(m_output.reserve(32), number));
                return;
            }
            break;
        }
        case QMetaType::Bool:
            if (*static_cast<const bool *>(data))
                m_output.append("true", 4);
            else
                m_output.append("false", 5);
            return;
        case QMetaType::QDate: {
            const QDate &date = *static_cast<const QDate *>(data);
            if (date.isValid()) {
                char *out = m_output.reserve(34);
                *out++ = '"';
                out = formatIsoDate(out, date);
                *out++ = '"';
                m_output.commit(out);
                return;
            }
            break;
        }
        default:
            break;
        }
        m_values.write(m_output, value);
    }

    // What goes before the value of column (counted from 0): '{' or ',', the key and a colon.
    // Past the header the key is the column number from 1, or, when a header name already is
    // that number, the number with the first of _1, _2, ... that makes it unlike every header
    // name and every key before it.
    const QByteArray &key(qsizetype column)
    {
        // Keys are made in column order because each depends on the names already taken. They stay
        // for later records, so a column keeps its key until the next header.
        while (m_keys.size() <= column) {
            appendKey(firstFreeKey(QString::number(m_keys.size() + 1), m_names));
        }
        return m_keys.at(column);
    }

    void appendKey(const QString &name)
    {
        m_names.insert(name);
        // The first key carries the opening brace, so a record with columns needs no separate one.
        m_keys.append((m_keys.isEmpty() ? '{' : ',') + encodeKey(name));
    }

    FormatterOutput m_output;
    JsonValueWriter m_values{"JsonFormatter"};
    QVector<QByteArray> m_keys;
    QSet<QString> m_names; // of every key in m_keys
    // Kept apart from m_keys.size(), which grows with long records: after a header of 2 and a
    // record of 4 values, a record of 1 value gets one null, not three.
    qsizetype m_headerSize = 0;
    // Not the same as a header size above zero: an empty header still makes records objects.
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
    // Keys made for extra columns under an earlier header go too, as they were chosen against its
    // names.
    d->m_keys.clear();
    d->m_names.clear();
    for (const QString &name : distinctJsonKeys(columnNames))
        d->appendKey(name);
    d->m_headerSize = columnNames.size();
    d->m_hasHeader = true;
}

void JsonFormatter::writeRecord(const QVariantList &values)
{
    FormatterOutput &output = d->m_output;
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

    const qsizetype columns = qMax<qsizetype>(values.size(), d->m_headerSize);
    // With no columns there is no key to bring the brace, and the record becomes {}.
    if (columns == 0)
        output.append('{');
    for (qsizetype i = 0; i < columns; ++i) {
        const QByteArray &key = i < d->m_keys.size() ? d->m_keys.at(i) : d->key(i);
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
