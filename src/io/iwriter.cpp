#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QSaveFile>

#include <memory>

namespace ORN {
namespace Common {
namespace IO {

IWriter::IWriter(const QString &fileName) : m_fileName(fileName) { }

IWriter::IWriter(const IWriter &other) = default;
IWriter::IWriter(IWriter &&other) noexcept = default;
IWriter &IWriter::operator=(const IWriter &other) = default;
IWriter &IWriter::operator=(IWriter &&other) noexcept = default;
IWriter::~IWriter() = default;

bool IWriter::write(FormatterType type)
{
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;

    std::unique_ptr<IFormatter> formatter;
    try {
        formatter.reset(IFormatter::createFormatter(type, file));
        if (!formatter) {
            file.cancelWriting();
            return false;
        }
        formatter->begin();
        writeContent(*formatter);
        formatter->end();
    } catch (...) {
        // Delete the formatter while its device is still open, then drop the partial output.
        formatter.reset();
        file.cancelWriting();
        throw;
    }
    // commit() also fails when any earlier write to the device failed.
    const bool committed = file.commit();
    formatter.reset();
    return committed;
}

} // namespace IO
} // namespace Common
} // namespace ORN
