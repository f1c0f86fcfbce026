/*
 * Checks a FlatProxyModel, which shows a source tree as a flat list, against that tree and against
 * the signals it sends. The compare functions walk the source depth first and ask the proxy for
 * the same items row by row; they return an empty string on agreement, otherwise a text about the
 * first difference. The recorder, the mirrors and PersistentCheck must exist before the model
 * changes, since they hold the state from before. The mirrors then follow the signals, and
 * verify() compares the result with the model. The fixtures build a source and bind a proxy to it.
 */
#include "modeltesthelpers.h"

#include "flatproxymodel_p.h"
#include "treemodel.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtGui/QStandardItemModel>

#include <algorithm>
#include <functional>

using ORN::Common::ItemModels::FlatProxyModel;

namespace {

// Gives for instance "(1,0 'A1')". The name is read from column 0 of the same row, so a cell in a
// later column is still reported under its item's name.
QString describe(const QModelIndex &index)
{
    if (!index.isValid())
        return QStringLiteral("invalid");
    return QStringLiteral("(%1,%2 '%3')")
        .arg(index.row())
        .arg(index.column())
        .arg(index.sibling(index.row(), 0).data().toString());
}

QString cellProblem(int row, int column, const QString &what)
{
    // The free text goes in last: a percent sign with a digit inside it, say from an item's name,
    // is then not taken for a place to fill.
    return QStringLiteral("row %1 column %2: %3").arg(row).arg(column).arg(what);
}

// The checks of one proxy cell against the source cell it must stand for.
QString compareCell(const FlatProxyModel &proxy, const QModelIndex &item, int row, int column)
{
    // The item is the column 0 index from the walk; the source cell is found from its row and
    // parent. The checks run from the proxy's own structure to the mapping and then to the data,
    // so the first text returned names the most basic disagreement.
    const QAbstractItemModel *source = proxy.sourceModel();
    const QModelIndex cell = proxy.index(row, column);
    if (!cell.isValid() || cell.row() != row || cell.column() != column || cell.model() != &proxy)
        return cellProblem(row, column, QStringLiteral("index() gives ") + describe(cell));
    // A flat list has no nesting: a cell with a parent, children or counts of its own would make a
    // view treat it as a branch.
    if (proxy.parent(cell).isValid() || proxy.hasChildren(cell) || proxy.rowCount(cell) != 0
        || proxy.columnCount(cell) != 0)
        return cellProblem(row, column, QStringLiteral("has a parent or children"));
    if (proxy.sibling(row, column, proxy.index(0, 0)) != cell)
        return cellProblem(row, column, QStringLiteral("sibling() differs from index()"));
    // A nested parent can have fewer columns than the proxy. The expected index is then invalid,
    // and the proxy cell, though valid itself, must map to an invalid index too.
    const QModelIndex expected = source->index(item.row(), column, item.parent());
    const QModelIndex mapped = proxy.mapToSource(cell);
    // Both descriptions are filled in by one arg() call, so text such as %2 in an item's name is
    // not replaced in a second pass.
    if (mapped != expected)
        return cellProblem(row, column,
                           QStringLiteral("mapToSource gives %1, the walk has %2")
                               .arg(describe(mapped), describe(expected)));
    // The way back is asked for existing source cells only; an invalid index stands for no cell,
    // so it has no row to return to.
    if (expected.isValid() && proxy.mapFromSource(expected) != cell)
        return cellProblem(row, column,
                           QStringLiteral("mapFromSource of %1 gives %2")
                               .arg(describe(expected), describe(proxy.mapFromSource(expected))));
    if (proxy.data(cell) != source->data(expected))
        return cellProblem(
            row, column,
            QStringLiteral("data '%1', the source has '%2'")
                .arg(proxy.data(cell).toString(), source->data(expected).toString()));
    return QString();
}

// The item whose descendants are shown: a root of another model waits, and the whole source shows.
QModelIndex shownRoot(const FlatProxyModel &proxy)
{
    const QModelIndex root = proxy.rootIndex();
    return root.model() == proxy.sourceModel() ? root : QModelIndex();
}

// Expects the walk to hold the items the proxy should show, in row order. Callers run this before
// they compare cells, because their loops index the proxy by positions in the walk and rely on
// equal counts.
QString compareCounts(const FlatProxyModel &proxy, const QVector<QModelIndex> &walk)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (proxy.rowCount() != walk.size())
        return QStringLiteral("rowCount() is %1, the source has %2 items")
            .arg(proxy.rowCount())
            .arg(walk.size());
    // Columns are taken from the shown root alone. Deeper parents may have more or fewer, which
    // compareCell() and the loop over extra columns in compareWithWalk() deal with.
    if (proxy.columnCount() != source->columnCount(shownRoot(proxy)))
        return QStringLiteral("columnCount() is %1, the source has %2")
            .arg(proxy.columnCount())
            .arg(source->columnCount(shownRoot(proxy)));
    if (proxy.hasChildren() != !walk.isEmpty())
        return QStringLiteral("hasChildren() of the root is wrong");
    // These are the first positions past the end: with 7 rows and 2 columns, index(7, 0) and
    // index(0, 2) must both be invalid.
    if (proxy.index(walk.size(), 0).isValid() || proxy.index(0, proxy.columnCount()).isValid())
        return QStringLiteral("index() outside the counts is valid");
    return QString();
}

} // namespace

