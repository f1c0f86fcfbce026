#include "filesystemhelpers_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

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

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

bool removeLink(const QString &link)
{
    if (QFile::remove(link))
        return true;
#ifdef Q_OS_WIN
    // A link to a directory (symbolic link or junction) is removed as an empty directory would
    // be; this removes the link and leaves its target alone.
    return QDir().rmdir(link);
#else
    return false;
#endif
}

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

bool removeDirectoryTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    // QDir(link).removeRecursively() would empty the target and then fail on the link.
    const QString entry = withoutTrailingSeparators(path);
    if (isLink(QFileInfo(entry)))
        return removeLink(entry);
    // Links met below are removed as links by Qt.
    return QDir(path).removeRecursively();
}

} // namespace Internal
} // namespace Core
} // namespace Common
} // namespace ORN
