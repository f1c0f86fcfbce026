/*
 * Turns model rows and file names into printable lines, and checks a flat proxy against the tree
 * it shows. Text from the file system goes through visible() or visibleBytes() before it reaches a
 * line, so a name can't break the table or the log. printFlatRows() reads cells from the proxy but
 * gets the indentation from the source index, where the parents are. SignalLog turns the proxy's
 * signals into lines as they arrive and holds them until take() collects them.
 */
#include "flatlist.h"

#include "progress.h"
#include "treelister.h"

#include <ornCommon/itemmodels/flatproxymodel.h>

#include <QtCore/QAbstractProxyModel>

#include <cstdio>
#include <vector>

namespace {

// Both ends are inclusive, hence the + 1: rows 12 to 15 count as 4.
QString rowRange(int first, int last)
{
    if (first == last)
        return QStringLiteral("row %1 (1)").arg(first);
    return QStringLiteral("rows %1-%2 (%3)").arg(first).arg(last).arg(last - first + 1);
}

// The mark goes on after escaping, and the folder role is tested first, so an item with both roles
// gets '/' alone.
QString displayName(const QModelIndex &index)
{
    QString name = visible(index.data().toString());
    if (index.data(TreeRole::IsFolder).toBool())
        name += QLatin1Char('/');
    else if (index.data(TreeRole::IsLink).toBool())
        name += QLatin1Char('@'); // as ls -F marks a link
    return name;
}

// visible() passes single UTF-16 units, not whole code points. Surrogates lie outside these
// ranges, so a character above U+FFFF passes through as its unchanged pair.
bool needsEscape(char32_t c)
{
    // C0, DEL and C1 controls; line and paragraph separators; bidirectional marks, embeddings,
    // overrides and isolates, which reorder what follows them on the screen.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0x061C
           || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\r':
        out += QLatin1String("\\r");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    if (c < 0x80)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (needsEscape(c.unicode()))
            appendEscaped(out, c.unicode());
        else
            out += c;
    }
    return out;
}

QString visibleBytes(const QByteArray &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name.at(i));
        // The lead byte gives the expected length. Continuation bytes (0x80 to 0xBF) and 0xC0 and
        // 0xC1 can't start a sequence, so they get 0 and are printed as \xHH.
        const int length = lead < 0x80    ? 1
                           : lead >= 0xF0 ? 4
                           : lead >= 0xE0 ? 3
                           : lead >= 0xC2 ? 2
                                          : 0;
        if (length > 0 && i + length <= name.size()) {
            // A sequence is valid UTF-8 when it survives decoding and encoding unchanged.
            const QByteArray sequence = name.mid(i, length);
            // Malformed input decodes to U+FFFD, which encodes to other bytes than those read. A
            // real U+FFFD in the name would survive the round trip, so the second test sends it to
            // the byte form too.
            const QString decoded = QString::fromUtf8(sequence);
            if (decoded.toUtf8() == sequence && !decoded.contains(QChar(0xFFFD))) {
                out += visible(decoded);
                i += length;
                continue;
            }
        }
        // Only one byte is consumed on failure, so the next can start a sequence of its own: the
        // bytes C3 41 print as \xc3A.
        out += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
        ++i;
    }
    return out;
}

void printLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    // The size is passed explicitly, so a NUL character inside the line would not cut it short.
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

