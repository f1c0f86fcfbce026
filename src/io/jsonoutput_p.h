#ifndef ORNCOMMON_IO_JSONOUTPUT_P_H
#define ORNCOMMON_IO_JSONOUTPUT_P_H

// Private to the library's formatters: values written as JSON, shared by JsonFormatter and by
// CsvFormatter for the JSON values it writes as text.

#include "formatteroutput_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <deque>

namespace ORN {
namespace Common {
namespace IO {

// Appends text as a JSON string, quotes included.
void appendJsonString(FormatterOutput &output, const QString &text);

// The keys to write for the names of one object, in their order. A name is its own key, except
// that a name with lone surrogates, which are written as U+FFFD, takes the first of its written
// text and that text followed by _1, _2, ... that no name without lone surrogates and no key
// before it has: distinct names stay distinct keys. A repeated name repeats its key.
QStringList distinctJsonKeys(const QStringList &names);

// `base` itself, or else `base` followed by the first of _1, _2, ... that is not `taken`.
QString firstFreeKey(const QString &base, const QSet<QString> &taken);

// Writes values as JSON. Nested lists, maps, arrays and objects are walked with a stack of
// their own instead of recursion, so that any depth fits: only memory limits it.
class JsonValueWriter
{
public:
    // formatterName names the formatter in the message about a value without a form.
    explicit JsonValueWriter(const char *formatterName) : m_formatterName(formatterName) { }

    // Appends value; a value without a form fails output and is written as null.
    void write(FormatterOutput &output, const QVariant &value);

private:
    // One open container, with the position of its next item.
    struct Frame
    {
        enum Type { Items, Entries, Array, Object };
        explicit Frame(Type frameType) : type(frameType) { }
        Type type;
        qsizetype index = 0;
        QVariantList items;
        QVariantMap entries;
        QVariantMap::const_iterator entry;
        QJsonArray array;
        QJsonObject object;
        QJsonObject::const_iterator member;
        QStringList keys; // of the entries or members, when one has lone surrogates
    };

    void append(FormatterOutput &output, const QVariant &value);

    const char *m_formatterName;
    std::deque<Frame> m_open; // kept between values, so that a flat value allocates nothing
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_JSONOUTPUT_P_H
