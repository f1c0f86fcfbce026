/*
 * Writes JSON strings and values into a FormatterOutput and picks object keys that stay distinct
 * once written. JsonValueWriter keeps its own stack instead of recursing: append() writes a simple
 * value whole, or writes an opening bracket and pushes a frame, and the loop in write() moves the
 * top frame on by one element per pass. Names with lone surrogates go through distinctJsonKeys(),
 * since replacing the surrogates could make different names equal.
 */
#include "jsonoutput_p.h"

#include <QtCore/QHash>
#include <QtCore/QJsonValue>

#include <cstring>

namespace ORN {
namespace Common {
namespace IO {

namespace {

bool needsEscape(char16_t unit)
{
    // Setting the lowest bit maps U+2028 and U+2029, and no other unit, to 0x2029.
    return unit < 0x20 || unit == u'"' || unit == u'\\' || (unit | 1) == 0x2029;
}

void appendEscaped(FormatterOutput &output, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    // Six bytes fit the longest form, a backslash, u and four digits.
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
    // Four hex digits, highest first: 0x1B gives 001b and 0x2028 gives 2028.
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

// The text as appendJsonString() writes it: each lone surrogate as U+FFFD.
QString withoutLoneSurrogates(QString text)
{
    // text is a by-value copy and data() detaches it, so the caller's string keeps its surrogates.
    QChar *const end = text.data() + text.size();
    for (QChar *p = text.data(); p != end; ++p) {
        // A proper pair is stepped over as a whole; otherwise its halves would be replaced one by
        // one. The test against end comes before p[1] is read.
        if (p->isHighSurrogate() && p + 1 != end && p[1].isLowSurrogate())
            ++p;
        else if (p->isSurrogate())
            *p = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

// The written keys of an object's members when one of them has lone surrogates, otherwise
// none (the members are written under their own keys).
template<typename Iterator>
QStringList renamedKeys(Iterator begin, Iterator end)
{
    const auto lone = [](const QString &key) {
        return !key.isValidUtf16();
    };
    Iterator it = begin;
    while (it != end && !lone(it.key()))
        ++it;
    // An empty list tells write() to use the members' own keys, which spares the usual object a
    // list of names.
    if (it == end)
        return {};
    QStringList names;
    // Names are gathered in iteration order, so a frame's index finds the written key of the
    // member its iterator is at.
    for (it = begin; it != end; ++it)
        names.append(it.key());
    return distinctJsonKeys(names);
}

} // namespace

// Does not add the result to taken; the caller must, or the next call could return the same key.
// With base 3 and both 3 and 3_1 taken, the result is 3_2.
QString firstFreeKey(const QString &base, const QSet<QString> &taken)
{
    QString key = base;
    for (int suffix = 1; taken.contains(key); ++suffix)
        key = base + QLatin1Char('_') + QString::number(suffix);
    return key;
}

QStringList distinctJsonKeys(const QStringList &names)
{
    // All well-formed names are collected before any other is renamed, so a well-formed name keeps
    // its spelling even when it comes after one that would be written the same.
    QSet<QString> taken;
    bool lone = false;
    for (const QString &name : names) {
        if (name.isValidUtf16())
            taken.insert(name);
        else
            lone = true;
    }
    if (!lone)
        return names;
    QStringList keys = names;
    QHash<QString, QString> given; // of each name with lone surrogates
    for (QString &key : keys) {
        if (key.isValidUtf16())
            continue;
        QString &assigned = given[key];
        // Null marks a name met for the first time. An assigned key is never null, as it holds at
        // least one U+FFFD. A repeated name finds its earlier key here and repeats it.
        if (assigned.isNull()) {
            assigned = firstFreeKey(withoutLoneSurrogates(key), taken);
            taken.insert(assigned);
        }
        key = assigned;
    }
    return keys;
}

void appendJsonString(FormatterOutput &output, const QString &text)
{
    output.append('"');
    // A table for the units below U+0080: escaped are the controls, the quote and the backslash.
    static constexpr quint64 escapedBelow64 = 0xFFFFFFFFull | (1ull << '"');
    // The quote (34) fits the 64-bit table but the backslash (92) does not, so it is compared
    // directly. The range test must come first, because shifting by 64 or more is undefined.
    const auto asciiEscaped = [](char16_t unit) {
        return unit < 64 ? (escapedBelow64 >> unit) & 1 : unit == u'\\';
    };
    const auto otherEscaped = [](char16_t unit) {
        return (unit | 1) == 0x2029;
    };
    // On false the loop below starts again at the first unit, so it relies on none of the text
    // having been kept in the output.
    if (output.appendUtf8Unless(text.constData(), text.size(), asciiEscaped, otherEscaped)) {
        output.append('"');
        return;
    }
    // segment marks the start of the units not yet written. For a"b the loop writes a, then the
    // escaped quote, and the call after it writes b. No escaped unit is a surrogate, so a cut
    // never splits a pair.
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

void JsonValueWriter::write(FormatterOutput &output, const QVariant &value)
{
    m_open.clear(); // left over only by an exception
    // A value that holds no other leaves the stack empty, and the loop does not run.
    append(output, value);
    while (!m_open.empty()) {
        // A reference stays valid while append() pushes behind it (std::deque).
        Frame &top = m_open.back();
        switch (top.type) {
        case Frame::Items:
            // An empty list closes here on its first pass, giving []. pop_back() destroys the
            // frame that top refers to, so top must not be used after it.
            if (top.index == top.items.size()) {
                output.append(']');
                m_open.pop_back();
                break;
            }
            if (top.index > 0)
                output.append(',');
            // The index moves on before append() may push a nested frame, so this list resumes at
            // its next item once that frame is closed.
            append(output, top.items.at(top.index++));
            break;
        case Frame::Entries:
            if (top.entry == top.entries.cend()) {
                output.append('}');
                m_open.pop_back();
                break;
            }
            if (top.index > 0)
                output.append(',');
            appendJsonString(output, top.keys.isEmpty() ? top.entry.key() : top.keys.at(top.index));
            ++top.index;
            output.append(':');
            // The iterator is advanced before append() runs, for the same reason as the index of a
            // list.
            append(output, (top.entry++).value());
            break;
        case Frame::Array:
            if (top.index == top.array.size()) {
                output.append(']');
                m_open.pop_back();
                break;
            }
            if (top.index > 0)
                output.append(',');
            // Wrapping the element in a QVariant lets append() treat it like any other value,
            // nested arrays and objects included.
            append(output, QVariant(top.array.at(top.index++)));
            break;
        case Frame::Object:
            if (top.member == top.object.constEnd()) {
                output.append('}');
                m_open.pop_back();
                break;
            }
            if (top.index > 0)
                output.append(',');
            appendJsonString(output,
                             top.keys.isEmpty() ? top.member.key() : top.keys.at(top.index));
            ++top.index;
            output.append(':');
            append(output, QVariant((top.member++).value()));
            break;
        }
        // Checked after each element, so one large nested value does not pile up in the output
        // until its record ends.
        output.flushIfFull();
    }
}

// Writes a value that holds no other, or opens one that does.
void JsonValueWriter::append(FormatterOutput &output, const QVariant &value)
{
    const ValueText valueText(value);
    switch (valueText.kind) {
    case ValueText::Null:
    case ValueText::NonFinite:
        output.append("null", 4);
        return;
    case ValueText::Boolean:
    case ValueText::Number:
        output.append(valueText.ascii, std::size_t(valueText.asciiSize));
        return;
    // Copied between quotes without a search for characters to escape, so this kind must hold only
    // text that needs none.
    case ValueText::AsciiText: {
        char *out = output.reserve(std::size_t(valueText.asciiSize) + 2);
        *out++ = '"';
        std::memcpy(out, valueText.ascii, std::size_t(valueText.asciiSize));
        out += valueText.asciiSize;
        *out++ = '"';
        output.commit(out);
        return;
    }
    case ValueText::Text:
        appendJsonString(output, *valueText.text);
        return;
    case ValueText::List:
        output.append('[');
        m_open.emplace_back(Frame::Items);
        m_open.back().items = valueText.items();
        return;
    case ValueText::Map: {
        output.append('{');
        m_open.emplace_back(Frame::Entries);
        Frame &frame = m_open.back();
        frame.entries = valueText.entries();
        // The iterator must come from the frame's own container, which lives as long as the frame;
        // valueText is gone when append() returns.
        frame.entry = frame.entries.cbegin();
        frame.keys = renamedKeys(frame.entries.cbegin(), frame.entries.cend());
        return;
    }
    case ValueText::JsonArray:
        output.append('[');
        m_open.emplace_back(Frame::Array);
        m_open.back().array = valueText.jsonArray();
        return;
    case ValueText::JsonObject: {
        output.append('{');
        m_open.emplace_back(Frame::Object);
        Frame &frame = m_open.back();
        frame.object = valueText.jsonObject();
        // As with a map, object is set first and the iterator taken from it.
        frame.member = frame.object.constBegin();
        frame.keys = renamedKeys(frame.object.constBegin(), frame.object.constEnd());
        return;
    }
    case ValueText::Unsupported:
        // The failure is recorded in the output, where JsonFormatter::errorString() picks it up.
        // The null that follows still fills the value's place after its comma or key.
        output.fail(QStringLiteral("%1 has no form for a value of type %2")
                        .arg(QLatin1String(m_formatterName), ValueText::typeName(value)));
        output.append("null", 4);
        return;
    }
}

} // namespace IO
} // namespace Common
} // namespace ORN
