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
// On the Name column: the item's path below the listed directory, with '/' separators, whether
// it is a folder, and whether it is a symbolic link to a folder (listed, never followed).
enum { Path = Qt::UserRole + 1, IsFolder, IsLink };
} // namespace TreeRole

// One row of the tree model: name, size in bytes (a qint64, so sorting compares numbers) and
// suffix. A folder's size is the sum of the sizes of the files below it.
QList<QStandardItem *> makeTreeRow(const QString &name, const QString &path, qint64 size,
                                   const QString &suffix, bool isFolder, bool isLink = false);

// a + b, held at the largest (or smallest) qint64 instead of overflowing: sparse files can claim
// sizes whose sum no qint64 holds.
qint64 addSizes(qint64 a, qint64 b);

// Lists a directory tree into a QStandardItemModel through DirectoryInfo and FileInfo.
//
// Folders come before links to folders, and those before files, each sorted by name (letter
// case ignored first, so the order does not depend on the locale). Hidden entries are left out,
// as DirectoryInfo::getFiles leaves them out. A link to a folder is one row of its own, never
// followed, so a link cycle cannot make the walk endless and nothing outside the tree is listed.
// A folder below the root that cannot be read is listed as empty and named in unreadable(), with
// the reason. Sizes add up without overflow (see addSizes). On POSIX systems each folder is
// listed from itself as the current directory, entered from its parent and checked to be the
// folder seen there (no link, the same device and inode), and left through ".." checked to be
// the parent again, as fts does: a link swapped in for a folder while the tree is listed is
// never followed, folders deeper than PATH_MAX are listed too, and the current directory is
// back where it was at the end. A folder moved away while it is listed stops the listing, and is
// named in unreadable().
//
// On POSIX systems a name that is not valid in the file-name encoding (UTF-8) cannot be held in
// a QString, so DirectoryInfo leaves such entries out; the lister finds them by reading each
// folder's names as bytes, compares them with what Qt lists, and names those Qt left out, bytes
// escaped, in undecodable().
class TreeLister
{
public:
    TreeLister(QStandardItemModel &model, Progress &progress);

    // Replaces the model's rows with the tree below rootPath, which must be a readable folder.
    void list(const QString &rootPath);

    int folders() const { return m_folders; }
    int files() const { return m_files; }
    int links() const { return m_links; }
    qint64 bytes() const { return m_bytes; }
    struct Unreadable
    {
        QString path; // below the listed directory, as visible() shows it
        QString reason; // as the system says it
        bool permissions; // whether permission bits stopped it (else a path, an I/O error...)
    };
    // Folders that could not be read.
    QList<Unreadable> unreadable() const { return m_unreadable; }
    // Entries left out because their names cannot be decoded, as visibleBytes() shows them.
    QStringList undecodable() const { return m_undecodable; }

private:
    qint64 listFolder(const QString &path, const QString &relativePath, QStandardItem *parent);
    qint64 listSubfolder(const QString &path, const QString &name, const QString &relativePath,
                         QStandardItem *item);
    void findUndecodableNames(const QString &path, const QString &relativePath);

    QStandardItemModel &m_model;
    Progress &m_progress;
    int m_folders = 0;
    int m_files = 0;
    int m_links = 0;
    qint64 m_bytes = 0;
    bool m_lost = false; // the listing climbed out of a folder moved away, and stopped
    QList<Unreadable> m_unreadable;
    QStringList m_undecodable;
};

// Whether the folder at path can be listed: read and searched.
bool isListable(const QString &path);

// Why the folder at path cannot be listed: the system's error number, and as it says it
// ("Permission denied", "File name too long").
int unlistableError(const QString &path);
QString unlistableReason(const QString &path);

#endif // TREE_EXPORT_TREELISTER_H
