#include "treelister.h"

#include "flatlist.h"
#include "progress.h"

#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QStandardItemModel>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#ifdef Q_OS_UNIX
#    include <QtCore/QSet>

#    include <dirent.h>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

using ORN::Common::Core::DirectoryInfo;
using ORN::Common::Core::FileInfo;

namespace {

// Names that differ only in case fall back to an exact comparison, so Readme and readme have a
// fixed order although std::sort is not stable.
bool nameLessThan(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QString childPath(const QString &relativePath, const QString &name)
{
    return relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
}

#ifdef Q_OS_UNIX
// The current directory, kept open and made current again when the object goes.
class CurrentDirectoryKeeper
{
public:
    CurrentDirectoryKeeper() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) { }
    ~CurrentDirectoryKeeper()
    {
        if (m_fd >= 0) {
            const int restored = ::fchdir(m_fd);
            Q_ASSERT(restored == 0);
            Q_UNUSED(restored)
            ::close(m_fd);
        }
    }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper &) = delete;
    CurrentDirectoryKeeper &operator=(const CurrentDirectoryKeeper &) = delete;
    bool isValid() const { return m_fd >= 0; }
    // Stays in the directory made current since: nothing is restored.
    void dismiss()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

} // namespace

// The caller owns the items until it appends them to a parent. Their order must match TreeColumn,
// as listFolder reaches the size item by that index.
QList<QStandardItem *> makeTreeRow(const QString &name, const QString &path, qint64 size,
                                   const QString &suffix, bool isFolder, bool isLink)
{
    auto *nameItem = new QStandardItem(name);
    nameItem->setData(path, TreeRole::Path);
    nameItem->setData(isFolder, TreeRole::IsFolder);
    nameItem->setData(isLink, TreeRole::IsLink);
    auto *sizeItem = new QStandardItem;
    // Stored as a number, not as text, so that sizes compare by value.
    sizeItem->setData(size, Qt::DisplayRole);
    return {nameItem, sizeItem, new QStandardItem(suffix)};
}

qint64 addSizes(qint64 a, qint64 b)
{
    // Tested before adding, since signed overflow is undefined. With b = 10, an a of max - 5 is
    // above max - 10, so the result stays at max.
    if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
        return std::numeric_limits<qint64>::max();
    if (b < 0 && a < std::numeric_limits<qint64>::min() - b)
        return std::numeric_limits<qint64>::min();
    return a + b;
}

bool isListable(const QString &path)
{
    const QFileInfo info(path);
    // Read permission gives the names in a folder; on Unix the execute permission is needed to
    // reach the entries themselves.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

int unlistableError(const QString &path)
{
#ifdef Q_OS_UNIX
    // As the system says it, so that a path too long or an I/O error is named as such.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    if (::stat(encoded.constData(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    DIR *dir = ::opendir(encoded.constData());
    if (!dir)
        return errno;
    ::closedir(dir);
    // Readable, so it is the search permission that is missing.
    return ::access(encoded.constData(), X_OK) != 0 ? errno : EACCES;
#else
    const QFileInfo info(path);
    return !info.exists() ? ENOENT : !info.isDir() ? ENOTDIR : EACCES;
#endif
}

QString unlistableReason(const QString &path)
{
    return QString::fromLocal8Bit(std::strerror(unlistableError(path)));
}

TreeLister::TreeLister(QStandardItemModel &model, Progress &progress)
    : m_model(model), m_progress(progress)
{ }

void TreeLister::list(const QString &rootPath)
{
    m_model.clear();
    m_model.setColumnCount(TreeColumn::Count);
    m_model.setHorizontalHeaderLabels(
        {QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("suffix")});
    m_folders = m_files = m_links = 0;
    m_bytes = 0;
    m_unreadable.clear();
    m_undecodable.clear();
#ifdef Q_OS_UNIX
    // Each folder is listed from itself as the current directory (see listSubfolder()); the
    // current directory is back where it was at the end.
    m_lost = false;
    const CurrentDirectoryKeeper keeper;
    if (!keeper.isValid() || !DirectoryInfo::setCurrentPath(rootPath)) {
        m_unreadable.append({QStringLiteral("."), systemReason(errno), errno == EACCES});
        m_progress.finish();
        return;
    }
    listFolder(QStringLiteral("."), QString(), m_model.invisibleRootItem());
#else
    listFolder(rootPath, QString(), m_model.invisibleRootItem());
#endif
    m_progress.finish();
}

qint64 TreeLister::listFolder(const QString &path, const QString &relativePath,
                              QStandardItem *parent)
{
    if (!relativePath.isEmpty() && !isListable(path)) {
        const int error = unlistableError(path);
        m_unreadable.append({visible(relativePath), QString::fromLocal8Bit(std::strerror(error)),
                             error == EACCES || error == EPERM});
        return 0;
    }
    const DirectoryInfo folder(path);
    qint64 total = 0;
    findUndecodableNames(path, relativePath);

    // DirectoryInfo lists files only; the folders come from QDir with the same filters
    // (no hidden entries) and without links, which getFiles does not follow either.
    QStringList folderNames
        = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    std::sort(folderNames.begin(), folderNames.end(), nameLessThan);
    for (const QString &name : qAsConst(folderNames)) {
        const QString relative = childPath(relativePath, name);
        // Filled before it joins the parent, so a folder's contents reach the model without a
        // signal each.
        QList<QStandardItem *> row = makeTreeRow(name, relative, 0, QString(), true);
        const qint64 size = listSubfolder(path, name, relative, row.first());
        row.at(TreeColumn::Size)->setData(size, Qt::DisplayRole);
        parent->appendRow(row);
        total = addSizes(total, size);
        ++m_folders;
        m_progress.step();
        if (m_lost)
            return total; // the current directory is no longer path
    }

    // Links to folders: listed as what they are, never followed.
    QStringList linkNames;
    const QFileInfoList folderEntries
        = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : folderEntries) {
        if (entry.isSymLink())
            linkNames.append(entry.fileName());
    }
    std::sort(linkNames.begin(), linkNames.end(), nameLessThan);
    for (const QString &name : qAsConst(linkNames)) {
        parent->appendRow(
            makeTreeRow(name, childPath(relativePath, name), 0, QString(), false, true));
        ++m_links;
        m_progress.step();
    }

    struct Entry
    {
        QString name;
        FileInfo file;
    };
    std::vector<Entry> files;
    const QStringList filePaths = folder.getFiles(QStringList(), false);
    files.reserve(std::size_t(filePaths.size()));
    for (const QString &filePath : filePaths) {
        const FileInfo file(filePath);
        files.push_back({file.fileName(), file});
    }
    std::sort(files.begin(), files.end(),
              [](const Entry &a, const Entry &b) { return nameLessThan(a.name, b.name); });
    for (const Entry &entry : files) {
        const qint64 size = entry.file.size();
        parent->appendRow(makeTreeRow(entry.name, childPath(relativePath, entry.name), size,
                                      entry.file.suffix(), false));
        total = addSizes(total, size);
        ++m_files;
        m_bytes = addSizes(m_bytes, size);
        m_progress.step();
    }
    return total;
}