QVector<QModelIndex> depthFirstWalk(const QAbstractItemModel *model)
{
    return depthFirstWalk(model, QModelIndex(), {});
}

// Lists the items below root in pre-order, without root itself. An item that descend refuses is
// still listed, but its children are left out, just as a collapsed item keeps its row. An empty
// descend lets the walk enter every item. The stack is explicit, so a very deep chain does not use
// up the call stack.
QVector<QModelIndex> depthFirstWalk(const QAbstractItemModel *model, const QModelIndex &root,
                                    const std::function<bool(const QModelIndex &)> &descend)
{
    QVector<QModelIndex> items;
    // Pending siblings in reverse, so the back of the stack is the next item in pre-order.
    std::vector<QModelIndex> pending;
    const auto pushChildren = [&](const QModelIndex &parent) {
        // A row without a cell in column 0 (QStandardItemModel makes such rows when rows are
        // inserted under an item without columns) has no place in the walk.
        for (int r = model->rowCount(parent) - 1; r >= 0; --r) {
            const QModelIndex child = model->index(r, 0, parent);
            if (child.isValid())
                pending.push_back(child);
        }
    };
    // For A(A1 A2) B the stack first holds B, A. Taking A pushes A2, A1, so A1 comes next, then
    // A2, and B last.
    pushChildren(root);
    while (!pending.empty()) {
        const QModelIndex item = pending.back();
        pending.pop_back();
        items.append(item);
        if (!descend || descend(item))
            pushChildren(item);
    }
    return items;
}

// The expected rows of the proxy in order, empty without a source. The expansion state comes from
// the proxy, while the items and their order come from the source.
QVector<QModelIndex> shownWalk(const FlatProxyModel &proxy)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source)
        return {};
    // The rows shown are closed under taking parents: as many as all items means all of them
    // (and asking isExpanded() of each item of a deep chain would cost its depth each time).
    QVector<QModelIndex> all = depthFirstWalk(source, shownRoot(proxy), {});
    // If the count is wrong, the walk by isExpanded() below supplies the number that
    // compareCounts() then holds against rowCount().
    if (all.size() == proxy.rowCount())
        return all;
    return depthFirstWalk(source, shownRoot(proxy),
                          [&proxy](const QModelIndex &item) { return proxy.isExpanded(item); });
}

// Returns the first match in pre-order, so with duplicate names the later ones cannot be reached.
// An empty name gives the invalid index, which means the root of a model. An unknown name gives
// the same index after a warning, so a misspelt name in a test acts on the root.
QModelIndex findItem(const QAbstractItemModel *model, const QString &name)
{
    if (name.isEmpty())
        return QModelIndex();
    for (const QModelIndex &item : depthFirstWalk(model)) {
        if (item.data().toString() == name)
            return item;
    }
    qWarning("findItem: no item named %s", qPrintable(name));
    return QModelIndex();
}

// Reads top-level rows only. For the flat proxy that is the whole list, for a tree just its
// outermost items.
QString flatNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
        names.append(model->index(r, 0).data().toString());
    return names.join(QLatin1Char(' '));
}

// Looks inside the proxy at the tree it keeps of its source and runs that tree's own check(),
// where an empty string means no problem. It can thus report a broken structure before that shows
// in a row or cell.
QString checkMirror(const FlatProxyModel &proxy)
{
    const std::string problem
        = ORN::Common::ItemModels::FlatProxyModelPrivate::get(&proxy)->tree().check();
    return problem.empty() ? QString()
                           : QStringLiteral("the mirror: ") + QString::fromStdString(problem);
}

