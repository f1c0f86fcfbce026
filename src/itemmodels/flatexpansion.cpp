#include "flatexpansion_p.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QVarLengthArray>

#include <utility>

namespace ORN {
namespace Common {
namespace ItemModels {

// --- The default and the root --------------------------------------------------------------------

void FlatExpansion::setExpandsByDefault(bool expands)
{
    m_expandsByDefault = expands;
    m_outside.clear();
    m_watched.clear();
}

bool FlatExpansion::checkRootGone()
{
    if (m_hasRoot && m_rootAlive && !m_root.isValid()) {
        m_rootAlive = false;
        return true;
    }
    return false;
}

void FlatExpansion::bindRoot(const QAbstractItemModel *model)
{
    if (m_hasRoot && m_root.model() != model) {
        m_hasRoot = false;
        m_root = QPersistentModelIndex();
    }
    // No model keeps a waiting root: QML may bind a null source before the real one.
    if (model) {
        if (m_pendingRoot.isValid() && m_pendingRoot.model() == model) {
            m_hasRoot = true;
            m_root = m_pendingRoot;
        }
        m_pendingRoot = QPersistentModelIndex();
    }
    m_rootAlive = m_hasRoot && m_root.isValid();
    Q_ASSERT(m_hasRoot || !m_root.isValid());
}

void FlatExpansion::moveRoot(const QModelIndex &root)
{
    Q_ASSERT(m_hasRoot && root.isValid());
    m_root = root;
    m_rootAlive = true;
}

void FlatExpansion::dropRoot()
{
    m_hasRoot = false;
    m_root = QPersistentModelIndex();
    m_rootAlive = false;
}

void FlatExpansion::forgetStates()
{
    m_savedItems.clear();
    m_savedExpanded.clear();
    m_savedLookup.clear();
    m_outside.clear();
    m_watched.clear();
    m_keyed.clear();
    m_keyedForReset = false;
    m_keyedOnHold = false;
}

// --- The layout record ---------------------------------------------------------------------------

void FlatExpansion::saveExpansion(const QAbstractItemModel *source, const Mirror &mirror)
{
    // Items whose expansion differs from the default, found by their source indexes, which the
    // source keeps up to date through the change.
    m_savedItems.clear();
    m_savedExpanded.clear();
    m_savedLookup.clear();
    if (m_expandsByDefault && !mirror.mayHoldCollapsed)
        return; // every item is expanded, as by default
    Q_ASSERT(source && mirror.root);
    const QAbstractItemModel *model = source;
    struct Frame
    {
        FlatNode *node;
        QModelIndex index;
    };
    std::vector<Frame> pending;
    pending.push_back({mirror.root, root()});
    while (!pending.empty()) {
        const Frame frame = pending.back();
        pending.pop_back();
        if (!frame.node->children)
            continue;
        FlatTree::Child child = FlatTree::childAt(frame.node, 0);
        FlatNode *segment = child.segment;
        int item = child.item;
        int position = 0;
        do {
            if (!FlatTree::isRun(segment)) {
                const QModelIndex index = model->index(position, 0, frame.index);
                const bool expanded = FlatTree::isExpanded(segment);
                if (expanded != m_expandsByDefault || !m_expandsByDefault) {
                    m_savedItems.append(QPersistentModelIndex(index));
                    m_savedExpanded.append(expanded);
                }
                pending.push_back({segment, index});
            }
            ++position;
        } while (FlatTree::nextSibling(&segment, &item));
    }
}

void FlatExpansion::restoreExpansion()
{
    Q_ASSERT(m_savedItems.size() == m_savedExpanded.size());
    m_savedLookup.clear();
    for (int i = 0; i < m_savedItems.size(); ++i) {
        if (m_savedItems.at(i).isValid())
            m_savedLookup.insert(m_savedItems.at(i),
                                 m_savedExpanded.at(i) ? State::Expanded : State::Collapsed);
    }
    if (!m_expandsByDefault) {
        // The change may have moved an item below one that was never expanded (it has no node):
        // its ancestors are built too, in their default state, or the item's state is lost.
        for (const QPersistentModelIndex &item : qAsConst(m_savedItems)) {
            if (!item.isValid())
                continue;
            for (QModelIndex up = item.parent(); up.isValid() && !isRoot(up); up = up.parent()) {
                if (m_savedLookup.contains(up))
                    break; // its own ancestors are marked already, or will be from it
                m_savedLookup.insert(up, State::Through);
            }
        }
    }
    m_savedItems.clear();
    m_savedExpanded.clear();
}

// --- The key record ------------------------------------------------------------------------------

void FlatExpansion::setKeyRole(const QAbstractItemModel *source, int role)
{
    // The states held outside the list are known by their keys only: find their items by the
    // keys of the old role, and keep them under the new one.
    std::vector<QModelIndex> found;
    if (source && !m_outside.empty()) {
        std::swap(m_keyed, m_outside);
        found = findByKey(source);
        std::swap(m_keyed, m_outside);
    }
    m_keyRole = role;
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].isValid())
            m_outside[i].key = keyOf(found[i]);
    }
}

