#ifndef ORNCOMMON_IO_JSONFORMATTER_H
#define ORNCOMMON_IO_JSONFORMATTER_H

#include <ornCommon/io/iformatter.h>
#include <ornCommon/orncommon_export.h>

#include <memory>

namespace ORN {
namespace Common {
namespace IO {

class JsonFormatterPrivate;

/*
 * Writes records as one JSON array (RFC 8259) in UTF-8, with one object per record on a line of
 * its own, keyed by the header's column names in their order:
 *
 *     [
 *     {"id":1,"name":"Ada"},
 *     {"id":2,"name":"Grace"}
 *     ]
 *
 * Output without records is [] on one line. A record shorter than the header has null for the
 * missing columns; a value past the header's end is keyed by its column number counted from 1
 * ("4" for the fourth), so that no value is lost. Such a key never equals a header name: when a
 * header name is that number, the key is the number followed by the first of _1, _2, ... that
 * no header name and no key before it uses (header "a", "3" and four values give the keys a, 3,
 * 3_1, 4). Without a header, each record is an array of its values. Duplicate column names, the
 * caller's own choice, give duplicate keys.
 *
 * The output is valid JSON for every input: in keys and strings a backslash goes before the
 * quote and the backslash, every control character below U+0020 is escaped (`\n`, `\t`,
 * `\u001b`, ...), and so are U+2028 and U+2029; lone surrogates become U+FFFD. So that distinct
 * names stay distinct keys, a column name (or a key of a map or JSON object) with lone
 * surrogates that, so written, equals a name without them or such a key before it is followed
 * by the first of _1, _2, ... that makes it unlike all of them (header `a\uD800`, `a\uDC00`,
 * `a\uFFFD` gives the keys `a\uFFFD_1`, `a\uFFFD_2`, `a\uFFFD`); a repeated name repeats its key.
 *
 * Values:
 *  - invalid QVariant, std::nullptr_t, invalid dates and times: null;
 *  - bool: true, false;
 *  - integers of every width, qint8 and quint8 (signed and unsigned char) included: decimal
 *    digits, exactly (-5, 200), also past 2^53 (readers that parse numbers into double,
 *    QJsonDocument of Qt 5 among them, round those);
 *  - double and float: a number, the shortest text that reads back as the same value, in plain
 *    notation from 1e-6 up to 1e21 and in exponent notation outside; not-a-number and
 *    infinities, which JSON cannot express, as null;
 *  - QDate, QTime and QDateTime: strings in ISO 8601 ("2024-05-31", "13:45:00.000",
 *    "2024-05-31T13:45:00.000Z"; an offset that is not whole minutes, which ISO 8601 cannot
 *    write, as the same instant in UTC), every valid year included: ISO 8601's expanded form
 *    with a sign outside 0000 to 9999 ("+10000-01-01", "-0001-01-01"; as in ISO 8601, QDate's
 *    year -1, 1 BC, is 0000);
 *  - QString: a string, a null string as "";
 *  - QByteArray: a string of all its bytes, NULs included (as `\u0000`), read as UTF-8 (bytes
 *    that are not UTF-8 become U+FFFD);
 *  - QStringList and QVariantList: an array of the items, each in the form given here;
 *  - QVariantMap and QVariantHash: an object, its keys in sorted order;
 *  - QJsonValue, QJsonArray, QJsonObject and QJsonDocument: the JSON they hold (an empty
 *    document as null);
 *  - char and QChar: a string of the character; QUrl, QUuid and every other type QVariant
 *    converts to a QString: a string of that;
 *  - a type with no form here (QPoint, an application's type that does not convert to a
 *    QString), and a value whose conversion to a QString is empty while the value is not (an
 *    empty QUrl is empty): the write fails; errorString() names the type, and
 *    IWriter::write() returns false and keeps the target as it was.
 * Lists, maps and JSON values nest to any depth: they are written without recursion, so depth
 * is bounded by memory only, never by the stack.
 *
 * The document is streamed: output is collected in a block of 64 KiB and handed to the device
 * block by block, so memory does not grow with the number of records; end() writes out the
 * rest. Every device write is checked: the first one that fails (or takes only part of a
 * block) ends the output, and errorString() gives the device's reason. The line breaks between
 * records are white space, so the device's text mode may turn them into the platform's line
 * ends.
 */
class ORNCOMMON_EXPORT JsonFormatter : public IFormatter
{
public:
    // A formatter writing to device, which must stay open until end() returns.
    explicit JsonFormatter(QIODevice &device);
    JsonFormatter(const JsonFormatter &) = delete;
    JsonFormatter &operator=(const JsonFormatter &) = delete;
    ~JsonFormatter() override;

    void begin() override;
    void end() override;
    void writeHeader(const QStringList &columnNames) override;
    void writeRecord(const QVariantList &values) override;
    // Why the output failed: a device write or a value without a form; empty while it has not.
    QString errorString() const override;

private:
    std::unique_ptr<JsonFormatterPrivate> d;
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_JSONFORMATTER_H