// The full comparison: the inner tree, the counts, the hidden items and then each cell of each
// shown row. The cost grows with rows times columns, and compareSampled() checks the cells of a
// few rows instead.
QString compareWithWalk(const FlatProxyModel &proxy)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source) {
        // Without a source the proxy must be empty in both directions, and there is no tree to
        // walk.
        if (proxy.rowCount() != 0 || proxy.columnCount() != 0 || proxy.index(0, 0).isValid())
            return QStringLiteral("an unbound proxy has rows or columns");
        return QString();
    }
    QString problem = checkMirror(proxy);
    if (!problem.isEmpty())
        return problem;
    const QVector<QModelIndex> walk = shownWalk(proxy);
    problem = compareCounts(proxy, walk);
    if (!problem.isEmpty())
        return problem;
    const int columns = proxy.columnCount();
    // Items below collapsed ones are no rows.
    const QVector<QModelIndex> all = depthFirstWalk(source, shownRoot(proxy), {});
    for (const QModelIndex &item : all) {
        // Equally long walks mean nothing is hidden, so the loop ends at its first item and spares
        // the search through the walk.
        if (all.size() == walk.size())
            break;
        // With A collapsed in A(A1) B the rows are A and B. A1 must map to an invalid index and
        // not, for instance, to the row of A.
        if (!walk.contains(item) && proxy.mapFromSource(item).isValid())
            return QStringLiteral("the hidden item '%1' maps to row %2")
                .arg(item.data().toString())
                .arg(proxy.mapFromSource(item).row());
    }
    for (int row = 0; row < walk.size(); ++row) {
        const QModelIndex &item = walk[row];
        for (int column = 0; column < columns; ++column) {
            problem = compareCell(proxy, item, row, column);
            if (!problem.isEmpty())
                return problem;
        }
        // Cells of nested rows beyond the proxy's columns have no place in it.
        for (int column = columns; column < source->columnCount(item.parent()); ++column) {
            const QModelIndex extra = source->index(item.row(), column, item.parent());
            if (proxy.mapFromSource(extra).isValid())
                return cellProblem(row, column, QStringLiteral("a column beyond the proxy's maps"));
        }
    }
    return QString();
}

// Checks the roles that let a delegate draw the list as a tree. The expected values are worked out
// from the source by climbing from each item to the shown root, except for the expansion state,
// which is held against isExpanded().
QString compareTreeRoles(const FlatProxyModel &proxy)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source)
        return proxy.rowCount() ? QStringLiteral("rows without source") : QString();
    const QModelIndex root = shownRoot(proxy);
    const QVector<QModelIndex> walk = shownWalk(proxy);
    // The loop reads the proxy at each position of the walk, so a different count has to end the
    // check here.
    if (walk.size() != proxy.rowCount())
        return QStringLiteral("rowCount %1 walk %2").arg(proxy.rowCount()).arg(walk.size());
    for (int row = 0; row < walk.size(); ++row) {
        const QModelIndex item = walk[row];
        const QModelIndex p = proxy.index(row, 0);
        QVariantList anc;
        int depth = 0;
        // Climbs from the item up to the shown root, which is not counted. In A(A1(A1a) A2) B the
        // item A1a has depth 2 and the flags true, true, false: A is followed by B, A1 by A2, and
        // A1a by nothing. Prepending puts the outermost ancestor first and the item's own flag
        // last.
        for (QModelIndex a = item; a.isValid() && a != root; a = a.parent()) {
            anc.prepend(a.row() + 1 < source->rowCount(a.parent()));
            if (a != item)
                ++depth;
        }
        const auto bad = [&](const char *what, const QVariant &got, const QVariant &want) {
            return QStringLiteral("row %1 (%2): %3 is %4, want %5")
                .arg(row)
                .arg(item.data().toString(), QString::fromLatin1(what), got.toString(),
                     want.toString());
        };
        if (p.data(FlatProxyModel::DepthRole).toInt() != depth)
            return bad("depth", p.data(FlatProxyModel::DepthRole), depth);
        // Asks the source and not the walk, so a collapsed item with children must still report
        // them.
        if (p.data(FlatProxyModel::HasChildrenRole).toBool() != source->hasChildren(item))
            return bad("hasChildren", p.data(FlatProxyModel::HasChildrenRole),
                       source->hasChildren(item));
        if (p.data(FlatProxyModel::AncestorHasNextSiblingRole).toList() != anc)
            return QStringLiteral("row %1 (%2): ancestorHasNextSibling wrong")
                .arg(row)
                .arg(item.data().toString());
        if (p.data(FlatProxyModel::ExpandedRole).toBool() != proxy.isExpanded(item))
            return bad("expanded", p.data(FlatProxyModel::ExpandedRole), proxy.isExpanded(item));
        if (p.data(FlatProxyModel::SourceIndexRole).toModelIndex() != item)
            return QStringLiteral("row %1: sourceIndex role wrong").arg(row);
        if (proxy.mapToSource(p) != item)
            return QStringLiteral("row %1 maps wrong").arg(row);
        if (proxy.mapFromSource(item).row() != row)
            return QStringLiteral("item %1 maps to %2")
                .arg(row)
                .arg(proxy.mapFromSource(item).row());
        // In pre-order a shown first child follows directly after its parent. If the next row is a
        // child of this one, this item has to count as expanded.
        if (row + 1 < walk.size() && walk[row + 1].parent() == item && !proxy.isExpanded(item))
            return bad("expanded(children shown)", false, true);
    }
    return QString();
}

