#ifndef ORNCOMMON_IO_IWRITER_H
#define ORNCOMMON_IO_IWRITER_H

#include <ornCommon/io/formattertype.h>
#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>

namespace ORN {
namespace Common {
namespace IO {

class IFormatter;

/*
 * Base of an application's writer: knows what to write (its writeContent) and where (the file
 * name it holds), and leaves the format to a formatter picked by FormatterType.
 *
 * write() never damages the file it replaces. It writes into a new file beside the target and
 * renames that over the target only when every step succeeded; on any failure the target stays
 * byte for byte as it was. The new file's name is short whatever the target's length (a dot, the
 * start of the target's name, a random part), so names of up to NAME_MAX bytes are replaced like
 * any other; an existing target's permission bits are kept.
 *
 * Only a regular file, or nothing, is replaced. A target that is a symbolic link, dangling or
 * not, is refused and never written through (what it points to stays as it was and nothing is
 * created there); so are a directory, a FIFO, a socket and a device node in the target's place.
 * A link in a parent directory is followed as usual. A name holding a NUL character is refused
 * (the system would take the name only up to it). The target's directory is held open from the
 * check to the rename: the new file is made, renamed and on failure removed in the directory
 * that was checked, even when the current directory changes or that directory is moved while
 * writeContent runs.
 *
 * One write runs, in this order:
 *   1. check the target and open the new file (WriteOnly | Truncate | Text, so a formatter that
 *      leaves the device in text mode gets the platform's line ends);
 *   2. IFormatter::createFormatter(type, device);
 *   3. formatter->begin(), writeContent(*formatter), formatter->end();
 *   4. the last buffered bytes are flushed and every write checked; then the new file is synced,
 *      closed and renamed over the target (which is checked once more first);
 *   5. the formatter is deleted.
 * write returns false, and the target is untouched byte for byte, when the target is refused
 * (see above), when the new file cannot be created (a missing directory, no permission, a name
 * longer than the file system takes), when no formatter is registered for the type or its
 * factory makes none (then writeContent does not run), when any write to the device fails or
 * takes only part of its bytes (a full disk, a file-size limit), when the formatter reports a
 * failure through IFormatter::errorString() (a value it has no form for), when the last
 * buffered bytes cannot be flushed, or when the rename fails. Every device write is checked, by
 * the writer itself, whatever the formatter does with the results. errorString() then tells why.
 * An exception from createFormatter, begin, writeContent or end reaches the caller after the
 * unfinished output has been discarded, and errorString() holds its what().
 *
 * A writer is a plain value holding its file name and the reason of its last failure; derived
 * writers add what they write. Nothing coordinates two writers writing one path at once: the last
 * commit wins.
 */
class ORNCOMMON_EXPORT IWriter
{
public:
    // fileName is used exactly as given, relative names against the current directory at the
    // time of write().
    explicit IWriter(const QString &fileName);
    // Copies the file name.
    IWriter(const IWriter &other);
    // Takes other's file name.
    IWriter(IWriter &&other) noexcept;
    // Copies the file name.
    IWriter &operator=(const IWriter &other);
    // Takes other's file name.
    IWriter &operator=(IWriter &&other) noexcept;
    virtual ~IWriter();

    // The file that write() replaces, as given to the constructor.
    QString fileName() const { return m_fileName; }

    // Writes the whole file through a formatter of the given type; true when the file was
    // replaced. See the class comment for the steps and the failures.
    bool write(FormatterType type);

    // Why the last write() failed: the system's reason ("No space left on device", "Permission
    // denied", "File name too long"), a refused target ("The target is a symbolic link; a link is
    // never written through", "The target is a FIFO, not a regular file; only a regular file is
    // replaced", "Filename refers to a directory", "The file name contains a NUL character"),
    // the formatter's (a value it has no form for), "No formatter is registered for formatter
    // type N", "The factory for formatter type N made no formatter", or the what() of an
    // exception that passed through. Empty before the first write() and after one that
    // succeeded.
    QString errorString() const { return m_errorString; }

protected:
    // Produces the content through formatter, between its begin() and end().
    virtual void writeContent(IFormatter &formatter) = 0;

private:
    QString m_fileName;
    QString m_errorString;
};

} // namespace IO
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_IO_IWRITER_H
