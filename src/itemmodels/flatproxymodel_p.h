#ifndef ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H
#define ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H

//
// Internal to ornCommon; not part of the public interface.
//

#include "flatexpansion_p.h"
#include "flattree_p.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QSet>
#include <QtCore/QVarLengthArray>

#include <functional>
#include <vector>

namespace ORN {
namespace Common {
namespace ItemModels {

/*
 * Owns everything the proxy knows about its source, by subject (the sections of
 * flatproxymodel_p.cpp, and the groups of fields below):
 *  - the binding: the source, the connections to it and to a waiting root's model;
 *  - the mirror of the source's shape (FlatTree) and its build;
 *  - the read cursor, the path of the last row read, which makes reads in order cheap;
 *  - the proxy's change that is open while the source carries out its own, with what a layout
 *    or column change keeps across it;
 *  - re-entry: what a listener of the proxy's own signals may change, and the rows held then;
 *  - the announcing side of expansion: toggles, walks by level and the tree roles they change;
 *  - the expansion and root state, in FlatExpansion, which announces nothing.
 * The public class forwards its slots, setters and expansion calls here.
 *
 * Re-entry. The proxy announces some changes from inside the source's done signals (an insert
 * from rowsInserted, a reset), where a listener may change the source again. Whatever the source
 * tells while the proxy is inside one of its own begin calls is not followed: the mirror is
 * marked stale, and the proxy resets once the announcement that is under way has ended.
 *
 * Signals that do not fit (a done signal without its about-to, counts that do not add up, an
 * about-to while another change is still open) end the proxy's open change as it was announced
 * and reset the proxy.
 */
class FlatProxyModelPrivate
{
    Q_DISABLE_COPY(FlatProxyModelPrivate)

public:
    explicit FlatProxyModelPrivate(FlatProxyModel *q);
    // For the tests, which check the mirror.
    static const FlatProxyModelPrivate *get(const FlatProxyModel *q) { return q->m_d.get(); }
    const FlatTree &tree() const { return m_tree; }

    // Where a source index stands in the mirror.
    struct Location
    {
        enum Kind {
            Shown, // a row of the list; `row` is its flat row
            Hidden, // in the mirror below a collapsed item; `row` is the shown row above it
            Unbuilt, // below an item whose children are not in the mirror, as it is collapsed
            Outside, // not part of the list: another model, outside column 0, above the root
            Unknown, // the mirror does not match the source there
        };
        Kind kind = Unknown;
        FlatNode *node = nullptr; // the item's segment (Shown, Hidden), the root for the root
        FlatNode *parent = nullptr; // the segment of the item's parent
        int position = 0; // the item's row among its siblings
        int item = 0; // its index in `node`
        int row = -1;
        bool inMirror() const { return kind == Shown || kind == Hidden; }
    };

    // Rows the source has inserted and the mirror has not yet: while the proxy announces them,
    // it still answers for the old rows, which stand `count` rows later in the source.
    struct PendingInsert
    {
        FlatNode *parent = nullptr;
        int start = 0;
        int count = 0;
    };

    // The proxy's change that is open while the source carries out its own.
    struct OpenChange
    {
        enum Kind { None, Remove, Move, Layout, Reset, InsertColumns, RemoveColumns, MoveColumns };
        Kind kind = None;
        FlatNode *parent = nullptr; // rows: the parent of the rows that go
        int start = 0;
        int count = 0;
        FlatNode *destination = nullptr; // move: the new parent
        int destinationRow = 0;
        bool announced = false; // the proxy's own begin call ran (and was accepted)
        // move: how the proxy tells it, by what the views see of both parents
        enum Announce { Silently, AsMove, AsRemoval, AsInsert } announce = Silently;
        // move: the rows leave the mirror (into an item whose children it does not hold), or
        // enter it (out of one)
        bool leaves = false;
        bool enters = false;
        int rows = 0; // move: flat rows of the moved items
        QModelIndex firstMoved; // move: to check that the source moved what it said
        bool columnZero = false; // columns: column 0 of the level changes
        int depth = 0; // layout: nested about-to signals
        bool rootGoes = false; // remove: the root item goes, and every row with it
        int parentRow = -1; // rows: the shown row of the parent, for its roles
        bool parentShown = false;
    };

