#ifndef ORNCOMMON_CORE_IFILEINFO_H
#define ORNCOMMON_CORE_IFILEINFO_H

#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>

namespace ORN {
namespace Common {
namespace Core {

/*
 * A file-system entry named by a path, as applications program against it; FileInfo is the
 * library's implementation.
 *
 * Results are in the form Qt gives them (forward slashes), except a relative path resolved by
 * makeAbsolutePath() and the one separator that pathWithSuffix() inserts, which are native. The
 * object changes only through setFileName() and assignment; rename(), remove(), copy() and
 * createFile() act on disk alone. The interface holds no data; implementations may be owned and
 * destroyed through an IFileInfo pointer.
 */
class ORNCOMMON_EXPORT IFileInfo
{
public:
    IFileInfo() = default;
    // Copying and moving have nothing to do: the interface holds no data.
    IFileInfo(const IFileInfo &) = default;
    // Nothing to move.
    IFileInfo(IFileInfo &&) = default;
    // Nothing to copy.
    IFileInfo &operator=(const IFileInfo &) = default;
    // Nothing to move.
    IFileInfo &operator=(IFileInfo &&) = default;
    virtual ~IFileInfo();

    // Whether both paths name the same entry, as QFileInfo compares them.
    virtual bool operator==(const QString &path) const = 0;
    // The negation of operator==.
    virtual bool operator!=(const QString &path) const = 0;
    // Names another entry; the path is stored as given.
    virtual void setFileName(const QString &path) = 0;
    // The path made absolute against the current directory.
    virtual QString absoluteFilePath() const = 0;
    // The file name without its last suffix: "archive.tar" for "archive.tar.gz".
    virtual QString completeBaseName() const = 0;
    // The absolute path of the directory that holds the entry.
    virtual QString directory() const = 0;
    // Whether both absolute paths are the same string, letter case included.
    virtual bool equals(const IFileInfo &other) const = 0;
    // Whether the entry exists; a link counts when what it points to exists.
    virtual bool exists() const = 0;
    // The same as suffix(): the text after the last dot of the file name.
    virtual QString extension() const = 0;
    // The last component of the path.
    virtual QString fileName() const = 0;
    // The path, relative or absolute as stored.
    virtual QString filePath() const = 0;
    // The text after the last dot of the file name: "gz" for "archive.tar.gz".
    virtual QString suffix() const = 0;
    // Moves the entry to newPath, as mv does also between file systems; never replaces an
    // existing entry.
    virtual bool rename(const QString &newPath) = 0;
    // Whether the entry is a directory, or a link to one.
    virtual bool isDir() const = 0;
    // Whether the entry is a file, or a link to one.
    virtual bool isFile() const = 0;
    // Whether the path is relative.
    virtual bool isRelative() const = 0;
    // For a missing entry: whether the directory that would hold it is writable.
    virtual bool isWritable() const = 0;
    // Whether the entry's file name is legal on Windows and on Unix.
    virtual bool isLegalName() const = 0;
    // Deletes the entry; a directory with everything below it. A symbolic link is removed as a
    // link, never what it points to.
    virtual bool remove() const = 0;
    // Copies a file to destination, all that reading it gives; false for a directory or an
    // existing destination.
    virtual bool copy(const QString &destination) const = 0;
    // The size in bytes.
    virtual qint64 size() const = 0;
    // Makes sure the path names a file: creates it empty, with missing directories, unless it
    // exists. Reports nothing.
    virtual void createFile() const = 0;
    // The path with its last suffix, dot included, replaced by newSuffix (verbatim, no dot added).
    virtual QString pathWithSuffix(const QString &newSuffix) const = 0;
    // A relative path resolved against baseDirectory, native; an absolute path unchanged.
    virtual QString makeAbsolutePath(const QString &baseDirectory) const = 0;

    // Whether entry's extension equals text; a leading dot in text never matches.
    static bool compareExtension(const IFileInfo &entry, const QString &text, bool caseSensitive);
    // Creates a new, empty, uniquely named file in the system's temporary directory and returns
    // its absolute path; the caller owns the file. An empty string when none could be created.
    static QString getTemporaryFileName();
};

} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_IFILEINFO_H