// A cheaper check for large models: the inner tree and the counts are compared in full, the cells
// for the given number of rows only. With samples at 0 no cell is read.
QString compareSampled(const FlatProxyModel &proxy, int samples)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source)
        return compareWithWalk(proxy);
    QString problem = checkMirror(proxy);
    if (!problem.isEmpty())
        return problem;
    const QVector<QModelIndex> walk = shownWalk(proxy);
    problem = compareCounts(proxy, walk);
    if (!problem.isEmpty() || walk.isEmpty())
        return problem;
    const int last = walk.size() - 1;
    for (int i = 0; i < samples; ++i) {
        // Spreads the samples evenly and includes both ends: with last 9 and 4 samples the rows
        // are 0, 3, 6 and 9. The product is formed in 64 bits because last times i can exceed an
        // int, and a single sample takes row 0 to avoid dividing by zero.
        const int row = samples > 1 ? int(qint64(last) * i / (samples - 1)) : 0;
        // The first and last column stand for the others. With a single column, both are column 0
        // and it is checked twice.
        for (int column : {0, proxy.columnCount() - 1}) {
            problem = compareCell(proxy, walk[row], row, column);
            if (!problem.isEmpty())
                return problem;
        }
    }
    return QString();
}

// Writes each connected signal as a short text in the order of arrival, so a test can compare a
// whole sequence with one string.
SignalRecorder::SignalRecorder(QAbstractItemModel *model)
{
    using M = QAbstractItemModel;
    // Makes a handler for one signal name. The inner lambda outlives this constructor and keeps
    // only the pointer to the name, which holds because the names passed are string literals.
    const auto rows = [this](const char *name) {
        return [this, name](const QModelIndex &parent, int first, int last) {
            add(QLatin1String(name), parent, {first, last});
        };
    };
    const auto moves = [this](const char *name) {
        return [this, name](const QModelIndex &parent, int start, int end,
                            const QModelIndex &destination, int row) {
            // One P in the text means that at least one of the two parents was valid; which one is
            // not recorded.
            add(QLatin1String(name), parent.isValid() ? parent : destination, {start, end, row});
        };
    };
    connect(model, &M::rowsAboutToBeInserted, this, rows("rowsAboutToBeInserted"));
    connect(model, &M::rowsInserted, this, rows("rowsInserted"));
    connect(model, &M::rowsAboutToBeRemoved, this, rows("rowsAboutToBeRemoved"));
    connect(model, &M::rowsRemoved, this, rows("rowsRemoved"));
    connect(model, &M::rowsAboutToBeMoved, this, moves("rowsAboutToBeMoved"));
    connect(model, &M::rowsMoved, this, moves("rowsMoved"));
    connect(model, &M::columnsAboutToBeInserted, this, rows("columnsAboutToBeInserted"));
    connect(model, &M::columnsInserted, this, rows("columnsInserted"));
    connect(model, &M::columnsAboutToBeRemoved, this, rows("columnsAboutToBeRemoved"));
    connect(model, &M::columnsRemoved, this, rows("columnsRemoved"));
    connect(model, &M::columnsAboutToBeMoved, this, moves("columnsAboutToBeMoved"));
    connect(model, &M::columnsMoved, this, moves("columnsMoved"));
    connect(model, &M::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                   const QVector<int> &roles) {
                QString name = QStringLiteral("dataChanged");
                if (!topLeft.isValid() || !bottomRight.isValid())
                    name += QStringLiteral("(invalid corner)");
                add(name, topLeft.parent(),
                    {topLeft.row(), topLeft.column(), bottomRight.row(), bottomRight.column()});
                // Marks a change limited to certain roles by inserting before the closing bracket:
                // "dataChanged(0,0,3,1)" becomes "dataChanged(0,0,3,1;roles)". It relies on add()
                // having just appended this event as the last one.
                if (!roles.isEmpty())
                    m_events.last().insert(m_events.last().size() - 1, QStringLiteral(";roles"));
            });
    connect(model, &M::layoutAboutToBeChanged, this,
            [this]() { m_events.append(QStringLiteral("layoutAboutToBeChanged")); });
    connect(model, &M::layoutChanged, this,
            [this]() { m_events.append(QStringLiteral("layoutChanged")); });
    connect(model, &M::modelAboutToBeReset, this,
            [this]() { m_events.append(QStringLiteral("modelAboutToBeReset")); });
    connect(model, &M::modelReset, this,
            [this]() { m_events.append(QStringLiteral("modelReset")); });
    // headerDataChanged is left out: Qt 6's QAbstractProxyModel emits it by itself whenever the
    // proxy turns empty or non-empty.
}

