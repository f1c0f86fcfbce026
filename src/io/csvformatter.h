#ifndef ORNCOMMON_IO_CSVFORMATTER_H
#define ORNCOMMON_IO_CSVFORMATTER_H

#include <ornCommon/io/iformatter.h>
#include <ornCommon/orncommon_export.h>

#include <QtCore/QChar>

#include <memory>

namespace ORN {
namespace Common {
namespace IO {

class CsvFormatterPrivate;

/*
 * Writes records as comma-separated values after RFC 4180, in UTF-8 without a byte order mark.
 *
 * The header, when given, is the first record. Fields are separated by the separator (a comma
 * unless chosen otherwise) and each record, the last included, ends with the line end (CRLF
 * unless chosen otherwise). A field is put in double quotes when it holds the separator, a
 * double quote, CR or LF, and each double quote inside is doubled; line breaks inside a field
 * are kept as they are. A record of one empty field is written as "" so that it does not read as
 * an empty line. The output never starts with a byte order mark, which readers would drop: a
 * first field starting with U+FEFF is quoted, and an empty one before a U+FEFF separator is "".
 *
 * Values, all independent of the locale:
 *  - invalid QVariant, std::nullptr_t, invalid dates and times, a JSON null and an empty
 *    QJsonDocument: an empty field;
 *  - bool: true, false;
 *  - integers of every width, qint8 and quint8 (signed and unsigned char) included: decimal
 *    digits, exactly (-5, 200);
 *  - double and float: the shortest text that reads back as the same value, with '.' as the
 *    decimal point, in plain notation from 1e-6 up to 1e21 (1000000, 0.25) and in exponent
 *    notation outside (1e+21, 5e-324); not-a-number and infinities as nan, inf, -inf;
 *  - QDate as 2024-05-31, QTime as 13:45:00.000, QDateTime as 2024-05-31T13:45:00.000 with Z
 *    or an offset such as +02:00 unless it is local time (ISO 8601; an offset that is not whole
 *    minutes, which ISO 8601 cannot write, as the same instant in UTC). Every valid year is
 *    written: four digits from 0000 to 9999, ISO 8601's expanded form with a sign outside
 *    (+10000-01-01, -0001-01-01), years before 1 AD counted as ISO 8601 does (QDate's year -1,
 *    1 BC, is 0000; -2 is -0001);
 *  - QString as it is, a null string as an empty field; lone surrogates become U+FFFD;
 *  - QByteArray: all its bytes, NULs included, read as UTF-8 (bytes that are not UTF-8 become
 *    U+FFFD);
 *  - QStringList and QVariantList: one field that holds the items as a record of their own:
 *    each item in the form above, quoted as a field needs it, with the separator between them,
 *    so that reading the field as a CSV line gives the items back ("a", "b,c" is the field
 *    a,"b,c", written as "a,""b,c"""); an empty list is an empty field, a list of one empty item
 *    is "" (written """"""); lists inside lists the same way, down to MaxListDepth levels
 *    (deeper fails the write: each level may double the quotes of the one inside);
 *  - QJsonValue: its number, bool or string as above; a QJsonArray, QJsonObject, or a
 *    QJsonValue or QJsonDocument holding one: its compact JSON text, numbers and strings as
 *    JsonFormatter writes them, at any depth;
 *  - char and QChar: the character; QUrl, QUuid and every other type QVariant converts to a
 *    QString: that string;
 *  - a type with no form here (QVariantMap, QVariantHash, QPoint, an application's type that
 *    does not convert to a QString), and a value whose conversion to a QString is empty while
 *    the value is not (an empty QUrl is empty): the write fails; errorString() names the type,
 *    and IWriter::write() returns false and keeps the target as it was.
 *
 * The separator must be written as itself, since quoting compares fields with it: a double
 * quote, CR, LF, a lone surrogate (no UTF-8 form) or U+FFFD (what a lone surrogate becomes)
 * fails the write from the start, with errorString() naming it.
 *
 * Spreadsheet safety: with setFormulaEscaping(true) a text field that begins with =, +, -, @,
 * a tab or a CR (a header name, a QString, a list field) is written in double quotes with an
 * apostrophe before its text ("'=cmd|calc"), so that a spreadsheet shows it as text and never
 * evaluates it. Numbers, booleans and dates are never altered. It is off by default: RFC 4180
 * keeps text as it is, and a reader other than a spreadsheet would see the apostrophe.
 *
 * The formatter writes the bytes as described on every platform: between begin() and end() it
 * turns off the device's text mode (IWriter::write opens in text mode), since Windows line-end
 * translation would otherwise change line breaks inside fields.
 *
 * Output is collected in a block of 64 KiB and handed to the device block by block, so memory
 * does not grow with the number of records; end() writes out the rest. Every device write is
 * checked: the first one that fails (or takes only part of a block) ends the output, and
 * errorString() gives the device's reason.
 */
class ORNCOMMON_EXPORT CsvFormatter : public IFormatter
{
public:
    // What ends each record.
    enum class LineEnd {
        CrLf, // "\r\n", as RFC 4180 asks
        Lf, // "\n"
    };

    // Lists inside lists are written down to this depth (a list in a record is depth 1); a
    // deeper one fails the write, since each level may double the quotes of the one inside.
    static constexpr int MaxListDepth = 16;

    // separator must be written as itself and must not be what quoting uses: a double quote,
    // CR, LF, a lone surrogate or U+FFFD fails the write (errorString() says why) and nothing is
    // written.
    explicit CsvFormatter(QIODevice &device, QChar separator = QLatin1Char(','),
                          LineEnd lineEnd = LineEnd::CrLf);
    CsvFormatter(const CsvFormatter &) = delete;
    CsvFormatter &operator=(const CsvFormatter &) = delete;
    ~CsvFormatter() override;

    // The field separator, as given.
    QChar separator() const;
    // The line end in use.
    LineEnd lineEnd() const;

    // Writes text fields that a spreadsheet would evaluate as text (see the class comment).
    void setFormulaEscaping(bool enabled);
    // Whether text fields are guarded against spreadsheet formulas; false by default.
    bool formulaEscaping() const;

    // Why the output failed: a device write or a value without a form; empty while it has not.
    QString errorString() const override;

    void begin() override;
    void end() override;
    void writeHeader(const QStringList &columnNames) override;
    void writeRecord(const QVariantList &values) override;

private:
    std::unique_ptr<CsvFormatterPrivate> d;
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_CSVFORMATTER_H