QString FlatExpansion::keyOf(const QModelIndex &index) const
{
    return index.data(m_keyRole).toString();
}

void FlatExpansion::recordByKey(const QAbstractItemModel *source, const Mirror &mirror,
                                std::vector<QModelIndex> *indexes)
{
    // No persistent index is made: a reset invalidates them all, and while they live the
    // source updates every one of them on each change it makes.
    //
    // The states held outside the list are found first, so that an item has one entry however
    // it is reached (it may have moved below the root since).
    m_keyed = m_outside;
    const std::vector<QModelIndex> held = findByKey(source);
    std::vector<std::pair<QModelIndex, KeyedItem::State>> heldStates;
    for (size_t entry = 0; entry < held.size(); ++entry) {
        if (held[entry].isValid() && m_keyed[entry].state != KeyedItem::Path)
            heldStates.emplace_back(held[entry], m_keyed[entry].state);
    }
    m_keyed.clear();
    if (indexes)
        indexes->clear();
    m_keyedHasRoot = m_hasRoot;
    QHash<QModelIndex, int> recorded; // the entries made through record()
    QVarLengthArray<QModelIndex, 64> chain;
    const auto record = [&](const QModelIndex &index) {
        int parent = -1;
        chain.clear();
        for (QModelIndex up = index; up.isValid(); up = up.parent()) {
            const auto found = recorded.constFind(up);
            if (found != recorded.cend()) {
                parent = *found;
                break;
            }
            chain.append(up);
        }
        for (int i = chain.size() - 1; i >= 0; --i) {
            const QModelIndex &at = chain.at(i);
            m_keyed.push_back({parent, at.row(), keyOf(at), KeyedItem::Path});
            if (indexes)
                indexes->push_back(at);
            parent = int(m_keyed.size()) - 1;
            recorded.insert(at, parent);
        }
        return parent;
    };
    m_keyedRoot = m_hasRoot && m_root.isValid() ? record(m_root) : -1;
    for (const auto &[index, state] : heldStates)
        m_keyed[size_t(record(index))].state = state;
    const auto stateOf = [](bool expanded) {
        return expanded ? KeyedItem::Expanded : KeyedItem::Collapsed;
    };
    if (!mirror.root || rootGone() || (m_expandsByDefault && !mirror.mayHoldCollapsed))
        return;

    // The mirror, depth first. An item's ancestors get entries only when one of their
    // descendants has a state to keep; with expandsByDefault false every built item has one.
    const QAbstractItemModel *model = source;
    struct Frame
    {
        FlatNode *node;
        QModelIndex index;
        int parent; // frame
        int entry; // in m_keyed, -1 until needed
    };
    std::vector<Frame> frames;
    frames.push_back({mirror.root, root(), -1, m_keyedRoot});
    std::vector<int> pending{0};
    std::vector<int> path;
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        if (!frames[size_t(at)].node->children)
            continue;
        FlatTree::Child child = FlatTree::childAt(frames[size_t(at)].node, 0);
        FlatNode *segment = child.segment;
        int item = child.item;
        int position = 0;
        do {
            if (!FlatTree::isRun(segment)) {
                // Rows inserted but not yet in the mirror (while the insert is announced).
                const bool notInMirror = frames[size_t(at)].node == mirror.insertParent
                                         && position >= mirror.insertStart;
                const QModelIndex index
                    = model->index(notInMirror ? position + mirror.insertCount : position, 0,
                                   frames[size_t(at)].index);
                frames.push_back({segment, index, at, -1});
                const int frame = int(frames.size()) - 1;
                const bool expanded = FlatTree::isExpanded(segment);
                if (expanded != m_expandsByDefault || !m_expandsByDefault) {
                    path.clear();
                    for (int f = frame; f > 0 && frames[size_t(f)].entry < 0;
                         f = frames[size_t(f)].parent)
                        path.push_back(f);
                    for (auto f = path.rbegin(); f != path.rend(); ++f) {
                        Frame &up = frames[size_t(*f)];
                        const auto same
                            = heldStates.empty() ? recorded.cend() : recorded.constFind(up.index);
                        if (same != recorded.cend()) {
                            up.entry = *same;
                            continue;
                        }
                        const int parentEntry
                            = up.parent >= 0 ? frames[size_t(up.parent)].entry : -1;
                        m_keyed.push_back(
                            {parentEntry, up.index.row(), keyOf(up.index), KeyedItem::Path});
                        if (indexes)
                            indexes->push_back(up.index);
                        up.entry = int(m_keyed.size()) - 1;
                    }
                    m_keyed[size_t(frames[size_t(frame)].entry)].state = stateOf(expanded);
                }
                pending.push_back(frame);
            }
            ++position;
        } while (FlatTree::nextSibling(&segment, &item));
    }
}