// The numbers follow in the order of the signal's arguments, as in "rowsInserted(2,4)". A valid
// parent adds a P in front, "rowsInserted(P,2,4)", which a flat model should not cause.
void SignalRecorder::add(const QString &name, const QModelIndex &parent,
                         std::initializer_list<int> numbers)
{
    QStringList parts;
    if (parent.isValid())
        parts.append(QStringLiteral("P"));
    for (int n : numbers)
        parts.append(QString::number(n));
    m_events.append(name + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// Empties the record as well, so the next call returns only what arrived in between. A test calls
// it once before a step to drop earlier signals.
QString SignalRecorder::take()
{
    const QString line = m_events.join(QLatin1Char(' '));
    m_events.clear();
    return line;
}

// Keeps a copy of the display data the way a view would, changed by signals alone. The "about to"
// signals must arrive while the model still looks as last announced, and the handlers for finished
// changes then update the copy. A change without a matching signal leaves the copy behind, and
// checkUnchanged() or verify() finds it.
ViewMirror::ViewMirror(QAbstractItemModel *model) : m_model(model)
{
    using M = QAbstractItemModel;
    reload();
    connect(model, &M::modelReset, this, &ViewMirror::reload);
    connect(model, &M::layoutAboutToBeChanged, this,
            [this]() { checkUnchanged("layoutAboutToBeChanged"); });
    // A layout change is read in full again, so this class does not test which row went where.
    // RoleMirror does that through persistent indexes.
    connect(model, &M::layoutChanged, this, &ViewMirror::reload);
    connect(model, &M::rowsAboutToBeInserted, this,
            [this]() { checkUnchanged("rowsAboutToBeInserted"); });
    connect(model, &M::rowsAboutToBeRemoved, this,
            [this]() { checkUnchanged("rowsAboutToBeRemoved"); });
    connect(model, &M::rowsAboutToBeMoved, this,
            [this]() { checkUnchanged("rowsAboutToBeMoved"); });
    connect(model, &M::columnsAboutToBeInserted, this,
            [this]() { checkUnchanged("columnsAboutToBeInserted"); });
    connect(model, &M::columnsAboutToBeRemoved, this,
            [this]() { checkUnchanged("columnsAboutToBeRemoved"); });
    connect(model, &M::columnsAboutToBeMoved, this,
            [this]() { checkUnchanged("columnsAboutToBeMoved"); });

    connect(model, &M::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // Bad arguments are noted and the copy stays as it was, since applying them would index
        // outside it. The position just past the last row is allowed, because that is where
        // appended rows go.
        if (parent.isValid() || first < 0 || first > m_cells.size() || last < first)
            return note(QStringLiteral("rowsInserted(%1,%2) out of range").arg(first).arg(last));
        // Rising order puts each new row at its final place: for rows 2 to 3, row 2 goes in first
        // and row 3 directly after it. The model already holds the new rows here, so read()
        // returns their values.
        for (int r = first; r <= last; ++r) {
            QVector<QVariant> row;
            for (int c = 0; c < m_columns; ++c)
                row.append(read(r, c));
            m_cells.insert(r, row);
        }
    });
    connect(model, &M::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (parent.isValid() || first < 0 || last >= m_cells.size() || last < first)
            return note(QStringLiteral("rowsRemoved(%1,%2) out of range").arg(first).arg(last));
        m_cells.erase(m_cells.begin() + first, m_cells.begin() + last + 1);
    });
    connect(model, &M::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                // The destination counts in rows before the move. Values from start to end + 1
                // would leave the block where it is, so they are not valid moves.
                if (start < 0 || end >= m_cells.size() || end < start || row < 0
                    || row > m_cells.size() || (row >= start && row <= end + 1))
                    return note(QStringLiteral("rowsMoved(%1,%2,%3) out of range")
                                    .arg(start)
                                    .arg(end)
                                    .arg(row));
                // A rotation moves the block and keeps the order of all other rows. For a b c d e,
                // moving rows 1 to 2 to destination 4 rotates positions 1 to 3 and gives a d b c
                // e. Moving row 3 up to 1 rotates the same positions with d in front, with the
                // same result.
                const auto b = m_cells.begin();
                if (row < start)
                    std::rotate(b + row, b + start, b + end + 1);
                else
                    std::rotate(b + start, b + end + 1, b + row);
            });
    connect(model, &M::columnsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (parent.isValid() || first < 0 || first > m_columns || last < first)
                    return note(
                        QStringLiteral("columnsInserted(%1,%2) out of range").arg(first).arg(last));
                m_columns += last - first + 1;
                // Only the new columns are read; the old cells keep their announced values, so a
                // silent change in them is still found later.
                for (int r = 0; r < m_cells.size(); ++r) {
                    for (int c = first; c <= last; ++c)
                        m_cells[r].insert(c, read(r, c));
                }
            });
    connect(model, &M::columnsRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (parent.isValid() || first < 0 || last >= m_columns || last < first)
                    return note(
                        QStringLiteral("columnsRemoved(%1,%2) out of range").arg(first).arg(last));
                m_columns -= last - first + 1;
                for (QVector<QVariant> &row : m_cells)
                    row.erase(row.begin() + first, row.begin() + last + 1);
            });
    connect(model, &M::columnsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int column) {
                if (start < 0 || end >= m_columns || end < start || column < 0 || column > m_columns
                    || (column >= start && column <= end + 1))
                    return note(QStringLiteral("columnsMoved(%1,%2,%3) out of range")
                                    .arg(start)
                                    .arg(end)
                                    .arg(column));
                for (QVector<QVariant> &row : m_cells) {
                    const auto b = row.begin();
                    if (column < start)
                        std::rotate(b + column, b + start, b + end + 1);
                    else
                        std::rotate(b + start, b + end + 1, b + column);
                }
            });
    connect(model, &M::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // The corners must be valid, top-level, in order and inside the copy. The loops
                // below write by these numbers without another check.
                if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid()
                    || bottomRight.row() >= m_cells.size() || bottomRight.column() >= m_columns
                    || topLeft.row() > bottomRight.row() || topLeft.column() > bottomRight.column())
                    return note(QStringLiteral("dataChanged corners %1 %2 out of range")
                                    .arg(describe(topLeft), describe(bottomRight)));
                // Rereads just the announced rectangle. A cell that changed outside it keeps the
                // old value here and shows up as a difference.
                for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
                    for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
                        m_cells[r][c] = read(r, c);
                }
            });
}