    // A level of the read cursor's path.
    struct CursorLevel
    {
        FlatNode *segment = nullptr;
        int item = 0; // in the segment
        int flatRow = -1;
        QModelIndex sourceIndex; // column 0
    };

    // The open levels of build(): the index of the level's item, the next child and the end.
    struct BuildFrame
    {
        QModelIndex index;
        int next = 0;
        int end = 0;
        size_t base = 0; // where the level's segments start in m_buildSegments
    };

    // The roles that follow from a row's place, of an item a persistent index holds, across a
    // layout change.
    struct LayoutRoles
    {
        QPersistentModelIndex item;
        QVariantList values;
    };

    // What a listener of one of the proxy's signals may have changed: the source (a followed
    // signal), or the mirror (a reset through the API: a new root, default or source).
    // A toggle moves rows but keeps every node.
    struct Quiet
    {
        quint64 changes;
        quint64 generation;
        quint64 flips;
        quint64 resets;
    };

    // The items at level 1 of setExpansionByLevel() whose expansion changed, and how.
    using Toggles = std::vector<std::pair<QPersistentModelIndex, bool>>;

    // --- Binding -------------------------------------------------------------------------------
    // The bound source, as QAbstractProxyModel::sourceModel() has it. The read path asks for it
    // on every cell, and sourceModel() is an out-of-line call with a function-static lookup, so
    // the binding keeps the pointer here; bind() and sourceDestroyed() alone write it.
    QAbstractItemModel *source() const { return m_source; }
    // FlatProxyModel::setSourceModel(): refuses a model that reads the proxy, waits for a toggle
    // under way, then binds.
    void setSourceModel(QAbstractItemModel *model);
    void bind(QAbstractItemModel *model);
    void connectSource(QAbstractItemModel *model);
    void disconnectSource();
    // Removes every connection the proxy made, to the source and to a waiting root's model.
    void disconnectAll();
    void sourceDestroyed();

    // --- What each kind of change drops --------------------------------------------------------
    enum class Invalidation {
        Cursor, // rows changed in place in the mirror: the read cursor's paths
        Columns, // the source's top-level columns: their count, and the cursor
        Shape, // the mirror no longer describes the source: the mirror, its cursor and columns
        Binding, // another source, or none: all of it, and any change the old one left open
    };
    void invalidate(Invalidation what);
    // FlatProxyModel::clearMappings(): the mirror is built afresh.
    void clearMappings();
    int columnCount() { return m_columns >= 0 ? m_columns : fetchColumnCount(); }
    int fetchColumnCount();

    // --- The mirror and its build --------------------------------------------------------------
    void ensureBuilt()
    {
        if (!m_built)
            buildMirror();
    }
    void buildMirror();
    // Creates the nodes of source rows first..last below sourceParent with the subtrees they
    // show, as one run of children of owner. It goes below expanded items, and below collapsed
    // ones that keep a state (see FlatExpansion::savedState()).
    FlatNode *build(const QModelIndex &sourceParent, int first, int last, FlatNode *owner);
    // The mirror as FlatExpansion reads it.
    FlatExpansion::Mirror mirror();
    // Drops the mirror; builds it now while the expansion holds states for the build.
    void rebuildWithSavedStates();

