#ifndef ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H
#define ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H

#include <ornCommon/orncommon_export.h>

#include <QtCore/QAbstractProxyModel>

#include <memory>

namespace ORN {
namespace Common {
namespace ItemModels {

class FlatProxyModelPrivate;

/*
 * Shows the items of a tree model as the rows of a flat list: every item below rootIndex() (the
 * whole tree by default) whose ancestors there are all expanded. With expandsByDefault() (the
 * default) and nothing collapsed, that is every item of the tree.
 *
 * Rows follow the source tree in depth-first pre-order through column 0: a parent comes before
 * its children, and all of an item's shown descendants come before its next sibling. All proxy
 * indexes are top level; the proxy has the columns of the source's top level.
 *
 * The proxy keeps a mirror of the source's shape and updates it in step with the source's
 * signals, so no query and no row change walks the whole tree:
 *  - rowCount() is a field read; mapFromSource() and mapToSource() cost O(depth * log(siblings))
 *    besides the source's own parent() and index() calls, and reading rows in order (as views
 *    do) is amortised O(1) per row;
 *  - rows inserted or removed in the source are announced as one range that covers them and
 *    all their shown descendants; a source move is one move of the whole subtree, or nothing
 *    when the flat order stays as it was;
 *  - a source layout change (sorting) is a layout change of the proxy, with persistent indexes
 *    following their items; it rebuilds the mirror, O(items). A source reset is a reset;
 *  - column inserts, removals and moves of the source's top level are the proxy's own; when
 *    column 0 changes under nested rows, the rows still reached through it stay, and subtrees
 *    that left or joined the list are removals and inserts;
 *  - a source change that a listener makes while the proxy announces one of its own is shown
 *    by a reset once that announcement has ended; signals that do not describe what the source
 *    did end what the proxy announced and reset it.
 * Items are told apart by their position in the source, so models whose indexes share internal
 * pointers (QStandardItemModel) work as well as any other. Children of cells outside column 0
 * are not part of the list. The mirror is built on first use after binding, and takes one node
 * of 56 bytes per item that has children and per run of consecutive leaves.
 *
 * QFileSystemModel loads folders when asked to (fetchMore(), or a view expanding them); the list
 * shows what it has loaded.
 *
 * The proxy does not own its source. If the source is destroyed while bound, the proxy resets
 * to an empty, unbound state.
 *
 * The public slots follow the source's signals of the same names (onSourceDataChanged follows
 * dataChanged); setSourceModel() connects them, and each does nothing while no source is bound.
 * They carry a revision (Q_REVISION(99)) that no version of the QML module reaches, so QML
 * neither offers them in its tooling nor lets a script call them.
 *
 * Note for QCompleter on Qt 5.15: it keeps stale matches after rowsMoved. Set the completer's
 * model again after a move, or put a QSortFilterProxyModel between them.
 */
class ORNCOMMON_EXPORT FlatProxyModel : public QAbstractProxyModel
{
    Q_OBJECT
    // Whether items show their children until collapsed (true, the default) or only once
    // expanded.
    Q_PROPERTY(bool expandsByDefault READ expandsByDefault WRITE setExpandsByDefault NOTIFY
                   expandsByDefaultChanged)
    // The source item whose descendants the list shows; invalid for the whole tree, and also
    // after the item went away, when the list stays empty until a root is set or reset.
    Q_PROPERTY(QModelIndex rootIndex READ rootIndex WRITE setRootIndex RESET resetRootIndex NOTIFY
                   rootIndexChanged)
    // Whether column 0 displays each item's path instead of its own text.
    Q_PROPERTY(bool displayAncestorData READ displayAncestorData WRITE setDisplayAncestorData NOTIFY
                   displayAncestorDataChanged)
    // The text between the names of a path shown by displayAncestorData.
    Q_PROPERTY(QString ancestorSeparator READ ancestorSeparator WRITE setAncestorSeparator NOTIFY
                   ancestorSeparatorChanged)
    // The role whose texts find items again after a source reset.
    Q_PROPERTY(int expansionKeyRole READ expansionKeyRole WRITE setExpansionKeyRole NOTIFY
                   expansionKeyRoleChanged)

public:
    // Roles the proxy answers itself, for every row, beside the source's own. Their numbers
    // start at Qt::UserRole + 0x7F00, clear of the roles models usually define.
    enum Roles {
        DepthRole = Qt::UserRole + 0x7F00, // int: 0 at the top level (below rootIndex)
        HasChildrenRole, // bool: the source's hasChildren(), true for a folder not yet listed
        ExpandedRole, // bool: whether the item's children are shown (see isExpanded())
        // QVariantList of depth + 1 bools: entry i tells whether the ancestor at depth i (the
        // last one: the item itself) has a next sibling, for drawing branch lines
        AncestorHasNextSiblingRole,
        SourceIndexRole, // QModelIndex: the source item, in the row's column
    };
    Q_ENUM(Roles)

