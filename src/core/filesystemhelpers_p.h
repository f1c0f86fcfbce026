#ifndef ORNCOMMON_CORE_FILESYSTEMHELPERS_P_H
#define ORNCOMMON_CORE_FILESYSTEMHELPERS_P_H

// Internal to the library: not installed, not exported.

#include <QtCore/QString>

namespace ORN {
namespace Common {
namespace Core {
namespace Internal {

// The path without its trailing separators, so that "a/b/" names the entry b itself rather than
// what b resolves to. A root ("/", "C:/") keeps its separator.
QString withoutTrailingSeparators(const QString &path);

// Whether a removal may act on path, as rm decides it: false for an empty path, for a path whose
// last component is "." or ".." ("a/b/.", "lnk/.." resolve through the file system to a
// directory the path does not name), for the file-system root and, on Windows, for a drive
// ("C:", "C:/") or a share root ("//server/share"). Only the spelling is looked at.
bool isRemovablePath(const QString &path);

// Whether an entry of any kind is at path, a symbolic link included, dangling or not.
bool entryExists(const QString &path);

// QFile::rename(from, to), except that an entry at to, a symbolic link included (dangling or
// not), is never replaced nor written through: QFile::rename falls back to copying into a
// dangling link's target. On Linux the move is one renameat2(RENAME_NOREPLACE), so an entry that
// appears at to while it runs is refused as well. Between file systems it is what mv does: a
// link is moved as a link, a FIFO, socket or device node as one, a directory as a whole tree
// copied without following links (by descriptors, a few whatever the depth) and then removed; a
// copy that fails part way is removed again and the source stays whole.
bool renameWithoutReplacing(const QString &from, const QString &to);

// Copies the regular file from (a link to one is followed) to the new file to, up to the end of
// what reads return whatever size the file reports, with from's permission bits. An entry at
// to, a link included, is never replaced nor written through; the check and the creation are one
// step (O_EXCL). False for anything but a regular file, and for a copy that could not be written
// whole, which is then removed.
bool copyFileWithoutReplacing(const QString &from, const QString &to);

// Removes the directory at path with everything below it, once isRemovablePath() allows it.
// A path that is itself a symbolic link (or junction) loses the link alone, never the target.
// On POSIX systems the walk goes by directory file descriptors and never follows a link, not
// even one that replaces a subdirectory while the walk runs. It holds a few descriptors whatever
// the depth, climbing back through "..", which is checked to be the directory it came down from;
// elsewhere it is QDir's walk.
bool removeDirectoryTree(const QString &path);

} // namespace Internal
} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_FILESYSTEMHELPERS_P_H