    // --- Where items stand in the mirror -------------------------------------------------------
    // With `materialize`, an item out of a run of leaves gets a node of its own, as it must
    // before it can have children in the mirror (only where its children would be shown). With
    // `seed`, the read cursor is left on the path of a shown item, so that reading its rows
    // next costs no descent from the root.
    Location locate(const QModelIndex &sourceIndex, bool materialize = false, bool seed = false);
    // Whether the mirror is built and holds `sourceParent`, shown or below a collapsed item: a
    // change of its children concerns the list.
    bool inMirror(const QModelIndex &sourceParent);
    // Where a node of the mirror stands: Shown or Hidden, with its flat row.
    Location locateNode(FlatNode *node) const;
    // Gives an item that is held in a run of leaves a node of its own, and the same for all its
    // ancestors (collapsed ones whose children were never built get them, collapsed), so that
    // its expansion can be kept. Null when the index is not part of the list.
    Location materializePath(const QModelIndex &sourceIndex);
    bool isRoot(const QModelIndex &index) const { return m_expansion.isRoot(index); }
    QModelIndex rootIndex() const { return m_expansion.root(); }
    static int depthOf(const FlatNode *node);

    // --- Reading rows: through the cursor, and from the root -----------------------------------
    // The source index shown at a flat row, in `column`. The reference stays valid until the
    // next call: data() hands it to the source as it is, for an index the source has just
    // written is slow to copy (a store-forwarding stall on every cell of a sweep).
    const QModelIndex &sourceIndex(int flatRow, int column)
    {
        return readsByCursor() ? sourceIndexByCursor(flatRow, column)
                               : sourceIndexFromRoot(flatRow, column);
    }
    // Whether sourceIndex() goes through the cursor, leaving it on the row's path.
    bool readsByCursor() const
    {
        return (m_open.kind == OpenChange::None || m_cursorDuringRemoval) && !m_insert.parent
               && !m_stale;
    }
    // The same for a proxy index, with its checks; an invalid index for one that maps nowhere.
    // The mirror has rows only once it is built, so one test of the row covers the rest.
    const QModelIndex &mapToSource(const QModelIndex &proxyIndex)
    {
        if (Q_UNLIKELY(!m_source || proxyIndex.model() != q
                       || unsigned(proxyIndex.row()) >= unsigned(m_tree.rowCount())))
            return mapToSourceUnbuilt(proxyIndex);
        Q_ASSERT(m_built && proxyIndex.column() >= 0);
        return sourceIndex(proxyIndex.row(), proxyIndex.column());
    }
    const QModelIndex &mapToSourceUnbuilt(const QModelIndex &proxyIndex);
    // FlatProxyModel::index() for what its first test does not answer.
    QModelIndex checkedIndex(int row, int column, const QModelIndex &parent);
    // Through the cursor: reads in order cost amortised O(1) per row, others O(depth * log).
    inline const QModelIndex &sourceIndexByCursor(int flatRow, int column);
    // The same for rows that are not next to the cursor's.
    const QModelIndex &moveCursor(int flatRow, int column);
    // From the root, holding no index of the source across calls: used while the source is
    // inside a change, and while an insert is announced that the mirror does not hold yet.
    const QModelIndex &sourceIndexFromRoot(int flatRow, int column);
    // The depth of a flat row and the cursor's path to it (after sourceIndex()).
    int cursorDepth() const { return int(m_cursor.size()) - 2; }

