/*
 * Answers questions about the stored path with a QDir, QFileInfo or QDirIterator built for that
 * one call. Paths handed out are turned to native separators on the way. Removal of a whole tree
 * goes to the internal helper that FileInfo::remove() uses too.
 */
#include <ornCommon/core/directoryinfo.h>

#include "filesystemhelpers_p.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

namespace ORN {
namespace Common {
namespace Core {

DirectoryInfo::DirectoryInfo(const QString &path) : m_path(path) { }

DirectoryInfo::DirectoryInfo(const DirectoryInfo &other) = default;
DirectoryInfo::DirectoryInfo(DirectoryInfo &&other) noexcept = default;
DirectoryInfo &DirectoryInfo::operator=(const DirectoryInfo &other) = default;
DirectoryInfo &DirectoryInfo::operator=(DirectoryInfo &&other) noexcept = default;
DirectoryInfo::~DirectoryInfo() = default;

bool DirectoryInfo::operator==(const QString &path) const
{
    // QDir compares filters and sorting as well; both objects carry the defaults, so the
    // directories alone decide.
    return QDir(m_path) == QDir(path);
}

bool DirectoryInfo::operator!=(const QString &path) const
{
    return !operator==(path);
}

QString DirectoryInfo::path() const
{
    return QDir::toNativeSeparators(QDir(m_path).path());
}

void DirectoryInfo::setPath(const QString &path)
{
    m_path = path;
}

bool DirectoryInfo::exists() const
{
    if (m_path.isEmpty())
        return false;
    return QDir(m_path).exists();
}

QString DirectoryInfo::append(const QString &name) const
{
    // A doubled separator is cleaned away: "a/" and "b" join to "a//b" and give "a/b". Unlike in
    // filePath(), an absolute name is joined too: "/x" below "a" gives "a/x".
    const QString joined = m_path + QDir::separator() + name;
    return QDir::toNativeSeparators(QDir::cleanPath(joined));
}

QString DirectoryInfo::name() const
{
    return QDir(m_path).dirName();
}

QString DirectoryInfo::absolutePath() const
{
    return QDir::toNativeSeparators(QDir(m_path).absolutePath());
}

QString DirectoryInfo::parent() const
{
    const QFileInfo entry(Internal::withoutTrailingSeparators(m_path));
    // The root has no parent. Its dir() would give the root again, and a caller climbing upwards
    // would never see an end.
    if (entry.isRoot())
        return QString(QLatin1String(""));
    return QDir::toNativeSeparators(entry.dir().path());
}

QString DirectoryInfo::absoluteFilePath(const QString &fileName) const
{
    return QDir::toNativeSeparators(QDir(m_path).absoluteFilePath(fileName));
}

QString DirectoryInfo::filePath(const QString &fileName) const
{
    return QDir::toNativeSeparators(QDir(m_path).filePath(fileName));
}

QStringList DirectoryInfo::getFiles(const QStringList &nameFilters, bool recursive) const
{
    QStringList files;
    // Neither Hidden nor FollowSymlinks is set, so hidden files are left out and links to folders
    // are not entered. The name filters choose files, not the subfolders searched. The order is
    // the iterator's own, so callers that need one must sort.
    QDirIterator it(m_path, nameFilters, QDir::Files | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files.append(QDir::toNativeSeparators(it.next()));
    return files;
}

bool DirectoryInfo::removeRecursively()
{
    return Internal::removeDirectoryTree(m_path);
}

bool DirectoryInfo::rename(const QString &oldName, const QString &newName)
{
    // QDir("") would rename entries of the current directory, which this object does not name.
    if (m_path.isEmpty())
        return false;
    return QDir(m_path).rename(oldName, newName);
}

QString DirectoryInfo::relativeFilePath(const QString &fileName) const
{
    // With "/a/b" stored, "/a/c.txt" becomes "../c.txt", in native separators.
    return QDir::toNativeSeparators(QDir(m_path).relativeFilePath(fileName));
}

bool DirectoryInfo::mkPath(const QString &dirPath) const
{
    // Missing parent directories are created too, and a directory that already exists gives true.
    return QDir(m_path).mkpath(dirPath);
}

QString DirectoryInfo::currentPath()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

bool DirectoryInfo::setCurrentPath(const QString &path)
{
    return QDir::setCurrent(path);
}

bool DirectoryInfo::equals(const QString &first, const QString &second)
{
    return QDir(first) == QDir(second);
}

} // namespace Core
} // namespace Common
} // namespace ORN
