#ifndef ORNCOMMON_ITEMMODELS_FLATEXPANSION_P_H
#define ORNCOMMON_ITEMMODELS_FLATEXPANSION_P_H

//
// Internal to ornCommon; not part of the public interface.
//

#include "flattree_p.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <vector>

QT_BEGIN_NAMESPACE
class QAbstractItemModel;
QT_END_NAMESPACE

namespace ORN {
namespace Common {
namespace ItemModels {

/*
 * The expansion and root state of FlatProxyModel that outlives its mirror: the default
 * expansion, the root item and a root that waits for its model to become the source, and the
 * states kept while the mirror is built again, in two records:
 *  - the layout record (saveExpansion(), restoreExpansion()): the items whose expansion is not
 *    the default, by persistent index, across a source layout change, which keeps indexes;
 *  - the key record (recordByKey(), findByKey(), applyByKey()): the items by the texts of the
 *    key role along their paths and their rows, across a source reset, which keeps no index,
 *    and for the items outside the list below a root, which the source holds no index of.
 * Both end in the states that the next build of the mirror applies (savedState()).
 *
 * It reads the source and the mirror, and changes neither: it announces nothing, and the
 * proxy builds the mirror with its states and tells views, around these calls.
 *
 * Invariants:
 *  - without a root (hasRoot() false) the root index is invalid; a root that is set and
 *    invalid is gone, and the list it shows is empty;
 *  - rootAlive() implies hasRoot();
 *  - a waiting root is an index of a model that is not the source (bindRoot() takes it up);
 *  - in each key record an entry's parent comes before it, and the root's entry is one of
 *    them or -1;
 *  - the layout record holds one state per item;
 *  - no state is held outside the list for an item below the root.
 */
class FlatExpansion
{
public:
    // The mirror, as the walks that record its states read it.
    struct Mirror
    {
        FlatNode *root = nullptr; // null while the mirror is not built
        // False while no item of the mirror can be collapsed, so with everything expanded by
        // default there is no state to record.
        bool mayHoldCollapsed = true;
        // Rows the source has inserted below insertParent from insertStart on that the mirror
        // does not hold yet (while their insert is announced).
        const FlatNode *insertParent = nullptr;
        int insertStart = 0;
        int insertCount = 0;
    };

    // What the next build of the mirror does with an item. Through: an ancestor of an item with
    // a state of its own, built in the default state so that the item gets a node.
    enum class State { Default, Expanded, Collapsed, Through };

    // --- The default ---------------------------------------------------------------------------
    bool expandsByDefault() const { return m_expandsByDefault; }
    // Forgets the states held outside the list (the mirror, built afresh, holds no other).
    void setExpandsByDefault(bool expands);

    // --- The root ------------------------------------------------------------------------------
    bool hasRoot() const { return m_hasRoot; }
    // The item whose descendants the list shows; invalid for the whole source, or when the
    // root item is gone (hasRoot() tells).
    QModelIndex root() const { return m_hasRoot ? QModelIndex(m_root) : QModelIndex(); }
    bool isRoot(const QModelIndex &index) const
    {
        return m_hasRoot ? m_root.isValid() && index == m_root : !index.isValid();
    }
    // The root was set and its item is gone: the list is empty.
    bool rootGone() const { return m_hasRoot && !m_root.isValid(); }
    // The root item was there when the root was last set or checked.
    bool rootAlive() const { return m_rootAlive; }
    // True once when the root item went away since then.
    bool checkRootGone();
    // A change that keeps no index took the root item (a source reset without a record).
    void markRootGone() { m_rootAlive = false; }
    // What FlatProxyModel::rootIndex() answers: a waiting root, else root().
    QModelIndex rootIndex() const
    {
        return m_pendingRoot.isValid() ? QModelIndex(m_pendingRoot) : root();
    }
    // A root of another model than the source, taken up when that model is bound.
    QModelIndex pendingRoot() const { return m_pendingRoot; }
    void setPendingRoot(const QModelIndex &root) { m_pendingRoot = root; }
    // Binding `model` (or none): a root of another model goes; a waiting root of `model` becomes
    // the root. A waiting root stays while no model is bound.
    void bindRoot(const QAbstractItemModel *model);
    // The root item is now at `root` (a column change moved its cell).
    void moveRoot(const QModelIndex &root);
    // The source went: no root is left.
    void dropRoot();

