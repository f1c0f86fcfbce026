#ifndef ORNCOMMON_IO_IFORMATTER_H
#define ORNCOMMON_IO_IFORMATTER_H

#include <ornCommon/io/formattertype.h>
#include <ornCommon/orncommon_export.h>

#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace ORN {
namespace Common {
namespace IO {

/*
 * Writes table-shaped content into an open device in one output format.
 *
 * A formatter is made by createFormatter for one IWriter::write call and bound to the device of
 * that call. The writer then calls, in this order: begin(), then from its writeContent at most
 * one writeHeader() followed by any number of writeRecord(), then end(). end() must hand every
 * byte to the device: write commits the device right after end() and deletes the formatter only
 * then, when the device is already closed. A formatter reports a failure through errorString(),
 * or throws; either way write keeps the target file as it was (an exception passes on).
 *
 * Formats are chosen by FormatterType through a registry of factories, one per type. The library
 * registers CsvFormatter for FormatterType::Csv and JsonFormatter for FormatterType::Json;
 * applications add their own types, or replace or remove these. The registry is safe to use
 * from several threads; each formatter is used on one thread.
 */
class ORNCOMMON_EXPORT IFormatter
{
public:
    // Makes a formatter that writes to the device it is given; the caller owns the result.
    using Factory = std::function<IFormatter *(QIODevice &device)>;

    virtual ~IFormatter();

    // Starts the output (e.g. an opening bracket). Called once, before any content.
    virtual void begin() = 0;
    // Finishes the output and writes out anything buffered. Called once, after the content.
    virtual void end() = 0;

    // Names the columns of the records that follow.
    virtual void writeHeader(const QStringList &columnNames) = 0;
    // Writes one record; values pair with the header's columns by position.
    virtual void writeRecord(const QVariantList &values) = 0;

    // Why the output failed (a value the format has no form for, a device write that failed),
    // or an empty string while it has not; the first failure is kept. IWriter::write() asks it
    // after end() and fails with this reason when it is not empty. The default has no failures
    // of its own: a formatter that writes straight to the device need not override it, since
    // write() checks the device itself.
    virtual QString errorString() const;

    // A new formatter of the given type writing to device, or null when none is registered for
    // the type. The caller owns the result.
    static IFormatter *createFormatter(FormatterType type, QIODevice &device);

    // Registers factory for type, replacing the one registered before. An empty factory removes
    // the type, as unregisterFormatter does.
    static void registerFormatter(FormatterType type, Factory factory);
    // Removes the factory for type; true when there was one.
    static bool unregisterFormatter(FormatterType type);
    // True when a factory is registered for type.
    static bool hasFormatter(FormatterType type);

protected:
    IFormatter() = default;
    // For formatters that can be copied; the interface holds no data.
    IFormatter(const IFormatter &) = default;
    // For formatters that can be copied; the interface holds no data.
    IFormatter &operator=(const IFormatter &) = default;
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_IFORMATTER_H