qint64 TreeLister::listSubfolder(const QString &path, const QString &name,
                                 const QString &relativePath, QStandardItem *item)
{
#ifdef Q_OS_UNIX
    // path is the current directory. The subfolder is entered as the current directory, never
    // reached through a path: what is entered is checked to be the folder seen here (no link,
    // the same device and inode), and the way back through ".." to be this folder again. So a
    // link swapped in for a folder is never followed, and the paths handed to the system stay
    // short however deep the tree.
    Q_UNUSED(path)
    const QByteArray encoded = QFile::encodeName(name);
    const QString replaced = QStringLiteral("replaced while it was listed");
    struct stat here;
    struct stat seen;
    if (::stat(".", &here) != 0 || ::lstat(encoded.constData(), &seen) != 0) {
        const int error = errno;
        m_unreadable.append({visible(relativePath), systemReason(error), error == EACCES});
        return 0;
    }
    if (!S_ISDIR(seen.st_mode)) {
        m_unreadable.append({visible(relativePath), replaced, false});
        return 0;
    }
    {
        CurrentDirectoryKeeper back; // only until the folder entered is checked
        if (!back.isValid() || ::chdir(encoded.constData()) != 0) {
            const int error = errno;
            m_unreadable.append(
                {visible(relativePath), systemReason(error), error == EACCES || error == EPERM});
            return 0;
        }
        struct stat entered;
        if (::stat(".", &entered) != 0 || !sameEntry(entered, seen)) {
            m_unreadable.append({visible(relativePath), replaced, false});
            return 0; // back where it was
        }
        back.dismiss();
    }
    const qint64 size = listFolder(QStringLiteral("."), relativePath, item);
    if (m_lost)
        return size;
    struct stat climbed;
    if (::chdir("..") != 0 || ::stat(".", &climbed) != 0 || !sameEntry(climbed, here)) {
        // Moved away while it was listed: ".." is elsewhere, and the listing stops here.
        m_lost = true;
        m_unreadable.append(
            {visible(relativePath), QStringLiteral("moved while it was listed"), false});
    }
    return size;
#else
    return listFolder(DirectoryInfo(path).filePath(name), relativePath, item);
#endif
}

void TreeLister::findUndecodableNames(const QString &path, const QString &relativePath)
{
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return;
    // What Qt lists, as the bytes it stands for: a name it lists is not left out, whatever a
    // round trip through QString makes of it (QString::fromUtf8 drops a leading U+FEFF).
    QSet<QByteArray> listed;
    const QStringList listedNames
        = QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : listedNames)
        listed.insert(QFile::encodeName(name));
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // Hidden entries are left out anyway, "." and ".." among them.
        if (name.startsWith('.') || listed.contains(name))
            continue;
        const QString shown = visibleBytes(name);
        names.append(relativePath.isEmpty() ? shown
                                            : visible(relativePath) + QLatin1Char('/') + shown);
    }
    ::closedir(dir);
    names.sort();
    m_undecodable += names;
#else
    Q_UNUSED(path)
    Q_UNUSED(relativePath)
#endif
}
