#include "filesystemhelpers_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#ifdef Q_OS_UNIX
#    include <QtCore/QByteArray>

#    include <cerrno>
#    include <cstdio>
#    include <string>
#    include <vector>

#    include <dirent.h>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace ORN {
namespace Common {
namespace Core {
namespace Internal {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

#ifdef Q_OS_WIN
bool isDriveLetter(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// The number of components of a path that starts with two separators ("//server/share/x" has 3).
int uncComponents(const QString &path)
{
    int components = 0;
    bool inComponent = false;
    for (qsizetype i = 2; i < path.size(); ++i) {
        if (isSeparator(path.at(i))) {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++components;
        }
    }
    return components;
}
#endif

#ifdef Q_OS_UNIX

bool removeEntryAt(int parentFd, const char *name, unsigned char type);

// Removes the directory name of parentFd, which was seen as the directory `listed`. It is opened
// without following links and only descended into when it is still that directory.
bool removeDirectoryAt(int parentFd, const char *name, const struct stat &listed)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Replaced by a link or a file since it was listed: that is removed, not followed.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
        // Unreadable: an empty directory can still go, as rm -r tries.
        return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != listed.st_dev
        || opened.st_ino != listed.st_ino) {
        // Another directory was moved into its place: not the one this walk was asked to remove.
        ::close(fd);
        return false;
    }
    // Names first, removals after: removing while reading leaves it open what readdir returns.
    // The listing runs on a descriptor of its own and is closed before the walk goes deeper, so
    // that each level holds one descriptor and no directory stream.
    std::vector<std::pair<std::string, unsigned char>> entries;
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const char *entryName = entry->d_name;
        if (entryName[0] == '.'
            && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
            continue;
        entries.emplace_back(entryName, entry->d_type);
    }
    ::closedir(dir);
    bool removed = true;
    for (const auto &entry : entries)
        removed = removeEntryAt(fd, entry.first.c_str(), entry.second) && removed;
    ::close(fd);
    return removed && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

bool removeEntryAt(int parentFd, const char *name, unsigned char type)
{
    if (type != DT_DIR && type != DT_UNKNOWN) {
        if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
            return true;
        // EISDIR (EPERM on some systems): a directory took the entry's place; look again.
        if (errno != EISDIR && errno != EPERM)
            return false;
    }
    struct stat status;
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(status.st_mode))
        return removeDirectoryAt(parentFd, name, status);
    return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
}

// The walk by file descriptors; entry has no trailing separator and passed isRemovablePath().
bool removeTreeByDescriptors(const QString &entry)
{
    const QByteArray encoded = QFile::encodeName(entry);
    const int slash = encoded.lastIndexOf('/');
    const QByteArray name = encoded.mid(slash + 1);
    int parentFd = AT_FDCWD;
    if (slash >= 0) {
        const QByteArray parent = slash == 0 ? QByteArray("/") : encoded.left(slash);
        parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0)
            return errno == ENOENT; // nothing there to remove, as QDir reports it
    }
    bool removed = true;
    struct stat status;
    if (::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        removed = errno == ENOENT;
    else if (S_ISLNK(status.st_mode))
        removed = ::unlinkat(parentFd, name.constData(), 0) == 0;
    else if (S_ISDIR(status.st_mode))
        removed = removeDirectoryAt(parentFd, name.constData(), status);
    // Anything else is no directory, and QDir leaves it alone with true as well.
    if (parentFd != AT_FDCWD)
        ::close(parentFd);
    return removed;
}

#else

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

bool removeLink(const QString &link)
{
    if (QFile::remove(link))
        return true;
#    ifdef Q_OS_WIN
    // A link to a directory (symbolic link or junction) is removed as an empty directory would
    // be; this removes the link and leaves its target alone.
    return QDir().rmdir(link);
#    else
    return false;
#    endif
}

#endif

} // namespace

QString withoutTrailingSeparators(const QString &path)
{
    QString result = path;
    while (result.size() > 1 && isSeparator(result.back()) && !QFileInfo(result).isRoot()) {
#ifdef Q_OS_WIN
        // "C:/" of a drive that is not there: "C:" would mean the drive's current directory.
        if (result.at(result.size() - 2) == QLatin1Char(':'))
            break;
#endif
        result.chop(1);
    }
    return result;
}

bool isRemovablePath(const QString &path)
{
    QString rest = path;
#ifdef Q_OS_WIN
    // Win32 file namespaces: "\\?\C:\x", "\\?\UNC\server\share\x", "\\.\C:\x".
    if (rest.size() >= 4 && isSeparator(rest.at(0)) && isSeparator(rest.at(1))
        && (rest.at(2) == QLatin1Char('?') || rest.at(2) == QLatin1Char('.'))
        && isSeparator(rest.at(3))) {
        rest = rest.mid(4);
        if (rest.startsWith(QLatin1String("UNC"), Qt::CaseInsensitive)
            && (rest.size() == 3 || isSeparator(rest.at(3))))
            rest = QStringLiteral("//") + rest.mid(4);
    }
    if (rest.size() >= 2 && isSeparator(rest.at(0)) && isSeparator(rest.at(1))
        && uncComponents(rest) <= 2)
        return false; // a server or a share
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && isDriveLetter(rest.at(0)))
        rest = rest.mid(2); // "C:" alone is the drive's current directory
#endif
    qsizetype end = rest.size();
    while (end > 0 && isSeparator(rest.at(end - 1)))
        --end;
    if (end == 0)
        return false; // empty, or the root
    qsizetype start = end;
    while (start > 0 && !isSeparator(rest.at(start - 1)))
        --start;
    const QString last = rest.mid(start, end - start);
    return last != QLatin1String(".") && last != QLatin1String("..");
}

bool entryExists(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
#else
    const QFileInfo entry(path);
    return entry.exists() || isLink(entry);
#endif
}

bool renameWithoutReplacing(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // EXDEV: another file system, where Qt copies; EINVAL, ENOSYS: no RENAME_NOREPLACE here.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (entryExists(to))
        return false;
    return QFile::rename(from, to);
}

bool removeDirectoryTree(const QString &path)
{
    if (!isRemovablePath(path))
        return false;
    const QString entry = withoutTrailingSeparators(path);
#ifdef Q_OS_UNIX
    return removeTreeByDescriptors(entry);
#else
    // QDir(link).removeRecursively() would empty the target and then fail on the link.
    if (isLink(QFileInfo(entry)))
        return removeLink(entry);
    // Links met below are removed as links by Qt.
    return QDir(path).removeRecursively();
#endif
}

} // namespace Internal
} // namespace Core
} // namespace Common
} // namespace ORN