std::vector<QModelIndex> FlatExpansion::findByKey(const QAbstractItemModel *source) const
{
    // The entries by parent, as entries come after their parents: each parent is found before
    // its children are looked for.
    const int count = int(m_keyed.size());
    const size_t entries = m_keyed.size();
    std::vector<int> groupStart(entries + 2, 0);
    for (const KeyedItem &keyed : m_keyed)
        ++groupStart[size_t(keyed.parent + 2)];
    for (size_t i = 1; i < groupStart.size(); ++i)
        groupStart[i] += groupStart[i - 1];
    std::vector<int> byParent(entries);
    {
        std::vector<int> next(groupStart.begin(), groupStart.end() - 1);
        for (int i = 0; i < count; ++i) {
            Q_ASSERT(m_keyed[size_t(i)].parent < i); // parents first
            byParent[size_t(next[size_t(m_keyed[size_t(i)].parent + 1)]++)] = i;
        }
    }

    // An item is found at its old row when the key there is still its own, else at the first
    // row of its parent with that key that no other entry took.
    const QAbstractItemModel *model = source;
    std::vector<QModelIndex> found(entries);
    if (!model)
        return found;
    std::vector<int> missed;
    std::vector<char> taken;
    for (int parent = -1; parent < count; ++parent) {
        const int first = groupStart[size_t(parent + 1)];
        const int last = groupStart[size_t(parent + 2)];
        if (first == last || (parent >= 0 && !found[size_t(parent)].isValid()))
            continue;
        const QModelIndex parentIndex = parent >= 0 ? found[size_t(parent)] : QModelIndex();
        const int rows = model->rowCount(parentIndex);
        missed.clear();
        for (int i = first; i < last; ++i) {
            const int entry = byParent[size_t(i)];
            const KeyedItem &keyed = m_keyed[size_t(entry)];
            const QModelIndex candidate
                = keyed.row < rows ? model->index(keyed.row, 0, parentIndex) : QModelIndex();
            if (candidate.isValid() && keyOf(candidate) == keyed.key)
                found[size_t(entry)] = candidate;
            else
                missed.push_back(entry);
        }
        if (missed.empty())
            continue;
        taken.assign(size_t(rows), 0);
        for (int i = first; i < last; ++i) {
            const QModelIndex &at = found[size_t(byParent[size_t(i)])];
            if (at.isValid())
                taken[size_t(at.row())] = 1;
        }
        QHash<QString, std::vector<int>> rowsByKey;
        for (int row = rows - 1; row >= 0; --row) {
            if (!taken[size_t(row)])
                rowsByKey[keyOf(model->index(row, 0, parentIndex))].push_back(row);
        }
        for (int entry : missed) {
            const auto candidates = rowsByKey.find(m_keyed[size_t(entry)].key);
            if (candidates == rowsByKey.end() || candidates->empty())
                continue;
            found[size_t(entry)] = model->index(candidates->back(), 0, parentIndex);
            candidates->pop_back();
        }
    }

    return found;
}

void FlatExpansion::applyByKey(const QAbstractItemModel *source,
                               const std::vector<QModelIndex> &found, bool hasRoot,
                               const QModelIndex &root, QList<QPersistentModelIndex> *expandedItems)
{
    // Below the root (the whole list without one), the states go to the build; outside it, they
    // are kept by key, with the ancestors that lead to them, for a later root.
    const size_t entries = m_keyed.size();
    Q_ASSERT(found.size() == entries);
    std::vector<bool> below(entries, false);
    std::vector<int> kept(entries, -1); // the entry's index in the new record of outside states
    for (size_t entry = 0; entry < entries; ++entry) {
        const int parent = m_keyed[entry].parent;
        if (!found[entry].isValid())
            continue;
        below[entry]
            = !hasRoot || (parent >= 0 && (found[size_t(parent)] == root || below[size_t(parent)]));
        if (!below[entry] && m_keyed[entry].state != KeyedItem::Path)
            kept[entry] = 0;
    }
    for (size_t entry = entries; entry-- > 0;) {
        const int parent = m_keyed[entry].parent;
        if (kept[entry] == 0 && parent >= 0)
            kept[size_t(parent)] = 0;
    }
    const QAbstractItemModel *model = source;
    std::vector<KeyedItem> outside;
    m_savedLookup.clear();
    for (size_t entry = 0; entry < entries; ++entry) {
        const KeyedItem &keyed = m_keyed[entry];
        const QModelIndex &at = found[entry];
        if (kept[entry] == 0) {
            const int parent = keyed.parent >= 0 ? kept[size_t(keyed.parent)] : -1;
            outside.push_back({parent, at.row(), keyed.key, keyed.state});
            kept[entry] = int(outside.size()) - 1;
        }
        if (!below[entry])
            continue;
        if (keyed.state == KeyedItem::Path) {
            // With expandsByDefault false, the ancestors of an item with a state are built.
            if (!m_expandsByDefault && !m_savedLookup.contains(at))
                m_savedLookup.insert(at, State::Through);
            continue;
        }
        const bool expanded = keyed.state == KeyedItem::Expanded;
        m_savedLookup.insert(at, expanded ? State::Expanded : State::Collapsed);
        if (expandedItems && expanded && model->canFetchMore(at))
            expandedItems->append(at);
    }
    m_outside = std::move(outside);
    m_watched.clear();
    m_hasRoot = hasRoot;
    m_root = root;
    m_rootAlive = hasRoot && root.isValid();
    Q_ASSERT(m_hasRoot || !m_root.isValid());
    m_keyed.clear();
    m_keyedForReset = false;
}

