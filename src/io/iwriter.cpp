#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/iwriter.h>

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSaveFile>

#include <exception>
#include <memory>

#ifdef Q_OS_UNIX
#    include <cerrno>
#    include <cstring>

#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#else
#    include <QtCore/QFileInfo>
#endif

namespace ORN {
namespace Common {
namespace IO {

namespace {

QString noReason()
{
    return QStringLiteral("Writing stopped: the file took no more bytes and the system gave no "
                          "reason");
}

// A file device that turns a write taking only part of the bytes into a failure and keeps its
// reason: QSaveFile's commit() sees neither a short write nor a failing flush (Qt 5.15, 6.4),
// and QFile's close() reports neither.
template<typename Device>
class CheckedFile : public Device
{
public:
    using Device::Device;

    // Why a write failed; empty while none has.
    const QString &writeFailure() const { return m_writeFailure; }

    // Hands every buffered byte to the file; the reason when that fails.
    QString flushAll()
    {
        qint64 pending = this->bytesToWrite();
        while (!this->flush()) {
            // A flush that wrote only part of the buffer gives no reason; the next one does,
            // unless it makes progress.
            const qint64 left = this->bytesToWrite();
            if (left == 0 || left == pending)
                return this->errorString().isEmpty() ? noReason() : this->errorString();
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
            const qint64 result = Device::writeData(data + written, size - written);
            if (result <= 0) {
                // A buffer flush that wrote only part gives no reason; one more attempt meets
                // the cause.
                this->QFileDevice::flush();
                m_writeFailure = this->errorString();
                if (m_writeFailure.isEmpty() || this->error() == QFileDevice::NoError)
                    m_writeFailure = noReason();
                return -1;
            }
            written += result;
        }
        return written;
    }

private:
    QString m_writeFailure;
};

#ifdef Q_OS_UNIX

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why an entry of this kind is never replaced; empty for a regular file. Like the system's
// reasons, it does not repeat the path.
QString refusal(mode_t mode)
{
    const char *kind = nullptr;
    if (S_ISREG(mode))
        return QString();
    if (S_ISLNK(mode))
        return QStringLiteral("The target is a symbolic link; a link is never written through");
    if (S_ISDIR(mode))
        return QStringLiteral("Filename refers to a directory"); // as QFile says it
    if (S_ISFIFO(mode))
        kind = "a FIFO";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    else if (S_ISCHR(mode))
        kind = "a character device";
    else if (S_ISBLK(mode))
        kind = "a block device";
    else
        kind = "a special file";
    return QStringLiteral("The target is %1, not a regular file; only a regular file is replaced")
        .arg(QLatin1String(kind));
}

#    ifdef O_PATH
const int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC; // search permission is enough
#    else
const int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#    endif

// The output of one write: a new file beside the target, which commit() renames over it. The
// target itself is never opened, so a link there is never followed and nothing that is not a
// regular file is ever replaced. The target's directory is held open from the check to the
// rename, so that the new file is made, renamed and removed in the directory that was checked,
// even when the current directory changes or the directory is moved meanwhile.
class ReplacementFile : public CheckedFile<QFile>
{
public:
    ~ReplacementFile() override
    {
        discard();
        if (m_directory >= 0)
            ::close(m_directory);
    }