    // An empty proxy bound to no source; setSourceModel() binds one.
    explicit FlatProxyModel(QObject *parent = nullptr);
    ~FlatProxyModel() override;

    // The index of flat row `row`; invalid for a valid parent or a row or column out of range.
    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    // Always invalid: every row of the flat list is top level.
    QModelIndex parent(const QModelIndex &index) const override;
    // The same as index(row, column): all rows are siblings.
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    // For the invalid parent, the number of rows: the items shown (see the class comment); 0
    // for any row, and while no source is bound.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The number of columns of the source's top level; 0 for any row.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // True for the invalid parent while the list has rows; false for every row.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    // The source's data of the item at index's row, in index's column.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Horizontal headers are the source's, even while the list is empty; vertical headers number
    // the rows from 1.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Sets a horizontal header of the source; vertical headers cannot be set.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // Searches the proxy's own flat rows, so nested items are found from any start row.
    QModelIndexList match(const QModelIndex &start, int role, const QVariant &value, int hits = 1,
                          Qt::MatchFlags flags
                          = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;

    // The source item shown at proxyIndex's row, in proxyIndex's column; invalid for an index of
    // another model.
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    // The flat row of sourceIndex, in its column. Invalid for an item that is not shown (below a
    // collapsed item, outside rootIndex() or rootIndex() itself, below a cell outside column
    // 0), for an index of another model, the invalid index and a column past the top level's.
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    // Binds the proxy to sourceModel (or to none), as one reset of the proxy.
    void setSourceModel(QAbstractItemModel *sourceModel) override;

    // The source's role names, with "depth", "hasChildren", "expanded",
    // "ancestorHasNextSibling" and "sourceIndex" for the tree roles.
    QHash<int, QByteArray> roleNames() const override;
    // For the root, the source's answer for rootIndex().
    bool canFetchMore(const QModelIndex &parent) const override;
    // For the root, asks the source to load more children of rootIndex().
    void fetchMore(const QModelIndex &parent) override;

    // Expansion. With expandsByDefault (the default) every item shows its children, as a flat
    // list of the whole tree; set it false before binding a large source to bind at the cost of
    // its top level, the proxy then holding only what has been expanded. Changing it resets
    // the proxy and forgets every item's expansion.
    //
    // Items keep their expansion through every change of the source that keeps them. A source
    // reset keeps no index, so before it the proxy records each item whose expansion is not the
    // default, and the root item, by the texts of expansionKeyRole (Qt::DisplayRole by default)
    // along its path from the top level; after it, the item with the same texts gets its state
    // back, and the root is found again (when it is not, the list stays empty). Among siblings
    // with the same text, an item is found at its old row first, then in their order. A lazy
    // source lists again what is shown expanded; states below folders it has not listed again
    // are lost.
    bool expandsByDefault() const;
    // Makes items show their children until collapsed (true) or only once expanded (false);
    // a change resets the proxy and forgets every item's expansion.
    void setExpandsByDefault(bool expands);
    // The role whose texts, along an item's path, find the item again after a source reset.
    int expansionKeyRole() const;
    // Sets the role that finds items again after a source reset (say, a role that holds an id);
    // states recorded from then on (at the next reset or change of root) use it.
    void setExpansionKeyRole(int role);

    // By item: an index of the source, or one of the proxy's own (for the item its row shows).
    // The invalid index names no item; an index of any other model names none either, and the
    // call warns and does nothing.
    //
    // Expanding shows the item's children, and below them whatever is itself expanded, as one
    // insert; collapsing hides them as one removal (their persistent indexes become invalid);
    // items keep their descendants' state for the next expand. Each costs the proxy
    // O(depth * log(siblings)) whatever the size of the subtree, besides building the item's
    // children the first time. Expanding an item whose source canFetchMore() calls fetchMore()
    // for it. Changes below a collapsed item announce no rows.
    //
    // A listener of the proxy's own rowsAboutToBeInserted or rowsAboutToBeRemoved during a
    // toggle may set the source, the root or expandsByDefault, or delete the source: the toggle
    // ends as announced first, then the proxy follows (rows of a deleted source have no data
    // until then). Expansion calls from there do nothing.
    void expand(const QModelIndex &index);
    // Hides the item's children, as one removal; they keep their own state.
    void collapse(const QModelIndex &index);
    // Whether the item's children are shown, or would be once it has some.
    bool isExpanded(const QModelIndex &index) const;
    // Expands the item (a leaf too, as expand() does) and, below it, the items that have
    // children down to `depth` levels below it (0: the item alone, as expand(); -1: all). Items
    // deeper keep their state, and so do the leaves below it. One walk of the levels it
    // expands, announced as one insert per row that opens; expanded() tells for the item.
    void expandRecursively(const QModelIndex &index, int depth = -1);
    // Expands every item that has children; leaves keep their state. One walk of the expanded
    // part of the tree (and, collapsed by default, of every item), without recursion; an
    // insert per shown row that opens; expanded() tells for each top-level item that opened.
    Q_INVOKABLE void expandAll();
    // Collapses every item that has children, shown or not; leaves keep their state (an
    // expanded one shows the children it gets later). collapsed() tells for each top-level
    // item that closed. A listener of the rows it announces may change anything: the walks of
    // these calls then leave the rest.
    Q_INVOKABLE void collapseAll();
    // Expands the items with children down to `depth` (0: the top level) and collapses every
    // item below, whatever expandsByDefault: the list shows the items down to depth + 1. A
    // negative depth collapses all.
    Q_INVOKABLE void expandToDepth(int depth);
    // Expands the item at flat row `row` (for QML, with the name Qt Quick's TreeView uses); a
    // row out of the list names no item.
    Q_INVOKABLE void expand(int row);
    // Collapses the item at flat row `row` (for QML); a row out of range does nothing.
    Q_INVOKABLE void collapse(int row);
    // Collapses the item at flat row `row` if it is expanded, expands it otherwise.
    Q_INVOKABLE void toggleExpanded(int row);
    // Whether the item at flat row `row` is expanded; false for a row out of range.
    Q_INVOKABLE bool isExpanded(int row) const;

    // The source item whose descendants the list shows; the invalid index (the default) shows
    // the whole tree. When the item goes away, the list empties, and rootIndexChanged tells that
    // the root is now the invalid index; the list stays empty (through inserts and source
    // resets) until setRootIndex() or resetRootIndex() is called or a source is bound. Setting it
    // resets the proxy; items that stay in the list, and those outside it, keep their expansion
    // (those outside are held by key, as across a reset, so one renamed or moved to another parent
    // meanwhile loses it; the source holds no persistent index for them). An index of another model
    // than the source waits until that model becomes the source (rootIndex() returns it meanwhile,
    // and the whole source is shown, and rootIndexChanged tells when its item goes away); binding
    // another model drops it, binding none keeps it.
    //
    // setRootIndex() takes a row of the proxy for the item it shows. From QML, assigning
    // `undefined` (or resetting the property) shows the whole tree again. Set while the source
    // is inside a change (from a slot on its about-to signals, say), the root, like the source
    // and expandsByDefault, takes effect once that change has ended.
    QModelIndex rootIndex() const;
    // Shows the descendants of the item only (the invalid index: the whole tree), as one reset
    // of the proxy.
    void setRootIndex(const QModelIndex &index);
    // The same as setRootIndex(QModelIndex()).
    void resetRootIndex();

    // With displayAncestorData, the display text of column 0 is the item's path from the top
    // level (below rootIndex), joined by ancestorSeparator (" / " by default).
    bool displayAncestorData() const;
    // Makes column 0 display each item's path (true) or its own text (false, the default).
    void setDisplayAncestorData(bool display);
    // The text between two names of a path that displayAncestorData shows.
    QString ancestorSeparator() const;
    // Sets the text between two names of a path; while displayAncestorData is on, every row's
    // display text changes with it.
    void setAncestorSeparator(const QString &separator);

Q_SIGNALS:
    // The item (column 0 of the source) that a call named opened: for expandAll() each
    // top-level item whose state changed. Emitted once the rows are announced.
    void expanded(const QModelIndex &sourceIndex);
    // The item (column 0 of the source) that a call named closed: for collapseAll() and
    // expandToDepth() each top-level item whose state changed. Emitted once the rows are
    // announced.
    void collapsed(const QModelIndex &sourceIndex);
    // expandsByDefault() changed (after the reset it causes).
    void expandsByDefaultChanged();
    // rootIndex() changed: set, or its item went away and the root is now the invalid index.
    void rootIndexChanged();
    // displayAncestorData() changed.
    void displayAncestorDataChanged();
    // ancestorSeparator() changed.
    void ancestorSeparatorChanged();
    // expansionKeyRole() changed.
    void expansionKeyRoleChanged();

public Q_SLOTS:
    // Announces the flat rows that a change of source data covers as one dataChanged().
    Q_REVISION(99)
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    // Begins the proxy's reset and drops its structure.
    Q_REVISION(99) void modelAboutToBeResetSlot();
    // Ends the proxy's reset; the next query builds the structure afresh.
    Q_REVISION(99) void modelResetSlot();
    // Brings the structure up to date before the source inserts.
    Q_REVISION(99)
    void rowsAboutToBeInsertedSlot(const QModelIndex &sourceParent, int start, int end);
    // Announces the new rows and all their descendants as one insert.
    Q_REVISION(99) void rowsInsertedSlot(const QModelIndex &sourceParent, int start, int end);
    // Announces the rows and all their descendants as one removal.
    Q_REVISION(99)
    void rowsAboutToBeRemovedSlot(const QModelIndex &sourceParent, int start, int end);
    // Ends the removal.
    Q_REVISION(99) void rowsRemovedSlot(const QModelIndex &sourceParent, int start, int end);
    // Announces the move of the rows with all their descendants as one move.
    Q_REVISION(99)
    void rowsAboutToBeMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                                const QModelIndex &destinationParent, int destinationRow);
    // Ends the move.
    Q_REVISION(99)
    void rowsMovedSlot(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                       const QModelIndex &destinationParent, int destinationRow);

protected:
    // Drops the proxy's whole structure; the next query builds it afresh from the source.
    void clearMappings();

