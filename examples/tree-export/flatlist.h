#ifndef TREE_EXPORT_FLATLIST_H
#define TREE_EXPORT_FLATLIST_H

#include <QtCore/QModelIndex>
#include <QtCore/QObject>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QAbstractProxyModel;
QT_END_NAMESPACE

class Progress;

// Writes one line to the standard output in UTF-8, whatever the locale.
void printLine(const QString &line = QString());

// text with what could drive a terminal or break a line made visible: control characters as
// \n, \r, \t or \xHH (\u0085 and the like above U+007F), and the Unicode line separators and
// direction overrides as \uHHHH. Names are printed through it; the exports keep them as they are.
QString visible(const QString &text);

// A file name in the file system's bytes, printable: UTF-8 sequences as visible() shows their
// characters, every other byte as \xHH.
QString visibleBytes(const QByteArray &name);

// "1 row", "2 rows": count and noun, which takes an s in the plural.
QString counted(qint64 count, const char *noun);

// The number of ancestors of a source item: 0 for a top-level item.
int depthOf(const QModelIndex &sourceIndex);

// Prints rows first to last of the flat list, each name indented by its depth in the tree, with
// the row number, size and suffix; at most maxRows of them (all for 0), then a line telling how
// many were left out.
void printFlatRows(const QAbstractProxyModel &flat, int first, int last, int maxRows);

// Compares the flat list with a fresh depth-first walk of its source: row by row the same item
// (mapToSource and mapFromSource agree) with the same data in every column. Returns the first
// row that differs, or -1 when the flat list is in step with the tree.
int firstRowOutOfStep(const QAbstractProxyModel &flat, Progress &progress);

// Records what a flat list of the demo's tree announces, one line per signal with the rows, the
// items they hold and, for a data change, why: e.g. "rowsInserted: rows 12-15 (4), 'a/b/' and
// the 3 items below it".
class SignalLog : public QObject
{
    Q_OBJECT

public:
    explicit SignalLog(QAbstractItemModel *model);

    // The lines recorded since the last call.
    QStringList take();

private:
    void add(const QString &line) { m_lines.append(line); }

    QStringList m_lines;
    QString m_removing; // the first item of the rows being removed
};

#endif // TREE_EXPORT_FLATLIST_H
