#ifndef ORNCOMMON_IO_FORMATTERTYPE_H
#define ORNCOMMON_IO_FORMATTERTYPE_H

namespace ORN {
namespace Common {
namespace IO {

/*
 * Names an output format for IWriter::write and IFormatter::createFormatter.
 *
 * The library registers a formatter for Csv and Json. Applications name formats of their own
 * from User upwards, e.g. static_cast<FormatterType>(int(FormatterType::User) + 1), and register
 * a factory for them with IFormatter::registerFormatter.
 */
enum class FormatterType : int {
    Csv = 1, // CsvFormatter: comma-separated values (RFC 4180), UTF-8
    Json = 2, // JsonFormatter: a JSON array with one object per record, UTF-8
    User = 0x100, // first value free for applications
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_FORMATTERTYPE_H