    // --- The layout record ---------------------------------------------------------------------
    // Records the items of the mirror whose expansion is not the default (with everything
    // collapsed by default, every item that has a node), by persistent index.
    void saveExpansion(const QAbstractItemModel *source, const Mirror &mirror);
    // Turns the record into the states of the next build, for the items still there. Collapsed
    // by default, an item's ancestors are built (Through), as the change may have moved it
    // below one that had no node.
    void restoreExpansion();

    // --- The key record ------------------------------------------------------------------------
    int keyRole() const { return m_keyRole; }
    // Keeps the states held outside the list, recorded by the old role's keys.
    void setKeyRole(const QAbstractItemModel *source, int role);
    QString keyOf(const QModelIndex &index) const;
    // Records the states held outside the list, the root's path and the mirror's states by key.
    // With `indexes`, each entry's index, for when nothing changes before it is applied.
    void recordByKey(const QAbstractItemModel *source, const Mirror &mirror,
                     std::vector<QModelIndex> *indexes = nullptr);
    // Each entry of the record found in the source as it is now, or the invalid index.
    std::vector<QModelIndex> findByKey(const QAbstractItemModel *source) const;
    // Sets the root (with hasRoot and an invalid root, one that is gone) and turns the record
    // into the states of the next build below it; those outside it are kept by key. With
    // `expandedItems`, the expanded items that the source can fetch more of. The record is
    // used up.
    void applyByKey(const QAbstractItemModel *source, const std::vector<QModelIndex> &found,
                    bool hasRoot, const QModelIndex &root,
                    QList<QPersistentModelIndex> *expandedItems);
    // Around a source change that may move items held outside the list into it (a move, a
    // layout change): finds the held items before it, and after it forgets the states of
    // those now below the root, whose state is the mirror's since.
    void watchHeld(const QAbstractItemModel *source);
    void dropHeldShown();
    // findByKey() and applyByKey() with the root recorded.
    void restoreByKey(const QAbstractItemModel *source,
                      QList<QPersistentModelIndex> *expandedItems);
    // recordByKey() and applyByKey() at once, for a new root: nothing changes in the source
    // between them.
    void changeRoot(const QAbstractItemModel *source, const Mirror &mirror,
                    const QModelIndex &root);
    // The record describes the source before a reset that is under way.
    bool recordForReset() const { return m_keyedForReset; }
    void setRecordForReset(bool valid) { m_keyedForReset = valid; }
    // The record was made while rows were held: the reset that follows applies it.
    bool recordOnHold() const { return m_keyedOnHold; }
    void setRecordOnHold(bool onHold) { m_keyedOnHold = onHold; }

    // --- The states of the next build ----------------------------------------------------------
    bool hasSavedStates() const { return !m_savedLookup.isEmpty(); }
    State savedState(const QModelIndex &item) const
    {
        return m_savedLookup.value(item, State::Default);
    }
    void dropSavedStates() { m_savedLookup.clear(); }

    // Forgets every state and both records (another source, or none); keeps the root, the
    // default and the key role.
    void forgetStates();

private:
    // An entry of a key record: a trie of items by their keys and rows, parents first.
    struct KeyedItem
    {
        int parent; // index in the record, -1 for the top level
        int row;
        QString key;
        enum State : qint8 { Path, Collapsed, Expanded } state;
    };

    bool m_expandsByDefault = true;

    bool m_hasRoot = false;
    QPersistentModelIndex m_root;
    bool m_rootAlive = false;
    QPersistentModelIndex m_pendingRoot;

    QList<QPersistentModelIndex> m_savedItems;
    QVector<bool> m_savedExpanded;

    int m_keyRole = Qt::DisplayRole;
    std::vector<KeyedItem> m_keyed; // the record of recordByKey()
    // Items outside the list below the root whose expansion is not the default, by key, for
    // when a change of the root shows them again. Not persistent indexes: the source updates
    // each of those on every change, and there can be as many as items were expanded.
    std::vector<KeyedItem> m_outside;
    // While a change is under way, the item of each entry of m_outside (watchHeld()).
    QList<QPersistentModelIndex> m_watched;
    int m_keyedRoot = -1; // the root's entry
    bool m_keyedHasRoot = false;
    bool m_keyedForReset = false;
    bool m_keyedOnHold = false;

    QHash<QModelIndex, State> m_savedLookup;
};

} // namespace ItemModels
} // namespace Common
} // namespace ORN

#endif // ORNCOMMON_ITEMMODELS_FLATEXPANSION_P_H