    // --- Re-entry: held rows, and signals that do not fit --------------------------------------
    // False when the proxy is inside one of its own announcements: the signal is not followed,
    // and the proxy resets once the announcement has ended.
    bool accept()
    {
        m_insertOpen = false; // whatever the source says next ends or replaces its insert
        if (m_building) {
            m_changedWhileBuilding = true; // see buildMirror()
            return false;
        }
        if (m_announcing || (m_stale && m_open.kind == OpenChange::None)) {
            if (m_announcing && !m_stale)
                holdRows(); // the source is still as announced
            m_stale = true;
            m_cursor.clear(); // its indexes may name items the source no longer has
            return false;
        }
        ++m_changes;
        return true;
    }
    // Runs one of the proxy's begin calls; listeners that change the source meanwhile are not
    // followed (see accept()). `rows` are the rows that the change adds (rows > 0) or takes
    // away (rows < 0) at flat row `first` once its end is under way (`ending`), for the rows
    // held meanwhile.
    template<typename F>
    void announce(F &&begin, int first = 0, int rows = 0, bool ending = false)
    {
        m_heldFirst = first;
        m_heldRows = rows;
        m_heldEnding = ending;
        m_announcing = true;
        begin();
        m_announcing = false;
    }
    // One reset of the proxy: `change` runs between its begin and its end, and the reset covers
    // whatever the source did meanwhile (the mirror is no longer stale).
    template<typename F>
    void reset(F &&change)
    {
        beginReset();
        change();
        m_stale = false;
        q->endResetModel();
    }
    // The begin of a reset, announced as any of the proxy's changes.
    void beginReset()
    {
        announce([this] {
            q->beginResetModel();
            ++m_resets;
            m_goneRootColumns = -1; // a reset announces the columns anew
        });
    }
    // Rows held while the proxy announces a change during which a listener changed the source:
    // until the proxy resets, each row answers for the item it showed then (persistent indexes
    // follow their items), so that views see the rows as announced.
    void holdRows();
    const QModelIndex &heldIndex(int flatRow, int column);
    // The announced change's end is under way: the held rows take its rows into account.
    void endingAnnouncedChange() { m_heldEnding = true; }
    // Ends the proxy's open change as it was announced, because the source said something that
    // does not fit it, and resets.
    void abandonOpenChange();
    // Resets the proxy now (its announcement closed), if re-entry made the mirror stale.
    void flushStale();
    // One reset of the proxy from a done signal, when the source's signals do not fit.
    void resync();
    // At a done signal: true when the proxy saw the change begin as `kind`. Otherwise an open
    // change of another kind is abandoned, or, with none open, the proxy resyncs when the change
    // concerns what it shows (`concernsList()`), and false.
    template<typename F>
    bool sawBegin(OpenChange::Kind kind, F &&concernsList)
    {
        if (m_open.kind == kind)
            return true;
        if (m_open.kind != OpenChange::None)
            abandonOpenChange();
        else if (concernsList())
            resync();
        return false;
    }
    Quiet quiet() const { return {m_changes, m_generation, m_flips, m_resets}; }
    // True while nothing changed since `before`: the nodes found then still hold.
    bool stillQuiet(const Quiet &before) const
    {
        return before.changes == m_changes && before.generation == m_generation && !m_stale;
    }
    // The same, and rows found then still hold.
    bool rowsStill(const Quiet &before) const
    {
        return stillQuiet(before) && before.flips == m_flips;
    }
    // A listener changed the source or toggled items while a change's roles were being told:
    // the rows and nodes found before are out of date, so every row is told (unless the proxy
    // was reset, which told them all; a layout change compares only what it changed itself).
    void notifyInterrupted(const Quiet &before, const QVector<int> &roles)
    {
        if (before.resets == m_resets && !m_stale && m_source && !rowsStill(before))
            notifyAllRows(roles);
    }

