#include "treelister.h"

#include "progress.h"

#include <ornCommon/core/directoryinfo.h>
#include <ornCommon/core/fileinfo.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QStandardItemModel>

#include <algorithm>
#include <vector>

using ORN::Common::Core::DirectoryInfo;
using ORN::Common::Core::FileInfo;

namespace {

bool nameLessThan(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QString childPath(const QString &relativePath, const QString &name)
{
    return relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
}

} // namespace

QList<QStandardItem *> makeTreeRow(const QString &name, const QString &path, qint64 size,
                                   const QString &suffix, bool isFolder)
{
    auto *nameItem = new QStandardItem(name);
    nameItem->setData(path, TreeRole::Path);
    nameItem->setData(isFolder, TreeRole::IsFolder);
    auto *sizeItem = new QStandardItem;
    sizeItem->setData(size, Qt::DisplayRole);
    return {nameItem, sizeItem, new QStandardItem(suffix)};
}

bool isListable(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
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
    m_folders = m_files = 0;
    m_bytes = 0;
    m_unreadable.clear();
    listFolder(rootPath, QString(), m_model.invisibleRootItem());
    m_progress.finish();
}

qint64 TreeLister::listFolder(const QString &path, const QString &relativePath,
                              QStandardItem *parent)
{
    if (!relativePath.isEmpty() && !isListable(path)) {
        m_unreadable.append(relativePath);
        return 0;
    }
    const DirectoryInfo folder(path);
    qint64 total = 0;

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
        const qint64 size = listFolder(folder.filePath(name), relative, row.first());
        row.at(TreeColumn::Size)->setData(size, Qt::DisplayRole);
        parent->appendRow(row);
        total += size;
        ++m_folders;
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
        total += size;
        ++m_files;
        m_bytes += size;
        m_progress.step();
    }
    return total;
}