// Starts again from the model's current state. Problems noted before stay, so a reset does not
// hide an earlier bad signal.
void ViewMirror::reload()
{
    m_columns = m_model->columnCount();
    m_cells.clear();
    for (int r = 0; r < m_model->rowCount(); ++r) {
        QVector<QVariant> row;
        for (int c = 0; c < m_columns; ++c)
            row.append(read(r, c));
        m_cells.append(row);
    }
}

QVariant ViewMirror::read(int row, int column) const
{
    return m_model->data(m_model->index(row, column));
}

void ViewMirror::note(const QString &problem)
{
    m_problems.append(problem);
}

// Called while a change is being announced but not yet made. The counts must equal the copy;
// otherwise the model changed too early, or an earlier change was never announced.
void ViewMirror::checkUnchanged(const char *signal)
{
    if (m_model->rowCount() != m_cells.size() || m_model->columnCount() != m_columns) {
        note(QStringLiteral("at %1: %2 rows and %3 columns, announced were %4 and %5")
                 .arg(QLatin1String(signal))
                 .arg(m_model->rowCount())
                 .arg(m_model->columnCount())
                 .arg(m_cells.size())
                 .arg(m_columns));
        return;
    }
    // Without full checks only the counts are compared at each announcement, which avoids reading
    // all cells every time. verify() compares the cells in either case.
    if (!m_fullChecks)
        return;
    for (int r = 0; r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c) {
            if (read(r, c) != m_cells[r][c]) {
                note(QStringLiteral("at %1: row %2 column %3 reads '%4', announced was '%5'")
                         .arg(QLatin1String(signal))
                         .arg(r)
                         .arg(c)
                         .arg(read(r, c).toString(), m_cells[r][c].toString()));
                // One difference per announcement is enough; a shifted block of rows would
                // otherwise fill the report.
                return;
            }
        }
    }
}

// Call after the change is finished. Noted problems come first, because a rejected signal was not
// applied and the copy may differ for that reason alone.
QString ViewMirror::verify() const
{
    if (!m_problems.isEmpty())
        return m_problems.join(QStringLiteral("; "));
    if (m_model->rowCount() != m_cells.size() || m_model->columnCount() != m_columns)
        return QStringLiteral("a view holds %1 rows and %2 columns, the model has %3 and %4")
            .arg(m_cells.size())
            .arg(m_columns)
            .arg(m_model->rowCount())
            .arg(m_model->columnCount());
    for (int r = 0; r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c) {
            if (read(r, c) != m_cells[r][c])
                return QStringLiteral("a view shows '%1' at row %2 column %3, the model has '%4'")
                    .arg(m_cells[r][c].toString())
                    .arg(r)
                    .arg(c)
                    .arg(read(r, c).toString());
        }
    }
    return QString();
}

