#ifndef ORNCOMMON_CORE_DIRECTORYINFO_H
#define ORNCOMMON_CORE_DIRECTORYINFO_H

#include <ornCommon/core/idirectoryinfo.h>
#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace ORN {
namespace Common {
namespace Core {

/*
 * A directory named by a path string, a small value copied and assigned like the string itself.
 *
 * The path is stored exactly as given (relative or absolute, either separator, possibly empty)
 * and never cleaned. Nothing is cached: each call builds QDir, QFileInfo or QDirIterator objects
 * from the stored path at that moment, so answers follow the file system and, for a relative
 * path, the current directory. Failures show only as false, an empty string or an empty list.
 *
 * An empty path names no directory: exists() is false, and removeRecursively() and rename()
 * refuse it, since Qt takes an empty path for the current directory.
 *
 * removeRecursively() stays inside the path it names. It refuses (false, nothing touched) what
 * rm refuses: a path whose last component is "." or ".." (".", "..", "a/b/.", "lnk/.."), the
 * file-system root, and on Windows a drive ("C:/") or share root ("//server/share"). A path that
 * is itself a symbolic link is removed as a link; what it points to is never touched. On POSIX
 * systems the walk goes by directory file descriptors (openat with O_NOFOLLOW, unlinkat), and
 * each directory opened is checked to be the one listed, so a link is never followed, not even
 * one that replaces a subdirectory while the walk runs: it is removed as the link it is, and
 * false is returned for a directory moved into the place of a listed one. Like rm -r (fts), the
 * walk holds a few descriptors whatever the depth: it climbs back through "..", checked by device
 * and inode to be the directory it came down from, and stops with false where a directory was
 * moved away while the walk was below it. So a tree deeper than the descriptor limit or than
 * PATH_MAX is removed, and so is a tree whose parent can be searched but not read (mode 0300):
 * the parent is opened only to reach the tree (O_PATH). A directory below that can be read but
 * not searched (0444) is removed when it is empty, as rm -r removes it, and the rest of the tree
 * around it in any case. On other systems the walk is
 * QDir::removeRecursively(), which removes the links it meets as links but goes by path names. A
 * path that names no directory (a missing path, a regular file) is left alone, and the result is
 * true, as QDir gives it.
 *
 * On POSIX systems a file name that is not valid in the file-name encoding (UTF-8) cannot be
 * held in a QString; getFiles() leaves such files out of its list without a word.
 */
class ORNCOMMON_EXPORT DirectoryInfo : public IDirectoryInfo
{
public:
    // Names the directory at path, stored as given; implicit, so a QString converts.
    DirectoryInfo(const QString &path);
    // Copies the path.
    DirectoryInfo(const DirectoryInfo &other);
    // Takes other's path.
    DirectoryInfo(DirectoryInfo &&other) noexcept;
    // Copies the path.
    DirectoryInfo &operator=(const DirectoryInfo &other);
    // Takes other's path.
    DirectoryInfo &operator=(DirectoryInfo &&other) noexcept;
    ~DirectoryInfo() override;

    bool operator==(const QString &path) const override;
    // The negation of operator==, called virtually, so an override of operator== changes both.
    bool operator!=(const QString &path) const override;
    QString path() const override;
    void setPath(const QString &path) override;
    bool exists() const override;
    QString append(const QString &name) const override;
    QString name() const override;
    QString absolutePath() const override;
    // For "a/b/" the parent is "a": trailing separators do not name a further level.
    QString parent() const override;
    QString absoluteFilePath(const QString &fileName) const override;
    QString filePath(const QString &fileName) const override;
    QStringList getFiles(const QStringList &nameFilters, bool recursive) const override;
    bool removeRecursively() override;
    bool rename(const QString &oldName, const QString &newName) override;
    QString relativeFilePath(const QString &fileName) const override;
    bool mkPath(const QString &dirPath) const override;

    // The process's current directory, native.
    static QString currentPath();
    // Changes the current directory of the whole process, and with it every relative path.
    static bool setCurrentPath(const QString &path);
    // Whether both paths name the same directory, as QDir compares them.
    static bool equals(const QString &first, const QString &second);

private:
    QString m_path;
};

} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_DIRECTORYINFO_H