    // --- Changes: the source's signals, and the ends of the proxy's open change -----------------
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void sourceAboutToBeReset();
    void sourceReset();
    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int start, int end);
    void sourceRowsInserted(const QModelIndex &parent, int start, int end);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int start, int end);
    void sourceRowsRemoved(const QModelIndex &parent, int start, int end);
    void sourceRowsAboutToBeMoved(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                                  const QModelIndex &destinationParent, int destinationRow);
    void sourceRowsMoved(const QModelIndex &sourceParent, int sourceStart, int sourceEnd,
                         const QModelIndex &destinationParent, int destinationRow);
    void sourceLayoutAboutToBeChanged(QAbstractItemModel::LayoutChangeHint hint);
    void sourceLayoutChanged(QAbstractItemModel::LayoutChangeHint hint);
    void sourceColumnsAboutToChange(const QModelIndex &parent, int first, int last,
                                    const QModelIndex &destinationParent, int destination,
                                    int kind);
    void sourceColumnsChanged(const QModelIndex &parent, int first, int last,
                              const QModelIndex &destinationParent, int destination, int kind);
    void sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void finishRemove();
    void finishMove(const QModelIndex *destinationParent = nullptr);
    void finishLayout(QAbstractItemModel::LayoutChangeHint hint);
    // A listener reset the proxy (a new root, default or source) inside the begin call of a
    // removal or move of `model`'s: the open change keeps only what ends the announcement.
    void announcedOverReset(OpenChange::Kind kind, OpenChange::Announce announced,
                            QAbstractItemModel *model);
    // After a move of `count` rows that the proxy followed: the roles it altered.
    void notifyMoved(const OpenChange &open, const QModelIndex &sourceParent, int count,
                     const QModelIndex &destinationParent);
    // Across a layout change: the values of the roles that follow from an item's place, of
    // each row a persistent index holds, to announce those that changed.
    QVector<int> positionalRoles() const;
    QVariantList positionalValues(int row, const QVector<int> &roles);
    void recordLayoutRoles();
    void notifyLayoutRoles();
    // After a column change below `parent` from `firstColumn` on: the rows whose children were
    // reached through a column 0 that changed are checked, those that left or joined the list
    // announced, and the cells that shifted under the proxy's columns announced as changed.
    void followColumnChange(const QModelIndex &parent, int firstColumn, bool columnZero);
    // Before such a change: the first child of each item below `parent` that has children.
    void rememberChildren(const QModelIndex &parent);

    // --- The default, the root and the key role ------------------------------------------------
    // The setters of FlatProxyModel's properties that FlatExpansion keeps, with their resets
    // and signals.
    void setExpandsByDefault(bool expands);
    void setRootIndex(const QModelIndex &index);
    void setExpansionKeyRole(int role);
    // Shows the descendants of `root` (invalid: the whole source), keeping the expansion of the
    // items shown before and after, and of those held from earlier roots.
    void changeRoot(const QModelIndex &root);
    // Builds the mirror with the states of the key record, and its root (see
    // FlatExpansion::restoreByKey()).
    void restoreByKey(QList<QPersistentModelIndex> *expandedItems);
    // Emits rootIndexChanged when the root item went away since the root was set.
    void checkRootGone();
    // A waiting root's model may change or go while it is not the source.
    void watchPendingRoot();