// Acts like a delegate cache: for each row it holds the tree roles and the display text of column
// 0, and refreshes a value only when a signal calls for it. This finds missing dataChanged
// signals. If D is added after C, for instance, C gains a next sibling, and its flag here stays
// false until the model announces the change for that row.
RoleMirror::RoleMirror(QAbstractItemModel *model)
    : m_model(model)
    , m_roles({FlatProxyModel::DepthRole, FlatProxyModel::HasChildrenRole,
               FlatProxyModel::ExpandedRole, FlatProxyModel::AncestorHasNextSiblingRole,
               Qt::DisplayRole})
{
    using M = QAbstractItemModel;
    reload();
    connect(model, &M::modelReset, this, &RoleMirror::reload);
    connect(model, &M::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (first < 0 || first > m_rows.size() || last < first)
            return m_problems.append(QStringLiteral("rowsInserted(%1,%2)").arg(first).arg(last));
        for (int r = first; r <= last; ++r)
            m_rows.insert(r, read(r));
    });
    connect(model, &M::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (first < 0 || last >= m_rows.size() || last < first)
            return m_problems.append(QStringLiteral("rowsRemoved(%1,%2)").arg(first).arg(last));
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    });
    connect(model, &M::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                if (start < 0 || end >= m_rows.size() || end < start || row < 0
                    || row > m_rows.size() || (row >= start && row <= end + 1))
                    return m_problems.append(
                        QStringLiteral("rowsMoved(%1,%2,%3)").arg(start).arg(end).arg(row));
                // The same rotation as in ViewMirror, but the values move along unread. A move
                // that changes a row's depth or sibling flags therefore needs a dataChanged as
                // well.
                const auto b = m_rows.begin();
                if (row < start)
                    std::rotate(b + row, b + start, b + end + 1);
                else
                    std::rotate(b + start, b + end + 1, b + row);
            });
    // A view reads the cells of a column that becomes column 0; the roles stay its rows'.
    const auto columnsChanged = [this] {
        const int display = m_roles.indexOf(Qt::DisplayRole);
        for (int r = 0; r < m_rows.size(); ++r)
            m_rows[r][display] = m_model->index(r, 0).data(Qt::DisplayRole);
    };
    connect(model, &M::columnsInserted, this, columnsChanged);
    connect(model, &M::columnsRemoved, this, columnsChanged);
    connect(model, &M::columnsMoved, this, columnsChanged);
    // Remembers each row by a persistent index together with its values. The model must update
    // those indexes during the layout change, and they then tell where each row went.
    connect(model, &M::layoutAboutToBeChanged, this, [this] {
        m_layoutRows.clear();
        for (int r = 0; r < m_rows.size(); ++r)
            m_layoutRows.append(QPersistentModelIndex(m_model->index(r, 0)));
        m_layoutValues = m_rows;
    });
    connect(model, &M::layoutChanged, this, [this] {
        // A row that no persistent index reaches is new to the view: it reads it.
        m_rows = QVector<QVector<QVariant>>(m_model->rowCount());
        QVector<bool> known(m_rows.size());
        for (int i = 0; i < m_layoutRows.size(); ++i) {
            // With X and Y in rows 0 and 1 swapped, the index taken for X now gives row 1, and X's
            // old values go there unread. A row that has gone leaves an invalid index, and its
            // values are dropped.
            const int r = m_layoutRows.at(i).row();
            if (m_layoutRows.at(i).isValid() && r < m_rows.size()) {
                m_rows[r] = m_layoutValues.at(i);
                known[r] = true;
            }
        }
        for (int r = 0; r < m_rows.size(); ++r) {
            if (!known.at(r))
                m_rows[r] = read(r);
        }
        m_layoutRows.clear();
        m_layoutValues.clear();
    });
    connect(model, &M::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                   const QVector<int> &roles) {
                // The cached values belong to column 0, so a change that starts in a later column
                // does not concern them.
                if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.column() > 0
                    || bottomRight.row() >= m_rows.size())
                    return;
                for (int k = 0; k < m_roles.size(); ++k) {
                    // An empty role list means all roles. With a list, only the roles named are
                    // reread, so a role that changed but was left out is reported by verify().
                    if (!roles.isEmpty() && !roles.contains(m_roles.at(k)))
                        continue;
                    for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
                        m_rows[r][k] = m_model->index(r, 0).data(m_roles.at(k));
                }
            });
}

QVector<QVariant> RoleMirror::read(int row) const
{
    QVector<QVariant> values;
    const QModelIndex cell = m_model->index(row, 0);
    for (int role : m_roles)
        values.append(cell.data(role));
    return values;
}

void RoleMirror::reload()
{
    m_rows.clear();
    for (int r = 0; r < m_model->rowCount(); ++r)
        m_rows.append(read(r));
}

// Reads each row anew and reports the first role whose value differs from the cached one, with the
// role's name from roleNames().
QString RoleMirror::verify() const
{
    if (!m_problems.isEmpty())
        return m_problems.join(QStringLiteral("; "));
    if (m_rows.size() != m_model->rowCount())
        return QStringLiteral("a delegate cache holds %1 rows, the model has %2")
            .arg(m_rows.size())
            .arg(m_model->rowCount());
    const QHash<int, QByteArray> names = m_model->roleNames();
    for (int r = 0; r < m_rows.size(); ++r) {
        const QVector<QVariant> now = read(r);
        for (int k = 0; k < m_roles.size(); ++k) {
            if (now.at(k) != m_rows.at(r).at(k)) {
                // A list has no plain text form in a QVariant, so the sibling flags are written
                // out, for example as [true,false].
                const auto text = [](const QVariant &v) {
                    return v.canConvert<QVariantList>() && v.userType() == QMetaType::QVariantList
                               ? QStringLiteral("[%1]").arg(
                                   QVariant(v.toList()).toStringList().join(QLatin1Char(',')))
                               : v.toString();
                };
                return QStringLiteral("row %1 ('%2'): %3 reads %4, announced was %5")
                    .arg(r)
                    .arg(m_model->index(r, 0).data().toString(),
                         QString::fromLatin1(names.value(m_roles.at(k))), text(now.at(k)),
                         text(m_rows.at(r).at(k)));
            }
        }
    }
    return QString();
}

