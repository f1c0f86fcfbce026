#ifndef ORNCOMMON_CORE_IDIRECTORYINFO_H
#define ORNCOMMON_CORE_IDIRECTORYINFO_H

#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ORN {
namespace Common {
namespace Core {

/*
 * A directory named by a path, as applications program against it; DirectoryInfo is the
 * library's implementation.
 *
 * Every path an implementation returns is in native separator form, except name(). Queries and
 * mkPath() are const; the object itself changes only through setPath() and assignment, never
 * through what an operation does on disk. The interface holds no data; implementations may be
 * owned and destroyed through an IDirectoryInfo pointer.
 */
class ORNCOMMON_EXPORT IDirectoryInfo
{
public:
    IDirectoryInfo() = default;
    // Copying and moving have nothing to do: the interface holds no data.
    IDirectoryInfo(const IDirectoryInfo &) = default;
    // Nothing to move.
    IDirectoryInfo(IDirectoryInfo &&) = default;
    // Nothing to copy.
    IDirectoryInfo &operator=(const IDirectoryInfo &) = default;
    // Nothing to move.
    IDirectoryInfo &operator=(IDirectoryInfo &&) = default;
    virtual ~IDirectoryInfo();

    // Whether both paths name the same directory, as QDir compares them.
    virtual bool operator==(const QString &path) const = 0;
    // The negation of operator==.
    virtual bool operator!=(const QString &path) const = 0;
    // The stored path as QDir gives it back, in native separators but not cleaned
    // ("a/b/../c/./" gives "a/b/../c/."); "." for an empty path.
    virtual QString path() const = 0;
    // Names another directory; the path is stored as given.
    virtual void setPath(const QString &path) = 0;
    // False for an empty path, whatever the current directory.
    virtual bool exists() const = 0;
    // The path joined with name by a separator and then cleaned, even when either is empty or
    // name is absolute.
    virtual QString append(const QString &name) const = 0;
    // The last component of the path, as QDir::dirName() gives it.
    virtual QString name() const = 0;
    // The path made absolute against the current directory, and cleaned.
    virtual QString absolutePath() const = 0;
    // The containing directory; an empty (not null) string for a root.
    virtual QString parent() const = 0;
    // The absolute path of fileName in this directory; an absolute fileName unchanged.
    virtual QString absoluteFilePath(const QString &fileName) const = 0;
    // The path of fileName in this directory, relative when the directory's path is.
    virtual QString filePath(const QString &fileName) const = 0;
    // The files matching nameFilters (all files for an empty list), without hidden files and
    // directories, in the order the file system gives them. With recursive, every subdirectory is
    // searched too, but links to directories are not followed. Names that a QString cannot hold
    // (on POSIX, names that are not valid UTF-8) are left out.
    virtual QStringList getFiles(const QStringList &nameFilters, bool recursive) const = 0;
    // Deletes the directory and everything below it, never anything outside it: paths ending in
    // "." or "..", and roots, are refused.
    virtual bool removeRecursively() = 0;
    // Renames the entry oldName of this directory to newName; never replaces an existing entry.
    virtual bool rename(const QString &oldName, const QString &newName) = 0;
    // The path of fileName relative to this directory.
    virtual QString relativeFilePath(const QString &fileName) const = 0;
    // Creates dirPath with every missing parent; true when it exists afterwards.
    virtual bool mkPath(const QString &dirPath) const = 0;
};

} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_IDIRECTORYINFO_H
