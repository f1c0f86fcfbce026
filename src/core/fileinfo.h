#ifndef ORNCOMMON_CORE_FILEINFO_H
#define ORNCOMMON_CORE_FILEINFO_H

#include <ornCommon/core/ifileinfo.h>
#include <ornCommon/orncommon_export.h>

#include <QtCore/QString>

namespace ORN {
namespace Common {
namespace Core {

/*
 * A file-system entry named by a path string, a small value copied and assigned like the string
 * itself.
 *
 * The path is stored exactly as given and never cleaned or converted. Nothing is cached and no
 * file stays open: each call builds QFileInfo, QFile or QDir objects from the stored path at that
 * moment. The queries answer as the QFileInfo members of the same names do. Failures show only as
 * false or an empty string; createFile() reports nothing.
 *
 * remove() never touches what a symbolic link points to, and refuses what rm refuses: an empty
 * path, a path whose last component is "." or ".." (such as "..", "a/b/." or "lnk/.."), the
 * file-system root, and on Windows a drive or share root. A directory is removed with everything
 * below it as DirectoryInfo::removeRecursively() removes it. rename() and copy() never replace
 * an existing entry, and never write through a symbolic link at the destination: a link, a
 * dangling one too, is an existing entry. On Linux rename() is one renameat2(RENAME_NOREPLACE),
 * so a link that appears at the destination while it runs is refused too. A move to another file
 * system does what mv does: a symbolic link arrives as a link, a FIFO, socket or device node as
 * one, a file with its content, permissions, times and (as root) owner, and a directory as a
 * whole tree copied without following links and then removed; names of one file (hard links)
 * inside the tree stay names of one file. A move that fails part way (a full
 * disk, an unreadable file) removes what it had copied and leaves the source whole; only when
 * removing the source of a directory fails after a complete copy are both left, and false is
 * returned. The tree is copied, as it is removed, with a few descriptors whatever its depth,
 * climbing back through ".." checked on both sides by device and inode.
 *
 * copy() copies a regular file (a link to one is followed) to a new file, with the source's
 * permission bits, up to the end of what reading it returns, whatever size it reports (files in
 * /proc report 0); it is true only when all of it was written, and a copy that fails part way is
 * removed. Anything but a regular file (a directory, a FIFO, a device) is turned down with false.
 * On POSIX systems the holes of a sparse file (one with fewer blocks than its size, such as a
 * disk image) stay holes in the copy, as cp and mv keep them, here and in a move.
 */
class ORNCOMMON_EXPORT FileInfo : public IFileInfo
{
public:
    // Names the entry at fileName, stored as given; implicit, so a QString converts.
    FileInfo(const QString &fileName);
    // Copies the path.
    FileInfo(const FileInfo &other);
    // Takes other's path.
    FileInfo(FileInfo &&other) noexcept;
    // Copies the path.
    FileInfo &operator=(const FileInfo &other);
    // Takes other's path.
    FileInfo &operator=(FileInfo &&other) noexcept;
    ~FileInfo() override;

    bool operator==(const QString &path) const override;
    // The negation of operator==, called virtually, so an override of operator== changes both.
    bool operator!=(const QString &path) const override;
    void setFileName(const QString &path) override;
    QString absoluteFilePath() const override;
    QString completeBaseName() const override;
    QString directory() const override;
    bool equals(const IFileInfo &other) const override;
    bool exists() const override;
    QString extension() const override;
    QString fileName() const override;
    QString filePath() const override;
    QString suffix() const override;
    bool rename(const QString &newPath) override;
    bool isDir() const override;
    bool isFile() const override;
    bool isRelative() const override;
    bool isWritable() const override;
    // Checks the file name (the last component of the path): not empty, "." or "..", no control
    // characters, none of < > : " / \ | ? *, no trailing space or dot, and no Windows device name
    // (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and COM or LPT with a superscript 1, 2
    // or 3, in any case, with or without an extension).
    bool isLegalName() const override;
    bool remove() const override;
    bool copy(const QString &destination) const override;
    qint64 size() const override;
    // An existing file, even an empty one, keeps its content and time stamps.
    void createFile() const override;
    QString pathWithSuffix(const QString &newSuffix) const override;
    QString makeAbsolutePath(const QString &baseDirectory) const override;

private:
    QString m_fileName;
};

} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_FILEINFO_H
