#ifndef FLAT_VIEW_FLATVIEWWINDOW_H
#define FLAT_VIEW_FLATVIEWWINDOW_H

#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QWidget>

QT_BEGIN_NAMESPACE
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QTreeView;
QT_END_NAMESPACE

namespace ORN {
namespace Common {
namespace ItemModels {
class FlatProxyModel;
}
} // namespace Common
} // namespace ORN

// A folder shown twice from one QFileSystemModel: as a tree in a QTreeView, and as one flat list
// in a QListView through FlatProxyModel, each row indented by its depth.
//
// The flat list holds what the model has loaded: a folder's entries appear in it when the tree
// view expands the folder (QFileSystemModel loads on demand, asynchronously). A filter between
// the proxy and the list keeps the rows below the chosen folder, since the model's tree starts at
// the file-system root. The search field selects the first name that contains its text (Enter
// goes to the next one), through FlatProxyModel::match; typing in the list jumps by the first
// letters, as in any item view. Selecting an entry in one view selects it in the other.
class FlatViewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FlatViewWindow(const QString &folder, QWidget *parent = nullptr);
    ~FlatViewWindow() override;

    QString rootPath() const;

    // Expands the folder at relativePath (below the root) in the tree view.
    void expand(const QString &relativePath);
    // Whether the model holds a row for every entry of the folder at relativePath.
    bool isLoaded(const QString &relativePath) const;

    // Selects the first row below the root whose name contains text; false when there is none.
    bool findFirst(const QString &text);
    // Selects the next row after the current one whose name contains the search field's text,
    // starting again at the top after the last; false when there is none.
    bool findNext();

    // The rows of the flat list, each name indented by two spaces per level below the root and
    // folders ending in '/'.
    QStringList listRows() const;
    // The name at the list's current row, empty when there is none.
    QString currentName() const;

    QTreeView *treeView() const { return m_tree; }
    QListView *listView() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }

private:
    bool find(const QString &text, int fromFlatRow);
    void selectInList(const QModelIndex &sourceIndex);
    void selectInTree(const QModelIndex &listIndex);
    void updateCount();

    QFileSystemModel *m_model;
    ORN::Common::ItemModels::FlatProxyModel *m_flat;
    QSortFilterProxyModel *m_belowRoot;
    QTreeView *m_tree;
    QListView *m_list;
    QLineEdit *m_search;
    QLabel *m_listTitle;
    QPersistentModelIndex m_root;
    bool m_syncing = false;
};

#endif // FLAT_VIEW_FLATVIEWWINDOW_H