    // --- Expansion -----------------------------------------------------------------------------
    // The source item (column 0) that an index given to `function` names: a source index names
    // its item, and an index of the proxy the item it shows. The invalid index names nothing;
    // so does an index of any other model, with a warning, unless `models` takes any (for a
    // root that waits for its model).
    enum Models { SourceOnly, AnyModel };
    QModelIndex itemOf(const QModelIndex &index, const char *function,
                       Models models = SourceOnly) const;
    // Whether an index names an item of the bound source.
    bool isSourceItem(const QModelIndex &index) const
    {
        return m_source && index.isValid() && index.model() == m_source;
    }
    // FlatProxyModel's expansion calls, for an index that itemOf() takes, with their signals.
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    void toggleExpanded(const QModelIndex &index);
    void expandRecursively(const QModelIndex &index, int depth);
    void expandAll();
    void collapseAll();
    void expandToDepth(int depth);
    // The expanded() and collapsed() signals for the items whose expansion a call changed.
    void emitToggles(const Toggles &changed);
    bool isExpanded(const QModelIndex &sourceIndex);
    // Whether expansion may change now: not while the proxy announces a change, nor while the
    // source is inside one.
    bool canToggle() const
    {
        return m_source && !m_announcing && !m_stale && m_open.kind == OpenChange::None
               && !m_insert.parent && !m_insertOpen;
    }
    // Expands or collapses one item (column 0 of sourceIndex); false when nothing changed.
    bool setExpanded(const QModelIndex &sourceIndex, bool expand);
    // What setExpansionByLevel() does below the levels it expands: keep each item's state,
    // collapse the items that have children (leaves keep theirs), or collapse every item.
    enum class Deeper { Keep, CollapseParents, CollapseAll };
    // Sets the expansion below `item` (the invalid index: the root) by level, item at level 0:
    // the items with children down to level `expandLevels` (-1: all) are expanded, the item
    // itself unless it is the root (a leaf too, as expand() does); below that level, as
    // `deeper` says. One walk of the levels it changes, announced as one insert or removal
    // per shown item whose expansion changes. `changed` gets the items at level 1 (`item`
    // itself when valid) whose expansion changed, for the signals.
    void setExpansionByLevel(const QModelIndex &item, int expandLevels, Deeper deeper,
                             Toggles *changed);
    // Whether the item of `node` has children: in the mirror, or in the source (a lazy item
    // not listed yet).
    bool nodeHasChildren(const FlatNode *node, const QModelIndex &index) const;
    // Collapses every item below `node` (the item `index`), or with `keepLeaves` those that
    // have children, without announcing rows.
    void collapseBelow(FlatNode *node, const QModelIndex &index, bool keepLeaves);
    // FlatTree::setExpanded(), noting when an item may now be collapsed.
    void setNodeExpanded(FlatNode *node, bool expand)
    {
        ++m_flips;
        if (!expand)
            m_mayHoldCollapsed = true;
        FlatTree::setExpanded(node, expand);
    }
    // Flips a shown item segment at flat row `row`, announced as the insert or removal of the
    // rows below it and a change of its ExpandedRole. False when a listener changed the proxy
    // or its source meanwhile: the mirror may hold none of the segments known before.
    bool toggleShown(FlatNode *node, int row, bool expand);
    // A toggle is announced (inside its begin call), or a change of the source is open (between
    // its about-to and done signals, where the mirror still holds what goes, or while the proxy
    // announces the rows a source insert or move brings).
    bool busy() const { return m_toggling || m_open.kind != OpenChange::None || m_insert.parent; }
    // While busy(), a listener may ask for what rebuilds the mirror: a new source or none, a
    // root, the default, or the source goes. That waits until the toggle or the change has
    // ended; true when `action` was queued for then.
    bool deferWhileBusy(std::function<void()> action);
    void runDeferred();
    // At the end of each of the source's done signals: runs what waited for its change.
    struct RunDeferredAfterChange
    {
        FlatProxyModelPrivate *d;
        ~RunDeferredAfterChange()
        {
            if (!d->busy() && !d->m_deferred.empty())
                d->runDeferred();
        }
    };
    // Asks a lazy source for the children of an expanded item; tells its row's hasChildren
    // when that changed.
    void fetchChildren(const QModelIndex &item);

    // --- Tree roles and the notifications of their changes -------------------------------------
    QVariant treeRole(const QModelIndex &proxyIndex, int role);
    QVariant ancestorText(const QModelIndex &proxyIndex);
    // FlatProxyModel's setters of the path that column 0 displays.
    void setDisplayAncestorData(bool display);
    void setAncestorSeparator(const QString &separator);
    // One dataChanged over flat rows first..last, all columns, for the given roles.
    void notifyRoles(int first, int last, const QVector<int> &roles);
    void notifyAllRows(const QVector<int> &roles);
    // Tree roles that a change of rows alters besides the rows it announces, told once the
    // change has ended. Children position..position+count-1 of `parent` (a node of the mirror),
    // with their shown descendants, when its children are shown.
    void notifyChildren(FlatNode *parent, int position, int count, const QVector<int> &roles);
    // The child at `position` gained or lost its next sibling: its branch lines and those of
    // its descendants change.
    void notifyBranchLines(FlatNode *parent, int position)
    {
        notifyChildren(parent, position, 1, {FlatProxyModel::AncestorHasNextSiblingRole});
    }
    // An item's hasChildren, when its row is shown.
    void notifyHasChildren(const QModelIndex &sourceItem);
    void notifyHasChildren(FlatNode *item);
    // After children left `parent` from `start`: its hasChildren and the branch lines of the
    // child that became the last.
    void notifyChildrenGone(FlatNode *parent, int start);
    // After `count` children joined `parent` at `start`: the same for the earlier last child.
    void notifyChildrenCame(FlatNode *parent, int start, int count);
    // An item's subtree: its shown row and those of its shown descendants.
    void notifyItem(const QModelIndex &sourceItem, const QVector<int> &roles);