    // Checks the target and creates the new file beside it; the reason when that fails.
    QString create(const QString &target, QIODevice::OpenMode mode)
    {
        if (target.isEmpty())
            return QStringLiteral("No file name was given");
        const QByteArray path = QFile::encodeName(target);
        const qsizetype slash = path.lastIndexOf('/');
        m_name = path.mid(slash + 1);
        m_directory = ::open(slash < 0 ? "." : path.left(slash + 1).constData(), directoryFlags);
        if (m_directory < 0)
            return systemReason(errno);
        if (m_name.isEmpty())
            return refusal(S_IFDIR); // a name ending in a slash names a directory
        struct stat existing;
        bool exists
            = ::fstatat(m_directory, m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return systemReason(errno);
        if (exists) {
            const QString refused = refusal(existing.st_mode);
            if (!refused.isEmpty())
                return refused;
        }

        // The new name is short whatever the target's length (up to NAME_MAX): a dot, the start
        // of the target's name, a random part.
        QByteArray stem = m_name.left(32);
        while (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0x80)
            stem.chop(1); // not inside a UTF-8 sequence
        if (!stem.isEmpty() && (uchar(stem.back()) & 0x80))
            stem.chop(1); // nor a lead byte left without its continuation
        static const char letters[]
            = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            QByteArray name = '.' + stem + '.';
            for (int i = 0; i < 8; ++i)
                name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
            // An existing file's permissions stay: created private, then given the target's.
            fd = ::openat(m_directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          exists ? S_IRUSR | S_IWUSR : 0666);
            if (fd >= 0)
                m_temporary = name;
            else if (errno != EEXIST)
                return systemReason(errno);
        }
        if (fd < 0)
            return systemReason(EEXIST);
        if (exists && ::fchmod(fd, existing.st_mode & 0777) != 0) {
            const int error = errno;
            ::close(fd);
            discard();
            return systemReason(error);
        }
        if (!open(fd, mode, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            discard();
            return errorString();
        }
        return QString();
    }

    // Drops the new file; the target stays as it was.
    void discard()
    {
        if (m_temporary.isEmpty())
            return;
        close();
        ::unlinkat(m_directory, m_temporary.constData(), 0);
        m_temporary.clear();
    }

    // Puts the new file, whose bytes are all flushed, in the target's place; the reason when
    // that fails, and then the target stays as it was.
    QString commit()
    {
        Q_ASSERT(!m_temporary.isEmpty());
        QString failure;
        if (::fsync(handle()) != 0)
            failure = systemReason(errno);
        close();
        struct stat existing;
        if (failure.isEmpty()
            && ::fstatat(m_directory, m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            failure = refusal(existing.st_mode);
        // rename() replaces a link that was put there since, never what it points to.
        if (failure.isEmpty()
            && ::renameat(m_directory, m_temporary.constData(), m_directory, m_name.constData())
                   != 0)
            failure = systemReason(errno);
        if (!failure.isEmpty()) {
            discard();
            return failure;
        }
        m_temporary.clear();
        return QString();
    }

private:
    int m_directory = -1; // the target's directory, from create() on
    QByteArray m_name; // the target's name in it
    QByteArray m_temporary; // the new file's name in it, while there is one
};

#else

// Elsewhere QSaveFile makes and renames the new file; the target is checked first.
class ReplacementFile : public CheckedFile<QSaveFile>
{
public:
    QString create(const QString &target, QIODevice::OpenMode mode)
    {
        const QFileInfo info(target);
        if (info.isSymLink())
            return QStringLiteral("The target is a symbolic link; a link is never written through");
        if (info.exists() && !info.isFile())
            return QStringLiteral(
                "The target is not a regular file; only a regular file is replaced");
        setFileName(target);
        if (!open(mode))
            return errorString();
        return QString();
    }

    void discard() { cancelWriting(); }

    QString commit()
    {
        if (QSaveFile::commit())
            return QString();
        return errorString().isEmpty() ? noReason() : errorString();
    }
};

#endif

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
    // The system would take the name only up to the NUL: another file than the one named.
    if (m_fileName.contains(QChar(0))) {
        m_errorString = QStringLiteral("The file name contains a NUL character");
        return false;
    }
    ReplacementFile file;
    m_errorString
        = file.create(m_fileName, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (!m_errorString.isEmpty())
        return false;

    std::unique_ptr<IFormatter> formatter;
    try {
        formatter.reset(IFormatter::createFormatter(type, file));
        if (!formatter) {
            m_errorString
                = IFormatter::hasFormatter(type)
                      ? QStringLiteral("The factory for formatter type %1 made no formatter")
                            .arg(int(type))
                      : QStringLiteral("No formatter is registered for formatter type %1")
                            .arg(int(type));
            file.discard();
            return false;
        }
        formatter->begin();
        writeContent(*formatter);
        formatter->end();
    } catch (const std::exception &exception) {
        m_errorString = QString::fromLocal8Bit(exception.what());
        // Delete the formatter while its device is still open, then drop the partial output.
        formatter.reset();
        file.discard();
        throw;
    } catch (...) {
        m_errorString = QStringLiteral("An exception was thrown while writing");
        formatter.reset();
        file.discard();
        throw;
    }

    // Every byte must have reached the file before it may replace the target: a write that
    // failed, a formatter that failed, or a flush that fails (the last buffered bytes).
    QString failure = file.writeFailure();
    if (failure.isEmpty())
        failure = formatter->errorString();
    if (failure.isEmpty())
        failure = file.flushAll();
    if (failure.isEmpty())
        failure = file.commit();
    if (!failure.isEmpty()) {
        m_errorString = failure;
        file.discard();
        formatter.reset();
        return false;
    }
    formatter.reset();
    m_errorString.clear(); // a write() made from writeContent may have failed
    return true;
}

} // namespace IO
} // namespace Common
} // namespace ORN