void FlatExpansion::watchHeld(const QAbstractItemModel *source)
{
    m_watched.clear();
    if (!source || m_outside.empty())
        return;
    // After the change the keys may lead elsewhere (the item left its parent): find the items
    // now, and follow them by persistent index through the change.
    std::swap(m_keyed, m_outside);
    const std::vector<QModelIndex> found = findByKey(source);
    std::swap(m_keyed, m_outside);
    m_watched.reserve(int(found.size()));
    for (const QModelIndex &item : found)
        m_watched.append(QPersistentModelIndex(item));
}

void FlatExpansion::dropHeldShown()
{
    const QList<QPersistentModelIndex> watched = std::exchange(m_watched, {});
    if (watched.size() != int(m_outside.size()) || !m_hasRoot || !m_root.isValid())
        return;
    const size_t entries = m_outside.size();
    const auto belowRoot = [this](QModelIndex item) {
        for (item = item.parent(); item.isValid(); item = item.parent()) {
            if (item == m_root)
                return true;
        }
        return false;
    };
    // An entry goes with its item, and with its parent's entry; a path entry stays while an
    // entry below it keeps a state.
    std::vector<char> drop(entries, 0);
    bool any = false;
    for (size_t entry = 0; entry < entries; ++entry) {
        const int parent = m_outside[entry].parent;
        drop[entry] = (parent >= 0 && drop[size_t(parent)])
                      || (watched.at(int(entry)).isValid() && belowRoot(watched.at(int(entry))));
        any = any || drop[entry];
    }
    if (!any)
        return;
    std::vector<char> needed(entries, 0);
    for (size_t entry = entries; entry-- > 0;) {
        if (drop[entry])
            continue;
        if (m_outside[entry].state != KeyedItem::Path)
            needed[entry] = 1;
        const int parent = m_outside[entry].parent;
        if (needed[entry] && parent >= 0)
            needed[size_t(parent)] = 1;
    }
    std::vector<int> renumbered(entries, -1);
    std::vector<KeyedItem> kept;
    for (size_t entry = 0; entry < entries; ++entry) {
        if (!needed[entry])
            continue;
        KeyedItem keyed = m_outside[entry];
        Q_ASSERT(keyed.parent < 0 || renumbered[size_t(keyed.parent)] >= 0);
        keyed.parent = keyed.parent >= 0 ? renumbered[size_t(keyed.parent)] : -1;
        kept.push_back(keyed);
        renumbered[entry] = int(kept.size()) - 1;
    }
    m_outside = std::move(kept);
}

void FlatExpansion::restoreByKey(const QAbstractItemModel *source,
                                 QList<QPersistentModelIndex> *expandedItems)
{
    const std::vector<QModelIndex> found = findByKey(source);
    Q_ASSERT(m_keyedRoot < int(found.size()));
    const QModelIndex root = m_keyedRoot >= 0 ? found[size_t(m_keyedRoot)] : QModelIndex();
    applyByKey(source, found, m_keyedHasRoot, root, expandedItems);
}

void FlatExpansion::changeRoot(const QAbstractItemModel *source, const Mirror &mirror,
                               const QModelIndex &root)
{
    // Nothing changes in the source meanwhile: the record's own indexes are where its items are.
    std::vector<QModelIndex> indexes;
    recordByKey(source, mirror, &indexes);
    applyByKey(source, indexes, root.isValid(), root, nullptr);
}

} // namespace ItemModels
} // namespace Common
} // namespace ORN
