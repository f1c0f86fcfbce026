#include "formatteroutput_p.h"
#include "jsonoutput_p.h"

#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QVector>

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
    output.flush();
    return encoded;
}

} // namespace

class JsonFormatterPrivate
{
public:
    explicit JsonFormatterPrivate(QIODevice &device) : m_output(device) { }

    void appendValue(const QVariant &value) { m_values.write(m_output, value); }

    // The key of column (counted from 0). Past the header it is the column number from 1, or,
    // when a header name already is that number, the number with the first of _1, _2, ... that
    // makes it unlike every header name and every key before it.
    const QByteArray &key(qsizetype column)
    {
        while (m_keys.size() <= column) {
            const QString number = QString::number(m_keys.size() + 1);
            QString name = number;
            for (int suffix = 1; m_names.contains(name); ++suffix)
                name = number + QLatin1Char('_') + QString::number(suffix);
            m_names.insert(name);
            m_keys.append(encodeKey(name));
        }
        return m_keys.at(column);
    }

    FormatterOutput m_output;
    JsonValueWriter m_values{"JsonFormatter"};
    QVector<QByteArray> m_keys;
    QSet<QString> m_names; // of every key in m_keys
    qsizetype m_headerSize = 0;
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
    d->m_keys.clear();
    d->m_names.clear();
    for (const QString &name : columnNames) {
        d->m_keys.append(encodeKey(name));
        d->m_names.insert(name);
    }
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