// Takes a persistent index for each row and chosen column, paired with the source item it stands
// for. Create it before the change and call verify() afterwards; the proxy must still exist then.
// Without given columns it takes the first and the last, or column 0 alone if there is just one.
PersistentCheck::PersistentCheck(const FlatProxyModel &proxy, QVector<int> columns) : m_proxy(proxy)
{
    if (columns.isEmpty()) {
        if (proxy.columnCount() > 0)
            columns.append(0);
        if (proxy.columnCount() > 1)
            columns.append(proxy.columnCount() - 1);
    }
    for (int r = 0; r < proxy.rowCount(); ++r) {
        // The name is stored as text, because the item may no longer exist when verify() has to
        // name it.
        const QModelIndex item = proxy.mapToSource(proxy.index(r, 0));
        for (int c : columns)
            m_entries.push_back(
                Entry{QPersistentModelIndex(proxy.index(r, c)), c, item, item.data().toString()});
    }
}

// Finds the row where each remembered item is now and requires its persistent index to point
// there. Pass false for sameColumns after columns were inserted, removed or moved, when another
// column number is to be expected.
QString PersistentCheck::verify(bool sameColumns) const
{
    for (const Entry &e : m_entries) {
        // An item that is gone from the source, or that the list no longer shows (it moved out
        // of reach, or below a collapsed item), takes its persistent index along.
        const int row = e.sourceItem.isValid() ? m_proxy.mapFromSource(e.sourceItem).row() : -1;
        if (row < 0) {
            if (e.proxyIndex.isValid())
                return QStringLiteral("the persistent index of '%1', which left the list, is "
                                      "still valid, at row %2")
                    .arg(e.name)
                    .arg(e.proxyIndex.row());
            continue;
        }
        if (!e.proxyIndex.isValid())
            return QStringLiteral("the persistent index of '%1' became invalid").arg(e.name);
        if (e.proxyIndex.row() != row)
            return QStringLiteral("the persistent index of '%1' is at row %2, the item at row %3")
                .arg(e.name)
                .arg(e.proxyIndex.row())
                .arg(row);
        if (sameColumns && e.proxyIndex.column() != e.column)
            return QStringLiteral("the persistent index of '%1' moved from column %2 to %3")
                .arg(e.name)
                .arg(e.column)
                .arg(e.proxyIndex.column());
    }
    return QString();
}

namespace ProxyFixture {

const char *kindName(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Standard:
        return "QStandardItemModel";
    case SourceKind::Tree:
        return "tree model";
    case SourceKind::Sorted:
        return "QSortFilterProxyModel";
    }
    return "?";
}

// Children stand in brackets after their parent. The tree has seven items, in pre-order A A1 A1a
// A2 B B1 C, with depths from 0 to 2.
const QString exampleTree = QStringLiteral("A(A1(A1a) A2) B(B1) C");

// Gives the model that owns the items. Sorted also gets a TreeModel here, and the Source
// constructor puts the sorting proxy on top of it.
std::unique_ptr<QAbstractItemModel> makeSource(SourceKind kind, const QString &tree, int columns)
{
    if (kind == SourceKind::Standard) {
        auto model = std::make_unique<QStandardItemModel>();
        buildStandardModel(model.get(), tree, columns);
        return model;
    }
    auto model = std::make_unique<TreeModel>(columns);
    model->setTree(tree);
    return model;
}

// view is the model to hand to the proxy under test: the owned one, or the sorting proxy above it.
// Changes to the items go to the owned model. The initializer of view reads owned, so owned has to
// be declared before it.
Source::Source(SourceKind kind, const QString &tree, int columns)
    : owned(makeSource(kind, tree, columns)), view(owned.get())
{
    if (kind == SourceKind::Sorted) {
        sorted = std::make_unique<QSortFilterProxyModel>();
        sorted->setSourceModel(owned.get());
        // Sorting by column 0 makes the order in view independent of the order in the owned model,
        // so a renamed item can move to another row.
        sorted->sort(0);
        view = sorted.get();
    }
}

Harness::Harness(QAbstractItemModel *source, Mode mode) : Harness(source, true, mode) { }

Harness::Harness(QAbstractItemModel *source, bool expandsByDefault, Mode mode)
    : tester(&proxy, mode)
{
    // The default is set before the source, so the first rows already follow it.
    proxy.setExpandsByDefault(expandsByDefault);
    proxy.setSourceModel(source);
    // Drops the signals that the setup caused; a test's first take() then returns only those of
    // its own steps.
    recorder.take();
}

} // namespace ProxyFixture
