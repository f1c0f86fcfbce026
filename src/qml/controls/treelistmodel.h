#ifndef ORNCOMMON_QML_TREELISTMODEL_H
#define ORNCOMMON_QML_TREELISTMODEL_H

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QItemSelectionModel>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtQml/qqml.h>

/*
 * The model behind TreeListView: a FlatProxyModel (collapsed by default) that also answers, per
 * cell, what a delegate of Qt 6's TreeView is given: the view (role "treeView"), whether the
 * cell carries the tree ("isTreeNode", column 0), whether its row is the current one
 * ("current") and whether it is selected ("selected"). Current item and selection live in
 * selectionModel, an item selection model over the *source* model, so they survive collapsing
 * and can be shared with other views of the source.
 *
 * By flat row it offers what the view's keys and mouse need: selecting and moving the current
 * row with keyboard modifiers (ranges run from an anchor item, in flat order), the parent's row,
 * recursive expansion and collapse, and opening the ancestors of an item. When rows leave the
 * list while the current item stays in the source (a collapse above it), a current item that
 * was shown becomes its nearest ancestor still shown, as in QTreeView.
 *
 * The current and selected roles change with one dataChanged() over all rows, sent from the
 * event loop after the selection model changed (views update only the delegates they have).
 *
 * The root stays as set while its item lives: binding no source or another one keeps it waiting
 * (rootIndex() still names it, the whole source is shown), and binding its model again shows it
 * again. rootIndexValue is the view's rootIndex: it takes any QML value (a model index sets the
 * root, anything else shows the whole tree) and reads rootIndex(), the invalid index once the
 * item is gone.
 */
class TreeListModel : public ORN::Common::ItemModels::FlatProxyModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TreeListModel)
    Q_PROPERTY(QItemSelectionModel *selectionModel READ selectionModel WRITE setSelectionModel
                   NOTIFY selectionModelChanged)
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(
        QModelIndex currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)
    Q_PROPERTY(QVariant rootIndexValue READ rootIndexValue WRITE setRootIndexValue NOTIFY
                   rootIndexValueChanged)

public:
    // Roles beside FlatProxyModel's, named "treeView", "isTreeNode", "current" and "selected".
    enum Roles {
        TreeViewRole = Qt::UserRole + 0x7E00, // QObject *: the view
        IsTreeNodeRole, // bool: column 0
        CurrentRole, // bool: the row of the selection model's current item
        SelectedRole, // bool: the cell's source item is selected
    };
    Q_ENUM(Roles)

    // Collapsed by default (expandsByDefault false), bound to no source.
    explicit TreeListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The proxy's role names, with the four above taking their names from any source role.
    QHash<int, QByteArray> roleNames() const override;

    // Keeps the root (see above); otherwise as FlatProxyModel's.
    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QVariant rootIndexValue() const { return QVariant::fromValue(rootIndex()); }
    void setRootIndexValue(const QVariant &value);

    QItemSelectionModel *selectionModel() const { return m_selectionModel; }
    void setSelectionModel(QItemSelectionModel *selectionModel);
    QObject *view() const { return m_view; }
    void setView(QObject *view);

    // The selection model's current item (a source index); setting it selects its row alone.
    // An index of another model than the selection model's (one declared before the model is
    // bound) waits until a selection model over its model is bound.
    QModelIndex currentIndex() const;
    void setCurrentIndex(const QModelIndex &sourceIndex);
    // The flat row of the current item; -1 when there is none or it is not shown.
    int currentRow() const { return m_currentRow; }

    // The source item of a cell; invalid for a row or column out of range.
    Q_INVOKABLE QModelIndex sourceIndex(int row, int column = 0) const;
    // The flat row of a source item; -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QModelIndex &sourceIndex) const;
    // Whether row's item has children (or may have: a folder not listed yet).
    Q_INVOKABLE bool rowHasChildren(int row) const;
    // The row of the parent of row's item; -1 at the top level (or for a row out of range).
    Q_INVOKABLE int parentRow(int row) const;

    using FlatProxyModel::expandRecursively;
    // As Qt 6's TreeView: expands row's item and its descendants `depth` levels down (1: the
    // item alone, -1: all); row -1 does so for every top-level item. Returns whether it was
    // done (false for a row out of range or a depth of 0).
    Q_INVOKABLE bool expandRecursively(int row, int depth);
    // Collapses row's item and every descendant (row -1: every item); returns whether it was
    // done.
    Q_INVOKABLE bool collapseRecursively(int row);
    // Expands every ancestor of sourceIndex below the root, so that it is shown.
    Q_INVOKABLE void expandToIndex(const QModelIndex &sourceIndex);

    // A click on row with the keyboard modifiers given: alone, selects the row and makes it
    // current (and the anchor); with Control, toggles its selection; with Shift, selects the
    // rows from the anchor to it (added to the selection with Control too).
    Q_INVOKABLE void select(int row, int modifiers);
    // A key that moves the current row: as select(), except that Control moves the current row
    // alone.
    Q_INVOKABLE void moveCurrent(int row, int modifiers);

Q_SIGNALS:
    void selectionModelChanged();
    void viewChanged();
    void currentIndexChanged();
    void currentRowChanged();
    // rootIndex() differs from what was last told (the root's own changes, told once).
    void rootIndexValueChanged();

private:
    void changeCurrent(int row, int modifiers, bool controlToggles);
    QItemSelection rowRange(int first, int last) const;
    void updateCurrentRow();
    void keepCurrentShown();
    void scheduleRoleRefresh();
    void applyPendingCurrent();
    void announceRoot();

    QPointer<QItemSelectionModel> m_selectionModel;
    QPointer<QObject> m_view;
    QPersistentModelIndex m_anchor; // where Shift ranges start, in the source
    QPersistentModelIndex m_pendingCurrent; // set before a selection model over its model
    QModelIndex m_announcedCurrent; // as last told by currentIndexChanged; only compared
    QModelIndex m_announcedRoot; // as last told by rootIndexValueChanged; only compared
    QList<QMetaObject::Connection> m_selectionConnections;
    int m_currentRow = -1;
    bool m_refreshPending = false;
    bool m_rebinding = false; // in setSourceModel(): the root's passing changes are not told
};

#endif // ORNCOMMON_QML_TREELISTMODEL_H