// Zero takes the plural too ("0 rows"). The noun must form its plural with a plain s.
QString counted(qint64 count, const char *noun)
{
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(noun);
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

// Pass a source index, not one of the flat list, whose rows don't carry the tree's parents. The
// walk stops at the invalid root index, which isn't counted.
int depthOf(const QModelIndex &sourceIndex)
{
    int depth = 0;
    for (QModelIndex parent = sourceIndex.parent(); parent.isValid(); parent = parent.parent())
        ++depth;
    return depth;
}

void printFlatRows(const QAbstractProxyModel &flat, int first, int last, int maxRows)
{
    // With first 12, last 40 and maxRows 10, shownLast is 21 and 19 rows are reported as left out.
    // For an empty list (first 0, last -1) it stays -1, so just the header is printed.
    const int shownLast = maxRows > 0 ? qMin(last, first + maxRows - 1) : last;
    struct Line
    {
        int row;
        QString name;
        QString size;
        QString suffix;
    };
    // Rows are collected before printing because the name column's width depends on the longest
    // name shown.
    std::vector<Line> lines;
    int nameWidth = 4;
    for (int row = first; row <= shownLast; ++row) {
        const QModelIndex index = flat.index(row, TreeColumn::Name);
        const int depth = depthOf(flat.mapToSource(index));
        Line line{row, QString(2 * depth, QLatin1Char(' ')) + displayName(index),
                  flat.index(row, TreeColumn::Size).data().toString(),
                  flat.index(row, TreeColumn::Suffix).data().toString()};
        nameWidth = qMax(nameWidth, int(line.name.size()));
        lines.push_back(line);
    }
    // Long names push their own line's columns right instead of widening every line.
    nameWidth = qMin(nameWidth, 56);
    // Measured on the whole list's last row rather than the last one printed, so the width doesn't
    // depend on the range shown. The minimum of 3 fits the heading "row".
    const int rowWidth = qMax(3, int(QString::number(flat.rowCount() - 1).size()));
    const auto format
        = [&](const QString &row, const QString &name, const QString &size, const QString &suffix) {
              // A negative field width aligns left, so names start in one column while row numbers
              // and sizes align right.
              const QString text = QStringLiteral("%1  %2  %3  %4")
                                       .arg(row, rowWidth)
                                       .arg(name, -nameWidth)
                                       .arg(size, 10)
                                       .arg(suffix);
              // An empty suffix would otherwise leave trailing spaces on the line.
              int end = int(text.size());
              while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
                  --end;
              return text.left(end);
          };
    printLine(format(QStringLiteral("row"), QStringLiteral("name"), QStringLiteral("size"),
                     QStringLiteral("suffix")));
    for (const Line &line : lines)
        printLine(format(QString::number(line.row), line.name, line.size, line.suffix));
    if (shownLast < last) {
        const int more = last - shownLast;
        // The empty argument pads the row-number column, which puts the dots under the names.
        printLine(QStringLiteral("%1  ... %2 more %3")
                      .arg(QString(), rowWidth)
                      .arg(more)
                      .arg(more == 1 ? QStringLiteral("row") : QStringLiteral("rows")));
    }
}

int firstRowOutOfStep(const QAbstractProxyModel &flat, Progress &progress)
{
    const QAbstractItemModel *tree = flat.sourceModel();
    const int columns = tree->columnCount();
    int row = 0;
    // Depth-first, parent before children, with an explicit stack of (parent, next child).
    std::vector<std::pair<QModelIndex, int>> stack{{QModelIndex(), 0}};
    while (!stack.empty()) {
        auto &top = stack.back();
        // A leaf is pushed like a folder and popped here on the next pass, having no children.
        if (top.second >= tree->rowCount(top.first)) {
            stack.pop_back();
            continue;
        }
        // The parent's next child is advanced before descending, so the walk resumes at the
        // following sibling. top refers into the vector and must not be used after the push_back
        // below, which may reallocate.
        const QModelIndex item = tree->index(top.second++, 0, top.first);
        // The row count is tested first, so a flat list that is too short is reported at its first
        // absent row.
        if (row >= flat.rowCount() || flat.mapToSource(flat.index(row, 0)) != item
            || flat.mapFromSource(item).row() != row)
            return row;
        for (int column = 0; column < columns; ++column) {
            if (flat.index(row, column).data() != item.sibling(item.row(), column).data())
                return row;
        }
        ++row;
        progress.step();
        stack.push_back({item, 0});
    }
    // The tree is exhausted here, so a longer flat list differs at its first surplus row: 5 tree
    // items against 7 flat rows return 5.
    return row == flat.rowCount() ? -1 : row;
}

namespace {

// The item at flat row `row`, as the demo's messages name it: its path in the tree, quoted.
QString itemAt(const QAbstractItemModel &model, int row)
{
    const QModelIndex index = model.index(row, 0);
    return QLatin1Char('\'') + visible(index.data(TreeRole::Path).toString())
           + (index.data(TreeRole::IsFolder).toBool() ? QStringLiteral("/'") : QStringLiteral("'"));
}

// "'a/b' and the 3 items below it", "'a/b'": the items of rows first to last, from the first.
QString itemsFrom(const QString &first, int count)
{
    if (count == 1)
        return first;
    return QStringLiteral("%1 and the %2 below it").arg(first, counted(count - 1, "item"));
}

// Why the rows of a dataChanged() changed, read from the roles it names and the rows' data.
QString dataChangeReason(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                         const QVector<int> &roles)
{
    using ORN::Common::ItemModels::FlatProxyModel;
    // The most specific roles are tested first, and just the top-left item is asked, so one reason
    // stands for the whole range. An empty role list, Qt's way of saying that anything may have
    // changed, falls through to the column test.
    if (roles.contains(FlatProxyModel::AncestorHasNextSiblingRole)) {
        // The tree role that draws branch lines: the item gained or lost its next sibling.
        const QVariantList hasNext
            = topLeft.data(FlatProxyModel::AncestorHasNextSiblingRole).toList();
        // The list's last entry is taken as the item's own; an empty list counts as having no next
        // sibling.
        const bool now = !hasNext.isEmpty() && hasNext.constLast().toBool();
        return now ? QStringLiteral("tree role ancestorHasNextSibling: no longer the last of its "
                                    "siblings, its branch line goes on below it")
                   : QStringLiteral("tree role ancestorHasNextSibling: the last of its siblings "
                                    "now, its branch line ends there");
    }
    if (roles.contains(FlatProxyModel::HasChildrenRole)
        || roles.contains(FlatProxyModel::ExpandedRole))
        return QStringLiteral("tree roles hasChildren and expanded: it gained or lost children");
    // The folder flag is read from column 0, since the changed range may start at another column.
    if (topLeft.column() <= TreeColumn::Size && bottomRight.column() >= TreeColumn::Size
        && topLeft.sibling(topLeft.row(), 0).data(TreeRole::IsFolder).toBool())
        return QStringLiteral("column size changed in the tree model, a folder's size being "
                              "the sum of what it holds");
    return QStringLiteral("its data changed in the tree model");
}

} // namespace

// The handlers ignore the parent index and look items up as top-level rows, so the model has to be
// a flat one.
SignalLog::SignalLog(QAbstractItemModel *model)
{
    // Each signal names its rows and what they hold; removed rows are named before they go.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex &, int first, int last) {
                // Both strings go into one arg() call, which substitutes in a single pass, so a
                // "%2" inside a name stays as it is.
                add(QStringLiteral("rowsInserted: %1, %2")
                        .arg(rowRange(first, last),
                             itemsFrom(itemAt(*model, first), last - first + 1)));
            });
    // By the time rowsRemoved arrives the row number belongs to another item or none, so the name
    // is kept from here until then.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, model](const QModelIndex &, int first) { m_removing = itemAt(*model, first); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                add(QStringLiteral("rowsRemoved: %1, %2")
                        .arg(rowRange(first, last), itemsFrom(m_removing, last - first + 1)));
            });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                // Qt's destination is the row the block is placed before, counted before the move:
                // moving row 2 to just after row 5 gives 6.
                add(QStringLiteral("rowsMoved: %1 to row %2").arg(rowRange(first, last)).arg(to));
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, model](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                          const QVector<int> &roles) {
                const int count = bottomRight.row() - topLeft.row() + 1;
                add(QStringLiteral("dataChanged: %1, %2: %3")
                        .arg(rowRange(topLeft.row(), bottomRight.row()),
                             itemsFrom(itemAt(*model, topLeft.row()), count),
                             dataChangeReason(topLeft, bottomRight, roles)));
            });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this, model] {
        add(QStringLiteral("layoutChanged: %1 in a new order")
                .arg(counted(model->rowCount(), "row")));
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        add(QStringLiteral("modelReset: ") + counted(model->rowCount(), "row"));
    });
}

QStringList SignalLog::take()
{
    QStringList lines;
    // Swapping hands over the lines and leaves the log empty, so a second call in a row returns
    // nothing. Calling take() and dropping the result discards what was recorded so far.
    lines.swap(m_lines);
    return lines;
}