    // === Fields ================================================================================
    // The ones every read of a cell touches come first.

    // Binding.
    FlatProxyModel *const q;
    QAbstractItemModel *m_source = nullptr;
    // The source was destroyed while a toggle was announced: until the toggle has ended the
    // list keeps the rows it announced (with no data), then it resets to unbound.
    bool m_orphaned = false;

    // The mirror.
    int m_columns = -1; // the source's top-level column count, -1 until asked
    int m_goneRootColumns = -1; // the columns of a root the source removed, until a reset
    bool m_built = false;
    // False while no item of the mirror can be collapsed (built afresh with no kept states, and
    // nothing collapsed since): with expandsByDefault, no walk then looks for states to keep.
    bool m_mayHoldCollapsed = false;
    FlatTree m_tree;

    // What reads go through: the state of the open change that decides, the path of the last
    // flat row mapped to the source (sequential reads, as views make them, then cost
    // O(log(siblings)) per row; valid until the source's next structural change), and the
    // display options of column 0.
    bool m_stale = false; // the source changed during an announcement
    bool m_announcing = false; // inside one of the proxy's begin calls
    // Between the source's rowsAboutToBeInserted and rowsInserted: the source may hold rows
    // that the mirror does not, so nothing toggles.
    bool m_insertOpen = false;
    bool m_building = false; // inside buildMirror()
    bool m_changedWhileBuilding = false;
    // While a removal is announced the source still has the rows: reads may use the cursor.
    bool m_cursorDuringRemoval = false;
    bool m_displayAncestorData = false;
    PendingInsert m_insert;
    std::vector<CursorLevel> m_cursor;
    QModelIndex m_cell; // the last answer of sourceIndex() that is not on the cursor
    const QModelIndex m_invalid;
    QString m_ancestorSeparator = QStringLiteral(" / ");

    // The open change, and what a data change, a layout change or a column change keeps across
    // it.
    OpenChange m_open;
    bool m_dataChangedWhileOpen = false;
    // Persistent proxy indexes across a source layout change, with their items in the source,
    // and the roles of those rows.
    QModelIndexList m_layoutProxyIndexes;
    QList<QPersistentModelIndex> m_layoutSourceItems;
    std::vector<LayoutRoles> m_layoutRoles;
    // Across a column change: the first child of each item that had children in the mirror.
    QVector<QPersistentModelIndex> m_firstChildren;
    QVector<void *> m_firstChildPointers; // the same children's internal pointers
    QVector<bool> m_hadChildren; // whether each item had children (hasChildren)
    // The parent of a column change, with whether it had children before (see
    // sourceColumnsAboutToChange()).
    QPersistentModelIndex m_columnParent;
    bool m_columnParentHadChildren = false;
    // Across a change of column 0 at the root's level: the root's row and its first child's
    // internal pointer, which tell whether column 0 of that row still holds the root's children.
    int m_rootColumnRow = -1;
    void *m_rootFirstChild = nullptr;

