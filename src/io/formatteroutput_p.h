#ifndef ORNCOMMON_IO_FORMATTEROUTPUT_P_H
#define ORNCOMMON_IO_FORMATTEROUTPUT_P_H

// Private to the library's formatters: a byte buffer in front of the device, and the text form
// of QVariant values that CsvFormatter and JsonFormatter share.

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstddef>
#include <cstring>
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
    void append(const char *data, std::size_t size)
    {
        std::memcpy(reserve(size), data, size);
        m_used += size;
    }
    // UTF-8 of the UTF-16 units; a lone surrogate becomes U+FFFD.
    void appendUtf8(const QChar *units, qsizetype count)
    {
        const auto none = [](char16_t) {
            return false;
        };
        appendUtf8Unless(units, count, none, none);
    }
    void appendUtf8(const QString &text) { appendUtf8(text.constData(), text.size()); }
    // The same, unless asciiSpecial(unit) for one of the units below U+0080 or
    // otherSpecial(unit) for one of the others is true: then nothing is appended and the result
    // is false. Text that needs no quoting or escaping is written in one pass.
    template<typename AsciiSpecial, typename OtherSpecial>
    bool appendUtf8Unless(const QChar *units, qsizetype count, AsciiSpecial asciiSpecial,
                          OtherSpecial otherSpecial)
    {
        // At most three bytes per unit: a surrogate pair (two units) takes four.
        unsigned char *out = reinterpret_cast<unsigned char *>(reserve(std::size_t(count) * 3));
        const QChar *const end = units + count;
        for (const QChar *p = units; p != end; ++p) {
            const char16_t unit = p->unicode();
            if (unit < 0x80) {
                if (asciiSpecial(unit))
                    return false;
                *out++ = static_cast<unsigned char>(unit);
                continue;
            }
            if (otherSpecial(unit))
                return false;
            if (unit < 0x800) {
                *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            } else if (QChar::isSurrogate(unit)) {
                out = appendSurrogate(out, p, end);
            } else {
                *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
            }
        }
        commit(reinterpret_cast<char *>(out));
        return true;
    }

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
    // The code point of the pair at p (p moves to its second unit), or U+FFFD for a lone
    // surrogate, which has no UTF-8 form.
    static unsigned char *appendSurrogate(unsigned char *out, const QChar *&p, const QChar *end);

    QIODevice &m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    QString m_errorString;
};

// The text of a double as the formatters write it (ValueText::Number and NonFinite) at out, which
// has room for 32 bytes; returns the end.
char *formatNumber(char *out, double number);
// A valid date in ISO 8601 (ValueText::AsciiText) at out, which has room for 32 bytes; returns
// the end.
char *formatIsoDate(char *out, const QDate &date);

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
