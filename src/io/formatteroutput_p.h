#ifndef ORNCOMMON_IO_FORMATTEROUTPUT_P_H
#define ORNCOMMON_IO_FORMATTEROUTPUT_P_H

// Private to the library's formatters: a byte buffer in front of the device, and the text form
// of QVariant values that CsvFormatter and JsonFormatter share.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstddef>
#include <vector>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace ORN {
namespace Common {
namespace IO {

// Collects output bytes and hands them to the device in large blocks, so that a formatter makes
// one device write per block instead of one per field, whatever the size of the output.
//
// The first failure (a device write that does not take every byte, or one the formatter
// reports with fail()) is kept with its reason; from then on nothing more reaches the device.
class FormatterOutput
{
public:
    explicit FormatterOutput(QIODevice &device);

    QIODevice &device() const { return m_device; }

    // Why the output failed; empty while it has not.
    const QString &errorString() const { return m_errorString; }
    bool failed() const { return !m_errorString.isEmpty(); }
    // Records a failure; the first one stays.
    void fail(const QString &reason);

    void append(char c)
    {
        if (m_used == m_buffer.size())
            makeRoom(1);
        m_buffer[m_used++] = c;
    }
    void append(const char *data, std::size_t size);
    // UTF-8 of the UTF-16 units; a lone surrogate becomes U+FFFD.
    void appendUtf8(const QChar *units, qsizetype count);
    void appendUtf8(const QString &text) { appendUtf8(text.constData(), text.size()); }

    // Room for size bytes at the returned position; commit() what was used of it.
    char *reserve(std::size_t size)
    {
        if (m_buffer.size() - m_used < size)
            makeRoom(size);
        return m_buffer.data() + m_used;
    }
    void commit(char *end) { m_used = std::size_t(end - m_buffer.data()); }

    // Hands the bytes to the device once a block is full.
    void flushIfFull()
    {
        if (m_used >= BlockSize)
            flush();
    }
    // Hands every collected byte to the device.
    void flush();

private:
    static constexpr std::size_t BlockSize = 64 * 1024;

    void makeRoom(std::size_t size);

    QIODevice &m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    QString m_errorString;
};

// How the library's formatters see one value.
struct ValueText
{
    enum Kind {
        Null, // invalid QVariant, std::nullptr_t, invalid date or time, JSON null
        Boolean, // ascii holds "true" or "false"
        Number, // ascii holds a finite number in JSON's number syntax
        NonFinite, // ascii holds "nan", "inf" or "-inf"
        AsciiText, // ascii holds text that no format needs to escape (a date)
        Text, // text points at the characters
        List, // items() gives the items (QStringList, QVariantList)
        Map, // entries() gives them, keys in order (QVariantMap, QVariantHash)
        JsonArray, // jsonArray() gives it (QJsonArray, or a QJsonValue or QJsonDocument of one)
        JsonObject, // jsonObject() gives it (the same for objects)
        Unsupported, // no form: not convertible to a string, or converted to an empty one
    };

    explicit ValueText(const QVariant &value);
    ValueText(const ValueText &) = delete;
    ValueText &operator=(const ValueText &) = delete;

    Kind kind = Null;
    char ascii[64];
    int asciiSize = 0;
    const QString *text = nullptr;

    // The contents of a List, Map, JsonArray or JsonObject.
    QVariantList items() const;
    QVariantMap entries() const;
    QJsonArray jsonArray() const;
    QJsonObject jsonObject() const;

    // The type's name, for a message about a value without a form.
    static QString typeName(const QVariant &value);

private:
    void setJson(const QJsonValue &json);
    void setInteger(qlonglong number);
    void setNumber(double number);
    void setNumber(float number);
    void setDate(const QDate &date);

    const QVariant &m_value;
    QString m_ownText;
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_FORMATTEROUTPUT_P_H