    // Re-entry: what tells a walk that a listener changed something (see Quiet), and the rows
    // held (see holdRows()) with the announced change's rows.
    quint64 m_changes = 0; // source signals followed so far: tells whether a listener changed it
    quint64 m_generation = 0; // counts the mirror's rebuilds: segments of an older one are gone
    quint64 m_flips = 0; // counts setNodeExpanded() calls: tells a walk that a listener toggled
    quint64 m_resets = 0; // counts the proxy's own resets, which tell views every row afresh
    std::vector<QPersistentModelIndex> m_held;
    bool m_holding = false;
    int m_heldFirst = 0;
    int m_heldRows = 0;
    bool m_heldEnding = false;

    // Expansion: a toggle under way, and what waits for its end (see deferWhileBusy()).
    bool m_toggling = false; // inside the begin call of a toggle
    std::vector<std::function<void()>> m_deferred;
    // The default expansion, the root, and the states kept while the mirror is built again.
    FlatExpansion m_expansion;

    // Scratch of the walks, kept between calls so as not to allocate on each.
    std::vector<QModelIndex> m_path; // locate(): the indexes from the item up to the root
    std::vector<FlatNode *> m_buildSegments;
    std::vector<BuildFrame> m_buildFrames;
    // While build() runs for expandRecursively(): the levels below the built rows' parent that
    // are expanded whatever the default (-1: all, 0: none).
    int m_buildExpandDepth = 0;

    // Connections: to the source, and to a waiting root's model.
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<QMetaObject::Connection> m_pendingConnections;
};

inline const QModelIndex &FlatProxyModelPrivate::sourceIndexByCursor(int flatRow, int column)
{
    QAbstractItemModel *model = source();
    // Views read column 0 of each row in turn: the cursor's row again, the next leaf of its
    // run, or the first child of its expanded item; moveCursor() finds every other row.
    // Inline, so that data() makes the source calls with the registers it keeps.
    if (column == 0 && m_cursor.size() > 1) {
        CursorLevel &level = m_cursor.back();
        if (flatRow == level.flatRow)
            return level.sourceIndex;
        FlatNode *segment = level.segment;
        if (flatRow == level.flatRow + 1) {
            if (level.item + 1 < segment->leaves) {
                const QModelIndex &parent = m_cursor[m_cursor.size() - 2].sourceIndex;
                const int row = level.sourceIndex.row() + 1;
                ++level.item;
                level.flatRow = flatRow;
                new (&level.sourceIndex) QModelIndex(model->index(row, 0, parent));
                return level.sourceIndex;
            }
            if (FlatTree::isExpanded(segment) && segment->children
                && m_cursor.size() < m_cursor.capacity()) {
                FlatNode *first = segment->children;
                while (first->left)
                    first = first->left;
                m_cursor.emplace_back(); // no reallocation: `level` stays valid
                CursorLevel &next = m_cursor.back();
                next.segment = first;
                next.item = 0;
                next.flatRow = flatRow;
                new (&next.sourceIndex) QModelIndex(model->index(0, 0, level.sourceIndex));
                return next.sourceIndex;
            }
            // The last row below the parent, when the level is a single segment that shows no
            // rows below its items (the leaves under each item of a balanced tree): on to the
            // parent's next sibling, where its treap has a right subtree.
            if (!segment->up && !segment->right && (segment->leaves != 0 || !segment->children)
                && m_cursor.size() > 2) {
                CursorLevel &up = m_cursor[m_cursor.size() - 2];
                FlatNode *sibling = up.segment->right;
                if (sibling) {
                    while (sibling->left)
                        sibling = sibling->left;
                    const int row = up.sourceIndex.row() + 1;
                    m_cursor.pop_back();
                    const QModelIndex &parent = m_cursor[m_cursor.size() - 2].sourceIndex;
                    up.segment = sibling;
                    up.item = 0;
                    up.flatRow = flatRow;
                    new (&up.sourceIndex) QModelIndex(model->index(row, 0, parent));
                    return up.sourceIndex;
                }
            }
        }
    }
    return moveCursor(flatRow, column);
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATPROXYMODEL_P_H
