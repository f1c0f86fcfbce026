#ifndef TREE_EXPORT_TREELISTER_H
#define TREE_EXPORT_TREELISTER_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/qnamespace.h>

QT_BEGIN_NAMESPACE
class QStandardItem;
class QStandardItemModel;
QT_END_NAMESPACE

class Progress;

// The tree model's shape: one row per folder or file, in three columns.
namespace TreeColumn {
enum { Name, Size, Suffix, Count };
}
namespace TreeRole {
// On the Name column: the item's path below the listed directory, with '/' separators, and
// whether it is a folder.
enum { Path = Qt::UserRole + 1, IsFolder };
} // namespace TreeRole

// One row of the tree model: name, size in bytes (a qint64, so sorting compares numbers) and
// suffix. A folder's size is the sum of the sizes of the files below it.
QList<QStandardItem *> makeTreeRow(const QString &name, const QString &path, qint64 size,
                                   const QString &suffix, bool isFolder);

// Lists a directory tree into a QStandardItemModel through DirectoryInfo and FileInfo.
//
// Folders come before files, each sorted by name (letter case ignored first, so the order does
// not depend on the locale). Hidden entries are left out, as DirectoryInfo::getFiles leaves them
// out, and links to folders are not followed, so a link cycle cannot make the walk endless. A
// folder below the root that cannot be read is listed as empty and named in unreadable().
class TreeLister
{
public:
    TreeLister(QStandardItemModel &model, Progress &progress);

    // Replaces the model's rows with the tree below rootPath, which must be a readable folder.
    void list(const QString &rootPath);

    int folders() const { return m_folders; }
    int files() const { return m_files; }
    qint64 bytes() const { return m_bytes; }
    QStringList unreadable() const { return m_unreadable; }

private:
    qint64 listFolder(const QString &path, const QString &relativePath, QStandardItem *parent);

    QStandardItemModel &m_model;
    Progress &m_progress;
    int m_folders = 0;
    int m_files = 0;
    qint64 m_bytes = 0;
    QStringList m_unreadable;
};

// Whether the folder at path can be listed: read and searched.
bool isListable(const QString &path);

#endif // TREE_EXPORT_TREELISTER_H