    // Counts from the source item `node` in flat order towards `target`, both shown (or `node`
    // the root: the invalid index, or rootIndex()). When `node` is the root or an ancestor of
    // `target`, sets `found` and returns the number of rows between them (the target's flat
    // row, for the root); otherwise returns the number of rows node's subtree shows, node
    // included, and leaves `found` alone; 0 for a `node` that is not shown. A helper for
    // subclasses, answered from the mirror in O(depth * log(siblings)); mapFromSource() gives
    // users the row.
    int calculateAbsoluteRow(const QModelIndex &node, const QModelIndex &target, bool &found) const;

    // The source item at proxyIndex's row, in its column, searched among the shown descendants
    // of `node` numbered from count on; count ends at row + 1 when found, and is increased by
    // the number of shown descendants of `node` otherwise (by none for a `node` not shown).
    QModelIndex findFromAbsoluteRow(const QModelIndex &proxyIndex, const QModelIndex &node,
                                    int &count) const;

    // The number of rows shown below the source item `index`, at all depths: none while it is
    // collapsed or not shown itself; for the root (the invalid index, or rootIndex()) every row.
    // A helper for subclasses, answered from the mirror; users have rowCount() for the list.
    int totalRowCount(const QModelIndex &index) const;

private:
    friend class FlatProxyModelPrivate;
    const std::unique_ptr<FlatProxyModelPrivate> m_d;
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_H
