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

// Removes the directory at path with everything below it.
// An empty path names no directory and is refused: Qt would take it for the current directory.
// A path that is itself a symbolic link (or junction) loses the link alone, never the target.
bool removeDirectoryTree(const QString &path);

} // namespace Internal
} // namespace Core
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_CORE_FILESYSTEMHELPERS_P_H
