#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QSaveFile>

#include <exception>
#include <memory>

namespace ORN {
namespace Common {
namespace IO {

namespace {

// QSaveFile's commit() sees neither a short write nor a failing flush (Qt 5.15, Qt 6.4): this
// one turns a write that takes only part of the bytes into a failure and keeps its reason.
class CheckedSaveFile : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;

    // Why a write failed; empty while none has.
    const QString &writeFailure() const { return m_writeFailure; }

    // Hands every buffered byte to the file; the reason when that fails.
    QString flushAll()
    {
        qint64 pending = bytesToWrite();
        while (!flush()) {
            // A flush that wrote only part of the buffer gives no reason; the next one does,
            // unless it makes progress.
            const qint64 left = bytesToWrite();
            if (left == 0 || left == pending)
                return errorString().isEmpty() ? QStringLiteral("Unknown error") : errorString();
            pending = left;
        }
        return QString();
    }

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_writeFailure.isEmpty())
            return -1;
        qint64 written = 0;
        while (written < size) {
            // A short write leaves the reason to the next attempt, which fails with it.
            const qint64 result = QSaveFile::writeData(data + written, size - written);
            if (result <= 0) {
                // A buffer flush that wrote only part says "Unknown error"; one more attempt
                // meets the cause.
                QFileDevice::flush();
                m_writeFailure = errorString();
                if (m_writeFailure.isEmpty())
                    m_writeFailure = QStringLiteral("Unknown error");
                return -1;
            }
            written += result;
        }
        return written;
    }

private:
    QString m_writeFailure;
};

} // namespace

IWriter::IWriter(const QString &fileName) : m_fileName(fileName) { }

IWriter::IWriter(const IWriter &other) = default;
IWriter::IWriter(IWriter &&other) noexcept = default;
IWriter &IWriter::operator=(const IWriter &other) = default;
IWriter &IWriter::operator=(IWriter &&other) noexcept = default;
IWriter::~IWriter() = default;

bool IWriter::write(FormatterType type)
{
    m_errorString.clear();
    CheckedSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_errorString = file.errorString();
        return false;
    }

    std::unique_ptr<IFormatter> formatter;
    try {
        formatter.reset(IFormatter::createFormatter(type, file));
        if (!formatter) {
            m_errorString
                = QStringLiteral("No formatter is registered for formatter type %1").arg(int(type));
            file.cancelWriting();
            return false;
        }
        formatter->begin();
        writeContent(*formatter);
        formatter->end();
    } catch (const std::exception &exception) {
        m_errorString = QString::fromLocal8Bit(exception.what());
        // Delete the formatter while its device is still open, then drop the partial output.
        formatter.reset();
        file.cancelWriting();
        throw;
    } catch (...) {
        m_errorString = QStringLiteral("An exception was thrown while writing");
        formatter.reset();
        file.cancelWriting();
        throw;
    }

    // Every byte must have reached the file before it may replace the target: a write that
    // failed, a formatter that failed, or a flush that fails (the last buffered bytes).
    QString failure = file.writeFailure();
    if (failure.isEmpty())
        failure = formatter->errorString();
    if (failure.isEmpty())
        failure = file.flushAll();
    if (!failure.isEmpty()) {
        m_errorString = failure;
        file.cancelWriting();
        formatter.reset();
        return false;
    }
    if (!file.commit()) {
        m_errorString = file.errorString();
        formatter.reset();
        return false;
    }
    formatter.reset();
    return true;
}

} // namespace IO
} // namespace Common
} // namespace ORN
